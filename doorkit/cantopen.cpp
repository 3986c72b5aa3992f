#include "doorkit/cantopen.h"

#include "doorkit/output.h"

namespace doorkit {

void cantopen(std::string_view file) {
  printcoded("\r\n\r\n\x01" "h\x01" "r\x01" "iCan't open \"%.*s\" file!", static_cast<int>(file.size()),
             file.data());
}

}  // namespace doorkit
