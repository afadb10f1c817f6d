// host/market/PackedRecords.cpp
#include "PackedRecords.h"

namespace tessel {

namespace {

// Whole records of recordBytes each, keyed ascending and unique by key(record).
template <typename Key, typename Show>
std::string CheckRecords(const unsigned char* bytes, size_t size, size_t recordBytes, Key key,
                         Show show) {
  if (size % recordBytes != 0)
    return std::to_string(size) + " bytes are not whole records of " + std::to_string(recordBytes);
  const size_t n = size / recordBytes;
  // Only neighbours are compared: strictly ascending pairs make the whole sequence ascending and
  // free of duplicates. Starting at 1 lets zero or one record pass without touching bytes, so an
  // empty BLOB is sound.
  for (size_t i = 1; i < n; ++i) {
    const unsigned char* previous = bytes + (i - 1) * recordBytes;
    const unsigned char* record = previous + recordBytes;
    if (key(previous) < key(record)) continue;
    // Stops at the first bad pair; equal keys are told apart from falling ones only for the
    // message.
    return show(record) +
           (key(previous) == key(record) ? " occurs twice" : " follows " + show(previous));
  }
  return std::string();
}

std::string DateText(const unsigned char* record) {
  return "date " + std::to_string(GetPacked32(record));
}

// Bars and capital flow both begin with their date, so one key serves both.
uint64_t DateKey(const unsigned char* record) { return GetPacked32(record); }

}  // namespace

std::string CheckPackedBars(const unsigned char* bytes, size_t size) {
  return CheckRecords(bytes, size, kPackedBarBytes, DateKey, DateText);
}

std::string CheckPackedFlow(const unsigned char* bytes, size_t size) {
  return CheckRecords(bytes, size, kPackedFlowBytes, DateKey, DateText);
}

std::string CheckPackedItems(const unsigned char* bytes, size_t size) {
  // (date, item) as one key: the item as signed, offset into the unsigned range.
  auto key = [](const unsigned char* r) {
    // The date fills the high half, so the item decides only within one date. Flipping the sign
    // bit keeps signed order: -1 becomes 0x7FFFFFFF and 0 becomes 0x80000000, so -1 sorts first.
    return (uint64_t)GetPacked32(r) << 32 | (uint32_t)((int32_t)GetPacked32(r + 4) ^ INT32_MIN);
  };
  auto show = [](const unsigned char* r) {
    return "item " + std::to_string((int32_t)GetPacked32(r + 4)) + " at date " +
           std::to_string(GetPacked32(r));
  };
  return CheckRecords(bytes, size, kPackedItemBytes, key, show);
}

}  // namespace tessel
