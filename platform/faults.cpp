/*
 * Counts file calls by kind and in total, and has check hand back an errno when the count reaches
 * the one an armed fault names. One process-wide state holds the counts, the fault and the log
 * path. It reads the environment on first use, so a program can run with a fault without arming it
 * in code.
 */
#include "platform/faults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::faults {
namespace {

constexpr std::array<std::string_view, opcount> opnames{"open", "write", "fsync", "rename", "unlink"};

struct armed {
  bool on = false;
  bool any = false;
  op which = op::open;
  int64_t at = 0;  // fire when the running count reaches this
  int err = 0;
  bool fired = false;
};

struct faultstate {
  counts seen;
  int64_t anyseen = 0;
  armed fault;
  std::string logpath;
};

faultstate& environmentfault(faultstate& s);

faultstate& state() {
  static faultstate s;
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    environmentfault(s);
  }
  return s;
}

// "write:3:EIO" splits at its two colons into kind, count and errno, and arms the third write. A
// malformed setting arms nothing and gives no message. The count is used as it stands, because the
// counters are still at zero here.
faultstate& environmentfault(faultstate& s) {
  if (const char* log = std::getenv("DOORS_FAULTLOG")) s.logpath = log;
  const char* setting = std::getenv("DOORS_FAULT");
  if (!setting) return s;
  std::string_view text(setting);
  std::size_t c1 = text.find(':');
  std::size_t c2 = c1 == std::string_view::npos ? c1 : text.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return s;
  std::string_view name = text.substr(0, c1);
  long long n = std::atoll(std::string(text.substr(c1 + 1, c2 - c1 - 1)).c_str());
  int err = 0;
  if (n <= 0 || !parseerrno(text.substr(c2 + 1), err)) return s;
  op which = op::open;
  bool any = name == "any";
  if (!any && !parseop(name, which)) return s;
  s.fault = armed{true, any, which, n, err, false};
  return s;
}

std::string_view errname(int err) {
  switch (err) {
    case EIO: return "EIO";
    case ENOSPC: return "ENOSPC";
    case EACCES: return "EACCES";
    default: return "E?";
  }
}

void logfault(const faultstate& s, op which, int64_t n, int err, std::string_view path) {
  if (s.logpath.empty()) return;
  if (std::FILE* f = std::fopen(s.logpath.c_str(), "a")) {
    std::string_view name = opnames[static_cast<int>(which)];
    std::string_view e = errname(err);
    std::fprintf(f, "%.*s %lld %.*s %.*s\n", static_cast<int>(name.size()), name.data(),
                 static_cast<long long>(n), static_cast<int>(e.size()), e.data(),
                 static_cast<int>(path.size()), path.data());
    std::fclose(f);
  }
}

}  // namespace

int64_t counts::total() const {
  int64_t t = 0;
  for (int64_t n : of) t += n;
  return t;
}

void failnth(op which, int64_t n, int err) {
  faultstate& s = state();
  // The target is absolute: with 4 writes seen, n = 1 gives 5, and the next write fails. An n of 0
  // or less is already behind the counter and does not fire.
  s.fault = armed{true, false, which, s.seen[which] + n, err, false};
}

void failnthany(int64_t n, int err) {
  faultstate& s = state();
  s.fault = armed{true, true, op::open, s.anyseen + n, err, false};
}

void reset() {
  faultstate& s = state();
  s.seen = {};
  s.anyseen = 0;
  // This also drops a fault taken from the environment, which is not read again; the log path
  // stays.
  s.fault = {};
}

counts counted() { return state().seen; }

bool fired() { return state().fault.fired; }

int check(op which, std::string_view path) {
  faultstate& s = state();
  // Both counters move before the fault is looked at, so a call that is made to fail is counted
  // too.
  int64_t n = ++s.seen.of[static_cast<int>(which)];
  int64_t any = ++s.anyseen;
  armed& f = s.fault;
  // A fired fault stays in place for fired() to report but lets later calls through, so a retry
  // succeeds.
  if (!f.on || f.fired) return 0;
  int64_t at = f.any ? any : n;
  if ((!f.any && f.which != which) || at != f.at) return 0;
  f.fired = true;
  logfault(s, which, at, f.err, path);
  return f.err;
}

bool parseop(std::string_view name, op& which) {
  for (int i = 0; i < opcount; ++i) {
    if (opnames[i] == name) {
      which = static_cast<op>(i);
      return true;
    }
  }
  return false;
}

bool parseerrno(std::string_view name, int& err) {
  if (name == "EIO") err = EIO;
  else if (name == "ENOSPC") err = ENOSPC;
  else if (name == "EACCES") err = EACCES;
  else {
    // An unknown word gives 0 from atoi and so false, while "28" gives 28.
    err = std::atoi(std::string(name).c_str());
    return err > 0;
  }
  return true;
}

}  // namespace platform::faults
