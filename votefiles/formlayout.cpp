#include "votefiles/formlayout.h"

#include <string_view>

#include "doorkit/kitstate.h"
#include "doorkit/output.h"

namespace voting {
namespace {

// Box pieces, code page 437.
constexpr char vbar = '\xB3';
constexpr char hbar = '\xC4';
constexpr std::string_view magenta = "\x01" "m";
constexpr std::string_view framecolour = "\x01" "k";
constexpr std::string_view brightblack = "\x01" "h" "\x01" "k";
constexpr std::string_view gap = "   ";
constexpr std::string_view lineend = "\r\n";
constexpr int innerwidth = 34;  // between the two corner bytes

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string edge(char left, char right) {
  std::string out(1, left);
  out.append(innerwidth, hbar);
  out.push_back(right);
  return out;
}

std::string top() { return edge('\xDA', '\xBF'); }
std::string bottom() { return edge('\xC0', '\xD9'); }

std::string label(std::string_view text) {
  std::string out{vbar, ' '};
  out += magenta;
  out += padded(text, 33);
  out += framecolour;
  out.push_back(vbar);
  return out;
}

std::string emptyline() {
  std::string out(1, vbar);
  out.append(innerwidth, ' ');
  out.push_back(vbar);
  return out;
}

// A top edge (or divider) with the title set into it after three fill bytes.
std::string titled(char left, char right, std::string_view title) {
  std::string out{left, hbar, hbar, hbar, ' '};
  out += magenta;
  out += title;
  out.push_back(' ');
  out += framecolour;
  out.append(title.size() < 29 ? 29 - title.size() : 0, hbar);
  out.push_back(right);
  return out;
}

std::string titledtop(std::string_view title) { return titled('\xDA', '\xBF', title); }
std::string divider(std::string_view title) { return titled('\xC3', '\xB4', title); }

std::string pair(const std::string& left, const std::string& right) {
  std::string out = left;
  out += gap;
  out += right;
  out += lineend;
  return out;
}

std::string alone(const std::string& left) { return left + std::string(lineend); }

// A line of the board box: no space after the bar, label padded to 34.
std::string boxlabel(std::string_view text) {
  std::string out(1, vbar);
  out += magenta;
  out += padded(text, innerwidth);
  out += framecolour;
  out.push_back(vbar);
  return out;
}

}  // namespace

std::array<std::string, 19> formlines(formvariant variant) {
  std::string row15 = top();
  if (variant == formvariant::sysopquestion) {
    row15 += "    ";
    row15 += magenta;
    row15 += "Are you a Sysop?";
  }
  row15 += lineend;
  // The frame colour comes back only after the line end, at the start of row 16.
  if (variant == formvariant::sysopquestion) row15 += framecolour;

  return {
      std::string(brightblack) + pair(top(), top()),
      pair(label("Handle"), label("Computer Type")),
      pair(label("City, St."), label("Modem Brand/Speed")),
      pair(label("Area Code         (   )"), label("Hard Disk Space")),
      pair(label("Group Affiliation"), bottom()),
      pair(bottom(), titledtop("Latest Games")),
      pair(titledtop("User References"), label("1.")),
      pair(label("1."), label("2.")),
      pair(label("2."), divider("Latest Utilities")),
      pair(divider("Board References (w/ AC)"), label("1.")),
      pair(label("1."), label("2.")),
      pair(label("2."), bottom()),
      alone(bottom()),
      row15,
      alone(label("Where did you get this number?")),
      alone(emptyline()),
      alone(label("How often will you call?")),
      alone(emptyline()),
      alone(bottom()),
  };
}

std::array<std::string, 7> bbsboxlines() {
  return {
      std::string(brightblack) + titledtop("User's BBS"),
      boxlabel("BBS Name"),
      boxlabel("Phone Number"),
      boxlabel("Speed/Megs"),
      boxlabel("Group Affil."),
      boxlabel("Info(NUP,etc)"),
      bottom(),
  };
}

std::string gotoxytext(int row, int col) {
  return "\x1B[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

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
  auto bytes = fieldbytes(const_cast<uservoterec&>(rec), field);
  std::size_t n = 0;
  while (n < bytes.size() && bytes[n] != '\0') ++n;
  return std::string_view(bytes.data(), n);
}

void drawform(formvariant variant) {
  for (const auto& line : formlines(variant)) doorkit::emitcoded(line);
}

void drawbbsbox() {
  auto lines = bbsboxlines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    gotoxy(14 + static_cast<int>(i), 40);
    doorkit::emitcoded(lines[i]);
  }
}

void gotoxy(int row, int col) { doorkit::kitconsole().write(gotoxytext(row, col)); }

}  // namespace voting
