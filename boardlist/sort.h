// Ordering the board list by phone, name or speed, ascending (Forward) or descending (Reverse).
//
// Forward gives ascending keys with equal keys in their previous order; Reverse gives exactly
// the opposite sequence of Forward (descending, equal keys in reverse previous order). The
// boards' keys are read once into an array of (key, position), which is sorted alone; the list
// then takes the new order in one pass. No board's lines are copied or moved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "boardlist/boardlist.h"

namespace boardlist {

// The text with the letters a-z upper-cased.
std::string keyupper(std::string_view text);
// True when text a sorts after text b: upper-cased, byte by byte as unsigned, over the length of
// the shorter; when those are equal the shorter sorts first.
bool keygreater(std::string_view a, std::string_view b);
// True when board a's key sorts after board b's.
bool boardgreater(const boardhead& a, const boardhead& b, sortkey key);

// The new order of the list: entry j is the position of the board that goes j-th.
std::vector<uint32_t> sortorder(const boardtable& list, sortkey key, bool forward);

// Reorders the list.
void sortlist(boardtable& list, sortkey key, bool forward);

}  // namespace boardlist
