// host/market/Market.h
// The stand-in host's market in memory: what the store loads, the bundle reader fills, the
// generator makes and the host services answer from. Texts are UTF-8 here; the services convert
// them once to code page 936 for the plug-in (CodePage.h).
//
// A market from ReadBundle (Bundle.h), GenerateMarket (Generator.h) or LoadStore (Store.h) keeps
// these promises: goods codes are non-empty and unique; every text is valid UTF-8 that code
// page 936 can represent; bars and capital-flow records are in ascending, unique date order per
// goods, item values in ascending unique (date, item) order, each item number listed in items;
// a category entry's code is "" or the code of a goods; item numbers are 8 or above and unique.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel {

// One daily bar: items 0..7 (open, high, low, close, change, volume, amount, float shares).
struct Bar {
  uint32_t date = 0;
  double v[8] = {};
};

// One capital-flow record: the twelve amounts in the order a26, a46, a66, a86, a106, a126,
// a146, a166, a266, a286, a306, a326.
struct FlowRecord {
  uint32_t date = 0;
  int64_t a[12] = {};
};

// The value of an extra data item at one of the goods' bars.
struct ItemValue {
  uint32_t date = 0;
  int32_t item = 0;
  double value = 0;
};

struct Goods {
  std::string code;
  std::string name;
  std::vector<Bar> bars;         // ascending date, unique dates
  std::vector<FlowRecord> flow;  // ascending date, unique dates
  std::vector<ItemValue> items;  // sorted by (date, item), unique
};

// A category listing: entries in ascending position; an empty code is an empty entry.
struct Category {
  std::string path;                // levels joined by '\'
  std::vector<int64_t> positions;  // ascending, as the bundle gives them
  std::vector<std::string> codes;  // same length as positions; "" is an empty entry
};

// The listing path of codes, in their order at positions 0, 1, 2 and so on.
inline Category Listing(const std::string& path, const std::vector<std::string>& codes) {
  Category c;
  c.path = path;
  c.codes = codes;
  c.positions.resize(codes.size());
  for (size_t k = 0; k < codes.size(); ++k) c.positions[k] = static_cast<int64_t>(k);
  return c;
}

struct DataItem {
  std::string name;
  int32_t item = 0;  // 8 or above
};

struct Market {
  std::vector<Goods> goods;           // codes unique; order as stored
  std::vector<Category> categories;   // order as stored
  std::vector<uint32_t> tradingDays;  // the host's order, not sorted
  std::vector<DataItem> items;
};

}  // namespace tessel
