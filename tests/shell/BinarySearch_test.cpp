// tests/shell/BinarySearch_test.cpp
#include "util/BinarySearch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the found flag, the reported position and the reading of comparison results in
// BinarySearch, on small sorted arrays. CompareInt counts its calls here, so a test that looks at
// the count has to reset it first.
int calls = 0;

int CompareInt(const void* key, const void* element) {
  ++calls;
  int k = *static_cast<const int*>(key), e = *static_cast<const int*>(element);
  return k == e ? 0 : (k < e ? -1 : 1);
}

// Returns -2 for "before": only -1 means before, so the search goes to the upper half.
int CompareMinusTwo(const void* key, const void* element) {
  int k = *static_cast<const int*>(key), e = *static_cast<const int*>(element);
  return k == e ? 0 : (k < e ? -2 : 1);
}

TEST(BinarySearch, EmptyOrNegativeCountNeverCompares) {
  int data[1] = {1}, key = 1;
  for (int count : {0, -1, -100}) {
    calls = 0;
    // A start value that no search of this array could give, so a zero afterwards proves that the
    // position is written even when nothing is compared.
    int32_t pos = 77;
    EXPECT_FALSE(BinarySearch(data, sizeof(int), count, &key, &pos, CompareInt));
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(calls, 0);
  }
}

TEST(BinarySearch, FoundFlagAndInsertionPosition) {
  const int data[] = {10, 20, 30};
  struct Case {
    int key;
    bool found;
    int32_t pos;
  };
  // A missing key reports where it would be inserted: 25 belongs between 20 and 30, so 2; 35 goes
  // past the end, so 3, the element count.
  const Case cases[] = {{20, true, 1}, {25, false, 2}, {5, false, 0}, {35, false, 3},
                        {10, true, 0}, {30, true, 2},  {15, false, 1}};
  for (const Case& c : cases) {
    int32_t pos = -1;
    EXPECT_EQ(BinarySearch(data, sizeof(int), 3, &c.key, &pos, CompareInt) != 0, c.found) << c.key;
    EXPECT_EQ(pos, c.pos) << c.key;
  }
}

TEST(BinarySearch, EqualElementsGiveTheFirstMidpointMet) {
  const int five[] = {7, 7, 7, 7, 7};
  int key = 7;
  int32_t pos = -1;
  EXPECT_TRUE(BinarySearch(five, sizeof(int), 5, &key, &pos, CompareInt));
  EXPECT_EQ(pos, 2);
  // 1, 7, 7, 7: the first midpoint (2) is equal.
  const int four[] = {1, 7, 7, 7};
  // Index 1 also holds 7, so the result is not the first of the equal elements.
  EXPECT_TRUE(BinarySearch(four, sizeof(int), 4, &key, &pos, CompareInt));
  EXPECT_EQ(pos, 2);
}

TEST(BinarySearch, OnlyMinusOneMeansBefore) {
  const int data[] = {10, 20, 30};
  int key = 5;
  int32_t pos = -1;
  // Key 5 precedes every element, yet each -2 sends the search upwards until it ends at 3, the
  // element count.
  EXPECT_FALSE(BinarySearch(data, sizeof(int), 3, &key, &pos, CompareMinusTwo));
  EXPECT_EQ(pos, 3);
}

TEST(BinarySearch, WideElementsUseTheElementSize) {
  struct Wide {
    char pad[330];
    int value;
  };
  std::vector<Wide> data(9);
  for (int i = 0; i < 9; ++i) data[i].value = i * 2;
  auto cmp = [](const void* key, const void* element) {
    int k = *static_cast<const int*>(key);
    int e = static_cast<const Wide*>(element)->value;
    return k == e ? 0 : (k < e ? -1 : 1);
  };
  for (int key = -1; key <= 17; ++key) {
    int32_t pos = -1;
    bool found = BinarySearch(data.data(), sizeof(Wide), 9, &key, &pos, cmp);
    EXPECT_EQ(found, key >= 0 && key % 2 == 0) << key;
    // The values are 0, 2, ... 16. Key 4 is found at 5 / 2 = 2; key 5 is missing and belongs
    // before the 6, at 6 / 2 = 3; key 17 gives 9, the end.
    EXPECT_EQ(pos, key < 0 ? 0 : (key + 1) / 2) << key;
  }
}

}  // namespace
