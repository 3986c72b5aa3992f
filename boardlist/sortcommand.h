// The S command: asks for the direction and the key, then sorts the list.
#pragma once

namespace boardlist {

void sortboards();

}  // namespace boardlist
