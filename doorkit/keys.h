// Key input: the key reader with its Ctrl-C, Ctrl-P and Ctrl-U services, the key wait with the
// idle and time rules, and the small prompts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

// Key mode bits, shared by the key wait and the line editor. The key wait acts on upcase,
// digitsonly and lettersonly; the others are the line editor's.
inline constexpr uint16_t upcase = 0x0001;
inline constexpr uint16_t autocaps = 0x0002;
inline constexpr uint16_t digitsonly = 0x0004;
inline constexpr uint16_t wordwrap = 0x0008;
inline constexpr uint16_t codesok = 0x0010;
inline constexpr uint16_t fieldbar = 0x0040;
inline constexpr uint16_t keeptext = 0x0080;
inline constexpr uint16_t quitempty = 0x0100;
inline constexpr uint16_t stayonline = 0x0200;
inline constexpr uint16_t lettersonly = 0x0400;

// Key codes the kit hands out for the local keyboard's extended keys and for the same keys of a
// remote terminal (and that the line editor reads as its editing keys). Backspace is 08h.
inline constexpr unsigned char keyhome = 0x02;
inline constexpr unsigned char keyend = 0x05;
inline constexpr unsigned char keyright = 0x06;
inline constexpr unsigned char keyctrlc = 0x03;
inline constexpr unsigned char keyleft = 0x1D;
inline constexpr unsigned char keyup = 0x1E;
inline constexpr unsigned char keyinsert = 0x1F;
inline constexpr unsigned char keydelete = 0x7F;

// The control key of a letter (or of one of @ [ \ ] ^ _): ctrlkey('D') is Ctrl-D, 04h.
constexpr unsigned char ctrlkey(char letter) { return static_cast<unsigned char>(letter & 0x1F); }

// A key source that delivers scan codes sends the byte 0 followed by the scan code.
// Returns the code for a scan code, 0 for keys without one.
unsigned char extendedkey(unsigned char scancode);

// One look for a key, never waiting (apart from a Ctrl-P/Ctrl-U dialogue): the key queue first,
// then the console. 0 when there is none. Ctrl-C sets `aborted`; while it is set every poll
// reads 03h. Ends the door when the caller has gone.
unsigned char pollkey();

// Makes `key` the next key pollkey reads, ahead of the key queue and the console (one slot; a
// second call before the read replaces the first). It then goes through pollkey's handling of
// Ctrl-C, Ctrl-P and Ctrl-U like any other key.
void putbackkey(unsigned char key);

// Waits for a key accepted by the mode; never 0. Rings the idle bells after idlewarn seconds,
// ends the door after idlelimit seconds, when the caller's time is up or the caller hangs up.
// Blocks in the console between deadlines.
unsigned char waitkey(uint16_t mode);

// waitkey for the prompts that answer to single keys (the yes/no questions, pickkey, asknumber,
// the page pause). Every key reaches them whole (platform/termkeys.h): a remote terminal's Home,
// End, Insert, Delete and Left and Right as the codes above, any other key sequence as ESC, so
// that no byte of a sequence counts as an answer.
unsigned char waitanswer(uint16_t mode);

// The console's own line input with echo (platform::readlineecho), under the key wait's rules:
// the idle bells, the end after idlelimit seconds without a key, the time limit, a hangup.
// No Ctrl-P or Ctrl-U dialogue. Returns the line typed before Enter.
std::string readconsoleline(std::size_t maxlen);

// A prompt that single keys answer has its answer (the yes/no questions, pickkey, asknumber
// and the page pause say so themselves; other such prompts call this). A caller whose client
// sends a line at a time typed the rest of that line only to send it: it is dropped, so its
// Enter does not answer the next prompt.
void answered();

// Ends the door when statuswatch is set and the host status word says stop.
void watchstatus();
// What Ctrl-Break does: sets `aborted`; the door goes on.
void breakhit();
// Ends what a Ctrl-C did to the output: a question written from here on is shown, even when
// the text before it was cut short.
void resumeoutput();
// Acts on signals recorded since the last look: Ctrl-Break sets `aborted`, a hangup or the
// host's end request ends the door.
void checksignals();

// Puts the current output line aside (at most four nestings; a deeper one saves nothing and
// returns false) and writes it again afterwards, in its colours. Used around dialogues.
bool saveline();
void restoreline();

// "question (Y/n) ? ": true for yes; Enter means yes.
bool askyes(std::string_view question);
// "question (y/N) ? ": true for no; Enter means no.
bool askno(std::string_view question);
// A key from `keys` (compared upper-cased), or with max > 0 a number 1..max typed in digits:
// 0x8000 + number, or 0 for Enter alone.
uint16_t pickkey(std::string_view keys, unsigned max);
// A number 0..max (0 for Enter alone), or -1 for Q or Ctrl-C.
int asknumber(unsigned max);

}  // namespace doorkit
