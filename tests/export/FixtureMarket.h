// tests/export/FixtureMarket.h: the small market the export tests run on. Every number is exact
// in binary so that the expected lines can be written out by hand.
#pragma once

#include <initializer_list>
#include <string>

#include "market/Market.h"

namespace tdvtest {

constexpr uint32_t kExportDay = 20240105;
constexpr int32_t kMainHoldingItem = 8;
constexpr int64_t k2To53 = int64_t(1) << 53;

inline tessel::Goods& AddGoods(tessel::Market& m, const std::string& code,
                               const std::string& name) {
  m.goods.push_back(tessel::Goods{});
  m.goods.back().code = code;
  m.goods.back().name = name;
  return m.goods.back();
}

inline tessel::Goods* FindGoods(tessel::Market& m, const std::string& code) {
  for (tessel::Goods& g : m.goods)
    if (g.code == code) return &g;
  return nullptr;
}

// open, high, low, close, change, volume, amount, float shares
inline void AddBar(tessel::Goods& g, uint32_t date, std::initializer_list<double> v) {
  tessel::Bar b;
  b.date = date;
  int i = 0;
  for (double x : v) b.v[i++] = x;
  g.bars.push_back(b);
}

// a26, a46, a66, a86, a106, a126, a146, a166, a266, a286, a306, a326
inline void AddFlow(tessel::Goods& g, uint32_t date, std::initializer_list<int64_t> a) {
  tessel::FlowRecord r;
  r.date = date;
  int i = 0;
  for (int64_t x : a) r.a[i++] = x;
  g.flow.push_back(r);
}

inline void AddItemValue(tessel::Goods& g, uint32_t date, double value) {
  g.items.push_back(tessel::ItemValue{date, kMainHoldingItem, value});
}

inline void AddCategory(tessel::Market& m, const std::string& path,
                        std::initializer_list<const char*> codes) {
  tessel::Category c;
  c.path = path;
  int64_t pos = 1;
  for (const char* code : codes) {
    c.positions.push_back(pos++);
    c.codes.push_back(code);
  }
  m.categories.push_back(c);
}

inline tessel::Market FixtureMarket() {
  tessel::Market m;
  m.tradingDays = {20240108, 20240102, 20240104, 20240103, 20240105};
  m.items.push_back(tessel::DataItem{"主力持仓", kMainHoldingItem});

  tessel::Goods& sh = AddGoods(m, "SHHQ000001", "上证指数");
  AddBar(sh, 20240104, {2990, 3000, 2980, 2995, 0.25, 9e8, 1e11, 0});
  AddBar(sh, kExportDay, {3000.5, 3010.25, 2990.75, 3005, 0.5, 1e9, 2e11, 0});
  AddItemValue(sh, kExportDay, 123.25);
  // No bar on the export day: no 深成 line.
  tessel::Goods& sz = AddGoods(m, "SZHQ399001", "深证成指");
  AddBar(sz, 20240104, {10000, 10100, 9900, 10050, 0.5, 1e9, 1e11, 0});
  AddBar(sz, 20240108, {10050, 10150, 9950, 10100, 0.5, 1e9, 1e11, 0});
  tessel::Goods& szz = AddGoods(m, "SZHQ399106", "深证综指");
  AddBar(szz, kExportDay, {2000, 2010, 1990, 2005.5, -0.25, 5e8, 6e10, 0});

  tessel::Goods& s1 = AddGoods(m, "SHHQ600000", "浦发银行");
  AddBar(s1, 20240104, {10, 10.5, 9.75, 10.25, 1, 10000, 100000, 1000000});
  AddBar(s1, kExportDay, {10.5, 11, 10.25, 10.75, 2.5, 12345, 132000.5, 1000000});
  AddItemValue(s1, kExportDay, 55.5);
  // Main-force buying above 2^53 and private figures below zero.
  AddFlow(s1, kExportDay, {k2To53 + 1, 100, 2, 200, 1000, 2000, 3000, 4000, k2To53 + 8, 500, 7, 8});
  // A comma in the name; a block without a record for the export day.
  tessel::Goods& s2 = AddGoods(m, "SHHQ600001", "甲,乙股份");
  AddBar(s2, kExportDay, {5, 5.5, 4.75, 5.25, -1.5, 1000, 5250, 2000000});
  AddFlow(s2, 20240104, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  // No bar on the export day, but a record for it.
  tessel::Goods& s3 = AddGoods(m, "SZHQ000001", "平安银行");
  AddBar(s3, 20240104, {9, 9.5, 8.75, 9.25, 1, 500, 4625, 4000000});
  AddItemValue(s3, 20240104, 11.75);
  AddFlow(s3, kExportDay, {1000, 2000, 3000, 4000, 10, 20, 30, 40, 500, 600, -1, 2});
  // No capital-flow block at all: no stock line, no step.
  tessel::Goods& s4 = AddGoods(m, "SZHQ000002", "万科");
  AddBar(s4, kExportDay, {20, 21, 19, 20.5, 1, 100, 2050, 1000});
  // A record but no bars: no stock line, one step.
  tessel::Goods& s5 = AddGoods(m, "SZHQ000003", "无行情");
  AddFlow(s5, kExportDay, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});

  tessel::Goods& b1 = AddGoods(m, "SHHQ880001", "银行");
  AddBar(b1, kExportDay, {1000, 1010, 990, 1005, 0.5, 777, 888, 3000000});
  AddItemValue(b1, kExportDay, 77.25);
  // Its member category is missing.
  tessel::Goods& b2 = AddGoods(m, "SHHQ880002", "地产");
  AddBar(b2, kExportDay, {500, 505, 495, 502.5, -0.5, 1, 2, 1500000});
  // No bar on the export day: written from its last bar with zeros.
  tessel::Goods& b3 = AddGoods(m, "SHHQ880003", "券商");
  AddBar(b3, 20240103, {800, 801, 799, 800.25, 0.25, 3, 4, 2500000});
  AddItemValue(b3, 20240103, 9.5);

  AddCategory(m, "内地股市\\沪深A股",
              {"SHHQ600000", "", "SHHQ600001", "SZHQ000001", "SZHQ000002", "SZHQ000003"});
  AddCategory(m, "内地股市\\行业板块指数", {"SHHQ880001", "", "SHHQ880002", "SHHQ880003"});
  AddCategory(m, "Veltra板块\\银行", {"SHHQ600000", "", "SZHQ000001"});
  AddCategory(m, "Veltra板块\\券商", {"SHHQ600001"});
  AddCategory(m, "内地股市\\沪市A股", {"SHHQ600000", "", "SHHQ600001"});
  AddCategory(m, "Veltra板块\\深成40", {"SZHQ000001"});
  AddCategory(m, "内地股市\\深市A股", {});
  return m;
}

}  // namespace tdvtest
