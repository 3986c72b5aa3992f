// The bytes of whole record files for tests and drivers that lay out voting files directly.
#pragma once

#include <array>
#include <string>

#include "votefiles/records.h"

namespace voting::testing {

// The contents of USERVOTE.DAT, WHOVOTED.DAT and COMMENTS.DAT.
struct recordfilebytes {
  std::string uservote, whovoted, comments;

  // Adds the application's three records as the files' next slot.
  void append(const application& app) {
    std::array<unsigned char, uservotesize> u;
    std::array<unsigned char, whovotedsize> w;
    std::array<unsigned char, commentssize> c;
    encode(app.user, u);
    encode(app.who, w);
    encode(app.notes, c);
    uservote.append(reinterpret_cast<const char*>(u.data()), u.size());
    whovoted.append(reinterpret_cast<const char*>(w.data()), w.size());
    comments.append(reinterpret_cast<const char*>(c.data()), c.size());
  }
};

}  // namespace voting::testing
