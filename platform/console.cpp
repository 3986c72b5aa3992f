#include "platform/console.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/enterkey.h"
#include "platform/eventlog.h"
#include "platform/idlelimit.h"
#include "platform/iooptions.h"
#include "platform/localecho.h"
#include "platform/signals.h"
#include "platform/termkeys.h"
#include "platform/telnet.h"
#include "platform/terminalsettings.h"
#include "platform/utf8.h"

namespace platform {
namespace {

// Output is handed to the system in blocks of this size at most, and always before a wait.
constexpr size_t kFlushAt = 4096;
// Input read ahead of the door's own reads, at most.
constexpr size_t kTypeahead = 4096;
// Bytes taken from the line in one read.
constexpr size_t kReadSize = 4096;
constexpr std::string_view kSaveCursor = "\x1b[s";
constexpr std::string_view kRestoreCursor = "\x1b[u";
// How long after its opening requests the door waits, at most, for the client's terminal type.
constexpr int64_t kTerminalTypeMs = 1000;

int64_t nowms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The caller's line on standard input and output, in the mode the host chose (iooptions.h):
// a terminal in raw mode, a pipe as it is, a socket speaking telnet, or a socket as it is.
// Input goes through the telnet filter (telnet mode), the UTF-8 decoder (UTF-8 mode) and the
// Enter rule, in that order; output through the echo filter (a telnet client that echoes
// itself), the text mode's line ends, the UTF-8 encoder and telnet's encoding.
class PosixConsole : public Console {
 public:
  explicit PosixConsole(bool textmode)
      : textmode_(textmode),
        mode_(iomode()),
        utf8_(charset() == Charset::utf8),
        in_(callerlinein()),
        out_fd_(callerlineout()) {
    installsignals();
    struct stat st;
    outsocket_ = ::fstat(out_fd_, &st) == 0 && S_ISSOCK(st.st_mode);
    nonblockingoutput();
    // A terminal is put in raw mode unless the host said pipe; that includes a terminal that
    // relays a telnet connection (--io=telnet on a pseudo-terminal).
    if (mode_ != IoMode::pipe) makeraw();
    if (mode_ == IoMode::telnet) {
      // Urgent data (a client's "synch" after an interrupt) stays in the stream, so the
      // command it marks is read in its place.
      int on = 1;
      ::setsockopt(in_, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
      // The opening requests go out with the first output, and in any case before the first
      // key is read (every read flushes first).
      out_ = telnet_.start();
      askedat_ = nowms();
    }
  }
  ~PosixConsole() override { restore(); }

  void write(std::string_view bytes) override {
    notecolours(bytes);
    if (mode_ == IoMode::telnet && telnet_.clientechoes()) {
      std::string kept;
      echo_.filter(bytes, kept);
      if (!kept.empty()) promptwritten_ = true;
      encode(kept);
    } else {
      encode(bytes);
    }
    if (out_.size() >= kFlushAt) flush();
  }

  // Hands the output to the line without ever blocking in a write: a line that takes nothing
  // is waited for, and the time waited counts against the idle limit, as time without a key
  // does. Once the waits since the caller's last key reach the limit, the caller is taken for
  // gone: what was not sent is dropped and the next read reports the end of input.
  void flush() override {
    size_t done = 0;
    while (done < out_.size() && !outputdead_) {
      ssize_t n = writesome(std::string_view(out_).substr(done));
      if (n > 0) {
        done += static_cast<size_t>(n);
        sentsincelook_ = true;
      } else if (n < 0 && errno == EINTR) {
        if (endrequested()) break;
      } else if (n < 0 && errno == EAGAIN) {
        if (!waitforline()) linegone();
      } else {
        linegone();
      }
    }
    out_.clear();
  }

  int readbyte(int64_t timeoutms) override {
    // A client that echoes the line it sends moves the cursor with it: where the door's prompt
    // left the cursor is kept, for the answer (see answered).
    if (promptwritten_ && cursorcontrol_ && mode_ == IoMode::telnet && telnet_.clientechoes()) {
      encode(kSaveCursor);
    }
    promptwritten_ = false;
    flush();
    releaseeventlog();  // held for the first screen (eventlog.h)
    if (!keys_.empty()) return takefront();
    if (endrequested()) {
      closed_ = true;
      return KeyClosed;
    }
    if (closed_) return KeyClosed;
    int wakefd = signalwakefd();
    int64_t deadline = timeoutms < 0 ? -1 : nowms() + std::min<int64_t>(timeoutms, 86400000);
    // Bytes that carry no key (telnet commands, half a UTF-8 character) mean another round.
    for (;;) {
      int timeout = deadline < 0 ? -1 : static_cast<int>(std::max<int64_t>(deadline - nowms(), 0));
      struct pollfd fds[2] = {{in_, POLLIN, 0}, {wakefd, POLLIN, 0}};
      int n = ::poll(fds, wakefd >= 0 ? 2 : 1, timeout);
      sentsincelook_ = false;
      if (n < 0) return errno == EINTR ? KeySignal : KeyTimeout;
      if (n == 0) return KeyTimeout;
      if (wakefd >= 0 && (fds[1].revents & POLLIN)) {
        drainwake();
        if (endrequested()) closed_ = true;
        return KeySignal;
      }
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return KeyTimeout;
      if (!fill()) return KeyClosed;
      if (!keys_.empty()) return takefront();
      if (timeout == 0) return KeyTimeout;
    }
  }

  bool takectrlc() override {
    // Typeahead is taken in only up to a keyboard buffer's worth, so input that never pauses
    // (a pipe) cannot keep the door reading instead of working.
    struct pollfd p = {in_, POLLIN, 0};
    while (!closed_ && sentsincelook_ && keys_.size() < kTypeahead && ::poll(&p, 1, 0) > 0 &&
           (p.revents & (POLLIN | POLLHUP | POLLERR))) {
      size_t before = keys_.size();
      if (!fill()) break;
      if (keys_.find('\x03', before) != std::string::npos) break;
    }
    sentsincelook_ = false;
    size_t at = keys_.find('\x03');
    if (at == std::string::npos) return false;
    keys_.erase(at, 1);
    return true;
  }

  bool takebufferedctrlc() override {
    size_t at = keys_.find('\x03');
    if (at == std::string::npos) return false;
    keys_.erase(at, 1);
    return true;
  }

  void setcursorcontrol(bool on) override { cursorcontrol_ = on; }

  void answered() override {
    if (mode_ != IoMode::telnet || !telnet_.clientechoes()) return;
    if (cursorcontrol_) encode(kRestoreCursor);
    // The client sends a line at a time: the rest of the line the answer came on, up to its
    // Enter, was typed to end the line, not for the next question.
    size_t cr = keys_.find('\r');
    keys_.erase(0, cr == std::string::npos ? keys_.size() : cr + 1);
    echo_.clear();
  }

  Key7f key7f() override {
    if (key7f_ != Key7f::automatic) return key7f_;
    if (mode_ != IoMode::telnet) return key7f_ = Key7f::backspace;
    // The answer to the opening request normally came long before the first key; a client
    // that has not answered by now is given a moment more, counted from that request.
    while (telnet_.terminaltypepending() && !closed_) {
      int64_t left = askedat_ + kTerminalTypeMs - nowms();
      if (left <= 0) break;
      struct pollfd p = {in_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      if (!fill()) break;
    }
    key7f_ = telnet_.terminaltype().empty() ? Key7f::backspace : key7ffortype(telnet_.terminaltype());
    return key7f_;
  }

  bool closed() const override { return closed_ && keys_.empty(); }
  bool textmode() const override { return textmode_; }

  void restore() {
    // A door that coloured the screen leaves it in the normal colours, however it ends.
    if (coloured_ && !outputdead_) {
      coloured_ = false;
      encode("\x1b[0m");
    }
    flush();
    if (rawmode_) {
      setterminal(in_, saved_);
      rawmode_ = false;
    }
    if (savedflags_ >= 0) {
      ::fcntl(out_fd_, F_SETFL, savedflags_);
      savedflags_ = -1;
    }
  }

 private:
  // One write that does not block: a socket is sent to without waiting, a pipe or terminal is
  // in non-blocking mode while the door runs. EAGAIN when there is no room.
  ssize_t writesome(std::string_view bytes) {
    if (outsocket_) return ::send(out_fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return ::write(out_fd_, bytes.data(), bytes.size());
  }

  // A pipe or terminal is written to in non-blocking mode, so that a line nobody reads never
  // holds the door in a write; its mode is put back at every way out. (The mode belongs to the
  // open line, which a terminal's input shares: its reads follow a poll, and a read that finds
  // nothing after all is no end.)
  void nonblockingoutput() {
    if (outsocket_) return;
    int flags = ::fcntl(out_fd_, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK)) return;
    if (::fcntl(out_fd_, F_SETFL, flags | O_NONBLOCK) == 0) savedflags_ = flags;
  }

  // Waits for room on the line, at most until the idle limit is used up; false when it is, or
  // when the host asks the door to end meanwhile.
  bool waitforline() {
    int64_t left = idlelimitms_ - stalledms_;
    if (left <= 0 || endrequested()) return false;
    releaseeventlog();
    int wakefd = signalwakefd();
    struct pollfd fds[2] = {{out_fd_, POLLOUT, 0}, {wakefd, POLLIN, 0}};
    int64_t from = nowms();
    ::poll(fds, wakefd >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    stalledms_ += nowms() - from;
    if (wakefd >= 0 && (fds[1].revents & POLLIN)) drainwake();
    return !endrequested();
  }

  // The caller's line is gone: what was not sent is dropped.
  void linegone() {
    outputdead_ = true;
    closed_ = true;
  }

  // Only a terminal has attributes to read: anything else is left as it is.
  void makeraw() {
    if (!takedetectedterminal(in_, saved_) && !readterminal(in_, saved_)) return;
    if (setterminal(in_, rawsettings(saved_))) rawmode_ = true;
  }

  // Follows the attribute sequences (ESC "[" ... "m") in the door's output: after one that is
  // not a plain reset the screen may be left coloured. A sequence cut off at the end of the
  // bytes counts as colouring.
  void notecolours(std::string_view bytes) {
    for (size_t at = bytes.find('\x1b'); at != std::string_view::npos; at = bytes.find('\x1b', at + 1)) {
      size_t end = at + 1;
      if (end < bytes.size() && bytes[end] != '[') continue;
      ++end;
      while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
      if (end >= bytes.size()) {
        coloured_ = true;
        break;
      }
      if (bytes[end] != 'm') continue;
      std::string_view params = bytes.substr(at + 2, end - at - 2);
      coloured_ = !(params.empty() || params == "0");
    }
  }

  // The door's bytes onto the output buffer, in the line's form.
  void encode(std::string_view bytes) {
    bool plain = !utf8_ && mode_ != IoMode::telnet;
    std::string& target = plain ? out_ : scratch_;
    if (!plain) scratch_.clear();
    if (!textmode_) {
      target.append(bytes);
    } else {
      // Copy runs between line feeds whole; each line feed goes out as CR LF.
      while (!bytes.empty()) {
        size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
          target.append(bytes);
          break;
        }
        target.append(bytes.data(), lf);
        target.append("\r\n", 2);
        bytes.remove_prefix(lf + 1);
      }
    }
    if (plain) return;
    std::string_view text = scratch_;
    if (utf8_) {
      converted_.clear();
      cp437toutf8(text, converted_);
      text = converted_;
    }
    if (mode_ == IoMode::telnet) {
      telnet_.encode(text, out_);
    } else {
      out_.append(text);
    }
  }

  // Reads what is available and turns it into keys; false when input has ended.
  bool fill() {
    char buf[kReadSize];
    for (;;) {
      ssize_t n = ::read(in_, buf, sizeof buf);
      if (n > 0) {
        takein(std::string_view(buf, static_cast<size_t>(n)));
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;  // nothing after all (non-blocking mode)
      closed_ = true;  // end of file, or EIO from a terminal whose other side closed
      return false;
    }
  }

  void takein(std::string_view bytes) {
    size_t before = keys_.size();
    decodein(bytes);
    if (keys_.size() != before) stalledms_ = 0;  // the caller is there
  }

  void decodein(std::string_view bytes) {
    if (mode_ == IoMode::telnet) {
      decoded_.clear();
      std::string replies;
      telnet_.feed(bytes, decoded_, replies);
      if (!replies.empty()) {
        out_.append(replies);  // answers are telnet's own bytes: no encoding
        flush();
      }
      bytes = decoded_;
    }
    if (utf8_) {
      int64_t now = nowms();
      for (char c : bytes) utf8_keys_.feed(static_cast<unsigned char>(c), now, utf8in_);
      for (char c : utf8in_) enter_.feed(static_cast<unsigned char>(c), keys_);
      utf8in_.clear();
      return;
    }
    for (char c : bytes) enter_.feed(static_cast<unsigned char>(c), keys_);
  }

  int takefront() {
    unsigned char c = static_cast<unsigned char>(keys_.front());
    keys_.erase(0, 1);
    if (mode_ == IoMode::telnet && telnet_.clientechoes()) echo_.delivered(c);
    return c;
  }

  bool textmode_;
  IoMode mode_;
  Key7f key7f_ = platform::key7f();
  int64_t askedat_ = 0;  // when the opening telnet requests were made
  bool utf8_;
  int in_;
  int out_fd_;
  bool rawmode_ = false;
  bool closed_ = false;
  bool outputdead_ = false;
  bool outsocket_ = false;
  int savedflags_ = -1;  // the output's file status flags before non-blocking mode, if changed
  int64_t idlelimitms_ = idlelimitseconds() * 1000;
  int64_t stalledms_ = 0;  // time spent waiting for the line since the caller's last key
  bool coloured_ = false;  // the last attribute sequence written was not a reset
  bool cursorcontrol_ = false;
  bool promptwritten_ = false;  // output went out since the last key read (line mode only)
  // Output went out since the input device was last polled (true at first: never polled).
  bool sentsincelook_ = true;
  TerminalSettings saved_;
  TelnetFilter telnet_;
  Utf8Keys utf8_keys_;
  EnterKey enter_;
  LocalEcho echo_;
  std::string out_;       // bytes for the line, ready to write
  std::string keys_;      // keys taken from the line, not yet read by the door
  std::string scratch_;   // working space of encode and write
  std::string converted_;
  std::string decoded_;
  std::string utf8in_;
};

std::unique_ptr<PosixConsole> theconsole;

}  // namespace

Console& systemconsole(bool textmode) {
  if (!theconsole) {
    theconsole = std::make_unique<PosixConsole>(textmode);
    std::atexit([] { restoreconsole(); });
  }
  return *theconsole;
}

void flushsystemconsole() {
  if (theconsole) theconsole->flush();
}

void restoreconsole() {
  if (theconsole) theconsole->restore();
}

linestep readlinestep(Console& console, std::string& line, std::size_t maxlen, int64_t timeoutms,
                      Clock& clock) {
  int c = readkey(console, clock, timeoutms);
  if (c == KeyTimeout) return linestep::timeout;
  if (c == KeySignal) return linestep::signal;
  if (c < 0) return linestep::closed;
  if (c == '\r') {
    console.write(console.textmode() ? "\n" : "\r\n");
    return linestep::done;
  }
  if (c == keybackspace) {
    if (!line.empty()) {
      line.pop_back();
      console.write("\b \b");
    }
  } else if (c >= 32 && c <= 0xFF) {
    if (line.size() < maxlen) {
      line += static_cast<char>(c);
      console.put(static_cast<unsigned char>(c));
    } else {
      console.write("\a");
    }
  }
  return linestep::key;
}

bool readlineecho(Console& console, std::string& line, std::size_t maxlen) {
  line.clear();
  for (;;) {
    switch (readlinestep(console, line, maxlen, -1)) {
      case linestep::done: return true;
      case linestep::closed: return false;
      case linestep::signal:
        if (endrequested()) return false;
        break;
      case linestep::key:
      case linestep::timeout:
        break;
    }
  }
}

}  // namespace platform
