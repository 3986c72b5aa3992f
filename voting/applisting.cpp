/*
 * Reads the voting files into one snapshot and prints that snapshot as text or as JSON.
 * readsnapshot loads the configuration and the raw bytes of the three record files while it holds
 * a shared lock, then lets go and decodes them into applications joined by record position. The
 * two listing functions work from the snapshot alone and open no file. Trouble met while reading
 * is kept in the snapshot and printed with the rest, so a listing still comes out when a file is
 * missing or the lock is busy.
 */
#include "voting/applisting.h"

#include <array>
#include <cstring>

#include "platform/clock.h"
#include "platform/sysoptext.h"
#include "votefiles/formlayout.h"
#include "votefiles/pack.h"
#include "votefiles/store.h"

namespace voting {
namespace {

// The applicant's answers: the record's own field names (JSON keys) and the form's labels.
struct fieldname {
  formfield field;
  std::string_view key;
  std::string_view label;
};

// The order here is the order of the answers in both listings, and the sysop answer, which has no
// row, is put in just before `bbsname`. A label may have at most 32 characters: listingtext pads
// with 32 minus its length, an unsigned value that would wrap to a huge count. The longest now,
// "Where did you get this number?", has 30.
constexpr std::array<fieldname, 22> fieldnames{{
    {formfield::handle, "handle", "Handle"},
    {formfield::city, "city", "City, St."},
    {formfield::areacode, "areacode", "Area Code"},
    {formfield::group, "group", "Group Affiliation"},
    {formfield::userref1, "userref1", "User References 1."},
    {formfield::userref2, "userref2", "User References 2."},
    {formfield::boardref1, "boardref1", "Board References 1."},
    {formfield::boardref2, "boardref2", "Board References 2."},
    {formfield::wherefrom, "wherefrom", "Where did you get this number?"},
    {formfield::howoften, "howoften", "How often will you call?"},
    {formfield::computer, "computer", "Computer Type"},
    {formfield::modem, "modem", "Modem Brand/Speed"},
    {formfield::harddisk, "harddisk", "Hard Disk Space"},
    {formfield::games1, "games1", "Latest Games 1."},
    {formfield::games2, "games2", "Latest Games 2."},
    {formfield::utils1, "utils1", "Latest Utilities 1."},
    {formfield::utils2, "utils2", "Latest Utilities 2."},
    {formfield::bbsname, "bbsname", "BBS Name"},
    {formfield::bbsphone, "bbsphone", "Phone Number"},
    {formfield::bbsspeed, "bbsspeed", "Speed/Megs"},
    {formfield::bbsgroup, "bbsgroup", "Group Affil."},
    {formfield::bbsinfo, "bbsinfo", "Info(NUP,etc)"},
}};

// A whole file read into `out`, when a regular file is there; a missing one is empty.
platform::FileResult readrecordfile(platform::FileSystem& fs, const std::string& path, std::string& out) {
  out.clear();
  platform::OpenResult r = platform::openfile(fs, path, platform::ReadOnly | platform::NoFollow | platform::RegularOnly,
                                              platform::Share::DenyNone);
  // A missing file is a success with no bytes, so it never sets the snapshot's `failed`; other
  // open errors are passed on.
  if (!r.file.isopen()) return r.result.notfound() ? platform::FileResult{} : r.result;
  std::array<unsigned char, 65536> buffer;
  for (;;) {
    std::size_t got = 0;
    // Bytes read before an error stay in `out`, and readsnapshot still decodes them.
    if (platform::FileResult read = r.file.read(buffer, got); !read) return read;
    if (got == 0) return {};
    out.append(reinterpret_cast<const char*>(buffer.data()), got);
  }
}

// Record k of a file's bytes; what the file lacks reads as zero bytes.
template <std::size_t N>
std::array<unsigned char, N> recordat(const std::string& bytes, std::size_t k) {
  // The record starts as all zeros and only the bytes present are copied over it. With N = 100 and
  // a file of 250 bytes, record 2 gets bytes 200 to 249 and then 50 zeros; record 3 starts past
  // the end and stays all zero.
  std::array<unsigned char, N> record{};
  std::size_t from = k * N;
  if (from < bytes.size()) std::memcpy(record.data(), bytes.data() + from, std::min(N, bytes.size() - from));
  return record;
}

// Holds the voting lock as a read lock, or gives up on it after `waitms`.
class readlock {
 public:
  readlock(platform::FileSystem& fs, std::string_view dir, int64_t waitms) {
    platform::OpenResult r = platform::openfile(fs, joinname(dir, lockname),
                                                platform::ReadOnly | platform::NoFollow | platform::RegularOnly,
                                                platform::Share::DenyNone);
    if (!r.file.isopen()) return;  // no door has used these files yet
    platform::Clock& clock = fs.clock();
    // The monotonic clock keeps the wait the same length when the system time is changed.
    int64_t until = clock.monotonicms() + waitms;
    for (;;) {
      // The lock is tried before the time is checked, so even a wait of 0 ms makes one attempt.
      if (r.file.trylockshare(platform::Share::DenyWrite)) break;
      if (clock.monotonicms() >= until) {
        held = false;
        return;
      }
      clock.sleepms(1);
    }
    // Moving the file into the member keeps it open after the constructor ends, and the lock with
    // it, for as long as this object lives.
    file_ = std::move(r.file);
  }
  bool held = true;

 private:
  platform::File file_;
};

// Stored names, answers and comments all pass through here on their way into the text listing; the
// JSON listing uses platform::jsonstring instead.
std::string shell(std::string_view text) { return platform::shelltext(text); }

// `count` is the tally stored in the application's own record and is printed as it stands. The
// voters below come from the slots of another record, so the two can differ.
void textvoters(std::string& out, std::string_view title, int16_t count, const std::array<int16_t, voterslots>& nums,
                const std::array<textfield<namewidth>, voterslots>& names) {
  out += "   " + std::string(title) + " votes: " + std::to_string(count) + "\n";
  for (int i = 0; i < voterslots; ++i)
    if (nums[i] != 0) out += "     voter " + std::to_string(nums[i]) + " " + shell(textof(names[i])) + "\n";
}

void jsonvoters(std::string& out, std::string_view key, const std::array<int16_t, voterslots>& nums,
                const std::array<textfield<namewidth>, voterslots>& names) {
  out += ", \"" + std::string(key) + "\": [";
  bool first = true;
  for (int i = 0; i < voterslots; ++i) {
    // Slots with number 0 are skipped wherever they stand, so the comma depends on `first` and not
    // on `i`: slots 0, 5, 0, 7 give two entries with one comma between them.
    if (nums[i] == 0) continue;
    out += first ? "" : ", ";
    first = false;
    out += "{\"usernum\": " + std::to_string(nums[i]) + ", \"name\": " + platform::jsonstring(textof(names[i])) + "}";
  }
  out += "]";
}

}  // namespace

votingsnapshot readsnapshot(platform::FileSystem& fs, std::string_view dir, int64_t lockwaitms) {
  votingsnapshot s;
  std::array<std::string, 3> bytes;
  {
    // The lock lives until the inner block ends, so the files are read under one hold and the
    // decoding is done after its release. If the wait runs out, reading goes ahead anyway and
    // `locked` is false.
    readlock lock(fs, dir, lockwaitms);
    s.locked = lock.held;
    s.config = readconfigfile(fs, joinname(dir, configname));
    // Anything found under the journal's name counts as an unfinished change; its content isn't
    // looked at.
    s.unfinished = platform::entrykind(fs, joinname(dir, journalname)) != platform::EntryKind::None;
    const std::array<std::string_view, 3> names{uservotename, whovotedname, commentsname};
    for (int i = 0; i < 3; ++i) {
      platform::FileResult read = readrecordfile(fs, joinname(dir, names[i]), bytes[i]);
      // Only the first failure is kept, in the order of `names`, and the remaining files are still
      // read.
      if (!read && s.failed.ok()) s.failed = read;
    }
  }
  // The application file alone sets the number of applications, and the division drops an
  // incomplete record at its end. Extra records in the other two files are ignored, and absent
  // ones decode from zeros.
  std::size_t count = bytes[0].size() / uservotesize;
  s.applications.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    application& app = s.applications[k];
    // Record k of each file belongs to the same application; nothing else ties them together, so
    // the files must keep the same order.
    decode(recordat<uservotesize>(bytes[0], k), app.user);
    decode(recordat<whovotedsize>(bytes[1], k), app.who);
    decode(recordat<commentssize>(bytes[2], k), app.notes);
  }
  return s;
}

std::string listingtext(const votingsnapshot& s) {
  std::string out;
  if (s.config) {
    out += "CONFIG.DAT: " + std::to_string(s.config->pending) + " pending, " +
           std::to_string(s.config->yesneeded) + " yes votes vote in, " + std::to_string(s.config->noneeded) +
           " no votes vote out, lowest level " + std::to_string(s.config->minlevel) + "\n";
  } else {
    out += "CONFIG.DAT: missing or unreadable\n";
  }
  out += std::to_string(s.applications.size()) + " application" + (s.applications.size() == 1 ? "" : "s") +
         " in USERVOTE.DAT\n";
  if (!s.failed.ok())
    out += "Note: " + std::string(s.failed.name()) + " could not be read (" + std::strerror(s.failed.err) + ")\n";
  if (s.unfinished) out += "Note: a change was left unfinished; the next door run completes it\n";
  if (!s.locked) out += "Note: another node held the voting files; read without waiting for it\n";
  for (std::size_t k = 0; k < s.applications.size(); ++k) {
    const application& app = s.applications[k];
    // Numbers start at 1 and follow the position in the file, as they do in the JSON listing.
    out += "\n" + std::to_string(k + 1) + ". " + shell(textof(app.user.handle)) + " (user " +
           std::to_string(app.user.usernum) + ")\n";
    for (const fieldname& f : fieldnames) {
      // The handle already stands in the heading above.
      if (f.field == formfield::handle) continue;
      // The question has 16 characters, so 32 - 16 spaces bring its colon into line with the other
      // labels. A stored value other than 0 or 1 is printed as its number.
      if (f.field == formfield::bbsname)
        out += "   " + std::string("Are you a Sysop?") + std::string(32 - 16, ' ') + ": " +
               (app.user.issysop == 1 ? "Yes" : app.user.issysop == 0 ? "No" : std::to_string(app.user.issysop)) +
               "\n";
      out += "   " + std::string(f.label) + std::string(32 - f.label.size(), ' ') + ": " +
             shell(fieldvalue(app.user, f.field)) + "\n";
    }
    textvoters(out, "Yes", app.user.yesvotes, app.who.yesnum, app.who.yesname);
    textvoters(out, "No", app.user.novotes, app.who.nonum, app.who.noname);
    out += "   Comments:\n";
    for (int i = 0; i < commentslots; ++i)
      if (app.notes.used[i] != 0)
        out += "     " + shell(textof(app.notes.author[i])) + ": " + shell(textof(app.notes.text[i])) + "\n";
  }
  return out;
}

// Missing values stay visible here as null: `config` when it could not be had, `unreadable` when
// no file failed. The sysop answer is given as the stored number, not as Yes or No.
std::string listingjson(const votingsnapshot& s) {
  std::string out = "{\"config\": ";
  if (s.config) {
    out += "{\"pending\": " + std::to_string(s.config->pending) + ", \"yesneeded\": " +
           std::to_string(s.config->yesneeded) + ", \"noneeded\": " + std::to_string(s.config->noneeded) +
           ", \"minlevel\": " + std::to_string(s.config->minlevel) + "}";
  } else {
    out += "null";
  }
  out += ", \"unfinished\": " + std::string(s.unfinished ? "true" : "false");
  out += ", \"locked\": " + std::string(s.locked ? "true" : "false");
  out += ", \"unreadable\": " + (s.failed.ok() ? std::string("null") : platform::jsonstring(s.failed.name()));
  out += ", \"applications\": [";
  for (std::size_t k = 0; k < s.applications.size(); ++k) {
    const application& app = s.applications[k];
    out += k == 0 ? "\n  " : ",\n  ";
    out += "{\"number\": " + std::to_string(k + 1) + ", \"usernum\": " + std::to_string(app.user.usernum);
    for (const fieldname& f : fieldnames) {
      if (f.field == formfield::bbsname) out += ", \"issysop\": " + std::to_string(app.user.issysop);
      out += ", \"" + std::string(f.key) + "\": " + platform::jsonstring(fieldvalue(app.user, f.field));
    }
    out += ", \"yesvotes\": " + std::to_string(app.user.yesvotes) + ", \"novotes\": " +
           std::to_string(app.user.novotes);
    jsonvoters(out, "yesvoters", app.who.yesnum, app.who.yesname);
    jsonvoters(out, "novoters", app.who.nonum, app.who.noname);
    out += ", \"comments\": [";
    bool first = true;
    for (int i = 0; i < commentslots; ++i) {
      // The `used` mark decides whether a comment is shown, so a used slot with empty text still
      // gives an entry.
      if (app.notes.used[i] == 0) continue;
      out += first ? "" : ", ";
      first = false;
      out += "{\"author\": " + platform::jsonstring(textof(app.notes.author[i])) +
             ", \"text\": " + platform::jsonstring(textof(app.notes.text[i])) + "}";
    }
    out += "]}";
  }
  // With no applications the list closes on the same line as "[]}"; otherwise the bracket goes on
  // a line of its own after the last one.
  out += s.applications.empty() ? "]}\n" : "\n]}\n";
  return out;
}

}  // namespace voting
