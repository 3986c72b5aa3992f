#include "voting/entry.h"

#include <new>
#include <string>
#include <string_view>

#include "doorkit/cantopen.h"
#include "doorkit/commandline.h"
#include "doorkit/kitstate.h"
#include "doorkit/output.h"
#include "doorkit/start.h"
#include "platform/eventlog.h"
#include "votefiles/sysopnote.h"
#include "voting/loop.h"

namespace voting {

tallixrun tallix;

void readconfig() {
  auto config = readconfigfile(doorkit::kitfiles(), configname);
  if (!config) {
    // Ends with 1 however the pause ends, a hangup or the host's signal included.
    doorkit::kitstate.failedexit = 1;
    doorkit::cantopen(configname);
    doorkit::emitcoded("\r\nNotify Sysop in feedback of above error.\r\n");
    doorkit::pagepause();
    doorkit::enddoor(1);
  }
  tallix.settings = *config;
  if (tallix.settings.yesneeded > maxthreshold) tallix.settings.yesneeded = maxthreshold;
  if (tallix.settings.noneeded > maxthreshold) tallix.settings.noneeded = maxthreshold;
  // The sysop sets these by hand in CONFIG.DAT: the log shows them when a run finds them changed.
  platform::logchange("thresholds", {{"yesneeded", tallix.settings.yesneeded},
                                     {"noneeded", tallix.settings.noneeded},
                                     {"minlevel", tallix.settings.minlevel}});
  tallix.removed = 0;
  tallix.mustpack = 0;
}

void votingfilefailed(const platform::FileResult& failure) {
  // Marked first: a caller who hangs up at the pause still ends the run as failed.
  tallix.filesfailed = true;
  doorkit::kitstate.failedexit = filesfailedexit;
  doorkit::cantdo(failure);
  doorkit::emitcoded("\r\nPlease leave the Sysop a feedback about the above error!\r\n");
  doorkit::pagepause();
}

namespace {

constexpr std::string_view nousernotext =
    "\r\nThis board's drop file does not give your user number, which TALLIX needs to keep\r\n"
    "your votes apart from others'. Please tell the Sysop.\r\n";

[[noreturn]] void runtallix(std::span<const std::string_view> args) {
  doorkit::takenodedirectory("TALLIX", args);
  // Logged from here on: a usage error above touches no file.
  platform::openeventlog("tallix", platform::eventlogname, configname);
  doorkit::kitstart();
  voting::installsysopnotes();
  readconfig();
  if (doorkit::kitstate.seclevel < tallix.settings.minlevel) doorkit::enddoor(0);
  // Votes are told apart by the voter's user number (0 is an empty voter slot): a drop file that
  // gives none leaves nothing to vote with.
  if (doorkit::kitstate.nohostservices && doorkit::kitstate.callerno == 0) {
    doorkit::emitcoded(nousernotext);
    doorkit::pagepause();
    doorkit::enddoor(1);
  }
  if (doorkit::filefound("USERVOTE.DAT")) votingloop();
  doorkit::emitcoded("\x01" "n");
  doorkit::clearscreen();
  doorkit::enddoor(tallix.filesfailed ? filesfailedexit : 0);
}

}  // namespace

int tallixmain(platform::FileSystem& files, std::span<const std::string_view> args) {
  doorkit::kitstate.files = &files;
  try {
    runtallix(args);
  } catch (const std::bad_alloc&) {
    doorkit::emitraw("\r\nOut of memory.\r\n");
    doorkit::enddoor(1);
  }
}

}  // namespace voting
