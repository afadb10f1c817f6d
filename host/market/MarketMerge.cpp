// host/market/MarketMerge.cpp
#include "MarketMerge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace tessel {

namespace {

// The change a bar gets from the close before it (none: 0).
double ChangeFrom(const Bar* previous, const Bar& b) {
  const double prev = previous ? previous->v[3] : 0;
  return prev != 0 ? (b.v[3] - prev) / prev * 100.0 : 0.0;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Records of add merged into base by date: add's replace base's on the same date.
template <class Record, class Key>
void MergeByKey(std::vector<Record>& base, const std::vector<Record>& add, Key key) {
  if (add.empty()) return;
  std::vector<Record> out;
  out.reserve(base.size() + add.size());
  size_t i = 0, j = 0;
  while (i < base.size() || j < add.size()) {
    if (j >= add.size() || (i < base.size() && key(base[i]) < key(add[j]))) {
      out.push_back(base[i++]);
    } else {
      if (i < base.size() && key(base[i]) == key(add[j])) ++i;
      out.push_back(add[j++]);
    }
  }
  base.swap(out);
}

}  // namespace

// After a merge, a store bar whose change was derived from the bar before it (its change is
// bit for bit what that close gives) is marked to be derived again when the bar before it is
// now another one or was replaced by the import. Changes that came from a file stay.
void MarkStaleChanges(Market& merged, const Market& base, const Market& imported) {
  std::unordered_map<std::string, const Goods*> before, added;
  for (const Goods& g : base.goods) before.emplace(g.code, &g);
  for (const Goods& g : imported.goods) added.emplace(g.code, &g);
  for (Goods& g : merged.goods) {
    auto b = before.find(g.code);
    auto a = added.find(g.code);
    if (b == before.end() || a == added.end() || a->second->bars.empty()) continue;
    const std::vector<Bar>& old = b->second->bars;
    std::unordered_set<uint32_t> fresh;
    for (const Bar& x : a->second->bars) fresh.insert(x.date);
    size_t k = 0;  // old[k] is the store's bar on merged bar j's date, when it has one
    for (size_t j = 0; j < g.bars.size(); ++j) {
      Bar& bar = g.bars[j];
      while (k < old.size() && old[k].date < bar.date) ++k;
      if (fresh.count(bar.date) || k >= old.size() || old[k].date != bar.date) continue;
      const Bar* oldPrev = k ? &old[k - 1] : nullptr;
      const Bar* newPrev = j ? &g.bars[j - 1] : nullptr;
      const bool moved =
          (oldPrev == nullptr) != (newPrev == nullptr) ||
          (newPrev && (newPrev->date != oldPrev->date || fresh.count(newPrev->date)));
      if (moved && SameBits(old[k].v[4], ChangeFrom(oldPrev, old[k]))) bar.v[4] = kChangeToDerive;
    }
  }
}

// The change of every bar still marked, from the close of the bar before it. False with the
// goods and date of a change that would not be a finite number.
bool DeriveChanges(Market& m, std::string& code, uint32_t& date, uint32_t& previousDate) {
  for (Goods& g : m.goods) {
    for (size_t k = 0; k < g.bars.size(); ++k) {
      Bar& b = g.bars[k];
      if (!std::isnan(b.v[4])) continue;
      b.v[4] = ChangeFrom(k ? &g.bars[k - 1] : nullptr, b);
      if (!std::isfinite(b.v[4])) {
        code = g.code;
        date = b.date;
        previousDate = k ? g.bars[k - 1].date : 0;
        return false;
      }
    }
  }
  return true;
}

bool MergeMarket(Market& base, const Market& add, std::string& error) {
  for (const DataItem& d : add.items) {
    for (const DataItem& b : base.items) {
      if (b.item == d.item && b.name != d.name) {
        error = "item " + std::to_string(d.item) + " is \"" + b.name + "\" in the store and \"" +
                d.name + "\" in the import";
        return false;
      }
      if (b.name == d.name && b.item != d.item) {
        error = "item \"" + d.name + "\" is number " + std::to_string(b.item) +
                " in the store and " + std::to_string(d.item) + " in the import";
        return false;
      }
    }
  }
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < base.goods.size(); ++i) index.emplace(base.goods[i].code, i);
  for (const Goods& g : add.goods) {
    auto it = index.find(g.code);
    if (it == index.end()) {
      index.emplace(g.code, base.goods.size());
      base.goods.push_back(g);
      continue;
    }
    Goods& b = base.goods[it->second];
    if (g.name != g.code) b.name = g.name;
    MergeByKey(b.bars, g.bars, [](const Bar& x) { return x.date; });
    MergeByKey(b.flow, g.flow, [](const FlowRecord& x) { return x.date; });
    MergeByKey(b.items, g.items,
               [](const ItemValue& x) { return (uint64_t)x.date << 32 | (uint32_t)x.item; });
  }
  for (const Category& c : add.categories) {
    Category* target = nullptr;
    for (Category& b : base.categories)
      if (b.path == c.path) target = &b;
    if (!target) {
      base.categories.push_back(c);
      continue;
    }
    std::unordered_set<std::string> listed(target->codes.begin(), target->codes.end());
    int64_t next = target->positions.empty() ? 0 : target->positions.back() + 1;
    for (const std::string& code : c.codes) {
      if (code.empty() || listed.count(code)) continue;
      listed.insert(code);
      target->positions.push_back(next++);
      target->codes.push_back(code);
    }
  }
  for (const DataItem& d : add.items) {
    bool known = false;
    for (const DataItem& b : base.items) known = known || b.name == d.name;
    if (!known) base.items.push_back(d);
  }
  std::unordered_set<uint32_t> days(base.tradingDays.begin(), base.tradingDays.end());
  std::vector<uint32_t> fresh;
  for (uint32_t d : add.tradingDays)
    if (days.insert(d).second) fresh.push_back(d);
  std::sort(fresh.begin(), fresh.end());
  base.tradingDays.insert(base.tradingDays.end(), fresh.begin(), fresh.end());
  return true;
}

}  // namespace tessel
