// FORMIX, the application form door: a new user reads WELCOME.TXT, fills in the application form
// under the handle the host knows, the application is added to the voting files for TALLIX, and
// FINISH.TXT closes the run.
#pragma once

#include <span>
#include <string_view>

#include "platform/filesystem.h"
#include "votefiles/records.h"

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
// Exit code of a run that could not store the application (or its count).
inline constexpr int notstoredexit = 2;

// Exit code of a run that kept the application in a spool file, because another node held the
// voting files too long: the next run of either door stores it.
inline constexpr int keptexit = 4;

enum class storeoutcome {
  stored,
  countmissing,  // the records are on file; the count follows with the next store operation
  kept,          // in a spool file, for the next run to store
  notstored,
};

// Adds the application to the voting files together with the raised count. When it is not
// stored the caller has been told which file failed. When only the count failed, the caller
// has been told that the application is stored and the count will follow. When the lock could
// not be had (another node held it too long, the caller hung up or the host ended the door
// while the door waited), the application is kept in a spool file and the caller is told so.
storeoutcome appendapplication();

// The run after start-up: finds out first that an application can be stored (else tells the
// caller and returns notstoredexit at once), then welcome text, form, append, closing text (or
// the failure notice and its two pauses). Returns the exit code.
int runform();

// The whole program on the given files, with the arguments after the options; exit code 1 after a usage error
// or a failed start-up, notstoredexit when the application could not be stored, else 0.
int formixmain(platform::FileSystem& files, std::span<const std::string_view> args);

}  // namespace appform
