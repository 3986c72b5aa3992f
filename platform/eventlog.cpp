#include "platform/eventlog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "platform/boardmode.h"
#include "platform/clock.h"
#include "platform/posixfs.h"

namespace platform {
namespace {

// A line written while the log is held: its time, the line without the time, and for a
// logchange the event part that an equal last line of the event would end with.
struct HeldLine {
  int64_t when = 0;
  std::string body;
  bool error = false;
  std::string changemarker;  // " event " of a logchange, empty for a plain line
  std::string changewanted;
};

struct EventLog {
  std::string program;
  int fd = -1;
  bool open = false;  // openeventlog was called (the file itself may have failed to open)
  bool tosyslog = false;
  bool syslogopen = false;
  int node = 0;
  long usernum = 0;
  std::string name;
  int64_t startms = 0;
  bool started = false;
  bool ended = false;
  // Held (holdeventlog): the file is opened and the lines written at the door's first wait.
  bool holding = false;
  bool fileasked = false;  // openeventlog was called while holding: the file is still to open
  std::string dospath;
  std::string modelpath;
  std::vector<HeldLine> held;
  // The start line while the log is held, kept as its parts (no line is put together before
  // the first screen): when it was made, the caller as it stood then, and how many held lines
  // came before it.
  bool startheld = false;
  int64_t startwhen = 0;
  std::size_t startafter = 0;
  int startnode = 0;
  long startuser = 0;
  std::string startname;
};

EventLog& eventlog() {
  static EventLog log;
  return log;
}

bool needsquotes(std::string_view value) {
  if (value.empty()) return true;
  for (unsigned char c : value)
    if (c <= ' ' || c > '~' || c == '"' || c == '\\' || c == '=') return true;
  return false;
}

void appendfield(std::string& line, std::string_view key, std::string_view value) {
  line += ' ';
  line += key;
  line += '=';
  line += logvalue(value);
}

std::string callerpart(const EventLog& log, int node, long usernum, std::string_view name) {
  std::string part = log.program;
  appendfield(part, "node", node > 0 ? std::to_string(node) : "-");
  appendfield(part, "user", usernum > 0 ? std::to_string(usernum) : "-");
  appendfield(part, "name", name.empty() ? "-" : name);
  return part;
}

std::string callerpart(const EventLog& log) { return callerpart(log, log.node, log.usernum, log.name); }

std::string eventpart(std::string_view event, std::initializer_list<logfield> fields) {
  std::string part(event);
  for (const logfield& f : fields) appendfield(part, f.key, f.value);
  return part;
}

bool iserrorevent(std::string_view event) {
  return event == "error" || event == "lock-gave-up" || event == "damaged";
}

// Writes one line made at `when` to the file and, when asked for, to syslog.
void emitline(int64_t when, std::string_view body, bool error) {
  EventLog& log = eventlog();
  if (log.fd >= 0) {
    std::string line = localisotime(when) + ' ' + std::string(body) + '\n';
    // One write per line: with O_APPEND the line lands whole after every other node's lines.
    // A failure is the log's own affair, never the caller's.
    while (::write(log.fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
  }
  if (log.tosyslog) {
    if (!log.syslogopen) {
      ::openlog(log.program.c_str(), LOG_PID, LOG_USER);
      log.syslogopen = true;
    }
    // The program name is syslog's own tag; the rest of the line follows it.
    std::string_view rest = body.substr(log.program.size() + 1);
    ::syslog(error ? LOG_ERR : LOG_INFO, "%.*s", static_cast<int>(rest.size()), rest.data());
  }
}

void writeline(std::string_view event, std::initializer_list<logfield> fields) {
  EventLog& log = eventlog();
  if (!log.open) return;
  std::string body = callerpart(log) + ' ' + eventpart(event, fields);
  int64_t when = systemclock().wallseconds();
  if (log.holding) {
    log.held.push_back(HeldLine{when, std::move(body), iserrorevent(event), {}, {}});
    return;
  }
  emitline(when, body, iserrorevent(event));
}

// The log's descriptor, or -1. Opened and written here rather than through a FileSystem: the
// log is no part of the door's work, so the file layer's fault injection and call counts never
// see it. Only the name's lookup and the board's mode go through the real file system's layer.
// Opened for reading too, where the file's mode allows, for logchange's look back.
int openlogfile(std::string_view dospath, std::string_view modelpath) {
  PosixFileSystem& lookups = systemfiles();
  std::string path = hostpath(lookups, dospath);
  const int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), (flags & ~O_RDWR) | O_WRONLY);
  if (fd < 0 && errno == ENOENT) {
    unsigned mode = boardmode(lookups, path, modelpath);
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) ::fchmod(fd, mode);  // whatever the umask
    else if (errno == EEXIST) fd = ::open(path.c_str(), flags);  // another node made it meanwhile
  }
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Whether the log's last whole line holding `marker`, within its last 64 KB, ends with
// `wanted`. False without a file to look in.
bool lastlinesame(std::string_view marker, std::string_view wanted) {
  EventLog& log = eventlog();
  if (log.fd < 0) return false;
  constexpr off_t tailbytes = 65536;
  struct stat st;
  std::string tail;
  if (::fstat(log.fd, &st) == 0 && st.st_size > 0) {
    off_t from = st.st_size > tailbytes ? st.st_size - tailbytes : 0;
    tail.resize(static_cast<std::size_t>(st.st_size - from));
    ssize_t got = ::pread(log.fd, tail.data(), tail.size(), from);
    tail.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  std::size_t end = tail.size();  // just past the line end of the line looked at
  while (end > 0) {
    std::size_t before = end >= 2 ? tail.rfind('\n', end - 2) : std::string::npos;
    std::size_t start = before == std::string::npos ? 0 : before + 1;
    std::string_view line = std::string_view(tail).substr(start, end - start);
    if (line.ends_with('\n') && line.find(marker) != std::string_view::npos) return line.ends_with(wanted);
    end = start;
  }
  return false;
}

}  // namespace

std::string logvalue(std::string_view value) {
  if (!needsquotes(value)) return std::string(value);
  std::string out = "\"";
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < ' ' || c > '~') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string localisotime(int64_t unixseconds) {
  std::time_t t = static_cast<std::time_t>(unixseconds);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char text[40];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  long offset = tm.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld", sign, offset / 3600, offset / 60 % 60);
  return text;
}

std::string eventline(int64_t unixseconds, std::string_view event, std::initializer_list<logfield> fields) {
  return localisotime(unixseconds) + ' ' + callerpart(eventlog()) + ' ' + eventpart(event, fields);
}

void openeventlog(std::string_view program, std::string_view dospath, std::string_view modelpath) {
  EventLog& log = eventlog();
  log.startms = systemclock().monotonicms();
  log.started = log.ended = false;
  log.program = program;
  log.open = true;
  if (log.fd >= 0) ::close(log.fd);
  log.fd = -1;
  if (log.holding) {
    log.fileasked = true;
    log.dospath = dospath;
    log.modelpath = modelpath;
  } else {
    // Missing or unusable: the lines still go to syslog when asked for, and to no file.
    log.fd = openlogfile(dospath, modelpath);
  }
  if (const char* asked = std::getenv("DOORS_SYSLOG"); asked != nullptr && *asked != '\0' &&
                                                        std::strcmp(asked, "0") != 0)
    log.tosyslog = true;
}

void holdeventlog() { eventlog().holding = true; }

void releaseeventlog() {
  EventLog& log = eventlog();
  if (!log.holding) return;
  log.holding = false;
  if (log.fileasked) {
    log.fileasked = false;
    log.fd = openlogfile(log.dospath, log.modelpath);
  }
  std::vector<HeldLine> lines = std::move(log.held);
  log.held.clear();
  bool start = log.startheld;
  log.startheld = false;
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    if (start && i == log.startafter)
      emitline(log.startwhen, callerpart(log, log.startnode, log.startuser, log.startname) + " start", false);
    if (i == lines.size()) break;
    const HeldLine& line = lines[i];
    if (!line.changemarker.empty() && lastlinesame(line.changemarker, line.changewanted)) continue;
    emitline(line.when, line.body, line.error);
  }
}

void requestsyslog() { eventlog().tosyslog = true; }

bool syslogrequested() { return eventlog().tosyslog; }

void setlogcaller(int node, long usernum, std::string_view name) {
  EventLog& log = eventlog();
  log.node = node;
  log.usernum = usernum;
  log.name = name;
}

void logevent(std::string_view event, std::initializer_list<logfield> fields) { writeline(event, fields); }

void logchange(std::string_view event, std::initializer_list<logfield> fields) {
  EventLog& log = eventlog();
  if (!log.open) return;
  // The last whole line of this event decides; its event part ends the line.
  std::string wanted = ' ' + eventpart(event, fields) + '\n';
  std::string marker = ' ' + std::string(event) + ' ';
  if (log.holding) {
    // Looked at when the lines go out, after the lines held before it.
    std::string body = callerpart(log) + ' ' + eventpart(event, fields);
    log.held.push_back(HeldLine{systemclock().wallseconds(), std::move(body), iserrorevent(event),
                                std::move(marker), std::move(wanted)});
    return;
  }
  if (lastlinesame(marker, wanted)) return;
  writeline(event, fields);
}

void logerror(std::string_view shown, const FileResult& failure) {
  std::string file(failure.name());
  if (failure.err == 0) {
    writeline("error", {{"text", shown}, {"op", opverb(failure.op)}, {"file", file}});
    return;
  }
  writeline("error", {{"text", shown},
                      {"op", opverb(failure.op)},
                      {"file", file},
                      {"errno", failure.err},
                      {"why", std::strerror(failure.err)}});
}

void logstart() {
  EventLog& log = eventlog();
  if (log.started) return;
  log.started = true;
  if (log.open && log.holding) {
    log.startheld = true;
    log.startwhen = systemclock().wallseconds();
    log.startafter = log.held.size();
    log.startnode = log.node;
    log.startuser = log.usernum;
    log.startname = log.name;
    return;
  }
  writeline("start", {});
}

void logend(int code) {
  EventLog& log = eventlog();
  if (!log.open || log.ended) return;
  log.ended = true;
  int64_t ms = systemclock().monotonicms() - log.startms;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%lld.%01lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000 / 100));
  writeline("end", {{"code", code}, {"seconds", seconds}});
  releaseeventlog();
}

}  // namespace platform
