// Parses the programs' command line: options, [PARAMETER_FILE], --help, --version, "--".
#include <cstdio>
#include <cstring>
#include <string>

#include "main/command_line.h"

#ifndef STEREO_VERSION
#define STEREO_VERSION "unknown"
#endif

namespace {

void print_usage(std::FILE* to, const program_description& program) {
  std::fprintf(to, "Usage: %s %s[--verbose] [PARAMETER_FILE]\n       %s --help | --version\n",
               program.name,
               program.has_map_options ? "[--pfm] [--kitti] [--middlebury NAME] [--subpixel] " : "",
               program.name);
}

int usage_error(const program_description& program, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", program.name, message.c_str());
  print_usage(stderr, program);
  return 2;
}

}  // namespace

int parse_command_line(int argc, char** argv, const program_description& program,
                       command_line* out) {
  *out = command_line();
  out->parameter_file = program.parameter_file;
  bool have_file = false;
  bool options_done = false;
  for (int k = 1; k < argc; ++k) {
    const char* arg = argv[k];
    const bool is_option = !options_done && arg[0] == '-' && arg[1] != '\0';
    if (is_option && std::strcmp(arg, "--") == 0) {
      options_done = true;
    } else if (is_option && std::strcmp(arg, "--help") == 0) {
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
      // The name goes into file names: letters, digits, '_' and '-' only.
      if (name.empty() ||
          name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                 "0123456789_-") != std::string::npos) {
        return usage_error(program,
                           "the --middlebury NAME may hold only letters, digits, '_' "
                           "and '-'");
      }
      out->middlebury = name;
      out->pfm = true;
    } else if (is_option) {
      return usage_error(program, std::string("unknown option '") + arg + "'");
    } else if (have_file) {
      return usage_error(program, "too many arguments");
    } else if (arg[0] == '\0') {
      return usage_error(program, "the parameter file name is empty");
    } else {
      out->parameter_file = arg;
      have_file = true;
    }
  }
  return -1;
}
