/*
 * Runs the shell commands `--list` and `--remove` on the voting files and turns each outcome into
 * an exit code. A listing reads one snapshot and prints it to stdout, while errors and progress go
 * to stderr. A removal reads forward to the numbered application, compares its handle, then has
 * the store make the change, where the handle is compared once more. Call issysopcommand first:
 * runsysopcommand reads args[0] unchecked and takes whatever isn't `--list` as a removal.
 */
#include "voting/sysopcommands.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/decimal.h"
#include "platform/eventlog.h"
#include "platform/lockfile.h"
#include "platform/process.h"
#include "voting/applisting.h"
#include "votefiles/config.h"
#include "votefiles/store.h"

namespace voting {
namespace {

constexpr std::string_view usage =
    "Usage: tallix --list [--json]\n"
    "       tallix --remove N HANDLE\n";

void say(const std::string& text) { std::fputs(("tallix: " + text + "\n").c_str(), stderr); }

int usageerror(const std::string& text) {
  say(text);
  // fputs needs a terminating zero, which usage has because it views a whole string literal.
  std::fputs(usage.data(), stderr);
  return 1;
}

// Nothing is done: the sysop's command does not fit what is on file.
int refuse(const std::string& text) {
  say(text);
  return 1;
}

int filefailed(const storeresult& r) {
  // A failure that carries no errno is shown as EIO, since strerror(0) would describe no error.
  say("can't " + std::string(platform::opverb(r.io.op)) + " " + std::string(r.io.name()) + ": " +
      std::strerror(r.io.err != 0 ? r.io.err : EIO));
  // Only a lock that stayed held (EAGAIN) gives 3; other lock errors give 2 like the rest.
  return r.io.op == platform::FileOp::Lock && r.io.err == EAGAIN ? 3 : 2;
}

int list(platform::FileSystem& fs, bool json) {
  votingsnapshot snapshot = readsnapshot(fs, "");
  std::string out = json ? listingjson(snapshot) : listingtext(snapshot);
  // Whatever the snapshot holds is printed even after a failed read; exit code 2 then marks it as
  // incomplete.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return snapshot.failed.ok() ? 0 : 2;
}

// The sysop's shell is the caller of the log's lines.
void logasshell() {
  platform::openeventlog("tallix", platform::eventlogname, configname);
  std::string who = platform::getenvvar("USER").value_or(platform::getenvvar("LOGNAME").value_or(""));
  platform::setlogcaller(0, 0, who.empty() ? "shell" : "shell:" + who);
}

int remove(platform::FileSystem& fs, int number, std::string_view handle) {
  logasshell();
  platform::LockHooks hooks;
  hooks.busy = [] { say("another node is busy with the voting files; waiting..."); };
  platform::setlockhooks(std::move(hooks));

  votefiles files(fs);
  if (storeresult opened = files.openfiles(); opened.status != storestatus::ok) return filefailed(opened);
  application app;
  // Each read overwrites app, so the loop ends with application `number` in it. With number 5 and
  // 3 pending, the fourth read returns end and k - 1 reports 3.
  for (int k = 1; k <= number; ++k) {
    storeresult read = files.readapplication(app);
    if (read.status == storestatus::end)
      return refuse("there is no application " + std::to_string(number) + " (" + std::to_string(k - 1) +
                        " pending)");
    if (read.status != storestatus::ok) return filefailed(read);
  }
  if (textof(app.user.handle) != handle)
    return refuse("application " + std::to_string(number) + " is \"" + std::string(textof(app.user.handle)) +
                      "\", not \"" + std::string(handle) + "\"; nothing removed");
  // The file may have changed since the read above, so the handle decides again on the current
  // record; a mismatch leaves it in place.
  changeresult done = files.changeapplication(app, [&](application& current) {
    return textof(current.user.handle) == handle ? change::remove : change::leave;
  });
  if (done.result.status == storestatus::gone || (done.result.status == storestatus::ok && done.done != change::remove))
    return refuse("application \"" + std::string(handle) + "\" was decided or removed meanwhile");
  if (done.result.status != storestatus::ok) return filefailed(done.result);
  platform::logevent("removed", {{"application", handle}, {"number", number}});
  std::printf("tallix: removed application %d (%.*s)\n", number, static_cast<int>(handle.size()), handle.data());
  // The removal stands, so filefailed's code is dropped and the exit code stays 0.
  if (done.unfinished.status != storestatus::ok) {
    // Removed for good; the count in CONFIG.DAT follows at the next operation on the files.
    filefailed(done.unfinished);
  }
  return 0;
}

}  // namespace

bool issysopcommand(std::span<const std::string_view> args) {
  return !args.empty() && (args[0] == "--list" || args[0] == "--remove");
}

int runsysopcommand(platform::FileSystem& fs, std::span<const std::string_view> args) {
  if (args[0] == "--list") {
    if (args.size() == 1) return list(fs, false);
    if (args.size() == 2 && args[1] == "--json") return list(fs, true);
    return usageerror("--list takes only --json");
  }
  if (args.size() != 3) return usageerror("--remove takes the application's number and its handle");
  // Digits alone, and no more than seven of them that count.
  platform::DecimalDigits digits = platform::readdigits(args[1]);
  // The digits must span the whole argument, so "12x" is refused; the upper bound keeps the cast
  // to int in range.
  if (digits.length != args[1].size() || digits.value >= 1'000'010)
    return usageerror("not an application number: " + std::string(args[1]));
  int number = static_cast<int>(digits.value);
  if (number < 1) return usageerror("not an application number: " + std::string(args[1]));
  return remove(fs, number, args[2]);
}

}  // namespace voting
