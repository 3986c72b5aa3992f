// FORMIX, the application form door: a new user reads WELCOME.TXT, fills in the application form
// under the handle the host knows, the application is added to the voting files for TALLIX, and
// FINISH.TXT closes the run.
#pragma once

#include <span>
#include <string_view>

#include "voting/records.h"

namespace appform {

// FORMIX's state for the run: the one application, built in full in memory before anything is
// written. The answer to "Are you a Sysop?" is app.user.issysop.
struct formixrun {
  voting::application app;
};

extern formixrun formix;

// The application's starting values, with the caller's number and name from the drop file.
void newapplication();
// Clears the screen, prints FORMIX's title line and the form with the sysop question.
void formscreen();
// Takes the answers field by field, the sysop question and, for a sysop, the board's details,
// and ends at the "[Hit a key]" pause below the form.
void fillform();
// Adds the application to the voting files together with the raised count, all or nothing.
// 0 when it is stored; 1 when it is not, after telling the caller which file failed.
int appendapplication();

// The run after start-up: welcome text, form, append, closing text (or the failure notice and
// its two pauses).
void runform();

// The whole program, given the arguments after the options; exit code 1 after a usage error
// or a failed start-up, else 0.
int formixmain(std::span<const std::string_view> args);

}  // namespace appform
