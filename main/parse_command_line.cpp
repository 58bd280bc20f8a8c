// Parses the programs' command line: options, [PARAMETER_FILE] or the two images, --help,
// --version, "--".
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "main/command_line.h"

#ifndef STEREO_VERSION
// Stands in when the build defines no version. A definition from the build has to be a string
// literal too, as --version prints it with %s.
#define STEREO_VERSION "unknown"
#endif

namespace {

// Serves both --help, on standard output, and refusals, on standard error. The has_map_options
// flag selects the forms shown, so a new option has to be added to the matching string here.
void print_usage(std::FILE* to, const program_description& program) {
  std::fprintf(to, "Usage: %s %s[--verbose] [PARAMETER_FILE]\n", program.name,
               program.has_map_options ? "[--pfm] [--kitti] [--middlebury NAME] [--subpixel] "
                                       : "");
  std::fprintf(to, "       %s %s\n", program.name,
               program.has_map_options ? "[OPTIONS] LEFT RIGHT" : "[OPTIONS] IMAGE MAP -o OUT");
  std::fprintf(to, "       %s --help | --version\n", program.name);
}

// Flushes standard output first so that lines printed earlier come before the message when both
// streams go to the same place. The 2 it returns is the exit status for a bad command line, which
// callers pass straight on.
int usage_error(const program_description& program, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", program.name, message.c_str());
  print_usage(stderr, program);
  return 2;
}

// A value shown in a message: at most 40 characters, unprintable bytes as '?'.
std::string shown(const char* text) {
  std::string s;
  for (const char* c = text; *c != '\0'; ++c) {
    if (s.size() == 40) return s + "...";
    const auto u = static_cast<unsigned char>(*c);
    s += (u >= 0x20 && u < 0x7f) ? *c : '?';
  }
  return s;
}

// Whether name may go into file names: letters, digits, '_' and '-' only.
bool is_file_name_part(const std::string& name) {
  // The empty name needs its own test, because find_first_not_of finds nothing wrong in it.
  // Leaving out '.' and '/' keeps a name from changing the folder or the extension of the file it
  // becomes part of.
  return !name.empty() &&
         name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                "0123456789_-") == std::string::npos;
}

// The options that name one pair's files, which a dataset's scenes have each of their own.
bool names_files_of_one_pair(const std::string& option) {
  // Both spellings of an option have to be listed, as the comparison is exact. An option added to
  // read_pair_option that names one pair's file or calibration belongs here as well, or --dataset
  // would accept it.
  for (const char* o : {"--pfm", "--kitti", "--middlebury", "-o", "--output", "--format", "--calib",
                        "--focal", "--baseline", "--doffs", "--principal-point", "--depth", "--ply",
                        "--ply-consistent"}) {
    if (option == o) return true;
  }
  return false;
}

// Accepts a whole decimal number of int range and leaves *out alone on failure.
bool parse_int(const char* text, int* out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // In order: no digits at all (""), text left over ("12x"), too large for long, too large for
  // int. The last matters where long is wider than int: 3000000000 fits a 64-bit long but not an
  // int.
  if (end == text || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
    return false;
  }
  *out = static_cast<int>(value);
  return true;
}

bool parse_double(const char* text, double* out) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  // Only overflow is refused: 1e999 gives infinity with ERANGE, while 1e-400 may also set ERANGE
  // and is taken as the tiny value or zero it became. The words "inf" and "nan" parse without
  // ERANGE, so ranges are left to the check the caller runs next.
  if (end == text || *end != '\0' || (errno == ERANGE && std::isinf(value))) return false;
  *out = value;
  return true;
}

// The options of the two-image form, with their values, taken from argv one by one.
class pair_option_reader {
 public:
  pair_option_reader(int argc, char** argv, const program_description& program)
      : argc_(argc), argv_(argv), program_(program) {}

  // The status of a refused option (2) after its message; 0 when accepted.
  int status() const { return status_; }

  // The value after argv[*k] (consumed), or null after reporting it missing.
  const char* value(int* k, const char* what) { return value(argv_[*k], k, what); }
  // Takes the option's name separately because argv[*k] stops being that name once a first value
  // is consumed; the second number of --range still has to be reported under "--range".
  const char* value(const std::string& option, int* k, const char* what = "a value") {
    // Looks only at whether a word follows, not at its first character, so that negative numbers
    // work as in "--range -5 10". It also means that "-o --verbose" names a folder "--verbose".
    if (*k + 1 >= argc_) {
      fail(option + " needs " + what);
      return nullptr;
    }
    // Leaves *k on the value itself; the ++k of the loop in parse_command_line then moves to the
    // next argument.
    return argv_[++*k];
  }
  // The value after argv[*k] (consumed) as an int or a double of option; false after a report.
  bool integer(int* k, int* out) { return integer(argv_[*k], k, out); }
  bool integer(const std::string& option, int* k, int* out) {
    const char* text = value(option, k);
    // The missing value has been reported by value() already, so nothing more is printed.
    if (text == nullptr) return false;
    if (!parse_int(text, out)) {
      fail(option + ": not an integer of int range: \"" + shown(text) + "\"");
      return false;
    }
    return true;
  }
  bool number(int* k, double* out) { return number(argv_[*k], k, out); }
  bool number(const std::string& option, int* k, double* out) {
    const char* text = value(option, k);
    if (text == nullptr) return false;
    if (!parse_double(text, out)) {
      fail(option + ": not a number: \"" + shown(text) + "\"");
      return false;
    }
    return true;
  }
  // Accepts when fault, a check's refusal, is empty; otherwise reports it after the option.
  bool accepts(const char* option, const std::string& fault) {
    if (fault.empty()) return true;
    fail(std::string(option) + ": " + fault);
    return false;
  }
  // Prints only the first refusal. Later ones in the same option are dropped, which lets callers
  // go on after a failure without a second message and usage text.
  void fail(const std::string& message) {
    if (status_ == 0) status_ = usage_error(program_, message);
  }

 private:
  int argc_;
  char** argv_;
  const program_description& program_;
  // Starts at 0 and, once a refusal has set it to 2, stays there.
  int status_ = 0;
};

// The refusal of one calibration value on its own, the others valid.
std::string calibration_value_fault(double calibration::*field, double value) {
  // Focal length and baseline are set to 1 so that the check can only object to the value under
  // test. The assignment through field comes last because field may be one of those two: for a
  // focal length of 0 the check sees focal 0 and baseline 1.
  calibration c;
  c.focal = 1;
  c.baseline = 1;
  c.*field = value;
  return calibration_fault(c);
}

// Reads the two-image option at argv[*k] into *pair; false when argv[*k] is none of them.
// *first_pair_option names the first one met.
bool read_pair_option(pair_option_reader& in, int argc, char* const* argv, int* k,
                      const program_description& program, image_pair_command* pair,
                      std::string* first_pair_option) {
  // A return of true means the option was recognised, not that its value was accepted, so the
  // caller has to look at in.status() afterwards. The name is copied because *k moves on to the
  // values.
  const std::string arg = argv[*k];
  const bool tolvane = program.has_map_options;
  match_settings& s = pair->match;
  if (arg == "-o" || arg == "--output") {
    const char* v = in.value(k, tolvane ? "a folder" : "a file name");
    // A missing value gives null, reported already; an empty one is a word that was given, and
    // needs this message of its own.
    if (v != nullptr && *v == '\0') in.fail(arg + ": the name is empty");
    if (v != nullptr) pair->output = v;
  } else if (!tolvane && arg == "--radius") {
    // The smoother keeps its numbers in the smooth_ fields of the pair, apart from the same-named
    // options of the matcher further down, which go to pair->match.
    if (in.integer(k, &pair->smooth_radius))
      in.accepts("--radius", radius_fault("radius", pair->smooth_radius));
  } else if (!tolvane && arg == "--sigma-space") {
    if (in.number(k, &pair->smooth_sigma_space)) {
      in.accepts("--sigma-space", sigma_fault("sigma_space", pair->smooth_sigma_space));
    }
  } else if (!tolvane && arg == "--sigma-color") {
    if (in.number(k, &pair->smooth_sigma_color)) {
      in.accepts("--sigma-color", sigma_fault("sigma_color", pair->smooth_sigma_color));
    }
  } else if (!tolvane) {
    // Ends the smoother's options. The branches below can therefore take the matcher for granted
    // without testing the program again.
    return false;
  } else if (arg == "--format") {
    const char* v = in.value(k, "tiff, png or jpg");
    if (v != nullptr) {
      const std::string f = v;
      if (f == "tiff" || f == "png" || f == "jpg") {
        pair->extension = f;
      } else {
        in.fail("--format: expected tiff, png or jpg: \"" + shown(v) + "\"");
      }
    }
  } else if (arg == "--range") {
    // The word "auto" has to be tried before the two numbers, as it is a single value and may be
    // the last argument. Both flags are set in each form, so when --range is repeated the last one
    // holds.
    if (*k + 1 < argc && std::strcmp(argv[*k + 1], "auto") == 0) {
      ++*k;
      pair->range_given = false;
      pair->range_auto = true;
    } else if (*k + 2 >= argc) {
      // Two words must follow: with --range at index 1, argc has to be at least 4.
      in.fail("--range needs MIN MAX or auto");
    } else if (in.integer(arg, k, &s.min_d1)) {
      // Reached with *k on MIN, hence the overload that is given the option's name. The range is
      // marked as given only after both numbers parse and pass as a pair.
      if (in.integer(arg, k, &s.max_d1) &&
          in.accepts("--range",
                     disparity_range_fault("min disparity for image 1", "max disparity for image 1",
                                           s.min_d1, s.max_d1))) {
        pair->range_given = true;
        pair->range_auto = false;
      }
    }
  } else if (arg == "--radius") {
    if (in.integer(k, &s.radius)) in.accepts("--radius", radius_fault("radius", s.radius));
  } else if (arg == "--alpha") {
    if (in.number(k, &s.alpha)) in.accepts("--alpha", finite_fault("alpha", s.alpha));
  } else if (arg == "--truncation-color") {
    if (in.number(k, &s.max_cost_color)) {
      in.accepts("--truncation-color", finite_fault("truncation (color)", s.max_cost_color));
    }
  } else if (arg == "--truncation-gradient") {
    if (in.number(k, &s.max_cost_gradient)) {
      in.accepts("--truncation-gradient",
                 finite_fault("truncation (gradient)", s.max_cost_gradient));
    }
  } else if (arg == "--tolerance") {
    // The result can be ignored, since a failure is already recorded in the reader's status.
    in.integer(k, &s.disp_tol);
  } else if (arg == "--smoothing-radius") {
    if (in.integer(k, &s.radius_smooth)) {
      in.accepts("--smoothing-radius",
                 radius_fault("radius to smooth occlusions", s.radius_smooth));
    }
  } else if (arg == "--sigma-space") {
    if (in.number(k, &s.sigma_space)) {
      in.accepts("--sigma-space", sigma_fault("sigma_space", s.sigma_space));
    }
  } else if (arg == "--sigma-color") {
    if (in.number(k, &s.sigma_color)) {
      in.accepts("--sigma-color", sigma_fault("sigma_color", s.sigma_color));
    }
  } else if (arg == "--calib") {
    const char* v = in.value(k, "a FILE");
    if (v != nullptr && *v == '\0') in.fail("--calib: the file name is empty");
    if (v != nullptr) pair->calib_file = v;
  } else if (arg == "--focal" || arg == "--baseline" || arg == "--doffs") {
    // A pointer to member lets the three options share one path: the same field is filled in
    // pair->calib and then checked by itself in calibration_value_fault. Whether they fit together
    // is left to pair_fault_status, as they may come in any order.
    double calibration::*field = arg == "--focal"      ? &calibration::focal
                                 : arg == "--baseline" ? &calibration::baseline
                                                       : &calibration::doffs;
    if (in.number(k, &(pair->calib.*field))) {
      in.accepts(arg.c_str(), calibration_value_fault(field, pair->calib.*field));
    }
  } else if (arg == "--principal-point") {
    // Both words are counted first, so a lone CX gives a message that names the two values.
    if (*k + 2 >= argc) {
      in.fail("--principal-point needs CX CY");
    } else if (in.number(arg, k, &pair->calib.cx) &&
               in.accepts("--principal-point",
                          calibration_value_fault(&calibration::cx, pair->calib.cx))) {
      if (in.number(arg, k, &pair->calib.cy)) {
        in.accepts("--principal-point", calibration_value_fault(&calibration::cy, pair->calib.cy));
      }
      pair->principal_point_given = true;
    }
  } else if (arg == "--depth" || arg == "--ply") {
    const char* v = in.value(k, "a FILE");
    if (v != nullptr && *v == '\0') in.fail(arg + ": the file name is empty");
    if (v != nullptr) (arg == "--depth" ? pair->depth_file : pair->ply_file) = v;
  } else if (arg == "--ply-consistent") {
    pair->ply_consistent = true;
  } else {
    return false;
  }
  // Kept for the refusal "needs the two images" when fewer than two files turn up; only the first
  // name is wanted there.
  if (first_pair_option->empty()) *first_pair_option = arg;
  return true;
}

// The checks of the two-image options as a whole; the status of a refusal, or 0.
int pair_fault_status(const program_description& program, const image_pair_command& pair,
                      bool seen_focal, bool seen_baseline, bool seen_position) {
  // The smoother has no calibration or matching settings to compare, so the output name is its
  // only joint requirement.
  if (!program.has_map_options) {
    if (pair.output.empty()) return usage_error(program, "the smoothed map needs -o OUT");
    return 0;
  }
  // Tests whether the options appeared, not their values, since a value given may equal the
  // default.
  if (!pair.calib_file.empty() && (seen_focal || seen_baseline || seen_position)) {
    return usage_error(program,
                       "--calib and --focal, --baseline, --doffs, --principal-point exclude "
                       "each other");
  }
  // Unequal flags mean that exactly one of the two was given, and the message asks for the other.
  if (seen_focal != seen_baseline) {
    return usage_error(program,
                       seen_focal ? "--focal needs --baseline" : "--baseline needs --focal");
  }
  // By now focal length and baseline are known to come together, so testing one covers both.
  if (seen_position && !seen_focal) {
    return usage_error(program, "--doffs and --principal-point need --focal and --baseline");
  }
  const bool calibrated = seen_focal || !pair.calib_file.empty();
  for (const auto& [option, file] :
       {std::pair{"--depth", pair.depth_file}, std::pair{"--ply", pair.ply_file}}) {
    if (!file.empty() && !calibrated) {
      return usage_error(program, std::string(option) +
                                      " needs a calibration: --calib FILE, or --focal F "
                                      "--baseline B");
    }
  }
  if (pair.ply_consistent && pair.ply_file.empty()) {
    return usage_error(program, "--ply-consistent needs --ply FILE");
  }
  // The check of the settings as a whole (the truncations' largest cost), the range aside.
  match_settings s = pair.match;
  // Works on a copy, with 0..0 in place of a range not given, so the stored settings stay
  // untouched and the check cannot refuse numbers the user did not choose.
  if (!pair.range_given) s.min_d1 = s.max_d1 = 0;
  const std::string fault = match_settings_fault(s);
  if (!fault.empty()) return usage_error(program, fault);
  return 0;
}

}  // namespace

// Returns -1 when the program is to go on with *out, or the status to exit with: 0 after --help or
// --version, 2 after a refusal. On a refusal *out may be partly filled. Arguments are read once
// from left to right, and rules that join several options wait until the loop is over.
int parse_command_line(int argc, char** argv, const program_description& program,
                       command_line* out) {
  *out = command_line();
  out->parameter_file = program.parameter_file;
  image_pair_command& pair = out->pair;
  pair_option_reader in(argc, argv, program);
  std::string first_pair_option;
  std::string files[2];
  int file_count = 0;
  // Set by "--"; every argument after it counts as a file name, even one that starts with '-'.
  bool options_done = false;
  bool seen_focal = false, seen_baseline = false, seen_position = false;
  std::string one_pair_option;  // the first option --dataset cannot take
  for (int k = 1; k < argc; ++k) {
    const char* arg = argv[k];
    // A lone "-" is not an option and is taken as a file name.
    const bool is_option = !options_done && arg[0] == '-' && arg[1] != '\0';
    // Noted here and refused after the loop, because --dataset may come later on the line. Values
    // consumed by an option do not pass through this test.
    if (is_option && one_pair_option.empty() && names_files_of_one_pair(arg)) one_pair_option = arg;
    if (is_option && std::strcmp(arg, "--") == 0) {
      options_done = true;
    } else if (is_option && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
      // Acts at once: later arguments are not read, but a bad option before it has already ended
      // the run with 2.
      print_usage(stdout, program);
      std::fputs(program.help, stdout);
      return 0;
    } else if (is_option && std::strcmp(arg, "--version") == 0) {
      std::printf("%s %s\n", program.name, STEREO_VERSION);
      return 0;
    } else if (is_option && std::strcmp(arg, "--verbose") == 0) {
      out->verbose = true;
    } else if (is_option && program.has_map_options && std::strcmp(arg, "--pfm") == 0) {
      out->pfm = true;
    } else if (is_option && program.has_map_options && std::strcmp(arg, "--kitti") == 0) {
      out->kitti = true;
    } else if (is_option && program.has_map_options && std::strcmp(arg, "--subpixel") == 0) {
      out->subpixel = true;
    } else if (is_option && program.has_map_options && std::strcmp(arg, "--middlebury") == 0) {
      if (k + 1 >= argc) return usage_error(program, "--middlebury needs a NAME");
      const std::string name = argv[++k];
      if (!is_file_name_part(name)) {
        return usage_error(program,
                           "the --middlebury NAME may hold only letters, digits, '_' "
                           "and '-'");
      }
      out->middlebury = name;
      // The Middlebury names apply to the PFM files, so asking for them turns those on.
      out->pfm = true;
    } else if (is_option && program.has_map_options && std::strcmp(arg, "--dataset") == 0) {
      if (k + 1 >= argc) return usage_error(program, "--dataset needs a folder DIR");
      out->dataset = argv[++k];
      if (out->dataset.empty()) return usage_error(program, "--dataset: the folder name is empty");
    } else if (is_option && program.has_map_options && std::strcmp(arg, "--name") == 0) {
      if (k + 1 >= argc) return usage_error(program, "--name needs a NAME");
      out->dataset_name = argv[++k];
      if (!is_file_name_part(out->dataset_name)) {
        return usage_error(program, "the --name NAME may hold only letters, digits, '_' and '-'");
      }
    } else if (is_option) {
      // Recorded by option name, as the calibration fields alone cannot tell a default from a
      // given value.
      seen_focal = seen_focal || std::strcmp(arg, "--focal") == 0;
      seen_baseline = seen_baseline || std::strcmp(arg, "--baseline") == 0;
      seen_position = seen_position || std::strcmp(arg, "--doffs") == 0 ||
                      std::strcmp(arg, "--principal-point") == 0;
      if (!read_pair_option(in, argc, argv, &k, program, &pair, &first_pair_option)) {
        return usage_error(program, std::string("unknown option '") + arg + "'");
      }
      // Needed although the call returned true: a recognised option with a bad value shows only in
      // the status.
      if (in.status() != 0) return in.status();
    } else if (file_count == 2) {
      return usage_error(program, "too many arguments");
    } else if (arg[0] == '\0') {
      // An empty first argument is reported as the parameter file because one file alone means
      // that form; after a first name it can only be an image.
      return usage_error(program, file_count == 0 ? "the parameter file name is empty"
                                                  : "the image file name is empty");
    } else {
      files[file_count++] = arg;
    }
  }
  if (!out->dataset.empty()) {
    if (file_count > 0) {
      return usage_error(program, "--dataset takes no images or parameter file: " +
                                      std::string(program.name) +
                                      " --dataset DIR [--name NAME] [OPTIONS]");
    }
    if (!one_pair_option.empty()) {
      return usage_error(program, one_pair_option +
                                      " names the files of one pair; --dataset writes each "
                                      "scene's own");
    }
    // The three flags can be false here, as a calibration option would have been refused just
    // above. The joint check of the settings still runs.
    return pair_fault_status(program, pair, false, false, false) == 0 ? -1 : 2;
  }
  if (!out->dataset_name.empty()) return usage_error(program, "--name needs --dataset DIR");
  if (file_count < 2) {
    // With no file or one, the numbers come from a parameter file, so an option such as --radius
    // would have no effect and is refused instead: "--radius 4 input.txt" ends with 2.
    if (!first_pair_option.empty()) {
      return usage_error(program, first_pair_option + " needs the two images: " + program.name +
                                      (program.has_map_options ? " [OPTIONS] LEFT RIGHT"
                                                               : " [OPTIONS] IMAGE MAP -o OUT"));
    }
    if (file_count == 1) out->parameter_file = files[0];
    return -1;
  }
  pair.given = true;
  pair.image1 = files[0];
  pair.image2 = files[1];
  // Focal length alone decides, since the check on the next line refuses it without a baseline.
  pair.calibration_given = seen_focal;
  return pair_fault_status(program, pair, seen_focal, seen_baseline, seen_position) == 0 ? -1 : 2;
}
