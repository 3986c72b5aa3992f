// The door's side of a telnet connection (RFC 854 with the echo and suppress-go-ahead options,
// RFC 857 and 858): option negotiation, and the filter that takes telnet's commands out of the
// caller's bytes and puts them into the door's.
//
// The door offers to echo and to suppress go-ahead, asks the client to suppress go-ahead too
// and to name its terminal type (RFC 1091: the first name the client gives is kept), and
// accepts binary transmission when the client asks for it; every other option is refused.
// Each side of each option is a small state (off, on, and whether a request of ours is still
// unanswered), so that an answer is never answered again and no negotiation can loop.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

namespace telnet {
inline constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251;
inline constexpr unsigned char SB = 250, GA = 249, EL = 248, EC = 247, AYT = 246, AO = 245;
inline constexpr unsigned char IP = 244, BRK = 243, DM = 242, NOP = 241, SE = 240;
inline constexpr unsigned char optbinary = 0, optecho = 1, optsga = 3, optttype = 24;
inline constexpr unsigned char ttypeis = 0, ttypesend = 1;
}  // namespace telnet

class TelnetFilter {
 public:
  // The door's opening requests, to be sent before the first key is read.
  std::string start();

  // Takes bytes from the line: the caller's data is appended to keys, the answers the door owes
  // to replies. A command or subnegotiation split across calls is completed by the next call.
  // IAC IAC gives the byte FFh; an interrupt-process command gives Ctrl-C (03h); every other
  // command, option request and subnegotiation is consumed.
  void feed(std::string_view in, std::string& keys, std::string& replies);

  // Encodes the door's bytes for the line: FFh doubled, and outside binary transmission a
  // carriage return that is not followed by a line feed sent as CR NUL.
  void encode(std::string_view out, std::string& wire);

  // True once the client has refused to let the door echo: it shows what the caller types
  // itself (and then, as clients do, sends each line at Enter).
  bool clientechoes() const;

  // The terminal type the client named; empty while none was named.
  const std::string& terminaltype() const { return terminaltype_; }
  // True while the client may still name its terminal type: it was asked and has neither
  // refused nor answered.
  bool terminaltypepending() const;

 private:
  struct Side {
    bool on = false;
    bool asked = false;  // a request of ours is waiting for its answer
  };
  enum class State { data, iac, option, sb, sbiac };

  void request(std::string& out, unsigned char verb, unsigned char option);
  void negotiate(unsigned char verb, unsigned char option, std::string& replies);
  void subnegotiation();

  State state_ = State::data;
  unsigned char verb_ = 0;
  std::array<Side, 256> ours_{};    // options the door performs (WILL/WONT from us)
  std::array<Side, 256> theirs_{};  // options the client performs (DO/DONT from us)
  bool echorefused_ = false;
  bool pendingcr_ = false;  // the last byte encoded was a CR; its partner is not known yet
  std::string sb_;          // the subnegotiation under way (its option byte first), cut short
  std::string terminaltype_;
  bool ttypeanswered_ = false;
};

}  // namespace platform
