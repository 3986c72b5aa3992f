// The door kit's one global state: who the caller is (from the drop files), the terminal and key
// state, and the console and clock the kit talks through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"

namespace doorkit {

// A fixed-size text of at most N characters, always NUL-terminated.
template <std::size_t N>
using kittext = std::array<char, N + 1>;

// Copies at most N characters (the field holds N + 1) of `text` (stopping at a NUL) into `field`, NUL-terminated.
template <std::size_t M>
void puttext(std::array<char, M>& field, std::string_view text) {
  std::size_t n = 0;
  while (n + 1 < M && n < text.size() && text[n] != '\0') {
    field[n] = text[n];
    ++n;
  }
  field[n] = '\0';
}

// The characters of a fixed-size text up to its NUL.
template <std::size_t M>
std::string_view textof(const std::array<char, M>& field) {
  std::size_t n = 0;
  while (n + 1 < M && field[n] != '\0') ++n;
  return std::string_view(field.data(), n);
}

// Widest tail text; tailtextmax gives each of the nine its own limit.
inline constexpr std::size_t tailtextwidth = 30;
inline constexpr std::array<std::size_t, 9> tailtextmax{26, 26, 26, 26, 30, 30, 10, 26, 26};

// One line put aside while a dialogue interrupts a prompt.
struct SavedLine {
  std::array<char, 513> text{};  // up to 512 bytes and a NUL
  uint8_t attr = 0;              // the colour the line began with
  uint8_t endattr = 0;           // the colour at its end, which writing it again leaves showing
};

// Attribute bits (PC text attribute layout).
inline constexpr uint8_t attrbright = 0x08;
inline constexpr uint8_t attrblink = 0x80;
inline constexpr uint8_t attrnormal = 7;

// Colours of the PC palette, as attributes: that colour on black.
inline constexpr uint8_t colourgreen = 2;
inline constexpr uint8_t colourlightgreen = 10;
inline constexpr uint8_t colourlightred = 12;
inline constexpr uint8_t colourwhite = 15;

// termflags bits.
inline constexpr uint8_t termansi = 0x01;
inline constexpr uint8_t termcolour = 0x02;

// Room for a node directory as Linux spells it (DOS allowed 44 characters), and for a host
// directory relative to it (a drop-file line holds at most 80).
inline constexpr std::size_t nodepathwidth = 255;
inline constexpr std::size_t pathwidth = nodepathwidth + 80;

// Callers at this level and above are sysops.
inline constexpr int sysoplevel = 90;

struct KitState {
  // From XTRN.DAT (line numbers in the reader, dropfiles.cpp).
  kittext<25> callername{};
  kittext<40> boardname{};
  kittext<40> opname{};
  kittext<40> chatname{};
  // Directories end in a backslash. A line starting with "." is taken relative to nodepath, so
  // these hold a whole node directory and a whole drop-file line.
  kittext<pathwidth> ctlpath{};   // NODE.DAB is here
  kittext<pathwidth> datapath{};  // USER\NAME.DAT and MSGS\ are here
  uint8_t nodecount = 0;
  uint8_t nodeno = 0;
  uint16_t secsleft = 0;   // time left when the door started; not counted down
  uint8_t termflags = 0;   // termansi | termcolour
  int8_t pagelines = 0;
  int32_t line12num = 0;
  int8_t seclevel = 0;
  kittext<8> line15text{};
  char line16char = 0;
  uint16_t callerno = 0;
  kittext<12> line18text{};
  uint8_t statuswatch = 0;  // non-zero: end the door when the host status word says so
  uint16_t line20num = 0;
  uint16_t line21hex = 0;
  uint16_t line22num = 0;
  uint8_t yesflags = 0;
  std::array<kittext<40>, 6> infotext{};
  uint32_t statusaddr = 0;  // segment:offset of the host status word
  uint16_t progcount = 0;
  std::vector<std::string> prognames;  // progcount names; prognames[0] is program 1
  std::array<kittext<tailtextwidth>, 9> tailtext{};  // tailtext[0] is tail text 1
  uint32_t tailhex = 0;

  // Set by the program's main before kitstart. Ends in a backslash (or slash).
  kittext<nodepathwidth> nodepath{};

  // Set by kitstart.
  // The drop file was another host's, which keeps no NODE.DAB, USER\NAME.DAT or MSGS\: the
  // node list shows this node alone, paging is not offered and messages for a user go to the
  // mailbox (messages.h).
  bool nohostservices = false;
  uint32_t baud = 0;          // the caller's line speed from such a drop file; 0 local
  bool pagingtold = false;    // a Ctrl-P was told that this board has no paging
  platform::File nodehandle;  // NODE.DAB, open for the whole run
  uint8_t namewidth = 0;      // record width of USER\NAME.DAT: 25 or 30
  int32_t doorstart = 0;      // wall-clock seconds when the door started
  uint16_t dvversion = 0;     // no multitasker here: always 0
  uint8_t idlemode = 0;       // kept for the programs; waits block in the platform regardless

  // Terminal and key state.
  uint8_t aborted = 0;          // Ctrl-C / Ctrl-Break: coded output stops until the next key wait
  uint16_t idlewarn = 0;         // seconds before the idle bells
  uint16_t idlelimit = 0;        // seconds before an idle caller is ended
  uint8_t menucolour = 0;
  uint8_t hotcolour = 0;
  uint8_t shownattr = 0;         // what the terminal shows now, as far as the kit has set it
  int8_t linesshown = 0;         // line feeds since the last key wait or pause
  uint8_t atpagetop = 0;
  std::array<char, 512> linetext{};  // bytes written on the current output line
  uint16_t linetextlen = 0;
  uint8_t linestartattr = 0;
  std::array<unsigned char, 256> keyqueue{};  // ring; empty when the indexes are equal
  uint16_t keyread = 0;
  uint16_t keywrite = 0;
  uint8_t inpaging = 0;
  uint8_t nestdepth = 0;  // used slots of savedlines (0..4)
  std::array<SavedLine, 4> savedlines{};
  kittext<80> carrytext{};  // the line editor's word-wrap carry
  uint8_t lastnode = 0;

  // Kit-internal.
  platform::Console* console = nullptr;  // null: the system console (text mode)
  platform::Clock* clock = nullptr;      // null: the system clock
  platform::FileSystem* files = nullptr;  // the files: set by the program's main (or the test)
  int pendingkey = -1;        // a byte the key wait took from the console, not yet polled
  int putback = -1;           // a key given back by putbackkey, read before everything else
  bool ending = false;        // the door is on its way out; nothing may start the end again
  // Set by a program once its files failed in this run: the exit code of every end that would
  // otherwise give 0 (the caller hanging up at the error's pause, idle, out of time).
  int failedexit = 0;
  // The dialogues behind Ctrl-P and Ctrl-U; null means the kit's own (pagenode, listnodes).
  void (*pagehook)() = nullptr;
  int (*listhook)(int includeself) = nullptr;
  // A form screen's redraw, set by a program while such a screen is up. After a Ctrl-P or
  // Ctrl-U dialogue the key reader calls it instead of writing the line again: it draws the
  // screen as it was and leaves the cursor where the prompt being answered starts; the prompt
  // then writes itself again there (promptredraw).
  void (*screenhook)() = nullptr;
  // Set by the kit's prompt under way (the line editor, the page pause) for its duration:
  // writes the prompt again from the cursor, with what was typed so far.
  void (*promptredraw)() = nullptr;
};

extern KitState kitstate;

// Sets one of the kit's redraw hooks (kitstate.screenhook, kitstate.promptredraw) for the life
// of this object, and puts back the one it replaced.
class hookscope {
 public:
  hookscope(void (*&hook)(), void (*value)()) : hook_(hook), before_(hook) { hook = value; }
  ~hookscope() { hook_ = before_; }
  hookscope(const hookscope&) = delete;
  hookscope& operator=(const hookscope&) = delete;

 private:
  void (*&hook_)();
  void (*before_)();
};

// Puts the kit state back to its start values (tests). Keeps nothing, console and clock included.
void resetkitstate();

// The console, clock and files in use.
platform::Console& kitconsole();
platform::Clock& kitclock();
platform::FileSystem& kitfiles();

// True for a caller with sysop rights.
inline bool issysop() { return kitstate.seclevel >= sysoplevel; }

// Ends the door through the platform's one way out (exit hooks, flush, terminal restored).
// A second call while the first is ending goes straight out with the same code. Code 0 becomes
// kitstate.failedexit.
[[noreturn]] void enddoor(int code);

}  // namespace doorkit
