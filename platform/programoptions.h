// The options every door takes ahead of its own arguments: --io and --charset (iooptions.h),
// --help (or -h) and --version. Any other argument that begins with "-" is an unknown option;
// "--" ends the options, so that an argument after it may begin with "-".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What a program says of itself.
struct programinfo {
  std::string_view command;  // as installed: "tallix"
  std::string_view version;
  std::string_view usage;    // the one usage line, without a line end
  std::string_view help;     // the whole --help text, with line ends
};

struct takenoptions {
  bool help = false;
  bool version = false;
  std::string error;                      // the first bad option, as the program says it
  std::vector<std::string_view> operands;  // the other arguments, in order
};

// Takes the options from argv[1] on; the I/O options are recorded for applyiooptions.
takenoptions takeoptions(int argc, char** argv);

// Acts on what takeoptions found: --help and --version are written to standard output and end
// the program with 0; an option error goes to standard error with the usage line and ends it
// with 1. Nothing else is touched (no file, no terminal mode, no key wait). Otherwise the I/O
// options are applied and it returns.
void answeroptions(const takenoptions& options, const programinfo& program);

}  // namespace platform
