// Entry-by-entry reading of a parameter file: words separated by white space.
#ifndef MAIN_PARAMETER_READER_H
#define MAIN_PARAMETER_READER_H

#include <cstdio>
#include <string>

class parameter_reader {
 public:
  parameter_reader(std::FILE* fp, const char* file_name) : fp_(fp), file_name_(file_name) {}

  // Each reader takes the next entry; number is its position (1-based) and label the text of
  // its echo line. On failure one line is printed on standard output and false returned.
  bool read_word(int number, const char* label, std::string* out);
  bool read_int(int number, const char* label, int* out);
  bool read_double(int number, const char* label, double* out);

  // Prints "Error in <file>: <message>" on standard output.
  void refuse(const std::string& message) const;

 private:
  bool next_word(std::string* out);
  void report_missing(int number, const char* label) const;
  void report_malformed(int number, const char* label, const char* kind,
                        const std::string& word) const;

  std::FILE* fp_;
  std::string file_name_;
};

// Value checks shared by both programs; each prints its refusal through in.refuse().
// A radius must be 0 or more and its window (2 radius + 1)^2 must fit an int.
bool check_radius(const parameter_reader& in, const char* name, int radius);
// A sigma enters the weights only through its square, which must be non-zero and finite.
bool check_sigma(const parameter_reader& in, const char* name, double sigma);

// "%g" of a double, as the echo lines print it.
std::string format_g(double value);

#endif  // MAIN_PARAMETER_READER_H
