// ravlin: scores a disparity map against ground truth (bad-pixel rates, mean absolute and RMS
// error, KITTI's D1, error percentiles), scores whole Middlebury and KITTI folders, draws where
// a map is wrong and draws a map in colour.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "evaluation/evaluation.h"
#include "main/image_io.h"
#include "util/c_array.h"
#include "util/page_memory.h"
#include "util/image_error.h"

namespace {

namespace fs = std::filesystem;

// Parses the command line into one options record, checks it against the chosen mode and then
// follows one of three paths: scoring one map, scoring a dataset folder or drawing a map in
// colour. Both scoring paths turn their scores into arrays of 13 figures in one fixed order, which
// the table and JSON printers share. The parsing and checking steps return -1 to go on, and
// otherwise the exit status. Results go to standard output and messages to standard error; an
// image_error thrown on the way is caught in main and ends the run with status 1.
const char* const kUsage =
    "Usage: ravlin [--estimate-range MIN MAX] [--estimate-scale S] [--truth-scale S]\n"
    "              [--mask FILE] [--threshold T] [--error-image FILE] [--json] ESTIMATE TRUTH\n"
    "       ravlin --dataset DIR [--name NAME] [--estimate-scale S] [--truth-scale S] [--json]\n"
    "       ravlin --color OUT [--range MIN MAX] [--estimate-range MIN MAX] [--estimate-scale S]\n"
    "              MAP\n"
    "       ravlin --help | --version\n";

// Printed straight after kUsage, hence the blank line at its start. The thresholds, defaults and
// exit statuses are plain text here, so a change to kBadThresholds, to the defaults in options or
// to the returned statuses needs a matching change in this text.
const char* const kHelp =
    "\n"
    "Scores the disparity map ESTIMATE against the ground truth TRUTH: the share of bad\n"
    "pixels (error above 0.5, 1, 2 and 4), the mean absolute error, the RMS error, the share\n"
    "of pixels without estimate, KITTI's D1 (error above 3 and 5 % of the truth) and the\n"
    "error percentiles A50, A90, A95 and A99 (nearest rank).\n"
    "\n"
    "Maps are PFM (.pfm: float samples; infinity and NaN mark unknown pixels) or PNG (.png:\n"
    "8- or 16-bit, the first sample divided by the scale; 0 marks an unknown pixel). With\n"
    "--estimate-range, ESTIMATE is instead one of tolvane's 8-bit maps (png, tif, tiff, jpg,\n"
    "jpeg). Pixels are scored where the truth is known and the mask, if given, is nonzero.\n"
    "A mask is read as Middlebury's mask0nocc.png: 255 non-occluded, 128 occluded, 0 unknown;\n"
    "the figures are given for the non-occluded pixels (nonocc: values 192..255) and for all\n"
    "(values 1..255).\n"
    "\n"
    "Options:\n"
    "  --estimate-range MIN MAX  ESTIMATE (or MAP) is tolvane's 8-bit map over the disparities\n"
    "                            MIN..MAX (the range of its parameter file; -MAX..-MIN for\n"
    "                            image 2)\n"
    "  --estimate-scale S        divisor of the values of a PNG ESTIMATE (default: 256 for\n"
    "                            16-bit PNG, 1 for 8-bit PNG)\n"
    "  --truth-scale S           divisor of the values of a PNG TRUTH (same defaults)\n"
    "  --mask FILE               Middlebury mask (png, tif, jpg): score nonocc and all\n"
    "  --threshold T             largest error drawn green in the error image (default 1)\n"
    "  --error-image FILE        write an error image (png, tif, jpg): green = error at most T,\n"
    "                            red = larger error or no estimate, black = not scored\n"
    "  --json                    print the figures as one JSON object on one line\n"
    "  --dataset DIR             score every pair of a Middlebury folder (DIR/*/disp0GT.pfm,\n"
    "                            mask0nocc.png and the estimate disp0NAME.pfm) or a KITTI folder\n"
    "                            (DIR/disp_noc_0/*.png, disp_occ_0/*.png and the estimates\n"
    "                            disp_0/*.png)\n"
    "  --name NAME               the Middlebury estimates are disp0NAME.pfm (default: disp0.pfm)\n"
    "  --color OUT               draw MAP in colour into OUT (png, tif, jpg): |disparity| from\n"
    "                            dark blue (far) to dark red (near), unknown black\n"
    "  --range MIN MAX           the |disparity| drawn coolest and warmest (default: the\n"
    "                            smallest and largest of MAP)\n"
    "  --help                    print this help and exit\n"
    "  --version                 print the version and exit\n"
    "\n"
    "Exit status: 0 after scoring (also when no pixel is scored) or drawing, 1 when a file\n"
    "cannot be read or written, the maps differ in size or a dataset pair has no estimate,\n"
    "2 for a bad command line.\n"
    "\n"
    "Example:\n"
    "  ravlin --estimate-range 0 32 --error-image error1.png out/disp1.png truth.png\n";

// Filled by read_command_line and completed by check_mode; the run functions only read it. The
// const char* members point into argv or at literals, so nothing here frees them. The mode has no
// field of its own: a non-null dataset or color selects that mode, and both null means scoring one
// map.
struct options {
  bool has_range = false;
  int min_disparity = 0, max_disparity = 0;
  double estimate_scale = 0.0, truth_scale = 0.0;  // 0: the default of the PNG's depth
  const char* mask = nullptr;
  double threshold = 1.0;
  const char* error_image = nullptr;
  bool json = false;
  const char* dataset = nullptr;
  const char* name = nullptr;
  const char* color = nullptr;
  bool has_color_range = false;
  double color_min = 0.0, color_max = 0.0;
  std::vector<std::string> given;  // the options on the command line, in order
  const char* estimate = nullptr;  // also MAP with --color
  const char* truth = nullptr;
};

// A command-line error: one line and the usage on standard error, exit status 2.
int usage_error(const std::string& what) {
  // Flushed first so that the message comes after the output already printed when both streams go
  // to the same place.
  std::fflush(stdout);
  std::fprintf(stderr, "ravlin: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// A failure of the run: one line on standard error, exit status 1.
int failure(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "ravlin: %s\n", what.c_str());
  return 1;
}

// Prints like failure but returns nothing: the run goes on and its exit status is not affected.
void warning(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "ravlin: %s\n", what.c_str());
}

// Succeeds only when the whole text is a decimal integer that fits int, and writes *value only
// then. "-5" and "+5" pass; "", " 5", "5x" and "3000000000" do not.
bool parse_int(const char* text, int* value) {
  // strtoll skips leading white space by itself, so such text has to be refused before the call.
  if (*text == '\0' || std::strchr(" \t\n\v\f\r", *text) != nullptr) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  // Three separate failures: errno reports a number too large even for long long, *end a leftover
  // character or no digits at all, and the bounds a number that long long holds but int does not.
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// The counterpart of parse_int for finite numbers, with the same rule that the whole text must be
// used. "0.5" and "1e-3" pass. strtod also understands "inf" and "nan", which is why the result is
// tested with isfinite.
bool parse_double(const char* text, double* value) {
  if (*text == '\0' || std::strchr(" \t\n\v\f\r", *text) != nullptr) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& x : list) {
    if (x == item) return true;
  }
  return false;
}

// Checks that the options and files given fit the mode (scoring, --dataset or --color).
// Returns -1 when they do, 2 after reporting the first that does not.
int check_mode(const std::vector<const char*>& files, options* o) {
  if (o->dataset != nullptr && o->color != nullptr) {
    return usage_error("--dataset and --color cannot be combined");
  }
  // Empty for scoring one map, the mode that no option names.
  const char* mode = o->dataset != nullptr ? "--dataset" : o->color != nullptr ? "--color" : "";
  // An option has to appear in the list of each mode that accepts it, besides being parsed in
  // read_command_line; otherwise the loop below refuses it.
  std::vector<std::string> allowed = {
      "--estimate-range", "--estimate-scale", "--truth-scale", "--mask",
      "--threshold",      "--error-image",    "--json"};
  if (o->dataset != nullptr) {
    allowed = {"--dataset", "--name", "--estimate-scale", "--truth-scale", "--json"};
  } else if (o->color != nullptr) {
    allowed = {"--color", "--range", "--estimate-range", "--estimate-scale"};
  }
  for (const std::string& option : o->given) {
    if (contains(allowed, option)) continue;
    // Without a mode, only --name and --range can get here, because --dataset and --color would
    // have set one. That is why the message below has just two cases.
    if (*mode != '\0') return usage_error("option '" + option + "' does not apply to " + mode);
    return usage_error("option '" + option + "' applies only to " +
                       (option == "--name" ? "--dataset" : "--color"));
  }
  if (o->dataset != nullptr) {
    if (!files.empty()) {
      return usage_error(std::string("unexpected argument '") + files[0] +
                         "' (--dataset takes no ESTIMATE or TRUTH)");
    }
    // run_dataset dereferences the name and find_dataset_pairs builds a path from it, so it must
    // not stay null. An empty name selects disp0.pfm.
    if (o->name == nullptr) o->name = "";
    return -1;
  }
  if (o->color != nullptr) {
    if (files.empty()) return usage_error("missing MAP");
    if (files.size() > 1) return usage_error(std::string("unexpected argument '") + files[1] + "'");
    o->estimate = files[0];
    return -1;
  }
  if (files.size() < 2) {
    return usage_error(files.empty() ? "missing ESTIMATE and TRUTH" : "missing TRUTH");
  }
  if (files.size() > 2) return usage_error(std::string("unexpected argument '") + files[2] + "'");
  o->estimate = files[0];
  o->truth = files[1];
  return -1;
}

// Reads the command line into *o. Returns -1 to go on, or the exit status to end with (after
// --help, --version or an error).
int read_command_line(int argc, char** argv, options* o) {
  std::vector<const char*> files;
  bool options_done = false;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    // A lone "-" is too short to be an option and counts as a file name, as does whatever follows
    // "--".
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      files.push_back(argv[k]);
      continue;
    }
    // The values an option takes; missing ones are an error.
    auto values = [&](int count) {
      // The last value would be argv[k + count], so that index must be below argc. With argc = 4
      // and the option at k = 2, one value fits (index 3) but two do not (index 4). The lambda has
      // already reported the error when it returns false, so its callers just return 2.
      if (k + count >= argc) {
        usage_error("option '" + arg + "' needs " + (count == 1 ? "a value" : "two values"));
        return false;
      }
      return true;
    };
    if (arg == "--") {
      options_done = true;
      continue;
    } else if (arg == "--help") {
      // Acted on as soon as it is met: an error in an earlier argument wins, and later arguments
      // are not looked at.
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("ravlin %s\n", STEREO_VERSION);
      return 0;
    } else if (arg == "--json") {
      o->json = true;
    } else if (arg == "--estimate-range") {
      if (!values(2)) return 2;
      // Advancing k consumes the values, so the bound in "--estimate-range -32 0" is parsed as a
      // number and not taken for an option.
      for (int* bound : {&o->min_disparity, &o->max_disparity}) {
        ++k;
        if (!parse_int(argv[k], bound)) {
          return usage_error(arg + " needs integers, got '" + argv[k] + "'");
        }
      }
      // Only the syntax has been checked so far. Whether MIN exceeds MAX, and whether the range is
      // too wide, is left to check_estimate_format.
      o->has_range = true;
    } else if (arg == "--range") {
      if (!values(2)) return 2;
      for (double* bound : {&o->color_min, &o->color_max}) {
        ++k;
        if (!parse_double(argv[k], bound) || *bound < 0.0) {
          return usage_error(arg + " needs numbers of at least 0, got '" + argv[k] + "'");
        }
      }
      // Equal bounds are refused as well, since they leave no width to spread the colours over.
      if (!(o->color_min < o->color_max)) {
        return usage_error(arg + " needs MIN below MAX, got " + argv[k - 1] + " " + argv[k]);
      }
      o->has_color_range = true;
    } else if (arg == "--estimate-scale" || arg == "--truth-scale") {
      if (!values(1)) return 2;
      double* scale = arg == "--truth-scale" ? &o->truth_scale : &o->estimate_scale;
      ++k;
      // Zero cannot be allowed as a divisor, and in options it already means that the PNG's depth
      // decides the scale.
      if (!parse_double(argv[k], scale) || *scale <= 0.0) {
        return usage_error(arg + " needs a positive number, got '" + argv[k] + "'");
      }
    } else if (arg == "--threshold") {
      if (!values(1)) return 2;
      ++k;
      if (!parse_double(argv[k], &o->threshold) || o->threshold < 0.0) {
        return usage_error(arg + " needs a number of at least 0, got '" + argv[k] + "'");
      }
    } else if (arg == "--mask" || arg == "--error-image" || arg == "--dataset" || arg == "--name" ||
               arg == "--color") {
      if (!values(1)) return 2;
      // The pointer is kept without a copy, which is fine because argv lasts as long as the
      // program. When an option is repeated, the last value stays.
      const char* value = argv[++k];
      (arg == "--mask"          ? o->mask
       : arg == "--error-image" ? o->error_image
       : arg == "--dataset"     ? o->dataset
       : arg == "--name"        ? o->name
                                : o->color) = value;
    } else {
      return usage_error("unknown option '" + arg + "'");
    }
    // Reached only once the option's values have been accepted. Repeated options are listed again,
    // which does not matter to check_mode.
    o->given.push_back(arg);
  }
  // The mode can be judged only at the end, because --dataset or --color may come after the
  // options it allows or excludes.
  return check_mode(files, o);
}

std::string size_text(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Shortest text that reads back as the same double; null when the figure is undefined.
std::string json_number(double value) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating zero, so the text ends at r.ptr. The shortest form of a double
  // takes about 24 characters at most, well within the buffer.
  return std::string(buffer, r.ptr);
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // in the comparison with 0x20.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// --- Figures ---

enum class figure_kind { count, percent, error };

// Describes one figure for the three forms of output. The kind decides the number of decimals, the
// percent sign in print_table and the integer form in JSON.
struct figure {
  const char* label;   // in the table of one map
  const char* key;     // in JSON
  const char* column;  // in the table of a dataset
  figure_kind kind;
};

// Values and descriptions are matched by index alone, so kFigures and values_of must change
// together. The count is 1 for the pixels, 4 bad rates, 2 mean errors, 2 further percentages and 4
// percentiles: 1 + 4 + 2 + 2 + 4 = 13.
constexpr int kFigureCount = 13;
const figure kFigures[kFigureCount] = {
    {"scored pixels", "scored_pixels", "pixels", figure_kind::count},
    {"bad 0.5", "bad_0.5", "bad0.5", figure_kind::percent},
    {"bad 1.0", "bad_1", "bad1", figure_kind::percent},
    {"bad 2.0", "bad_2", "bad2", figure_kind::percent},
    {"bad 4.0", "bad_4", "bad4", figure_kind::percent},
    {"mean abs error", "mean_abs_error", "mae", figure_kind::error},
    {"rms error", "rms_error", "rms", figure_kind::error},
    {"without estimate", "without_estimate", "noest", figure_kind::percent},
    {"D1", "d1", "D1", figure_kind::percent},
    {"A50", "a50", "A50", figure_kind::error},
    {"A90", "a90", "A90", figure_kind::error},
    {"A95", "a95", "A95", figure_kind::error},
    {"A99", "a99", "A99", figure_kind::error},
};

// The figures in the order of kFigures; a mean over pairs may make the count fractional.
using figure_values = std::array<double, kFigureCount>;

// Flattens the scores into the order of kFigures. The index f runs on through both arrays, so with
// four thresholds the mean error lands at 5, D1 at 8 and the percentiles at 9 to 12. The array
// starts uninitialized, so each slot has to be assigned here.
figure_values values_of(const disparity_scores& s) {
  figure_values v;
  int f = 0;
  v[f++] = static_cast<double>(s.scored_pixels);
  for (double bad : s.bad_percent) v[f++] = bad;
  v[f++] = s.mean_abs_error;
  v[f++] = s.rms_error;
  v[f++] = s.without_estimate_percent;
  v[f++] = s.d1_percent;
  for (double a : s.abs_error_percentile) v[f++] = a;
  return v;
}

// The value as the tables show it: n/a when undefined, counts without decimals (a mean count
// that is not whole with 1), percentages with 2, errors with 3.
std::string table_text(double value, figure_kind kind) {
  if (!std::isfinite(value)) return "n/a";
  char text[64];
  // A mean count of 1250.5 keeps its one decimal while 1250 is shown without any; a rate of 12.5
  // becomes 12.50 and an error of 0.25 becomes 0.250.
  const char* format = kind == figure_kind::percent ? "%.2f"
                       : kind == figure_kind::error ? "%.3f"
                       : value == std::floor(value) ? "%.0f"
                                                    : "%.1f";
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Writes the figures as one object with the same keys whatever the values: an undefined figure
// becomes null instead of being left out. The separate path for counts matters because json_number
// may choose the shorter exponent form, as in 1e+05 for 100000 pixels.
std::string json_figures(const figure_values& v) {
  std::string text = "{";
  for (int f = 0; f < kFigureCount; ++f) {
    if (f > 0) text += ",";
    text += std::string("\"") + kFigures[f].key + "\":";
    // Whole counts are written as integers, never in exponent form.
    if (kFigures[f].kind == figure_kind::count && v[f] == std::floor(v[f]) && v[f] < 1e15) {
      char count[32];
      std::snprintf(count, sizeof count, "%.0f", v[f]);
      text += count;
    } else {
      text += json_number(v[f]);
    }
  }
  return text + "}";
}

// Removes the trailing spaces that padded cells and the blank unit of print_table leave at the end
// of a line.
void print_line(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::printf("%s\n", line.c_str());
}

// The table of one map: a label padded to 18 columns, then each column's value right-aligned
// in 10 columns and followed by " %" for a percentage. Named columns get a heading line.
void print_table(const std::vector<std::string>& names, const std::vector<figure_values>& columns) {
  char cell[128];
  // A single map scored without a mask has one column, which needs no name.
  if (!names.empty()) {
    std::string line;
    std::snprintf(cell, sizeof cell, "%-18s", "");
    line = cell;
    for (const std::string& name : names) {
      std::snprintf(cell, sizeof cell, "%10s  ", name.c_str());
      line += cell;
    }
    print_line(line);
  }
  for (int f = 0; f < kFigureCount; ++f) {
    std::snprintf(cell, sizeof cell, "%-18s", kFigures[f].label);
    std::string line = cell;
    for (const figure_values& v : columns) {
      const std::string text = table_text(v[f], kFigures[f].kind);
      const bool percent = kFigures[f].kind == figure_kind::percent && std::isfinite(v[f]);
      // The unit takes two columns even when it is blank, so that percentages and errors line up.
      // A cell is then 12 wide, the same as in the heading. An undefined percentage shows n/a
      // without the sign.
      std::snprintf(cell, sizeof cell, "%10s%s", text.c_str(), percent ? " %" : "  ");
      line += cell;
    }
    print_line(line);
  }
}

// --- Scoring one map ---

// Checks --estimate-range and the estimate's format; returns -1 when it can be read.
int check_estimate_format(const options& o) {
  if (o.has_range) {
    // matcher_level_disparities has the same two conditions on the range. Testing them here first
    // gives a message that names the bounds, before any file is read.
    if (o.min_disparity > o.max_disparity) {
      return failure("bad estimate range " + std::to_string(o.min_disparity) + " " +
                     std::to_string(o.max_disparity) + ": MIN must not exceed MAX");
    }
    // normalize_image subtracts the bounds in int.
    if (static_cast<long long>(o.max_disparity) - o.min_disparity > INT_MAX) {
      // The test subtracts in long long, so it cannot overflow itself: -2000000000 to 2000000000
      // gives 4000000000, more than a 32-bit int holds.
      return failure("estimate range " + std::to_string(o.min_disparity) + " " +
                     std::to_string(o.max_disparity) + " is too wide: MAX - MIN must be at most " +
                     std::to_string(INT_MAX));
    }
  } else if (format_of_filename(o.estimate) == image_format::tiff ||
             format_of_filename(o.estimate) == image_format::jpeg) {
    return failure(std::string(o.estimate) +
                   ": TIFF and JPEG estimates are read as tolvane's 8-bit maps; give "
                   "--estimate-range MIN MAX");
  }
  return -1;
}

std::string unsupported_image(const char* filename, const char* what) {
  return std::string(filename) + ": unsupported " + what +
         " (supported: tiff, TIFF, tif, TIF, png, PNG, jpeg, JPEG, jpg, JPG)";
}

// Reads the estimate (or MAP) as the options say; *pbits is 8 or 16 for a PNG map read without
// --estimate-range, 0 otherwise.
c_array<float> read_estimate(const options& o, int* pw, int* ph, int* pbits) {
  float* raw = nullptr;
  *pbits = 0;
  if (o.has_range) {
    read_matcher_map_into_float_arr(o.estimate, o.min_disparity, o.max_disparity, pw, ph, &raw);
  } else {
    read_disparity_map_into_float_arr(o.estimate, o.estimate_scale, pw, ph, &raw, pbits);
    // PFM reports 32 bits. Setting that to 0 leaves *pbits to describe PNG samples only, which is
    // what the warning in run_score relies on.
    if (*pbits == 32) *pbits = 0;
  }
  return c_array<float>(raw);
}

// The largest finite value of a map; -infinity when it has none.
double largest_known(const float* disp_arr, std::size_t n) {
  double largest = -HUGE_VAL;
  for (std::size_t k = 0; k < n; ++k) {
    // An infinite value marks an unknown pixel and would otherwise win the comparison.
    if (std::isfinite(disp_arr[k]) && disp_arr[k] > largest) largest = disp_arr[k];
  }
  return largest;
}

// Reads a mask image (Middlebury's levels) of the maps' size.
c_array<int> read_mask(const std::string& filename, int width, int height) {
  // load_image is passed a pointer to modifiable characters, which the const filename cannot give,
  // hence the copy.
  std::string name = filename;
  int* raw = nullptr;
  int mask_width = 0, mask_height = 0;
  load_image(name.data(), &raw, &mask_width, &mask_height);
  // Handed to an owner before the size check, which may throw.
  c_array<int> mask(raw);
  if (mask_width != width || mask_height != height) {
    // Thrown because the return value is the mask itself; main turns it into the same message form
    // and exit status that failure gives.
    throw image_error("the mask (" + filename + ") is " + size_text(mask_width, mask_height) +
                      " but the maps are " + size_text(width, height) +
                      "; all must have the same size");
  }
  return mask;
}

// Scores one estimate against one truth, or draws its error image as well. Checks that need only
// file names come before the slow reading. The error image is written before the figures are
// printed, so if that write throws, no figures have gone out.
int run_score(const options& o) {
  if (const int status = check_estimate_format(o); status >= 0) return status;
  if (o.error_image != nullptr && format_of_filename(o.error_image) == image_format::none) {
    return failure(unsupported_image(o.error_image, "error image"));
  }

  int width = 0, height = 0, estimate_bits = 0;
  const c_array<float> estimate = read_estimate(o, &width, &height, &estimate_bits);
  int truth_width = 0, truth_height = 0;
  float* raw = nullptr;
  read_disparity_map_into_float_arr(o.truth, o.truth_scale, &truth_width, &truth_height, &raw);
  const c_array<float> truth(raw);
  if (truth_width != width || truth_height != height) {
    return failure(std::string("the estimate (") + o.estimate + ") is " + size_text(width, height) +
                   " but the truth (" + o.truth + ") is " + size_text(truth_width, truth_height) +
                   "; both must have the same size");
  }
  // Stays empty without --mask. Its get() is then null, which the scoring and drawing functions
  // take to mean that there is no mask.
  c_array<int> mask;
  if (o.mask != nullptr) {
    if (format_of_filename(o.mask) == image_format::none) {
      return failure(unsupported_image(o.mask, "mask"));
    }
    mask = read_mask(o.mask, width, height);
  }

  // nonocc is filled only when there is a mask, and the printing below reads it only in that case.
  disparity_scores all, nonocc;
  // Without a mask the lowest value kMaskAll has no effect. With one, levels 128 and 255 both
  // reach the bound of 1 and count here, while only 255 reaches the bound of 192 used for nonocc.
  score_disparity_arr(width, height, estimate.get(), truth.get(), mask.get(), kMaskAll, &all);
  if (mask) {
    score_disparity_arr(width, height, estimate.get(), truth.get(), mask.get(), kMaskNonOccluded,
                        &nonocc);
  }
  if (o.error_image != nullptr) {
    std::vector<int> rgb(elems(width, height, 3));
    // The threshold only separates green from red in the picture; the printed figures use the
    // fixed bounds of kBadThresholds.
    draw_error_image(width, height, estimate.get(), truth.get(), mask.get(), o.threshold,
                     rgb.data());
    std::string name = o.error_image;
    write_rgb_image(name.data(), rgb.data(), width, height);
  }

  if (!mask) {
    if (o.json) {
      std::printf("%s\n", json_figures(values_of(all)).c_str());
    } else {
      print_table({}, {values_of(all)});
    }
  } else if (o.json) {
    std::printf("{\"nonocc\":%s,\"all\":%s}\n", json_figures(values_of(nonocc)).c_str(),
                json_figures(values_of(all)).c_str());
  } else {
    print_table({"nonocc", "all"}, {values_of(nonocc), values_of(all)});
  }

  // tolvane's 8-bit maps stretch their range over 0..255: read as disparities, such a map
  // reaches far beyond its truth and scores as nearly all bad.
  const std::size_t n = elems(width, height);
  const double estimate_largest = largest_known(estimate.get(), n);
  const double truth_largest = largest_known(truth.get(), n);
  // A guess made from the values, so it only warns. A largest estimate of 255 against a truth
  // reaching 30 triggers it (255 > 60); against a truth reaching 140 it does not (255 < 280). An
  // estimate without known pixels has a largest value of -infinity and fails the test of 200.
  if (estimate_bits == 8 && std::isfinite(truth_largest) && estimate_largest > 200.0 &&
      estimate_largest > 2.0 * truth_largest) {
    warning(std::string("warning: the estimate (") + o.estimate +
            ") is an 8-bit map whose values reach " + json_number(estimate_largest) +
            " but the truth's reach only " + json_number(truth_largest) +
            "; if it is tolvane's map, stretched over its disparity range, give "
            "--estimate-range MIN MAX");
  }
  // This is not a failure: the status stays 0, and the rates and errors are NaN, shown as n/a or
  // null.
  if (all.scored_pixels == 0) {
    warning(
        "no pixel is scored (the truth is unknown everywhere or the mask excludes every "
        "known pixel)");
  }
  return 0;
}

// --- Drawing a map in colour ---

int run_color(const options& o) {
  if (const int status = check_estimate_format(o); status >= 0) return status;
  if (format_of_filename(o.color) == image_format::none) {
    return failure(unsupported_image(o.color, "picture"));
  }
  int width = 0, height = 0, bits = 0;
  const c_array<float> map = read_estimate(o, &width, &height, &bits);
  double lo = o.color_min, hi = o.color_max;
  bool known = true;
  if (!o.has_color_range) {
    // The bounds start reversed, so the first known pixel sets both of them. If they are still
    // reversed after the loop, the map has no known pixel.
    lo = HUGE_VAL;
    hi = -HUGE_VAL;
    const std::size_t n = elems(width, height);
    for (std::size_t k = 0; k < n; ++k) {
      if (!std::isfinite(map[k])) continue;
      // Colours go by magnitude because the maps of image 2 can hold negative disparities: a map
      // over -32..-4 gives the range 4 to 32.
      const double magnitude = std::fabs(static_cast<double>(map[k]));
      if (magnitude < lo) lo = magnitude;
      if (magnitude > hi) hi = magnitude;
    }
    known = lo <= hi;
    // Replaces the infinities by ordinary numbers for the drawing call. As each pixel is unknown
    // and drawn black, the bounds do not show in the picture.
    if (!known) lo = hi = 0.0;
  }
  std::vector<int> rgb(elems(width, height, 3));
  draw_disparity_image(width, height, map.get(), lo, hi, rgb.data());
  std::string name = o.color;
  write_rgb_image(name.data(), rgb.data(), width, height);
  if (known) {
    std::printf("colour range: %s to %s\n", json_number(lo).c_str(), json_number(hi).c_str());
  } else {
    std::printf("colour range: n/a\n");
    warning(std::string(o.estimate) + " has no known pixel: the picture is black");
  }
  return 0;
}

// --- Scoring a dataset ---

// One pair's figures, or the path of its missing estimate.
struct pair_result {
  std::string name;
  std::string missing;  // empty when the pair was scored
  // These stay zero for a missing pair. Zero would look like a perfect score, so whoever reads
  // them must test missing first, as the printers and pair_average do.
  figure_values nonocc{}, all{};
};

// Keeps a map's samples together with their size, so that check_same_size can compare two maps. It
// owns the samples, and as a local of the pair loop it lets them go before the next pair is read.
struct read_map {
  int width = 0, height = 0;
  c_array<float> values;
};

read_map read_dataset_map(const std::string& filename, double scale) {
  read_map m;
  float* raw = nullptr;
  read_disparity_map_into_float_arr(filename.c_str(), scale, &m.width, &m.height, &raw);
  m.values.reset(raw);
  return m;
}

// Throws on a mismatch, which ends the whole dataset run before any figure is printed; a missing
// estimate, by contrast, is only recorded. The truth's name is passed separately because a KITTI
// pair has two truths to check.
void check_same_size(const read_map& estimate, const read_map& truth, const dataset_pair& pair,
                     const std::string& truth_name) {
  if (truth.width != estimate.width || truth.height != estimate.height) {
    throw image_error("the estimate (" + pair.estimate + ") is " +
                      size_text(estimate.width, estimate.height) + " but the truth (" + truth_name +
                      ") is " + size_text(truth.width, truth.height) +
                      "; both must have the same size");
  }
}

// The dataset table of one region: a row per pair, the pixel-weighted totals and the means
// over the pairs.
void print_dataset_table(const char* region, const std::vector<pair_result>& results, bool nonocc,
                         const figure_values& weighted, const figure_values& averaged) {
  // The name column is at least as wide as "pixel-weighted" (14 characters), which also covers
  // "pair average" (12) and the region names. No padding length below can therefore go under zero,
  // where the unsigned subtraction would wrap.
  std::size_t name_width = std::strlen("pixel-weighted");
  for (const pair_result& r : results) name_width = std::max(name_width, r.name.size());
  auto row = [&](const std::string& name, const figure_values* v, const char* note) {
    std::string line = name + std::string(name_width - name.size(), ' ');
    char cell[96];
    for (int f = 0; f < kFigureCount; ++f) {
      // A null v stands for a missing pair: the note takes the place of the pixel count and the
      // other cells stay blank.
      const std::string text =
          v == nullptr ? (f == 0 ? note : "") : table_text((*v)[f], kFigures[f].kind);
      // The first column holds pixel counts and is wider than the rest. The heading uses the same
      // widths, so the two must be changed together.
      std::snprintf(cell, sizeof cell, f == 0 ? "%10s" : "%8s", text.c_str());
      line += cell;
    }
    print_line(line);
  };
  std::string heading = region + std::string(name_width - std::strlen(region), ' ');
  char cell[64];
  for (int f = 0; f < kFigureCount; ++f) {
    std::snprintf(cell, sizeof cell, f == 0 ? "%10s" : "%8s", kFigures[f].column);
    heading += cell;
  }
  print_line(heading);
  for (const pair_result& r : results) {
    if (r.missing.empty()) {
      row(r.name, nonocc ? &r.nonocc : &r.all, "");
    } else {
      row(r.name, nullptr, "missing");
    }
  }
  row("pixel-weighted", &weighted, "");
  row("pair average", &averaged, "");
}

// Each figure's mean over the scored pairs where it is defined, summed in pair order.
figure_values pair_average(const std::vector<pair_result>& results, bool nonocc) {
  // Each pair weighs the same, however many pixels it has. The divisor is counted separately for
  // each figure: values of 10, 20 and NaN give 30 / 2 = 15, while another figure of the same pairs
  // may be divided by 3. A figure defined in no pair stays NaN.
  figure_values mean;
  for (int f = 0; f < kFigureCount; ++f) {
    double sum = 0.0;
    long long count = 0;
    for (const pair_result& r : results) {
      if (!r.missing.empty()) continue;
      const double v = (nonocc ? r.nonocc : r.all)[f];
      if (!std::isfinite(v)) continue;
      sum += v;
      ++count;
    }
    mean[f] = count == 0 ? std::nan("") : sum / static_cast<double>(count);
  }
  return mean;
}

// Scores the pairs one after another, keeping the figures of each and two running tallies, and
// prints only after the last pair. An unreadable or mismatched file thus ends the run without a
// partial report.
int run_dataset(const options& o) {
  std::vector<dataset_pair> pairs;
  const dataset_layout layout = find_dataset_pairs(o.dataset, o.name, &pairs);
  const bool kitti = layout == dataset_layout::kitti;
  // This waits until here because the layout is known only once the folder has been searched. The
  // dereference relies on check_mode having replaced a null name.
  if (kitti && *o.name != '\0') {
    return usage_error(std::string("option '--name' is for Middlebury folders; ") + o.dataset +
                       " has the KITTI layout (estimates in disp_0/)");
  }

  std::vector<pair_result> results;
  // The totals collect the error of each pixel that has an estimate, because percentiles of the
  // whole set cannot be worked out from those of the pairs. Their memory therefore grows with the
  // size of the dataset.
  disparity_error_tally total_nonocc, total_all;
  for (const dataset_pair& pair : pairs) {
    pair_result result;
    result.name = pair.name;
    // Only an estimate that is not there is missing; one that cannot be looked at is read,
    // and the read reports why it fails.
    std::error_code error;
    if (!fs::exists(pair.estimate, error) && !error) {
      result.missing = pair.estimate;
      results.push_back(std::move(result));
      continue;
    }
    const read_map estimate = read_dataset_map(pair.estimate, o.estimate_scale);
    const read_map truth = read_dataset_map(pair.truth, o.truth_scale);
    check_same_size(estimate, truth, pair, pair.truth);
    const int w = estimate.width, h = estimate.height;
    disparity_error_tally nonocc, all;
    // KITTI separates the regions by two truth files, so no mask is needed and kMaskAll has no
    // effect. Middlebury has one truth and separates them by the mask value.
    if (kitti) {
      const read_map truth_all = read_dataset_map(pair.truth_all, o.truth_scale);
      check_same_size(estimate, truth_all, pair, pair.truth_all);
      tally_disparity_errors(w, h, estimate.values.get(), truth.values.get(), nullptr, kMaskAll,
                             &nonocc);
      tally_disparity_errors(w, h, estimate.values.get(), truth_all.values.get(), nullptr, kMaskAll,
                             &all);
    } else {
      const c_array<int> mask = read_mask(pair.mask, w, h);
      tally_disparity_errors(w, h, estimate.values.get(), truth.values.get(), mask.get(),
                             kMaskNonOccluded, &nonocc);
      tally_disparity_errors(w, h, estimate.values.get(), truth.values.get(), mask.get(), kMaskAll,
                             &all);
    }
    disparity_scores scores;
    disparity_scores_of_tally(&nonocc, &scores);
    result.nonocc = values_of(scores);
    disparity_scores_of_tally(&all, &scores);
    result.all = values_of(scores);
    // Scoring the tally has reordered its errors. That does no harm here: the counts and sums are
    // separate fields, and percentiles do not depend on the order in which errors are appended.
    add_disparity_error_tally(&nonocc, &total_nonocc);
    add_disparity_error_tally(&all, &total_all);
    results.push_back(std::move(result));
  }
  // Scoring the joined tallies gives each pixel the same weight. With 10 bad of 100 pixels in one
  // pair and 90 bad of 300 in another, the total is 100 / 400 = 25 %, while the pair average is
  // (10 + 30) / 2 = 20 %. If no pair was scored, the tallies are empty and the rates and errors
  // are NaN.
  disparity_scores scores;
  disparity_scores_of_tally(&total_nonocc, &scores);
  const figure_values weighted_nonocc = values_of(scores);
  disparity_scores_of_tally(&total_all, &scores);
  const figure_values weighted_all = values_of(scores);
  const figure_values averaged_nonocc = pair_average(results, true);
  const figure_values averaged_all = pair_average(results, false);

  int missing = 0;
  for (const pair_result& r : results) missing += r.missing.empty() ? 0 : 1;
  const char* layout_name = kitti ? "kitti" : "middlebury";
  if (o.json) {
    // Built as one string and ended by a single newline, so the object takes one line. Missing
    // pairs stay in the list, with their path in place of figures.
    std::string text = std::string("{\"layout\":\"") + layout_name + "\",\"pairs\":[";
    for (std::size_t k = 0; k < results.size(); ++k) {
      const pair_result& r = results[k];
      text += (k > 0 ? ",{\"name\":" : "{\"name\":") + json_string(r.name);
      if (r.missing.empty()) {
        text += ",\"nonocc\":" + json_figures(r.nonocc) + ",\"all\":" + json_figures(r.all) + "}";
      } else {
        text += ",\"missing\":" + json_string(r.missing) + "}";
      }
    }
    text += "],\"pixel_weighted\":{\"nonocc\":" + json_figures(weighted_nonocc) +
            ",\"all\":" + json_figures(weighted_all) +
            "},\"pair_average\":{\"nonocc\":" + json_figures(averaged_nonocc) +
            ",\"all\":" + json_figures(averaged_all) + "}}\n";
    // Written with fputs because names and paths in the text may contain a percent sign, which
    // must not be read as a format.
    std::fputs(text.c_str(), stdout);
  } else {
    // missing counts entries of results and so cannot exceed its size; the unsigned difference
    // does not wrap.
    std::printf("%s layout: %zu pairs, %zu scored, %d missing\n", kitti ? "KITTI" : "Middlebury",
                results.size(), results.size() - missing, missing);
    std::printf("\n");
    print_dataset_table("nonocc", results, true, weighted_nonocc, averaged_nonocc);
    std::printf("\n");
    print_dataset_table("all", results, false, weighted_all, averaged_all);
  }
  // The warnings wait until the report is complete, so they do not break up the tables.
  for (const pair_result& r : results) {
    if (!r.missing.empty()) warning("pair " + r.name + " has no estimate (" + r.missing + ")");
  }
  // The figures are printed even when estimates are missing; the status alone tells a calling
  // script that the dataset was incomplete.
  return missing == 0 ? 0 : 1;
}

// check_mode has refused --dataset together with --color, so the order of these tests does not
// decide anything.
int run(const options& o) {
  if (o.dataset != nullptr) return run_dataset(o);
  if (o.color != nullptr) return run_color(o);
  return run_score(o);
}

}  // namespace

int main(int argc, char** argv) {
  map_large_allocations();
  options o;
  const int status = read_command_line(argc, argv, &o);
  // Zero follows --help or --version and 2 follows a usage error that has already been reported;
  // only -1 goes on to the run.
  if (status >= 0) return status;
  // Readers and helpers can throw from any depth of the run. Catching here turns that into one
  // line and status 1, and the maps held by local objects are released on the way out.
  try {
    return run(o);
  } catch (const image_error& e) {
    return failure(e.what());
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  }
}
