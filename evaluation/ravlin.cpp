// ravlin: scores a disparity map against ground truth (bad-pixel rates, mean absolute and RMS
// error) and can draw where the map is wrong.
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "evaluation/evaluation.h"
#include "main/image_io.h"
#include "util/c_array.h"
#include "util/huge_pages.h"
#include "util/image_error.h"

namespace {

const char* const kUsage =
    "Usage: ravlin [--estimate-range MIN MAX] [--estimate-scale S] [--truth-scale S]\n"
    "              [--mask FILE] [--threshold T] [--error-image FILE] [--json] ESTIMATE TRUTH\n"
    "       ravlin --help | --version\n";

const char* const kHelp =
    "\n"
    "Scores the disparity map ESTIMATE against the ground truth TRUTH: the share of bad\n"
    "pixels (error above 0.5, 1, 2 and 4), the mean absolute error and the RMS error.\n"
    "\n"
    "Maps are PFM (.pfm: float samples; infinity and NaN mark unknown pixels) or PNG (.png:\n"
    "8- or 16-bit, the first sample divided by the scale; 0 marks an unknown pixel). With\n"
    "--estimate-range, ESTIMATE is instead one of tolvane's 8-bit maps (png, tif, tiff, jpg,\n"
    "jpeg). Pixels are scored where the truth is known and the mask, if given, is nonzero.\n"
    "\n"
    "Options:\n"
    "  --estimate-range MIN MAX  ESTIMATE is tolvane's 8-bit map over the disparities MIN..MAX\n"
    "                            (the range of its parameter file; -MAX..-MIN for image 2)\n"
    "  --estimate-scale S        divisor of the values of a PNG ESTIMATE (default: 256 for\n"
    "                            16-bit PNG, 1 for 8-bit PNG)\n"
    "  --truth-scale S           divisor of the values of a PNG TRUTH (same defaults)\n"
    "  --mask FILE               score only where this 8-bit image (png, tif, jpg) is nonzero\n"
    "  --threshold T             largest error drawn green in the error image (default 1)\n"
    "  --error-image FILE        write an error image (png, tif, jpg): green = error at most T,\n"
    "                            red = larger error or no estimate, black = not scored\n"
    "  --json                    print the figures as one JSON object on one line\n"
    "  --help                    print this help and exit\n"
    "  --version                 print the version and exit\n"
    "\n"
    "Exit status: 0 after scoring (also when no pixel is scored), 1 when a file cannot be\n"
    "read or written or the maps differ in size, 2 for a bad command line.\n"
    "\n"
    "Example:\n"
    "  ravlin --estimate-range 0 32 --error-image error1.png out/disp1.png truth.png\n";

struct options {
  bool has_range = false;
  int min_disparity = 0, max_disparity = 0;
  double estimate_scale = 0.0, truth_scale = 0.0;  // 0: the default of the PNG's depth
  const char* mask = nullptr;
  double threshold = 1.0;
  const char* error_image = nullptr;
  bool json = false;
  const char* estimate = nullptr;
  const char* truth = nullptr;
};

// A command-line error: one line and the usage on standard error, exit status 2.
int usage_error(const std::string& what) {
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

bool parse_int(const char* text, int* value) {
  if (*text == '\0' || std::strchr(" \t\n\v\f\r", *text) != nullptr) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

bool parse_double(const char* text, double* value) {
  if (*text == '\0' || std::strchr(" \t\n\v\f\r", *text) != nullptr) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Reads the command line into *o. Returns -1 to go on, or the exit status to end with (after
// --help, --version or an error).
int read_command_line(int argc, char** argv, options* o) {
  std::vector<const char*> files;
  bool options_done = false;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      files.push_back(argv[k]);
      continue;
    }
    // The values an option takes; missing ones are an error.
    auto values = [&](int count) {
      if (k + count >= argc) {
        usage_error("option '" + arg + "' needs " + (count == 1 ? "a value" : "two values"));
        return false;
      }
      return true;
    };
    if (arg == "--") {
      options_done = true;
    } else if (arg == "--help") {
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
      for (int* bound : {&o->min_disparity, &o->max_disparity}) {
        ++k;
        if (!parse_int(argv[k], bound)) {
          return usage_error(arg + " needs integers, got '" + argv[k] + "'");
        }
      }
      o->has_range = true;
    } else if (arg == "--estimate-scale" || arg == "--truth-scale") {
      if (!values(1)) return 2;
      double* scale = arg == "--truth-scale" ? &o->truth_scale : &o->estimate_scale;
      ++k;
      if (!parse_double(argv[k], scale) || *scale <= 0.0) {
        return usage_error(arg + " needs a positive number, got '" + argv[k] + "'");
      }
    } else if (arg == "--threshold") {
      if (!values(1)) return 2;
      ++k;
      if (!parse_double(argv[k], &o->threshold) || o->threshold < 0.0) {
        return usage_error(arg + " needs a number of at least 0, got '" + argv[k] + "'");
      }
    } else if (arg == "--mask" || arg == "--error-image") {
      if (!values(1)) return 2;
      (arg == "--mask" ? o->mask : o->error_image) = argv[++k];
    } else {
      return usage_error("unknown option '" + arg + "'");
    }
  }
  if (files.size() < 2) {
    return usage_error(files.empty() ? "missing ESTIMATE and TRUTH" : "missing TRUTH");
  }
  if (files.size() > 2) return usage_error(std::string("unexpected argument '") + files[2] + "'");
  o->estimate = files[0];
  o->truth = files[1];
  return -1;
}

std::string size_text(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Shortest text that reads back as the same double; null when the figure is undefined.
std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

void print_table(const disparity_scores& s) {
  auto row = [](const char* label, double value, const char* format, bool percent) {
    char text[64] = "n/a";
    if (std::isfinite(value)) std::snprintf(text, sizeof text, format, value);
    std::printf("%-18s%10s%s\n", label, text, std::isfinite(value) && percent ? " %" : "");
  };
  std::printf("%-18s%10lld\n", "scored pixels", s.scored_pixels);
  const char* const bad_labels[kBadThresholdCount] = {"bad 0.5", "bad 1.0", "bad 2.0", "bad 4.0"};
  for (int t = 0; t < kBadThresholdCount; ++t) row(bad_labels[t], s.bad_percent[t], "%.2f", true);
  row("mean abs error", s.mean_abs_error, "%.3f", false);
  row("rms error", s.rms_error, "%.3f", false);
  row("without estimate", s.without_estimate_percent, "%.2f", true);
}

void print_json(const disparity_scores& s) {
  const char* const bad_keys[kBadThresholdCount] = {"bad_0.5", "bad_1", "bad_2", "bad_4"};
  std::string text = "{\"scored_pixels\":" + std::to_string(s.scored_pixels);
  for (int t = 0; t < kBadThresholdCount; ++t) {
    text += std::string(",\"") + bad_keys[t] + "\":" + json_number(s.bad_percent[t]);
  }
  text += ",\"mean_abs_error\":" + json_number(s.mean_abs_error);
  text += ",\"rms_error\":" + json_number(s.rms_error);
  text += ",\"without_estimate\":" + json_number(s.without_estimate_percent) + "}\n";
  std::fputs(text.c_str(), stdout);
}

int run(const options& o) {
  if (o.has_range) {
    if (o.min_disparity > o.max_disparity) {
      return failure("bad estimate range " + std::to_string(o.min_disparity) + " " +
                     std::to_string(o.max_disparity) + ": MIN must not exceed MAX");
    }
    // normalize_image subtracts the bounds in int.
    if (static_cast<long long>(o.max_disparity) - o.min_disparity > INT_MAX) {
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
  if (o.error_image != nullptr && format_of_filename(o.error_image) == image_format::none) {
    return failure(std::string(o.error_image) +
                   ": unsupported error image (supported: tiff, TIFF, tif, TIF, png, PNG, jpeg, "
                   "JPEG, jpg, JPG)");
  }

  int width = 0, height = 0;
  float* raw = nullptr;
  if (o.has_range) {
    read_matcher_map_into_float_arr(o.estimate, o.min_disparity, o.max_disparity, &width, &height,
                                    &raw);
  } else {
    read_disparity_map_into_float_arr(o.estimate, o.estimate_scale, &width, &height, &raw);
  }
  c_array<float> estimate(raw);
  int truth_width = 0, truth_height = 0;
  read_disparity_map_into_float_arr(o.truth, o.truth_scale, &truth_width, &truth_height, &raw);
  c_array<float> truth(raw);
  if (truth_width != width || truth_height != height) {
    return failure(std::string("the estimate (") + o.estimate + ") is " + size_text(width, height) +
                   " but the truth (" + o.truth + ") is " + size_text(truth_width, truth_height) +
                   "; both must have the same size");
  }
  c_array<int> mask;
  if (o.mask != nullptr) {
    std::string name = o.mask;
    if (format_of_filename(name.c_str()) == image_format::none) {
      return failure(name +
                     ": unsupported mask (supported: tiff, TIFF, tif, TIF, png, PNG, "
                     "jpeg, JPEG, jpg, JPG)");
    }
    int* mask_raw = nullptr;
    int mask_width = 0, mask_height = 0;
    load_image(name.data(), &mask_raw, &mask_width, &mask_height);
    mask.reset(mask_raw);
    if (mask_width != width || mask_height != height) {
      return failure(std::string("the mask (") + o.mask + ") is " +
                     size_text(mask_width, mask_height) + " but the maps are " +
                     size_text(width, height) + "; all must have the same size");
    }
  }

  disparity_scores scores;
  score_disparity_arr(width, height, estimate.get(), truth.get(), mask.get(), kMaskAll, &scores);
  if (o.error_image != nullptr) {
    std::vector<int> rgb(elems(width, height, 3));
    draw_error_image(width, height, estimate.get(), truth.get(), mask.get(), o.threshold,
                     rgb.data());
    std::string name = o.error_image;
    write_rgb_image(name.data(), rgb.data(), width, height);
  }

  if (o.json) {
    print_json(scores);
  } else {
    print_table(scores);
  }
  if (scores.scored_pixels == 0) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "ravlin: no pixel is scored (the truth is unknown everywhere or the mask "
                 "excludes every known pixel)\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  map_large_allocations();
  options o;
  const int status = read_command_line(argc, argv, &o);
  if (status >= 0) return status;
  try {
    return run(o);
  } catch (const image_error& e) {
    return failure(e.what());
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  }
}
