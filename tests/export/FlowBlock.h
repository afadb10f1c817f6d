// tests/export/FlowBlock.h: hand-made capital-flow blocks and the host objects that hand them out.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "records/MarketRecords.h"
#include "shell/HostApi.h"

namespace tdvtest {

// One record's amounts in the order a26, a46, a66, a86, a106, a126, a146, a166, a266, a286,
// a306, a326.
struct FlowAmounts {
  uint32_t date = 0;
  int64_t a[12] = {};
};

inline const int kFlowAmountOffsets[12] = {26, 46, 66, 86, 106, 126, 146, 166, 266, 286, 306, 326};

// Records laid out byte for byte; filler bytes carry a pattern so a reader of the wrong offset
// sees garbage rather than zeros.
inline std::vector<unsigned char> MakeFlowRecords(const std::vector<FlowAmounts>& rows) {
  std::vector<unsigned char> bytes(rows.size() * kCapitalFlowRecordSize);
  for (size_t i = 0; i < rows.size(); ++i) {
    unsigned char* r = bytes.data() + i * kCapitalFlowRecordSize;
    for (int b = 0; b < kCapitalFlowRecordSize; ++b) r[b] = static_cast<unsigned char>(0xA5 ^ b);
    std::memcpy(r + 4, &rows[i].date, 4);
    for (int k = 0; k < 12; ++k) std::memcpy(r + kFlowAmountOffsets[k], &rows[i].a[k], 8);
  }
  return bytes;
}

// A data object over a block; counts its locks and unlocks.
class FakeGoodsData : public IGoodsData {
 public:
  SGoodsDataHeader header{};
  bool hasBlock = true;
  int locks = 0, unlocks = 0;
  std::vector<unsigned char> records;

  int32_t Lock() override {
    ++locks;
    return 1;
  }
  const SGoodsDataHeader* GetBlock() override { return hasBlock ? &header : nullptr; }
  void Unlock() override { ++unlocks; }
};

// Hands out one data object for one goods (none for any other goods or kind).
class FakeGoodsDataService : public IGoodsDataService {
 public:
  IGoods* goods = nullptr;
  FakeGoodsData* data = nullptr;
  int calls = 0;
  int32_t lastKind = 0;

  IGoodsData* GetGoodsData(int32_t kind, IGoods* g) override {
    ++calls;
    lastKind = kind;
    return (g == goods && kind == kGoodsDataCapitalFlow) ? data : nullptr;
  }
};

}  // namespace tdvtest
