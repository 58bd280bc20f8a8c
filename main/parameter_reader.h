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
  // True when fault, a check's refusal (pipeline/pipeline.h), is empty; otherwise refuses it.
  bool accepts(const std::string& fault) const;

 private:
  bool next_word(std::string* out);
  void report_missing(int number, const char* label) const;
  void report_malformed(int number, const char* label, const char* kind,
                        const std::string& word) const;

  std::FILE* fp_;
  std::string file_name_;
};

#endif  // MAIN_PARAMETER_READER_H
