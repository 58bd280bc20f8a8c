// Reads words, integers and floating-point numbers from a parameter file, one entry at a time.
#include "main/parameter_reader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// A fixed set, so the splitting into words does not change with the locale as std::isspace may.
bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A word shown in a message: at most 40 characters, unprintable bytes as '?'.
std::string shown(const std::string& word) {
  std::string s;
  for (char ch : word) {
    // Tested before the append: a word of exactly 40 characters is shown whole, one of 41 as its
    // first 40 and "...".
    if (s.size() == 40) {
      s += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(ch);
    s += (c >= 0x20 && c < 0x7f) ? ch : '?';
  }
  return s;
}

}  // namespace

// Returns false only when the input ends, or a read fails, before a word begins. The white space
// that ends a word is consumed with it, and a last word needs none after it.
bool parameter_reader::next_word(std::string* out) {
  out->clear();
  int c = std::getc(fp_);
  while (c != EOF && is_space(c)) c = std::getc(fp_);
  while (c != EOF && !is_space(c)) {
    out->push_back(static_cast<char>(c));
    c = std::getc(fp_);
  }
  return !out->empty();
}

void parameter_reader::refuse(const std::string& message) const {
  std::printf("Error in %s: %s\n", file_name_.c_str(), message.c_str());
}

bool parameter_reader::accepts(const std::string& fault) const {
  if (fault.empty()) return true;
  refuse(fault);
  return false;
}

void parameter_reader::report_missing(int number, const char* label) const {
  refuse("entry " + std::to_string(number) + " (" + label + ") is missing");
}

void parameter_reader::report_malformed(int number, const char* label, const char* kind,
                                        const std::string& word) const {
  refuse("entry " + std::to_string(number) + " (" + label + ") is not " + kind + ": \"" +
         shown(word) + "\"");
}

bool parameter_reader::read_word(int number, const char* label, std::string* out) {
  if (!next_word(out)) {
    report_missing(number, label);
    return false;
  }
  // A zero byte would cut the name short wherever it is used as a C string.
  if (out->find('\0') != std::string::npos) {
    report_malformed(number, label, "a file name", *out);
    return false;
  }
  return true;
}

bool parameter_reader::read_int(int number, const char* label, int* out) {
  std::string word;
  if (!next_word(&word)) {
    report_missing(number, label);
    return false;
  }
  const char* begin = word.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an ERANGE left from earlier would refuse
  // a good number.
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  // The whole word must be the number: "12x" stops at 'x'. A zero byte inside the word also looks
  // like its end, which the comparison with word.size() catches. The int limits matter where long
  // is wider than int.
  if (end == begin || *end != '\0' || end != begin + word.size() || errno == ERANGE ||
      value < INT_MIN || value > INT_MAX) {
    report_malformed(number, label, "an integer of int range", word);
    return false;
  }
  *out = static_cast<int>(value);
  return true;
}

bool parameter_reader::read_double(int number, const char* label, double* out) {
  std::string word;
  if (!next_word(&word)) {
    report_missing(number, label);
    return false;
  }
  const char* begin = word.c_str();
  char* end = nullptr;
  errno = 0;
  // The written word "inf" gives an infinity without ERANGE and is accepted, whereas "1e999"
  // overflows and is refused.
  const double value = std::strtod(begin, &end);
  // Overflow counts as malformed; underflow keeps strtod's value, as "%lg" would.
  if (end == begin || *end != '\0' || end != begin + word.size() ||
      (errno == ERANGE && std::isinf(value))) {
    report_malformed(number, label, "a number", word);
    return false;
  }
  *out = value;
  return true;
}
