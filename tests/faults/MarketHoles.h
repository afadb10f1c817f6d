// tests/faults/MarketHoles.h
// Market edits that leave the plug-in without what it normally finds; both runs go through all
// of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "market/Market.h"

namespace tdvrig {

// One named edit. make changes the market it is given in place, so a case that must start from an
// unspoilt market needs its own copy.
struct MarketHole {
  const char* name;
  std::function<void(tessel::Market&)> make;
};

// Market edits that leave the plug-in without what it normally finds.
inline std::vector<MarketHole> MarketHoles() {
  return {
      {"no categories", [](tessel::Market& m) { m.categories.clear(); }},
      {"only empty entries",
       [](tessel::Market& m) {
         // The entries stay and keep their number; only their text becomes empty.
         for (tessel::Category& c : m.categories)
           for (std::string& code : c.codes) code.clear();
       }},
      {"empty categories",
       [](tessel::Market& m) {
         for (tessel::Category& c : m.categories) c.positions.clear(), c.codes.clear();
       }},
      {"no bars at all",
       [](tessel::Market& m) {
         for (tessel::Goods& g : m.goods) g.bars.clear(), g.items.clear();
       }},
      {"every other goods without bars",
       [](tessel::Market& m) {
         // Starts at index 0: of five goods, 0, 2 and 4 lose their bars while 1 and 3 keep them.
         for (size_t i = 0; i < m.goods.size(); i += 2)
           m.goods[i].bars.clear(), m.goods[i].items.clear();
       }},
      {"no capital flow",
       [](tessel::Market& m) {
         for (tessel::Goods& g : m.goods) g.flow.clear();
       }},
      {"no index goods",
       [](tessel::Market& m) {
         // rfind with position 0 matches only a prefix. SHHQ000001 becomes SHHQ000001X, so the
         // goods remain but no longer carry the old code.
         for (tessel::Goods& g : m.goods)
           if (g.code.rfind("SHHQ0000", 0) == 0 || g.code.rfind("SZHQ399", 0) == 0) g.code += "X";
         // Category entries get the same suffix, so they still match the renamed goods.
         for (tessel::Category& c : m.categories)
           for (std::string& code : c.codes)
             if (code.rfind("SHHQ0000", 0) == 0 || code.rfind("SZHQ399", 0) == 0) code += "X";
       }},
      {"few bars per goods",
       [](tessel::Market& m) {
         // Drops from the front, leaving the last five: 40 bars lose 35. The size check keeps
         // end() - 5 inside the vector.
         for (tessel::Goods& g : m.goods)
           if (g.bars.size() > 5) g.bars.erase(g.bars.begin(), g.bars.end() - 5);
       }},
      {"no trading days", [](tessel::Market& m) { m.tradingDays.clear(); }},
      {"no data items",
       [](tessel::Market& m) {
         m.items.clear();
         for (tessel::Goods& g : m.goods) g.items.clear();
       }},
  };
}

}  // namespace tdvrig
