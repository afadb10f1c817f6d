// plugin/util/BinarySearch.cpp
#include "util/BinarySearch.h"

// Wraps the template for callers with a function pointer, returning 1 or 0.
int32_t BinarySearch(const void* base, size_t size, int32_t count, const void* key, int32_t* pos,
                     PFN_BinaryCompare compare) {
  return BinarySearchT(base, size, count, key, pos, compare) ? 1 : 0;
}
