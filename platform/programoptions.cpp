/*
 * Sorts a door's command line into options and operands, then acts on the result. takeoptions must
 * run first: it only collects the answers and the first error, and hands I/O options on to be
 * recorded. answeroptions then either ends the program or applies those I/O options. The drop
 * file's path is also kept in a static, which dropfileoption reads later.
 */
#include "platform/programoptions.h"

#include <cstdio>

#include "platform/eventlog.h"
#include "platform/iooptions.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr std::string_view dropfileprefix = "--dropfile=";

std::string& dropfilepath() {
  static std::string path;
  return path;
}

}  // namespace

const std::string& dropfileoption() { return dropfilepath(); }

// The operands are views into argv, so its strings must outlive the result. A repeated --dropfile
// keeps the last path, while a repeated error keeps the first.
takenoptions takeoptions(int argc, char** argv) {
  takenoptions out;
  bool optionsend = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] != nullptr ? argv[i] : "";
    // A lone "-" and an empty argument are too short to be options and count as operands.
    if (optionsend || arg.size() < 2 || arg[0] != '-') {
      out.operands.push_back(arg);
      continue;
    }
    std::string error;
    if (arg == "--") {
      optionsend = true;
    } else if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (arg == "--version") {
      out.version = true;
    } else if (arg.starts_with(dropfileprefix)) {
      out.dropfile = std::string(arg.substr(dropfileprefix.size()));
      if (out.dropfile.empty()) error = "--dropfile needs a path";
    } else if (arg == "--syslog") {
      requestsyslog();
    } else if (!takeiooption(arg, error)) {
      error = "unknown option '" + std::string(arg) + "'";
    }
    if (out.error.empty()) out.error = error;
  }
  // Stored even when empty, so a second call without the option clears the path of the first.
  dropfilepath() = out.dropfile;
  return out;
}

// The order decides: "--help --frob" shows the help and exits with 0, although an error was
// recorded.
void answeroptions(const takenoptions& options, const programinfo& program) {
  if (options.help) {
    for (std::string_view part : {program.about, optionshelp, program.exits})
      std::fwrite(part.data(), 1, part.size(), stdout);
    exitprogram(0);
  }
  if (options.version) {
    std::printf("%.*s %.*s\n", static_cast<int>(program.command.size()), program.command.data(),
                static_cast<int>(program.version.size()), program.version.data());
    exitprogram(0);
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "%.*s: %s\n%.*s\n", static_cast<int>(program.command.size()),
                 program.command.data(), options.error.c_str(),
                 static_cast<int>(program.usage.size()), program.usage.data());
    exitprogram(1);
  }
  applyiooptions();
}

}  // namespace platform
