/*
 * Prints the board list on standard output as text or JSON, or a message on standard error, and
 * returns the exit code. runsysoplist picks the format from the arguments and list does the work:
 * it reads the whole file first, then turns one board after another into text through boardtext or
 * boardjson. The output is gathered in one string and written at the end, so a list that can't be
 * opened or read puts nothing on standard output.
 */
#include "boardlist/sysoplist.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "boardlist/boardfile.h"
#include "platform/sysoptext.h"

namespace boardlist {
namespace {

std::string shell(std::string_view text) { return platform::shelltext(text); }
std::string json(std::string_view text) { return platform::jsonstring(text); }

// Begins with a line end, which sets a blank line before each board. A board without ext stops
// after its "Filed by" line.
std::string boardtext(std::size_t number, const boardrec& b) {
  std::string out = "\n" + std::to_string(number) + ". " + shell(b.name.view()) + "\n";
  out += "   Phone       : " + shell(b.phone.view()) + "\n";
  out += "   Speed       : " + std::to_string(b.speed) + "\n";
  out += "   Modem       : " + shell(b.modemtype.view()) + "\n";
  out += "   Filed by    : " + shell(b.filedby.view()) + "\n";
  if (!b.ext) return out;
  const boardext& e = *b.ext;
  out += "   Short name  : " + shell(e.shortname.view()) + "\n";
  out += "   Capacity MB : " + std::to_string(e.diskmb) + "\n";
  out += "   Nodes       : " + std::to_string(e.nodetotal) + "\n";
  for (const auto& comment : e.comments) out += "   Comment     : " + shell(comment.view()) + "\n";
  // Runs over the entries held in e.nodes, numbered from 1; nodetotal, printed above, plays no
  // part in the count.
  for (std::size_t n = 0; n < e.nodes.size(); ++n)
    out += "   Node " + std::to_string(n + 1) + "      : " + shell(e.nodes[n].phone.view()) + ", " +
           std::to_string(e.nodes[n].speed) + ", " + shell(e.nodes[n].modemtype.view()) + "\n";
  return out;
}

// A board without ext gets "extended": null, so the same keys are there for every board. No quotes
// are added around the strings here: json has to supply them.
std::string boardjson(std::size_t number, const boardrec& b) {
  std::string out = "{\"number\": " + std::to_string(number) + ", \"phone\": " + json(b.phone.view()) +
                    ", \"name\": " + json(b.name.view()) + ", \"speed\": " + std::to_string(b.speed) +
                    ", \"modemtype\": " + json(b.modemtype.view()) + ", \"filedby\": " + json(b.filedby.view()) +
                    ", \"extended\": ";
  if (!b.ext) return out + "null}";
  const boardext& e = *b.ext;
  out += "{\"shortname\": " + json(e.shortname.view()) + ", \"diskmb\": " + std::to_string(e.diskmb) +
         ", \"nodetotal\": " + std::to_string(e.nodetotal) + ", \"comments\": [";
  for (std::size_t i = 0; i < e.comments.size(); ++i) out += (i ? ", " : "") + json(e.comments[i].view());
  out += "], \"nodes\": [";
  // The separator is made a std::string because two plain C strings can't be joined with +.
  for (std::size_t n = 0; n < e.nodes.size(); ++n)
    out += std::string(n ? ", " : "") + "{\"phone\": " + json(e.nodes[n].phone.view()) +
           ", \"speed\": " + std::to_string(e.nodes[n].speed) + ", \"modemtype\": " +
           json(e.nodes[n].modemtype.view()) + "}";
  return out + "]}}";
}

// Hands the code back so that a caller can report and return in one statement.
int fail(const std::string& text, int code) {
  std::fputs(("dialdex: " + text + "\n").c_str(), stderr);
  return code;
}

int list(platform::FileSystem& fs, bool asjson) {
  std::string path = platform::finalpath(fs, boardfilename);
  // NoFollow refuses a link at the path itself, so finalpath has to come first.
  platform::OpenResult r = platform::openfile(fs, path, platform::ReadOnly | platform::NoFollow | platform::RegularOnly,
                                              platform::Share::DenyNone);
  if (!r.file.isopen())
    return fail("can't open " + std::string(boardfilename) + ": " + std::strerror(r.result.err), 2);
  readoutcome got = readboards(r.file);
  r.file.close();
  switch (got.result) {
    case readoutcome::ok: break;
    case readoutcome::corrupt: return fail(std::string(boardfilename) + " is damaged (a bad flag line)", 1);
    case readoutcome::badnumber: return fail(std::string(boardfilename) + " is damaged (a number line holds no number)", 1);
    case readoutcome::ioerror: return fail("can't read " + std::string(boardfilename) + ": " + std::strerror(got.err), 2);
  }
  std::string out;
  if (asjson) {
    // Two boards A and B give "[", A and "," on lines of their own, then B and "]}"; an empty list
    // gives {"boards": []} on one line.
    out = "{\"boards\": [";
    for (std::size_t i = 0; i < got.list.size(); ++i)
      out += (i ? ",\n  " : "\n  ") + boardjson(i + 1, boardfields(got.list[i]));
    out += got.list.empty() ? "]}\n" : "\n]}\n";
  } else {
    out = std::to_string(got.list.size()) + " board" + (got.list.size() == 1 ? "" : "s") + " in " +
          std::string(boardfilename) + "\n";
    for (std::size_t i = 0; i < got.list.size(); ++i) out += boardtext(i + 1, boardfields(got.list[i]));
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

bool issysoplist(std::span<const std::string_view> args) { return !args.empty() && args[0] == "--list"; }

// Relies on issysoplist for the first argument: only the count and the second one are looked at
// here.
int runsysoplist(platform::FileSystem& fs, std::span<const std::string_view> args) {
  if (args.size() == 1) return list(fs, false);
  if (args.size() == 2 && args[1] == "--json") return list(fs, true);
  return fail("--list takes only --json\nUsage: dialdex --list [--json]", 1);
}

}  // namespace boardlist
