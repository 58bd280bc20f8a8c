// Reads the lines name=value of a Middlebury calib.txt into a calibration.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "depth/depth.h"

namespace {

// The carriage return counts as blank, so lines ending in CR LF parse like the others. Text of
// blanks alone gives "".
std::string trimmed(const std::string& s) {
  const char* const space = " \t\r\n\f\v";
  const std::size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The whole of s as a finite number.
std::optional<double> number_of(const std::string& s) {
  // Without this test an empty string would pass as 0, since strtod would stop at its start, which
  // is also its end.
  if (s.empty()) return std::nullopt;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // refuse a good number.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(s.c_str(), &end);
  // The end test refuses trailing text such as "6.5x"; isfinite refuses "inf" and "nan", which
  // strtod accepts.
  if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The whole of s as a whole number of 1 or more that fits an int.
std::optional<int> count_of(const std::string& s) {
  const std::optional<double> value = number_of(s);
  // The range is tested before the cast, which is undefined for a double that does not fit an int.
  // "1e3" passes as 1000, while 6.5 differs from its floor 6 and is refused.
  if (!value || *value < 1 || *value > 2147483647.0 || *value != std::floor(*value)) {
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

// The nine numbers of [a b c; d e f; g h i], any blanks around them.
std::optional<std::vector<double>> matrix_of(const std::string& s) {
  // A lone "[" or "]" must fail on size here, or the size - 2 below would wrap round.
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return std::nullopt;
  std::vector<double> values;
  std::istringstream rows(s.substr(1, s.size() - 2));
  std::string row;
  int row_count = 0;
  // getline yields no row after a final ';', so "[1 0 0; 0 1 0; 0 0 1;]" still counts three; a
  // blank after that ';' makes a fourth, empty row, which is refused.
  while (std::getline(rows, row, ';')) {
    ++row_count;
    std::istringstream words(row);
    std::string word;
    int in_row = 0;
    while (words >> word) {
      const std::optional<double> value = number_of(word);
      if (!value) return std::nullopt;
      values.push_back(*value);
      ++in_row;
    }
    if (in_row != 3) return std::nullopt;
  }
  if (row_count != 3) return std::nullopt;
  return values;
}

}  // namespace

std::string parse_calibration(const std::string& text, const std::string& source,
                              calibration* out) {
  // Filled in place of *out, which is assigned only once every refusal below has been passed.
  calibration calib;
  std::set<std::string> seen;
  std::istringstream lines(text);
  std::string line;
  int line_number = 0;
  while (std::getline(lines, line)) {
    ++line_number;
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      return source + ": line " + std::to_string(line_number) + " is not name=value: " + line;
    }
    const std::string name = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    // Unknown names are recorded too, so repeating one is also refused.
    if (!seen.insert(name).second) return source + ": " + name + " is given twice";
    const std::string malformed = source + ": malformed " + name + "=" + value + ": expected ";
    if (name == "cam0") {
      const std::optional<std::vector<double>> m = matrix_of(value);
      if (!m) return malformed + "[f 0 cx; 0 f cy; 0 0 1]";
      if (!((*m)[0] > 0)) return malformed + "a focal length f above 0";
      // The matrix is stored row by row: [1000 0 320; 0 1000 240; 0 0 1] gives f = 1000 at index
      // 0, cx = 320 at 2 and cy = 240 at 5.
      calib.focal = (*m)[0];
      calib.cx = (*m)[2];
      calib.cy = (*m)[5];
    } else if (name == "cam1") {
      // cam1 may be absent; when given, its form is checked but its values are not kept.
      if (!matrix_of(value)) return malformed + "[f 0 cx; 0 f cy; 0 0 1]";
    } else if (name == "baseline") {
      const std::optional<double> b = number_of(value);
      if (!b || !(*b > 0)) return malformed + "a number above 0";
      calib.baseline = *b;
    } else if (name == "doffs") {
      const std::optional<double> d = number_of(value);
      if (!d) return malformed + "a number";
      calib.doffs = *d;
    } else if (name == "ndisp" || name == "width" || name == "height") {
      const std::optional<int> n = count_of(value);
      if (!n) return malformed + "a whole number of 1 or more";
      (name == "ndisp" ? calib.ndisp : name == "width" ? calib.width : calib.height) = *n;
    } else if (name == "isint" || name == "vmin" || name == "vmax" || name == "dyavg" ||
               name == "dymax") {
      if (!number_of(value)) return malformed + "a number";
    }
  }
  for (const char* required : {"cam0", "baseline", "doffs"}) {
    // Presence is looked up in seen and not judged by value, because doffs=0 is valid and equals
    // the field's default.
    if (seen.count(required) == 0) return source + ": no " + required;
  }
  *out = calib;
  return "";
}
