// plugin/util/Gbk.h
// Scanning code page 936 text byte by byte: a lead byte 0x81..0xFE and the byte after it form
// one character, so a trail byte that equals '\' or '/' is never taken for a separator. Header
// only, with no other dependency, so that the host's code can use the same rule.
#pragma once

#include <stddef.h>

namespace tdv {

// True for the first byte of a double-byte character.
inline bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Bytes of the character that starts at text[i] (i < size): 2 for a lead byte followed by
// another byte, else 1. A lead byte at the very end stands alone.
inline size_t GbkCharSize(const char* text, size_t size, size_t i) {
  return IsGbkLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < size ? 2 : 1;
}

}  // namespace tdv
