/*
 * Lays out the application form and the box for the user's BBS as byte arrays at compile time,
 * then sends them to the screen line by line or hands them out as strings. A builder writes its
 * pieces to a textsink twice: once to count the bytes, which sizes the array, and once to fill it
 * and note the line ends. Both runs must therefore produce the same bytes. Separate helpers map a
 * form field to its bytes in a uservoterec and move the cursor.
 */
#include "votefiles/formlayout.h"

#include <charconv>
#include <string_view>

#include "doorkit/kitstate.h"
#include "doorkit/output.h"
#include "platform/controlsequence.h"

namespace voting {
namespace {

// Box pieces, code page 437.
constexpr char vbar = '\xB3';
constexpr char hbar = '\xC4';
// The colour codes add bytes but no columns, so the widths below count only text, spaces and box
// pieces.
constexpr std::string_view magenta = "\x01" "m";
constexpr std::string_view framecolour = "\x01" "k";
constexpr std::string_view brightblack = "\x01" "h" "\x01" "k";
constexpr std::string_view gap = "   ";
constexpr std::string_view lineend = "\r\n";
constexpr int innerwidth = 34;  // between the two corner bytes

// The frame never changes: its bytes are laid out once, by the compiler, so that drawing it
// costs no string building. A sink counts the bytes (no buffer) or writes them, and notes where
// each line of the layout ends.
struct textsink {
  char* out = nullptr;
  std::size_t* ends = nullptr;
  std::size_t n = 0;
  std::size_t lines = 0;

  constexpr void put(char c) {
    if (out) out[n] = c;
    ++n;
  }
  constexpr void put(std::string_view text) {
    for (char c : text) put(c);
  }
  constexpr void fill(std::size_t count, char c) {
    for (std::size_t i = 0; i < count; ++i) put(c);
  }
  constexpr void endline() {
    if (ends) ends[lines] = n;
    ++lines;
  }
};

// One 36-column piece of a row.
enum class piecekind { top, bottom, label, empty, titledtop, divider, boxlabel };
struct piece {
  piecekind kind;
  std::string_view text = {};
};

// Text longer than `width` is not cut; it would push the closing bar out of line.
constexpr void padded(textsink& s, std::string_view text, std::size_t width) {
  s.put(text);
  if (text.size() < width) s.fill(width - text.size(), ' ');
}

// A top edge (or divider) with the title set into it after three fill bytes.
constexpr void titled(textsink& s, char left, char right, std::string_view title) {
  // The fill shrinks as the title grows, so the piece stays 36 columns: "Latest Games" has 12
  // letters, giving 1 + 3 + 1 + 12 + 1 + 17 + 1. A title longer than 29 gets no fill and widens
  // the piece.
  s.put(left);
  s.fill(3, hbar);
  s.put(' ');
  s.put(magenta);
  s.put(title);
  s.put(' ');
  s.put(framecolour);
  s.fill(title.size() < 29 ? 29 - title.size() : 0, hbar);
  s.put(right);
}

constexpr void put(textsink& s, piece p) {
  switch (p.kind) {
    case piecekind::top:
    case piecekind::bottom:
      s.put(p.kind == piecekind::top ? '\xDA' : '\xC0');
      s.fill(innerwidth, hbar);
      s.put(p.kind == piecekind::top ? '\xBF' : '\xD9');
      break;
    case piecekind::label:
      s.put(vbar);
      s.put(' ');
      s.put(magenta);
      // Bar, space, 33 columns and bar make 36; boxlabel drops the space and pads to 34 for the
      // same total.
      padded(s, p.text, 33);
      s.put(framecolour);
      s.put(vbar);
      break;
    case piecekind::empty:
      s.put(vbar);
      s.fill(innerwidth, ' ');
      s.put(vbar);
      break;
    case piecekind::titledtop: titled(s, '\xDA', '\xBF', p.text); break;
    case piecekind::divider: titled(s, '\xC3', '\xB4', p.text); break;
    case piecekind::boxlabel:
      // A line of the board box: no space after the bar, label padded to 34.
      s.put(vbar);
      s.put(magenta);
      padded(s, p.text, innerwidth);
      s.put(framecolour);
      s.put(vbar);
      break;
  }
}

constexpr piece top{piecekind::top};
constexpr piece bottom{piecekind::bottom};
constexpr piece label(std::string_view text) { return {piecekind::label, text}; }

// A full row is 36 + 3 + 36 = 75 columns, which puts the right piece at column 40.
constexpr void pair(textsink& s, piece left, piece right) {
  put(s, left);
  s.put(gap);
  put(s, right);
  s.put(lineend);
  s.endline();
}

constexpr void alone(textsink& s, piece left) {
  put(s, left);
  s.put(lineend);
  s.endline();
}

// Rows run across both columns, so a box on the left may close beside one that is still open on
// the right. The opening colour is written once, in the first line, and later lines rely on it;
// the lines therefore belong on the screen in order.
constexpr void buildform(textsink& s, formvariant variant) {
  s.put(brightblack);
  pair(s, top, top);
  pair(s, label("Handle"), label("Computer Type"));
  pair(s, label("City, St."), label("Modem Brand/Speed"));
  pair(s, label("Area Code         (   )"), label("Hard Disk Space"));
  pair(s, label("Group Affiliation"), bottom);
  pair(s, bottom, {piecekind::titledtop, "Latest Games"});
  pair(s, {piecekind::titledtop, "User References"}, label("1."));
  pair(s, label("1."), label("2."));
  pair(s, label("2."), {piecekind::divider, "Latest Utilities"});
  pair(s, {piecekind::divider, "Board References (w/ AC)"}, label("1."));
  pair(s, label("1."), label("2."));
  pair(s, label("2."), bottom);
  alone(s, bottom);
  put(s, top);
  if (variant == formvariant::sysopquestion) {
    // Four spaces after the 36-column edge start the question at column 41.
    s.put("    ");
    s.put(magenta);
    s.put("Are you a Sysop?");
  }
  s.put(lineend);
  // The frame colour comes back only after the line end, at the start of row 16.
  if (variant == formvariant::sysopquestion) s.put(framecolour);
  // Ending the line after the colour code makes that code part of this line's bytes, not of the
  // label row that follows.
  s.endline();
  alone(s, label("Where did you get this number?"));
  alone(s, {piecekind::empty});
  alone(s, label("How often will you call?"));
  alone(s, {piecekind::empty});
  alone(s, bottom);
}

constexpr void buildbbsbox(textsink& s) {
  constexpr std::string_view labels[] = {"BBS Name", "Phone Number", "Speed/Megs", "Group Affil.",
                                         "Info(NUP,etc)"};
  s.put(brightblack);
  // These lines carry no line end, unlike the form's, because each is placed by its own cursor
  // move.
  put(s, {piecekind::titledtop, "User's BBS"});
  s.endline();
  for (std::string_view text : labels) {
    put(s, {piecekind::boxlabel, text});
    s.endline();
  }
  put(s, bottom);
  s.endline();
}

// A layout's bytes and its lines, as the builder `build` writes them.
template <std::size_t Size, std::size_t Lines>
struct layout {
  std::array<char, Size> bytes{};
  std::array<std::size_t, Lines + 1> ends{};  // ends[0] is 0, ends[i + 1] where line i ends

  std::string_view line(std::size_t i) const {
    return std::string_view(bytes.data() + ends[i], ends[i + 1] - ends[i]);
  }
};

// With neither buffer set, the sink only counts.
template <typename Build>
constexpr std::size_t laidsize(Build build) {
  textsink s;
  build(s);
  return s.n;
}

// `Lines` must equal the number of endline calls in the builder. The sink starts at ends[1],
// leaving ends[0] at 0 as the start of the first line.
template <std::size_t Size, std::size_t Lines, typename Build>
constexpr layout<Size, Lines> lay(Build build) {
  layout<Size, Lines> l;
  textsink s{l.bytes.data(), l.ends.data() + 1};
  build(s);
  return l;
}

constexpr auto plainbuild = [](textsink& s) { buildform(s, formvariant::plain); };
constexpr auto askedbuild = [](textsink& s) { buildform(s, formvariant::sysopquestion); };
// The two variants differ in size, so each has its own array type and callers choose between them
// line by line.
constexpr auto plainform = lay<laidsize(plainbuild), 19>(plainbuild);
constexpr auto askedform = lay<laidsize(askedbuild), 19>(askedbuild);
constexpr auto bbsbox = lay<laidsize(buildbbsbox), 7>(buildbbsbox);

}  // namespace

std::array<std::string, 19> formlines(formvariant variant) {
  std::array<std::string, 19> lines;
  for (std::size_t i = 0; i < lines.size(); ++i)
    lines[i] = variant == formvariant::plain ? plainform.line(i) : askedform.line(i);
  return lines;
}

std::array<std::string, 7> bbsboxlines() {
  std::array<std::string, 7> lines;
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = bbsbox.line(i);
  return lines;
}

// The text is copied into a string because the ControlSequence is a temporary that ends with this
// statement.
std::string gotoxytext(int row, int col) { return std::string(platform::ControlSequence(row, col, 'H').text()); }

// The span covers the field's whole array inside `rec`, including what follows a terminator, so
// writing through it changes the record. It must not outlive `rec`. A value outside the
// enumeration gives an empty span.
std::span<char> fieldbytes(uservoterec& rec, formfield field) {
  switch (field) {
    case formfield::handle: return rec.handle;
    case formfield::city: return rec.city;
    case formfield::areacode: return rec.areacode;
    case formfield::group: return rec.group;
    case formfield::userref1: return rec.userref1;
    case formfield::userref2: return rec.userref2;
    case formfield::boardref1: return rec.boardref1;
    case formfield::boardref2: return rec.boardref2;
    case formfield::wherefrom: return rec.wherefrom;
    case formfield::howoften: return rec.howoften;
    case formfield::computer: return rec.computer;
    case formfield::modem: return rec.modem;
    case formfield::harddisk: return rec.harddisk;
    case formfield::games1: return rec.games1;
    case formfield::games2: return rec.games2;
    case formfield::utils1: return rec.utils1;
    case formfield::utils2: return rec.utils2;
    case formfield::bbsname: return rec.bbsname;
    case formfield::bbsphone: return rec.bbsphone;
    case formfield::bbsspeed: return rec.bbsspeed;
    case formfield::bbsgroup: return rec.bbsgroup;
    case formfield::bbsinfo: return rec.bbsinfo;
  }
  return {};
}

std::string_view fieldvalue(const uservoterec& rec, formfield field) {
  // The const_cast lets the one switch serve both uses; the bytes are only read here.
  auto bytes = fieldbytes(const_cast<uservoterec&>(rec), field);
  std::size_t n = 0;
  while (n < bytes.size() && bytes[n] != '\0') ++n;
  // A field filled to its last byte has no terminator and comes back at full length. The view
  // points into `rec`.
  return std::string_view(bytes.data(), n);
}

// Drawing starts wherever the cursor stands, and the line ends stored in the form move it down.
void drawform(formvariant variant) {
  for (std::size_t i = 0; i < 19; ++i)
    doorkit::emitcoded(variant == formvariant::plain ? plainform.line(i) : askedform.line(i));
}

void drawbbsbox() {
  for (std::size_t i = 0; i < 7; ++i) {
    // The seven lines take rows 14 to 20, at the column where the form's right-hand pieces begin.
    gotoxy(14 + static_cast<int>(i), 40);
    doorkit::emitcoded(bbsbox.line(i));
  }
}

void gotoxy(int row, int col) { doorkit::kitconsole().write(platform::ControlSequence(row, col, 'H').text()); }

}  // namespace voting
