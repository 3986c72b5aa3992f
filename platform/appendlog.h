// Opening a log that the environment or a setting names, for lines appended by several
// programs at once.
#pragma once

namespace platform {

// Opens `path` to append to it, making it when missing (mode 0666 less the umask): without
// following a link, without waiting (a FIFO or device at the name cannot hold the program), and
// only when a regular file is there. The descriptor, or -1: a log that cannot be used is left
// unwritten and never stops the program's work.
int openappendlog(const char* path);

}  // namespace platform
