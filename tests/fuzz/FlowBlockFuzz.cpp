// tests/fuzz/FlowBlockFuzz.cpp
// Hostile capital-flow blocks and trading-day lists for the plug-in's record readers. The input
// chooses what the host answers (no data object, no block, a header of another goods, kind, record
// size, count, a null record pointer), the date asked for, and the record bytes; dates may be in
// any order. The host's one promise is kept: a header that counts n records of 334 bytes points
// at n * 334 readable bytes (a huge count gets a huge, mostly untouched mapping).
//
// Checked on every input, besides memory safety: the result follows from the header, the
// figures are written only for a record of the asked date and equal its exact 64-bit sums, a
// data object obtained is unlocked exactly once, and over ascending dates a date that is present
// is always found.
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "records/MarketRecords.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "flow_block: %s\n", what);
  std::abort();
}

struct Goods : IGoods {
  const char* GetCode() override { return "SHHQ600000"; }
  const char* GetName() override { return "goods"; }
  IDaySeries* GetDaySeries(int32_t, int32_t) override { return nullptr; }
};

struct Data : IGoodsData {
  const SGoodsDataHeader* header = nullptr;
  int locks = 0, unlocks = 0, blocks = 0;
  int32_t Lock() override {
    ++locks;
    return 1;
  }
  const SGoodsDataHeader* GetBlock() override {
    ++blocks;
    return header;
  }
  void Unlock() override { ++unlocks; }
};

struct Service : IGoodsDataService {
  Data* data = nullptr;
  int calls = 0;
  int32_t kind = 0;
  IGoodsData* GetGoodsData(int32_t k, IGoods*) override {
    ++calls;
    kind = k;
    return data;
  }
};

struct Catalog : IDataCatalog {
  int32_t count = 0;
  std::vector<uint32_t> days;
  int32_t GetTradingDayCount() override { return count; }
  void GetTradingDays(int32_t, uint32_t* buffer) override {
    std::memcpy(buffer, days.data(), days.size() * sizeof(uint32_t));
  }
  IDataItemList* GetDataItemList() override { return nullptr; }
};

// Reads little-endian words off the front of the input; zeros once it runs out.
struct Input {
  const uint8_t* p;
  size_t n;
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4 && n > 0; ++i, ++p, --n) v |= static_cast<uint32_t>(*p) << (8 * i);
    return v;
  }
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// Records for the block: calloc'd when small, an anonymous mapping that is only touched where
// read when the count is huge.
struct Records {
  unsigned char* bytes = nullptr;
  size_t size = 0;
  bool mapped = false;
  bool Allocate(uint64_t count) {
    size = static_cast<size_t>(count) * kCapitalFlowRecordSize;
    if (size == 0) return true;
    if (size <= (size_t{1} << 24)) {
      bytes = static_cast<unsigned char*>(std::calloc(size, 1));
      return bytes != nullptr;
    }
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return false;
    bytes = static_cast<unsigned char*>(m);
    mapped = true;
    return true;
  }
  ~Records() {
    if (mapped)
      munmap(bytes, size);
    else
      std::free(bytes);
  }
};

int64_t I64(const unsigned char* r, int offset) {
  int64_t v;
  std::memcpy(&v, r + offset, 8);
  return v;
}

uint32_t DateOf(const unsigned char* r) {
  uint32_t v;
  std::memcpy(&v, r + kFlowOffsetDate, 4);
  return v;
}

// The eight figures the way a reader of the record layout computes them, wrapping like the host's
// 64-bit integers.
void ExpectedFigures(const unsigned char* r, double out[8]) {
  auto add = [](int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
  };
  auto sub = [](int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
  };
  int64_t mainBuy = add(I64(r, 26), I64(r, 66)), mainSell = add(I64(r, 46), I64(r, 86));
  out[0] = static_cast<double>(mainBuy);
  out[1] = static_cast<double>(mainSell);
  out[2] = static_cast<double>(sub(mainBuy, I64(r, 266)));
  out[3] = static_cast<double>(sub(mainSell, I64(r, 286)));
  out[4] = static_cast<double>(add(I64(r, 106), I64(r, 146)));
  out[5] = static_cast<double>(add(I64(r, 126), I64(r, 166)));
  out[6] = static_cast<double>(I64(r, 306));
  out[7] = static_cast<double>(I64(r, 326));
}

void CheckTradingDays(Input& in) {
  Catalog catalog;
  catalog.count = static_cast<int32_t>(in.Word());
  // The host copies as many days as it counts; keep that promise for counts we can hold.
  if (catalog.count > 4096) catalog.count = static_cast<int32_t>(catalog.count % 4096);
  if (catalog.count > 0) {
    catalog.days.resize(static_cast<size_t>(catalog.count));
    for (uint32_t& d : catalog.days) d = in.Word();
  }
  std::vector<uint32_t> days = LoadTradingDayList(&catalog);
  size_t want = catalog.count > 0 ? static_cast<size_t>(catalog.count) : 0;
  if (days.size() != want) Fail("trading-day list lost or invented days");
  for (size_t i = 1; i < days.size(); ++i)
    if (days[i - 1] > days[i]) Fail("trading-day list not ascending");
  if (!LoadTradingDayList(nullptr).empty()) Fail("days without a catalog");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint8_t flags = in.Byte();
  const bool noObject = flags & 1, noBlock = flags & 2, nullRecords = flags & 4;
  const bool tradingDays = flags & 0x80;
  const int goodsChoice = (flags >> 3) & 3;  // 0, 3: the goods asked for; 1 another; 2 none
  SGoodsDataHeader header{};
  header.nKind = static_cast<int32_t>(in.Word());
  header.nRecordSize = static_cast<int32_t>(in.Word());
  header.nCount = in.Word();
  const uint32_t date = in.Word();
  if (tradingDays) {
    CheckTradingDays(in);
    return 0;
  }

  Goods asked, other;
  header.pGoods = goodsChoice == 1 ? &other : goodsChoice == 2 ? nullptr : &asked;

  // Small counts follow the record bytes given; bit 0x40 takes the count word as it stands.
  const size_t given = (in.n + kCapitalFlowRecordSize - 1) / kCapitalFlowRecordSize;
  if (!(flags & 0x40))
    header.nCount = static_cast<uint32_t>(given < header.nCount ? given : header.nCount);
  Records records;
  if (!records.Allocate(header.nCount)) {
    // No room for the mapping on this machine: fall back to the records given.
    header.nCount = static_cast<uint32_t>(given);
    if (!records.Allocate(given)) return 0;
  }
  if (records.size) std::memcpy(records.bytes, in.p, in.n < records.size ? in.n : records.size);
  header.pRecords = nullRecords ? nullptr : records.bytes;

  Data object;
  object.header = noBlock ? nullptr : &header;
  Service service;
  service.data = noObject ? nullptr : &object;

  SCapitalFlowFigures figures;
  std::memset(&figures, 0xA5, sizeof figures);
  SCapitalFlowFigures untouched = figures;
  ECapitalFlowLookup result = LookupCapitalFlow(&service, &asked, date, &figures);

  if (service.calls != 1 || service.kind != kGoodsDataCapitalFlow)
    Fail("data object not asked for once, kind 143");
  if (noObject) {
    if (result != kFlowNoDataObject) Fail("no data object, yet another result");
  } else {
    if (object.unlocks != 1) Fail("data object not unlocked exactly once");
    if (object.locks != 1 || object.blocks != 1) Fail("block not locked and read once");
  }
  const bool usable = !noObject && !noBlock && header.nCount != 0 && header.pGoods == &asked &&
                      header.nKind == kGoodsDataCapitalFlow &&
                      header.nRecordSize == kCapitalFlowRecordSize && header.pRecords != nullptr;
  if (!usable && result == kFlowFound) Fail("figures from an unusable block");
  if (!noObject && noBlock && result != kFlowNoBlock) Fail("no block, yet another result");
  if (!noObject && !noBlock && header.nCount == 0 && result != kFlowNoRecords)
    Fail("empty block misread");
  if (!noObject && !noBlock && header.nCount != 0 && header.pGoods != &asked &&
      result != kFlowOtherGoods)
    Fail("block of another goods misread");
  if (result != kFlowFound) {
    if (std::memcmp(&figures, &untouched, sizeof figures) != 0)
      Fail("figures written without a record");
    // Over ascending dates a present date must be found (counts the reader searches).
    if (usable && result == kFlowNoRecordForDate && header.nCount <= given &&
        header.nCount <= 0x7FFFFFFFu) {
      bool ascending = true, present = false;
      for (uint32_t i = 0; i < header.nCount; ++i) {
        const unsigned char* r = records.bytes + size_t{i} * kCapitalFlowRecordSize;
        if (DateOf(r) == date) present = true;
        if (i > 0 && DateOf(r - kCapitalFlowRecordSize) > DateOf(r)) ascending = false;
      }
      if (ascending && present) Fail("present date not found in ascending records");
    }
    return 0;
  }
  // Found: some record of that date must give exactly these figures.
  double got[8] = {figures.dMainBuy,     figures.dMainSell,  figures.dPrivateBuy,
                   figures.dPrivateSell, figures.dRetailBuy, figures.dRetailSell,
                   figures.dDareBuy,     figures.dDareSell};
  uint32_t scan = header.nCount;
  if (scan > given) scan = static_cast<uint32_t>(given);
  bool matched = false;
  for (uint32_t i = 0; i < scan && !matched; ++i) {
    const unsigned char* r = records.bytes + size_t{i} * kCapitalFlowRecordSize;
    if (DateOf(r) != date) continue;
    double want[8];
    ExpectedFigures(r, want);
    matched = std::memcmp(want, got, sizeof want) == 0;
  }
  // Beyond the given bytes the mapping is zero: a record of date 0 with zero figures.
  if (!matched && header.nCount > given && date == 0) {
    double zero[8] = {};
    matched = std::memcmp(zero, got, sizeof zero) == 0;
  }
  if (!matched) Fail("figures match no record of the asked date");
  return 0;
}
