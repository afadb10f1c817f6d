// plugin/util/BinarySearch.h
// One search over a sorted array of fixed-size elements. compare(key, element) returns 0 when
// equal, -1 when the key belongs before the element, anything else when it belongs after.
// Returns true when an equal element was met; *pos then holds its index, else the insertion
// position. Among equal elements the one met on the path of midpoints is returned.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef int (*PFN_BinaryCompare)(const void* key, const void* element);

int32_t BinarySearch(const void* base, size_t size, int32_t count, const void* key, int32_t* pos,
                     PFN_BinaryCompare compare);

// The same search with the comparator inlined, for hot callers. Same path of midpoints.
template <typename Compare>
inline bool BinarySearchT(const void* base, size_t size, int32_t count, const void* key,
                          int32_t* pos, Compare compare) {
  *pos = 0;
  if (count <= 0) return false;
  int32_t lo = 0, hi = count;
  while (lo != hi) {
    int32_t mid = static_cast<int32_t>((static_cast<int64_t>(lo) + hi) / 2);
    *pos = mid;
    int c = compare(key, static_cast<const unsigned char*>(base) + size * static_cast<size_t>(mid));
    if (c == 0) return true;
    if (c == -1)
      hi = mid;
    else
      lo = mid + 1;
  }
  *pos = lo;
  return false;
}
