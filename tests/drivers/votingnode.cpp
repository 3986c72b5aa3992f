// One node's use of the voting files through the voting store, for multi-process and crash tests.
//
//   votingnode vote DIR VOTER LOG     vote once (yes or no, with a comment) on every application
//                                     VOTER has not voted on, pass after pass, until DIR/STOP
//                                     exists and a pass finds nothing left
//   votingnode apply DIR PREFIX N LOG append N applications PREFIX0 .. PREFIX<N-1>
//   votingnode mixed DIR VOTER LOG    until killed: append one application, then one vote pass
//   votingnode recover DIR            complete or undo what a killed run left
//   votingnode step DIR               read every application as a sysop does; prints
//                                     "<count> <peak resident kB>"
//   votingnode seed DIR N             CONFIG.DAT and N fresh applications
//
// Thresholds come from CONFIG.DAT. Every change is logged to LOG as "I <what>" before it and
// "C <what> <outcome>" once it has returned, where <what> is "A <handle>" or
// "V <handle> <Y|N> <voter>" and <outcome> one of R (recorded), D (decided), G (gone),
// O (over the threshold, nothing written). A killed run leaves at most one "I" without its "C".
// Every loop ends the driver (exit code 5) once its test is gone (driverlimits.h).
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/posixfs.h"
#include "platform/replace.h"
#include "votefiles/config.h"
#include "votefiles/pack.h"
#include "votefiles/recordbytes_testsupport.h"
#include "votefiles/store.h"
#include "driverlimits.h"

namespace {

platform::PosixFileSystem& posix = platform::systemfiles();

using namespace voting;

platform::File logfile;
drivers::DriverLimits* limits = nullptr;

void logline(const std::string& line) {
  std::string text = line + "\n";
  if (!logfile.write(text)) std::exit(3);  // one write each: whole lines, even when killed
}

votingconfig config(const std::string& dir) {
  std::optional<votingconfig> cfg = readconfigfile(posix, joinname(dir, configname));
  if (!cfg) {
    std::fprintf(stderr, "no CONFIG.DAT\n");
    std::exit(2);
  }
  return *cfg;
}

application fresh(const std::string& handle) {
  application app;
  newapplication(app);
  settext(app.user.handle, handle);
  settext(app.user.city, "Testville, TS");
  settext(app.user.computer, "Amiga");
  return app;
}

bool hasvoted(const application& app, int voter) {
  for (int i = 0; i < voterslots; ++i) {
    if (app.who.yesnum[i] == voter || app.who.nonum[i] == voter) return true;
  }
  return false;
}

// The side a voter takes on an application: fixed by both, so a rerun votes the same way.
voteside sidefor(std::string_view handle, int voter) {
  unsigned h = static_cast<unsigned>(voter) * 2654435761u;
  for (char c : handle) h = h * 31 + static_cast<unsigned char>(c);
  return (h >> 7) % 3 == 0 ? voteside::no : voteside::yes;
}

bool appendone(const std::string& dir, const std::string& handle) {
  logline("I A " + handle);
  storeresult r = appendapplication(posix, dir, fresh(handle));
  if (r.status != storestatus::ok) {
    std::fprintf(stderr, "append failed: %s\n", r.io.path.c_str());
    return false;
  }
  logline("C A " + handle + " R");
  return true;
}

// One pass over the applications; the number of votes cast.
int votepass(const std::string& dir, int voter, const votingconfig& cfg) {
  votefiles vf(posix, dir);
  if (vf.openfiles().status != storestatus::ok) return 0;
  int cast = 0;
  application app;
  std::string name = "Voter " + std::to_string(voter);
  while (vf.readapplication(app).status == storestatus::ok) {
    limits->check();
    if (hasvoted(app, voter)) continue;
    std::string handle(textof(app.user.handle));
    voteside side = sidefor(handle, voter);
    bool yes = side == voteside::yes;
    std::string what = "V " + handle + (yes ? " Y " : " N ") + std::to_string(voter);
    char outcome = 'O';
    logline("I " + what);
    changeresult r = vf.changeapplication(app, [&](application& cur) {
      int16_t& count = yes ? cur.user.yesvotes : cur.user.novotes;
      int16_t needed = yes ? cfg.yesneeded : cfg.noneeded;
      ++count;
      if (count == needed) {
        outcome = 'D';
        return change::remove;
      }
      if (count > needed) {
        outcome = 'O';
        return change::leave;
      }
      addcomment(cur.notes, name + (yes ? " yes" : " no"), name);
      addvoter(cur.who, side, static_cast<int16_t>(voter), name);
      outcome = 'R';
      return change::writeback;
    });
    if (r.result.status == storestatus::gone) outcome = 'G';
    else if (r.result.status != storestatus::ok) {
      std::fprintf(stderr, "vote failed: %s\n", r.result.io.path.c_str());
      std::exit(4);
    }
    logline("C " + what + " " + outcome);
    ++cast;
  }
  return cast;
}

long peakkb() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_maxrss;
}

bool openlog(const char* path) {
  platform::OpenResult r = platform::openfile(posix, path, platform::WriteOnly | platform::Create | platform::Append,
                                              platform::Share::DenyNone);
  logfile = std::move(r.file);
  return logfile.isopen();
}

int usage() {
  std::fprintf(stderr, "usage: votingnode vote|apply|mixed|recover|step|seed DIR ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  drivers::DriverLimits runlimits;
  limits = &runlimits;
  if (argc < 3) return usage();
  std::string cmd = argv[1], dir = argv[2];
  if (cmd == "recover") return recoverfiles(posix, dir).status == storestatus::ok ? 0 : 1;
  if (cmd == "seed" && argc == 4) {
    int n = std::atoi(argv[3]);
    voting::testing::recordfilebytes files;
    for (int i = 0; i < n; ++i) files.append(fresh("Seed" + std::to_string(i)));
    bool ok = platform::replacefile(posix, joinname(dir, uservotename), files.uservote) &&
              platform::replacefile(posix, joinname(dir, whovotedname), files.whovoted) &&
              platform::replacefile(posix, joinname(dir, commentsname), files.comments) &&
              platform::replacefile(posix, joinname(dir, configname), std::to_string(n) + "\r\n3\r\n3\r\n10\r\n").ok();
    return ok ? 0 : 1;
  }
  if (cmd == "step") {
    votefiles vf(posix, dir);
    if (vf.openfiles().status != storestatus::ok) return 1;
    application app;
    long n = 0;
    while (vf.readapplication(app).status == storestatus::ok) ++n;
    std::printf("%ld %ld\n", n, peakkb());
    return 0;
  }
  if (cmd == "vote" && argc == 5) {
    if (!openlog(argv[4])) return 2;
    int voter = std::atoi(argv[3]);
    votingconfig cfg = config(dir);
    for (;;) {
      limits->check();
      bool stopping = platform::isordinaryfile(posix, joinname(dir, "STOP"));
      if (votepass(dir, voter, cfg) == 0 && stopping) return 0;
    }
  }
  if (cmd == "apply" && argc == 6) {
    if (!openlog(argv[5])) return 2;
    int n = std::atoi(argv[4]);
    for (int i = 0; i < n; ++i) {
      limits->check();
      if (!appendone(dir, argv[3] + std::to_string(i))) return 1;
    }
    return 0;
  }
  if (cmd == "mixed" && argc == 5) {
    if (!openlog(argv[4])) return 2;
    int voter = std::atoi(argv[3]);
    votingconfig cfg = config(dir);
    for (int i = 0;; ++i) {
      limits->check();
      if (!appendone(dir, "M" + std::to_string(voter) + "x" + std::to_string(i))) return 1;
      votepass(dir, voter, cfg);
    }
  }
  return usage();
}
