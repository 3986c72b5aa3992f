// The caller's terminal: standard input and output.
//
// Output is collected in one buffer and flushed before every wait for input, every sleep and
// at exit. In text mode (the kit programs) each line feed goes out as CR LF; in binary mode
// (Dialdex) bytes go out unchanged. How the line is spoken (a terminal in raw mode, a pipe, a
// socket with or without telnet, code page 437 or UTF-8) is the host's choice (iooptions.h);
// in every mode an Enter arrives as one CR, and the terminal is restored on every way out.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/iooptions.h"

namespace platform {

// Result of a key read that is not a byte.
enum : int {
  KeyTimeout = -1,  // the deadline passed
  KeyClosed = -2,   // end of input or hangup: the caller is gone
  KeySignal = -3,   // a signal arrived (see signals.h); the caller checks the flags
};

class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view bytes) = 0;
  void put(unsigned char c) { write(std::string_view(reinterpret_cast<const char*>(&c), 1)); }
  virtual void flush() = 0;
  // Waits for one input byte at most timeoutms milliseconds (negative: no limit; 0: just
  // look). Flushes output first. Returns the byte (0..255) or one of the Key* values.
  virtual int readbyte(int64_t timeoutms) = 0;
  // Looks for a Ctrl-C (03h) waiting in the input without waiting; removes it and returns true
  // if one is there. Bytes before it stay readable. Cheap enough to call for every piece of
  // output: a real console looks at its input device only when output has gone out since it
  // last looked (a caller cannot answer what has not reached them), and otherwise only among
  // the bytes it has already read.
  virtual bool takectrlc() = 0;
  // takectrlc without reading: looks only among the bytes already taken in.
  virtual bool takebufferedctrlc() { return takectrlc(); }
  // A prompt that takes single keys has its answer. A client that sends a line at a time
  // (a telnet client in line mode) sent the rest of that line only to end it: it is dropped,
  // so that its Enter does not answer the next question. Elsewhere nothing happens.
  // On such a client the caller's Enter has moved the cursor to the next row: the cursor goes
  // back to where the prompt left it, so the door's answer lands there (on a terminal that
  // takes cursor sequences, as setcursorcontrol says).
  virtual void answered() {}
  // The caller's terminal takes ANSI cursor sequences (saving and restoring the cursor).
  virtual void setcursorcontrol(bool /*on*/) {}
  // True once input has ended (hangup).
  virtual bool closed() const = 0;
  // True when line feeds go out as CR LF.
  virtual bool textmode() const = 0;
  // True when the source delivers a local keyboard's extended keys as a 0 byte followed by the
  // key's scan code, as the BIOS did. A caller's terminal does not: a 0 from it is just a 0.
  virtual bool scancodes() const { return false; }
  // What the byte 7Fh is on this line: Key7f::backspace or Key7f::del (never automatic).
  virtual Key7f key7f() { return Key7f::backspace; }

  // What readkey (termkeys.h) read past the end of a key sequence and hands out next: a byte,
  // KeyClosed or KeySignal; nolookahead when there is none.
  static constexpr int nolookahead = -100;
  int lookahead = nolookahead;
};

// The process's console on standard input/output. textmode: LF written as CR LF.
// The first call fixes the mode; it puts a terminal in raw mode.
Console& systemconsole(bool textmode);

// Flushes the system console's pending output, if the console has been created.
void flushsystemconsole();

// Restores the terminal (raw mode off) and flushes pending output; safe to call repeatedly.
void restoreconsole();

// Reads a line with echo, as the DOS console's buffered input did: printable bytes are echoed,
// backspace erases, Enter ends, a byte past maxlen rings the bell; a terminal's key sequence
// (termkeys.h) and a lone ESC are dropped whole. Returns false when the input
// closed or a signal ended the read. The line end (CR LF) is echoed.
bool readlineecho(Console& console, std::string& line, std::size_t maxlen);

// One step of readlineecho on a line kept by the caller between steps: waits at most timeoutms
// (negative: no limit) for one key and acts on it; the clock times a key sequence.
enum class linestep {
  key,      // a byte was taken (typed, erased, or refused with the bell); the line goes on
  done,     // Enter: the line is complete (its line end echoed)
  timeout,  // nothing came in time
  closed,   // end of input or hangup
  signal,   // a signal arrived; the caller checks the flags
};
linestep readlinestep(Console& console, std::string& line, std::size_t maxlen, int64_t timeoutms,
                      Clock& clock = systemclock());

}  // namespace platform
