// The read-only screens of the main menu: help (?), system information (@), time (Ctrl-T).
// Each is written line by line and returns without waiting for a key.
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/process.h"

namespace boardlist {

void showhelp();

// This machine's figures: available memory, kernel release, the current file system.
void showsysinfo();
void showsysinfo(const platform::SystemFacts& facts);

// The time and date of the screen clock (the system clock unless another is set).
void showtime();
void showtime(const platform::DateTime& now);
// Sets the screen clock; nullptr puts the system clock back. The clock must outlive its use.
void setscreenclock(platform::Clock* clock);

// Decimal with a "0" in front of a single digit.
std::string twodigit(int number);

}  // namespace boardlist
