#include "platform/console.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "platform/signals.h"

namespace platform {
namespace {

// Output is handed to the system in blocks of this size at most, and always before a wait.
constexpr size_t kFlushAt = 4096;
// Input read ahead of the door's own reads, at most.
constexpr size_t kTypeahead = 4096;

class PosixConsole : public Console {
 public:
  explicit PosixConsole(bool textmode) : textmode_(textmode) {
    installsignals();
    if (::isatty(in_)) {
      if (::tcgetattr(in_, &saved_) == 0) {
        struct termios raw = saved_;
        raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_oflag &= ~OPOST;  // the bytes written are the bytes the caller gets
        raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (::tcsetattr(in_, TCSANOW, &raw) == 0) rawmode_ = true;
      }
    }
  }
  ~PosixConsole() override { restore(); }

  void write(std::string_view bytes) override {
    if (!textmode_) {
      out_.append(bytes);
    } else {
      // Copy runs between line feeds whole; each line feed goes out as CR LF.
      while (!bytes.empty()) {
        size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
          out_.append(bytes);
          break;
        }
        out_.append(bytes.data(), lf);
        out_.append("\r\n", 2);
        bytes.remove_prefix(lf + 1);
      }
    }
    if (out_.size() >= kFlushAt) flush();
  }

  void flush() override {
    size_t done = 0;
    while (done < out_.size() && !outputdead_) {
      ssize_t n = ::write(out_fd_, out_.data() + done, out_.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        sentsincelook_ = true;
      } else if (n < 0 && errno == EINTR) {
        if (endrequested()) break;
      } else if (n < 0 && errno == EAGAIN) {
        struct pollfd p = {out_fd_, POLLOUT, 0};
        ::poll(&p, 1, 1000);
      } else {
        outputdead_ = true;  // the caller's line is gone; what was not sent is dropped
        closed_ = true;
      }
    }
    out_.clear();
  }

  int readbyte(int64_t timeoutms) override {
    flush();
    if (!in_buf_.empty()) return takefront();
    if (endrequested()) {
      closed_ = true;
      return KeyClosed;
    }
    if (closed_) return KeyClosed;
    int wakefd = signalwakefd();
    struct pollfd fds[2] = {{in_, POLLIN, 0}, {wakefd, POLLIN, 0}};
    int timeout = timeoutms < 0 ? -1 : static_cast<int>(timeoutms > 86400000 ? 86400000 : timeoutms);
    int n = ::poll(fds, wakefd >= 0 ? 2 : 1, timeout);
    sentsincelook_ = false;
    if (n < 0) return errno == EINTR ? KeySignal : KeyTimeout;
    if (n == 0) return KeyTimeout;
    if (wakefd >= 0 && (fds[1].revents & POLLIN)) {
      drainwake();
      if (endrequested()) closed_ = true;
      return KeySignal;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      if (!fill()) return KeyClosed;
      return takefront();
    }
    return KeyTimeout;
  }

  bool takectrlc() override {
    // Typeahead is taken in only up to a keyboard buffer's worth, so input that never pauses
    // (a pipe) cannot keep the door reading instead of working.
    struct pollfd p = {in_, POLLIN, 0};
    while (!closed_ && sentsincelook_ && in_buf_.size() < kTypeahead && ::poll(&p, 1, 0) > 0 &&
           (p.revents & (POLLIN | POLLHUP | POLLERR))) {
      size_t before = in_buf_.size();
      if (!fill()) break;
      if (in_buf_.find('\x03', before) != std::string::npos) break;
    }
    sentsincelook_ = false;
    size_t at = in_buf_.find('\x03');
    if (at == std::string::npos) return false;
    in_buf_.erase(at, 1);
    return true;
  }

  bool closed() const override { return closed_ && in_buf_.empty(); }
  bool textmode() const override { return textmode_; }

  void restore() {
    flush();
    if (rawmode_) {
      ::tcsetattr(in_, TCSANOW, &saved_);
      rawmode_ = false;
    }
  }

 private:
  // Reads what is available into the input buffer; false when input has ended.
  bool fill() {
    char buf[256];
    for (;;) {
      ssize_t n = ::read(in_, buf, sizeof buf);
      if (n > 0) {
        in_buf_.append(buf, static_cast<size_t>(n));
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      closed_ = true;  // end of file, or EIO from a terminal whose other side closed
      return false;
    }
  }

  int takefront() {
    unsigned char c = static_cast<unsigned char>(in_buf_.front());
    in_buf_.erase(0, 1);
    return c;
  }

  bool textmode_;
  int in_ = 0;
  int out_fd_ = 1;
  bool rawmode_ = false;
  bool closed_ = false;
  bool outputdead_ = false;
  // Output went out since the input device was last polled (true at first: never polled).
  bool sentsincelook_ = true;
  struct termios saved_ = {};
  std::string out_;
  std::string in_buf_;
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

namespace {

// Time allowed for the rest of a terminal's escape sequence to arrive after its ESC.
constexpr int64_t kSequenceMs = 100;

// After an ESC: drops a cursor key's sequence (ESC "[" or ESC "O", parameter bytes, then a final
// byte from 40h to 7Eh), as far as it arrives. Returns a byte that turned out not to belong to
// one, for the caller to take as typed, or a negative value when there is none.
int skipsequence(Console& console) {
  int c = console.readbyte(kSequenceMs);
  if (c != '[' && c != 'O') return c;
  for (;;) {
    c = console.readbyte(kSequenceMs);
    if (c < 0 || (c >= 0x40 && c <= 0x7E)) return KeyTimeout;
  }
}

}  // namespace

linestep readlinestep(Console& console, std::string& line, std::size_t maxlen, int64_t timeoutms) {
  int c = console.readbyte(timeoutms);
  bool escaped = c == 0x1B;
  while (c == 0x1B) c = skipsequence(console);
  if (c == KeyTimeout) return escaped ? linestep::key : linestep::timeout;
  if (c == KeySignal) return linestep::signal;
  if (c < 0) return linestep::closed;
  if (c == '\r') {
    console.write(console.textmode() ? "\n" : "\r\n");
    return linestep::done;
  }
  if (c == 8 || c == 127) {
    if (!line.empty()) {
      line.pop_back();
      console.write("\b \b");
    }
  } else if (c >= 32) {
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
