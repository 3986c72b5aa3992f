/*
 * Settles how the door talks to its caller from three sources in order: command-line options, then
 * the environment, then defaults, with an automatic mode replaced by what the line turns out to
 * be. All of it lives in one shared record. Options go into it first; the first question about
 * mode, character set or 7Fh key then fills what is still empty, once. Moving the caller's line to
 * another descriptor repeats the detection if the mode came from it.
 */
#include "platform/iooptions.h"

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/terminalsettings.h"

namespace platform {
namespace {

struct IoOptions {
  // Empty until an option or applyiooptions() fills it, which is how an option wins over the
  // environment.
  std::optional<IoMode> mode;
  std::optional<Charset> set;
  std::optional<Key7f> key7f;
  bool applied = false;
  bool detected = false;  // the mode was auto, decided from the line
  int linein = 0;
  int lineout = 1;
  // The terminal settings the automatic mode read from the line it found a terminal (-1: none).
  int settingsfd = -1;
  TerminalSettings settings;
};

IoOptions& options() {
  static IoOptions o;
  return o;
}

constexpr std::string_view iooption = "--io=";
constexpr std::string_view charsetoption = "--charset=";
constexpr std::string_view key7foption = "--key-7f=";

// What an inherited descriptor is; a terminal's settings, read to tell it from other lines,
// go to `settings`. Only a terminal has settings (a socket has none), so a line that has them
// needs no other look.
FdKind kindof(int fd, TerminalSettings& settings) {
  if (fd < 0) return FdKind::closed;
  if (readterminal(fd, settings)) return FdKind::terminal;
  struct stat st;
  if (::fstat(fd, &st) != 0) return FdKind::closed;
  if (S_ISSOCK(st.st_mode)) return FdKind::socket;
  return FdKind::other;
}

// What the caller's line is, for auto.
IoMode detectmode(int fd) {
  IoOptions& o = options();
  // A second detection, after usecallerline(), must not leave the settings of the former line to
  // be handed over.
  o.settingsfd = -1;
  switch (kindof(fd, o.settings)) {
    case FdKind::terminal: o.settingsfd = fd; return IoMode::terminal;
    case FdKind::socket: return IoMode::telnet;
    default: return IoMode::pipe;
  }
}

}  // namespace

bool parseiomode(std::string_view name, IoMode& mode) {
  if (name == "auto") mode = IoMode::automatic;
  else if (name == "terminal") mode = IoMode::terminal;
  else if (name == "pipe") mode = IoMode::pipe;
  else if (name == "telnet") mode = IoMode::telnet;
  else if (name == "raw") mode = IoMode::raw;
  else return false;
  return true;
}

bool parsecharset(std::string_view name, Charset& set) {
  if (name == "cp437") set = Charset::cp437;
  else if (name == "utf-8" || name == "utf8") set = Charset::utf8;
  else return false;
  return true;
}

bool parsekey7f(std::string_view name, Key7f& key) {
  if (name == "auto") key = Key7f::automatic;
  else if (name == "backspace") key = Key7f::backspace;
  else if (name == "delete") key = Key7f::del;
  else return false;
  return true;
}

bool takeiooption(std::string_view arg, std::string& error) {
  if (arg.starts_with(iooption)) {
    std::string_view value = arg.substr(iooption.size());
    IoMode mode;
    if (parseiomode(value, mode)) {
      options().mode = mode;
    } else {
      error = "unknown I/O mode '" + std::string(value) + "' (auto, terminal, pipe, telnet or raw)";
    }
    // A bad value still counts as taken, so the caller has to look at `error` as well; the mode
    // keeps what it had before.
    return true;
  }
  if (arg.starts_with(charsetoption)) {
    std::string_view value = arg.substr(charsetoption.size());
    Charset set;
    if (parsecharset(value, set)) {
      options().set = set;
    } else {
      error = "unknown character set '" + std::string(value) + "' (cp437 or utf-8)";
    }
    return true;
  }
  if (arg.starts_with(key7foption)) {
    std::string_view value = arg.substr(key7foption.size());
    Key7f key;
    if (parsekey7f(value, key)) {
      options().key7f = key;
    } else {
      error = "unknown meaning of 7Fh '" + std::string(value) + "' (auto, backspace or delete)";
    }
    return true;
  }
  return false;
}

void applyiooptions() {
  IoOptions& o = options();
  if (o.applied) return;
  o.applied = true;
  if (!o.mode) {
    IoMode mode = IoMode::automatic;
    // An unknown name leaves `mode` as it was, so the default set above stands.
    if (auto env = getenvvar("DOOR_IO")) parseiomode(*env, mode);
    o.mode = mode;
  }
  // An explicit --io=auto gets here too: it fills `mode`, so DOOR_IO is not read, and the line
  // decides.
  if (*o.mode == IoMode::automatic) {
    o.detected = true;
    o.mode = detectmode(o.linein);
  }
  if (!o.set) {
    Charset set = Charset::cp437;
    if (auto env = getenvvar("DOOR_CHARSET")) parsecharset(*env, set);
    o.set = set;
  }
  if (!o.key7f) {
    Key7f key = Key7f::automatic;
    if (auto env = getenvvar("DOOR_KEY_7F")) parsekey7f(*env, key);
    o.key7f = key;
  }
}

IoMode iomode() {
  applyiooptions();
  return *options().mode;
}

Charset charset() {
  applyiooptions();
  return *options().set;
}

Key7f key7f() {
  applyiooptions();
  return *options().key7f;
}

void usecallerline(int fd) {
  IoOptions& o = options();
  o.linein = fd;
  o.lineout = fd;
  // Before applyiooptions() has run, storing the descriptor is enough, as detection will look at
  // it then. A mode named by option or environment stays whatever the new line is.
  if (o.applied && o.detected) o.mode = detectmode(fd);
}

int callerlinein() { return options().linein; }
int callerlineout() { return options().lineout; }

FdKind descriptorkind(int fd) {
  // Read into a local, so that asking about some descriptor leaves the settings kept for the
  // console alone.
  TerminalSettings settings;
  return kindof(fd, settings);
}

bool takedetectedterminal(int fd, TerminalSettings& settings) {
  IoOptions& o = options();
  if (o.settingsfd < 0 || o.settingsfd != fd) return false;
  // Marks the settings as handed over: a second call for the same descriptor returns false.
  o.settingsfd = -1;
  settings = o.settings;
  return true;
}

// Clears `applied` too, so the next question reads the environment afresh.
void resetiooptionsfortest() { options() = IoOptions{}; }

}  // namespace platform
