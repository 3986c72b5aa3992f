#include "doorkit/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "doorkit/keys.h"
#include "doorkit/kitstate.h"
#include "doorkit/kittestsupport.h"
#include "doorkit/output.h"

namespace doorkit {
namespace {

using testing::KitFixture;

struct Edited {
  uint16_t length;
  std::string buffer;
  std::string screen;  // raw bytes the editor wrote
};

class EditorTest : public ::testing::Test {
 protected:
  Edited edit(std::string_view keys, int max, uint16_t mode, std::string_view start = "") {
    kit.console.typeat(0, keys);
    std::array<char, 256> buf{};
    start.copy(buf.data(), start.size());
    uint16_t n = editline(std::span<char>(buf.data(), static_cast<size_t>(max) + 1), max, mode);
    return {n, std::string(buf.data()), kit.out()};
  }
  KitFixture kit;
};

// The editing keys on an ANSI terminal: what ends up in the buffer.
TEST_F(EditorTest, EditingKeysChangeTheLine) {
  struct Case {
    const char* name;
    std::string keys;
    uint16_t mode;
    const char* buffer;
  } cases[] = {
      {"typing", "hello\r", 0, "hello"},
      {"backspace at end", "abc\b\r", 0, "ab"},
      {"backspace mid-line", "abcd\x1D\x1D\b\r", 0, "acd"},
      {"home then overwrite", "abc\x02X\r", 0, "Xbc"},
      {"end after home", "abc\x02\x05X\r", 0, "abcX"},
      {"left and right", "abc\x1D\x1D\x06Y\r", 0, "abY"},
      {"delete under cursor", "abc\x02\x7F\r", 0, "bc"},
      {"ctrl-d word at cursor", "one two three\x02\x0E\x04\r", 0, "one three"},
      {"ctrl-w word before, at end", "one two  \x17\r", 0, "one "},
      {"ctrl-w word before, mid-line", "one two three\x1C\x17\r", 0, "one three"},
      {"ctrl-x whole line", "some text\x18new\r", 0, "new"},
      {"ctrl-y erases to end", "abcdef\x1D\x1D\x1D\x19\r", 0, "abc"},
      {"ctrl-n / ctrl-\\ word moves", "ab cd ef\x1C\x1C\x0EX\r", 0, "ab cd Xf"},
      {"tab to next stop", "ab\tc\r", 0, "ab  c"},
      {"remote cursor keys", "abc\x1B[D\x1B[DX\x1B[CY\r", 0, "aXcY"},
      {"other sequences are read past", "ab\x1B[1;5Ax\r", 0, "abx"},
      {"ESC and another byte: the byte is typed", "ab\x1Bz\r", 0, "abz"},
      {"insert mode shifts the text", "abd\x1D\x1F" "c\r", 0, "abcd"},
      {"insert off again overwrites", "abd\x1D\x1F\x1F" "c\r", 0, "abc"},
      {"autocaps", "JOHN o'neil-SMITH jr.x\r", autocaps, "John O'neil-Smith Jr.X"},
      {"control keys without an entry", "a\x0B\x0C\x11\x14" "b\r", 0, "ab"},
      {"ctrl-a and ctrl-g ignored without codesok", "a\x01\x07" "b\r", 0, "ab"},
      {"ctrl-a and ctrl-g kept with codesok", "a\x01" "rb\a\r", codesok, "a\x01rb\a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edited e = edit(c.keys, 40, c.mode);
    EXPECT_EQ(e.buffer, c.buffer);
    EXPECT_EQ(e.length, std::string(c.buffer).size());
  }
}

// Without ANSI only typing, Backspace, Tab, Enter, Ctrl-R, Ctrl-V, Ctrl-W, Ctrl-X and the code
// keys work, and no escape sequence is written.
TEST_F(EditorTest, PlainTerminalKeepsTheCursorAtTheEnd) {
  kitstate.termflags = 0;
  struct Case {
    std::string keys;
    const char* buffer;
  } cases[] = {
      {"abc\x02X\r", "abcX"},          // Home ignored
      {"abc\x1D\x1DX\r", "abcX"},      // Left ignored
      {"abc\x1B[DX\r", "abcX"},        // a remote Left ignored whole
      {"abc\x1F" "X\r", "abcX"},       // Insert ignored
      {"abc\x19X\r", "abcX"},          // Ctrl-Y ignored
      {"abc\x04X\r", "abcX"},          // Ctrl-D ignored
      {"abc\bX\r", "abX"},
      {"ab cd\x17X\r", "ab X"},
      {"ab cd\x18X\r", "X"},
      {"a\tb\r", "a   b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Edited e = edit(c.keys, 40, 0);
    EXPECT_EQ(e.buffer, c.buffer);
    EXPECT_EQ(e.screen.find('\x1B'), std::string::npos) << e.screen;
  }
  Edited r = edit("ab\x12\r", 40, 0);
  EXPECT_EQ(r.screen, "ab\b\bab" + std::string(77, ' ') + std::string(77, '\b') + "\r\n");
}

TEST_F(EditorTest, EchoAndFieldBar) {
  Edited e = edit("hi\r", 5, fieldbar);
  // Bar in bright white on blue, back to its start, the echo, colour 7 at Enter, CR LF.
  EXPECT_EQ(e.screen, "\x1B[1m\x1B[44m     \x1B[5Dhi\x1B[0m\r\n");
  EXPECT_EQ(e.buffer, "hi");

  Edited s = edit("x\r", 5, stayonline);
  EXPECT_EQ(s.screen, "x");
  Edited c = edit("x\r", 5, codesok);
  EXPECT_EQ(c.screen, "x\r");

  kitstate.termflags = 0;
  Edited plain = edit("hi\r", 5, fieldbar);
  EXPECT_EQ(plain.screen, "hi\r\n");
}

TEST_F(EditorTest, KeepTextStartsWithTheCallersText) {
  Edited e = edit("\bZ\r", 10, keeptext, "abc");
  EXPECT_EQ(e.buffer, "abZ");
  EXPECT_EQ(e.screen.substr(0, 12), "abc\x1B[s\x1B[K\x1B[u");
  // Cut to max.
  Edited cut = edit("\r", 4, keeptext, "abcdefgh");
  EXPECT_EQ(cut.buffer, "abcd");
}

TEST_F(EditorTest, WordWrapCarriesTheUnfinishedWord) {
  struct Case {
    const char* name;
    std::string keys;
    uint16_t length;
    const char* buffer;
    const char* carried;
    const char* screentail;
  } cases[] = {
      {"word moves to the next line", "go to shops", 5, "go to", "shops",
       "go to shop\b \b\b \b\b \b\b \b\b \b\n"},
      {"word too long to move", "a verylongx", 10, "a verylong", "x", "a verylong\n"},
      {"space at the maximum ends the line", "0123456789 ", 10, "0123456789", "", "0123456789\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edited e = edit(c.keys, 10, wordwrap);
    EXPECT_EQ(e.length, c.length);
    EXPECT_EQ(e.buffer, c.buffer);
    EXPECT_EQ(textof(kitstate.carrytext), c.carried);
    EXPECT_EQ(e.screen, c.screentail);
    kitstate.carrytext[0] = '\0';
  }
  // The next call starts with the carried word already typed.
  edit("go to shops", 10, wordwrap);
  Edited next = edit("!\r", 10, wordwrap);
  EXPECT_EQ(next.screen.substr(0, 5), "shops");
  EXPECT_EQ(next.buffer, "shops!");
  EXPECT_EQ(textof(kitstate.carrytext), "");
}

TEST_F(EditorTest, CtrlVCentresTheLine) {
  Edited e = edit("0123456789\x16", 70, 0);
  EXPECT_EQ(e.length, 40);
  EXPECT_EQ(e.buffer, std::string(30, ' ') + "0123456789");
  EXPECT_EQ(e.screen, "0123456789" + std::string(10, '\b') + std::string(30, ' ') + "0123456789\n");

  // With codes the lead-in counts visible bytes only; the line is cut to fit max and the text
  // itself is kept whole. 17 typed bytes, 7 visible, max 20: (20 - 7) / 2 = 6 blanks would
  // make 23, so only 3 go in front.
  std::string coded = "\x01r\x01hred\x01n\x01" "bblue\x01n";
  Edited c = edit(coded + "\x16", 20, codesok);
  EXPECT_EQ(c.length, 20);
  EXPECT_EQ(c.buffer, "   " + coded);
}

TEST_F(EditorTest, EnterDropsUnknownCodesAndRedraws) {
  Edited e = edit("a\x01Zb\x01rc\r", 20, codesok);
  EXPECT_EQ(e.length, 7);  // as typed
  EXPECT_EQ(e.buffer, "ab\x01rc");
  // The echo, then a redraw from the field start with the codes acting.
  EXPECT_EQ(e.screen, "a\x01Zb\x01rc" "\b\b\b\b\b\b\b" "ab\x1B[31mc  \x1B[s\x1B[K\x1B[u\r");
}

TEST_F(EditorTest, InsertMode) {
  // Cannot be switched on at the end of the text: the mark is never shown.
  Edited atend = edit("abc\x1F" "d\r", 10, 0);
  EXPECT_EQ(atend.buffer, "abcd");
  EXPECT_EQ(atend.screen.find('\xB0'), std::string::npos);

  // On: the blinking bright mark at column 80, then back.
  Edited on = edit("abc\x02\x1F" "X\r", 10, 0);
  EXPECT_NE(on.screen.find("\x1B[s\x1B[80C\x1B[5m\x1B[1m\xB0\x1B[0m\x1B[u"), std::string::npos)
      << on.screen;
  EXPECT_EQ(on.buffer, "Xabc");

  // A byte inserted at max - 1 drops the last byte and turns insert mode off.
  Edited full = edit("abcde\x1D\x1F" "X" "\x1D\x1D" "Y\r", 5, 0);
  EXPECT_EQ(full.buffer, "abcYX");
}

// One screen row as an ANSI terminal shows it: the cursor moves and erasures the editor uses.
struct Row {
  std::string text = std::string(80, ' ');
  int col = 0;

  void show(std::string_view bytes) {
    int saved = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        int n = 0;
        for (i += 2; i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';'); ++i)
          if (bytes[i] != ';') n = n * 10 + (bytes[i] - '0');
        if (i >= bytes.size()) return;
        n = std::max(n, 1);
        switch (bytes[i]) {
          case 'C': col = std::min(col + n, 79); break;
          case 'D': col = std::max(col - n, 0); break;
          case 'K': text.replace(static_cast<size_t>(col), std::string::npos, std::string(80 - static_cast<size_t>(col), ' ')); break;
          case 's': saved = col; break;
          case 'u': col = saved; break;
          case 'm': break;
          default: text += "<unexpected sequence>"; break;
        }
      } else if (c == '\b') {
        col = std::max(col - 1, 0);
      } else if (c == '\r') {
        col = 0;
      } else if (c >= 32 && col < 80) {
        text[static_cast<size_t>(col++)] = static_cast<char>(c);
      }
    }
  }
};

// After a Ctrl-U list the line under edit is written again: the caller must see the same row,
// with the cursor where it was, whatever cursor moves and deletions went before.
TEST_F(EditorTest, LineWrittenAgainAfterADialogueShowsTheEdits) {
  static KitFixture* fixture;
  static Row before;
  fixture = &kit;
  before = Row{};
  kitstate.listhook = [](int) {
    std::string shown = fixture->out();
    before.show(shown.substr(0, shown.rfind('\n')));
    return 0;
  };
  std::string retyped = "abc";
  for (int i = 0; i < 200; ++i) retyped += "x\b";
  retyped += "\x15\r";
  struct Case {
    const char* name;
    std::string keys;
    uint16_t mode;
  } cases[] = {
      {"backspace in mid-line, then right", "abcd\x1D\x1D\b\x06\x15\r", 0},
      {"left, right, backspace at the end", "abcd\x1D\x06\b\x15\r", 0},
      {"word deleted before the cursor", "one two\x1C\x17\x05\x15\r", 0},
      {"delete and delete-word at the cursor", "abcdef ghi\x02\x06\x7F\x04\x15\r", 0},
      {"plain typing and backspace", "abcd\b\b\x15\r", 0},
      {"in a field bar", "abcd\x1D\x1D\b\x05\b\x15\r", fieldbar},
      // Erasing at the end keeps the line short, so the record never starts over.
      {"much typed and erased in a field bar", retyped, fieldbar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    before = Row{};
    emitcoded("\x01" "h" "\x01" "c" "Name: ");
    Edited e = edit(c.keys, 20, static_cast<uint16_t>(stayonline | c.mode));
    Row after;
    after.show(e.screen.substr(e.screen.find('\n') + 1));
    EXPECT_EQ(after.text, before.text);
    EXPECT_EQ(after.col, before.col);
    emitchar('\n');
    kit.out();
  }
}

TEST_F(EditorTest, QuitEmpty) {
  Edited e = edit("\b", 10, quitempty);
  EXPECT_EQ(e.length, 0);
  EXPECT_EQ(e.buffer, "");
  Edited later = edit("ab\b\b", 10, quitempty);
  EXPECT_EQ(later.length, 0);
}

TEST_F(EditorTest, SmallBufferCutsMax) {
  kit.console.typeat(0, "abcdefgh\r");
  std::array<char, 4> buf{};
  EXPECT_EQ(editline(buf, 70, 0), 3);
  EXPECT_STREQ(buf.data(), "abc");
}

TEST(DropBadCodes, KeepsKnownCodesOnly) {
  struct Case {
    std::string in;
    std::string out;
    int count;
  } cases[] = {
      {"plain", "plain", 0},
      {"a\x01Zb", "ab", 1},
      {"\x01r\x01H\x01" "4\x01-\x01_x", "\x01r\x01H\x01" "4\x01-\x01_x", 5},
      {"\x01" "E\x01o\x01" "8x", "x", 3},
      {"\x01\x90x", "x", 1},  // cursor-right codes are dropped
      {"end\x01", "end", 1},
      {"\x01\x01rx", "rx", 1},
  };
  for (const Case& c : cases) {
    std::array<char, 82> buf{};
    c.in.copy(buf.data(), c.in.size());
    EXPECT_EQ(dropbadcodes(buf), c.count) << c.in;
    EXPECT_EQ(std::string(buf.data()), c.out) << c.in;
  }
}

}  // namespace
}  // namespace doorkit
