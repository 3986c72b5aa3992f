#include "platform/telnet.h"

namespace platform {

using namespace telnet;

namespace {

// Options the door agrees to perform, and options it agrees to let the client perform.
bool weperform(unsigned char option) { return option == optecho || option == optsga || option == optbinary; }
bool theyperform(unsigned char option) {
  return option == optsga || option == optbinary || option == optttype;
}

// The longest subnegotiation kept, and the longest terminal type name taken from one.
constexpr std::size_t longestsb = 64;
constexpr std::size_t longestttype = 40;

void asktype(std::string& out) {
  const unsigned char send[] = {IAC, SB, optttype, ttypesend, IAC, SE};
  out.append(reinterpret_cast<const char*>(send), sizeof send);
}

void put(std::string& out, unsigned char verb, unsigned char option) {
  out += static_cast<char>(IAC);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

}  // namespace

void TelnetFilter::request(std::string& out, unsigned char verb, unsigned char option) {
  Side& side = (verb == WILL || verb == WONT) ? ours_[option] : theirs_[option];
  side.asked = true;
  put(out, verb, option);
}

std::string TelnetFilter::start() {
  std::string out;
  request(out, WILL, optecho);
  request(out, WILL, optsga);
  request(out, DO, optsga);
  request(out, DO, optttype);
  return out;
}

// One option command from the client. A request we agree to is granted once; a request we
// refuse is refused; an answer to our own request is taken without a reply.
void TelnetFilter::negotiate(unsigned char verb, unsigned char option, std::string& replies) {
  bool aboutus = verb == DO || verb == DONT;
  Side& side = aboutus ? ours_[option] : theirs_[option];
  bool wanted = verb == DO || verb == WILL;
  bool allowed = aboutus ? weperform(option) : theyperform(option);
  unsigned char yes = aboutus ? WILL : DO;
  unsigned char no = aboutus ? WONT : DONT;
  bool wasasked = side.asked;
  side.asked = false;
  if (wanted) {
    if (side.on) return;  // already on: nothing to say
    if (allowed) {
      side.on = true;
      if (!wasasked) put(replies, yes, option);
      if (!aboutus && option == optttype) asktype(replies);
    } else {
      put(replies, no, option);
    }
    return;
  }
  if (side.on) {
    side.on = false;
    if (!wasasked) put(replies, no, option);
  }
  if (aboutus && option == optecho) echorefused_ = true;
}

void TelnetFilter::feed(std::string_view in, std::string& keys, std::string& replies) {
  for (char ch : in) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::data:
        if (c == IAC) {
          state_ = State::iac;
        } else {
          keys += ch;
        }
        break;
      case State::iac:
        state_ = State::data;
        if (c == IAC) {
          keys += ch;
        } else if (c == WILL || c == WONT || c == DO || c == DONT) {
          verb_ = c;
          state_ = State::option;
        } else if (c == SB) {
          state_ = State::sb;
          sb_.clear();
        } else if (c == IP) {
          keys += '\x03';
        }
        // NOP, GA, AYT, BRK, DM, SE out of place and unknown commands carry nothing for the door.
        break;
      case State::option:
        state_ = State::data;
        negotiate(verb_, c, replies);
        break;
      case State::sb:
        if (c == IAC) {
          state_ = State::sbiac;
        } else if (sb_.size() < longestsb) {
          sb_ += ch;
        }
        break;
      case State::sbiac:
        // IAC SE ends the subnegotiation; IAC IAC is a data byte inside it. Any other command
        // there is malformed: the subnegotiation is taken as ended and the command read.
        if (c == SE) {
          state_ = State::data;
          subnegotiation();
        } else if (c == IAC) {
          state_ = State::sb;
          if (sb_.size() < longestsb) sb_ += ch;
        } else {
          state_ = State::iac;
          sb_.clear();
          std::string_view rest(&ch, 1);
          feed(rest, keys, replies);
        }
        break;
    }
  }
}

void TelnetFilter::encode(std::string_view out, std::string& wire) {
  bool binary = ours_[optbinary].on;
  for (char ch : out) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (pendingcr_ && c != '\n' && !binary) wire += '\0';
    pendingcr_ = c == '\r';
    wire += ch;
    if (c == IAC) wire += ch;
  }
}

// A whole subnegotiation: only the client's terminal type (TERMINAL-TYPE IS name) is read.
void TelnetFilter::subnegotiation() {
  std::string_view body = sb_;
  if (body.size() < 2 || static_cast<unsigned char>(body[0]) != optttype ||
      static_cast<unsigned char>(body[1]) != ttypeis || ttypeanswered_) {
    return;
  }
  ttypeanswered_ = true;
  std::string_view name = body.substr(2, longestttype);
  for (char c : name) {
    if (c > ' ' && c < 0x7F) terminaltype_ += c;
  }
}

bool TelnetFilter::terminaltypepending() const {
  const Side& side = theirs_[optttype];
  return !ttypeanswered_ && (side.asked || side.on);
}

bool TelnetFilter::clientechoes() const { return echorefused_ && !ours_[optecho].on; }

}  // namespace platform
