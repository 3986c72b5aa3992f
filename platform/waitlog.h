// A record of the waits for another node, for load tests of a whole board.
//
// When the environment variable DOORS_WAITLOG names a file, every wait for another node (a
// record of NODE.DAB, a shared file another node has open, a lock file) adds one line to it:
//
//     time program pid node ms what
//
// time is when the wait ended, in seconds since 1970 with milliseconds ("1798761600.250"); node
// is "-" until the drop file has named it; what is the rest of the line. Each line is one
// append, so the doors of several nodes can share one log. The log is opened as
// openappendlog says: a link, FIFO or device at its name leaves it unwritten. Without the variable nothing is
// written and a wait costs one look at the environment.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Notes that the caller waited `ms` milliseconds for `what` (for example "NODE.DAB record 7").
void notewait(std::string_view what, int64_t ms);

// notewait for a wait on a shared file: its own name without the directories ('\' or '/'),
// then `outcome` (for example " gave up").
void notewaitforfile(std::string_view path, int64_t ms, std::string_view outcome = {});

// The node number the log's lines carry from now on.
void setwaitnode(int node);

}  // namespace platform
