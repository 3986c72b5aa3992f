// A fault planned from the environment, for test-only builds of the doors that whole-run
// tests drive:
//   DOORS_FAULT=OP:N:ERR   the Nth call of kind OP (callsnamed: any, open, write, fsync,
//                          rename or unlink) fails with ERR (EIO, ENOSPC, EACCES or a number)
//   DOORS_FAULTLOG=path    the fault, when it happens, appends "OP N ERR path" as one line
#pragma once

#include "platform/testing/faultyfs.h"

namespace platform::testing {

// Plans the fault DOORS_FAULT names on `fs`; nothing when it is unset or malformed.
void planfromenvironment(FaultyFileSystem& fs);

// The real file system behind the fault DOORS_FAULT plans: one for the whole program, never
// destroyed (files still open at exit are closed through it).
FaultyFileSystem& environmentfaultyfiles();

}  // namespace platform::testing
