// host/RunDiagnosis.cpp
#include "RunDiagnosis.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "market/CodeForms.h"

namespace tessel {

namespace {

// Turns market data into one-line notes on a stream, without changing the market. Typed codes are
// resolved before a run; the two explain functions serve runs that came out empty. Both look up
// the A-share category by its path, then join its codes to goods through a map built for that
// call, and report the first cause that accounts for the result.
const char kStockCategory[] = "内地股市\\沪深A股";

const Category* FindCategory(const Market& m, const std::string& path) {
  for (const Category& c : m.categories)
    if (c.path == path) return &c;
  return nullptr;
}

// The pointers refer into m.goods, so the map must not outlive the market or a change to that
// container. If two goods share a code, emplace keeps the first.
std::unordered_map<std::string, const Goods*> ByCode(const Market& m) {
  std::unordered_map<std::string, const Goods*> byCode;
  for (const Goods& g : m.goods) byCode.emplace(g.code, &g);
  return byCode;
}

}  // namespace

// Rewrites code only on a single match. No match also returns true, so true does not mean that the
// goods exists.
bool ResolveTypedCode(const Market& market, std::string& code, std::ostream& err) {
  std::vector<std::string> found = MatchingGoodsCodes(market, code);
  if (found.size() == 1) {
    if (found[0] != code) err << "code " << code << " is " << found[0] << "\n";
    code = found[0];
    return true;
  }
  if (found.empty()) return true;
  err << "tessel-host: analysis: the code " << code << " matches " << found.size()
      << " goods; give one of:";
  for (const std::string& c : found) {
    const Goods* g = ByCode(market)[c];
    err << " " << c << " (" << g->name << ")";
  }
  err << "\n";
  return false;
}

void ExplainEmptyAnalysis(const Market& market, uint32_t date, std::ostream& err) {
  const Category* stocks = FindCategory(market, kStockCategory);
  if (!stocks) {
    err << "note: nothing to analyse: the market has no category " << kStockCategory
        << " (market import derives it from the stocks' codes)\n";
    return;
  }
  auto byCode = ByCode(market);
  size_t listed = 0, noBar = 0, fewBars = 0, usable = 0;
  for (const std::string& code : stocks->codes) {
    auto it = byCode.find(code);
    // Empty codes and codes without goods stay out of listed, so the three counters below always
    // add up to it.
    if (code.empty() || it == byCode.end()) continue;
    ++listed;
    const std::vector<Bar>& bars = it->second->bars;
    // The binary search needs bars in ascending date order. It finds the first bar not before
    // date, which may be a later day, hence the equality check.
    auto at = std::lower_bound(bars.begin(), bars.end(), date,
                               [](const Bar& b, uint32_t d) { return b.date < d; });
    if (at == bars.end() || at->date != date)
      ++noBar;
    else if (at - bars.begin() < 30)
      ++fewBars;
    else
      ++usable;
  }
  if (listed == 0) {
    err << "note: nothing to analyse: the category " << kStockCategory << " lists no stock\n";
    return;
  }
  // Must follow the check for zero listed, or 0 == 0 would blame the date for an empty category.
  if (noBar == listed) {
    err << "note: no stock has a bar on " << date << ": not a trading day?\n";
    return;
  }
  if (noBar + fewBars)
    err << "note: " << noBar + fewBars << " of " << listed << " stocks left out: " << noBar
        << " without a bar on " << date << ", " << fewBars
        << " with fewer than 30 bars before it\n";
  if (usable < 2)
    err << "note: " << usable << " stock with 30 bars up to " << date << ": a pair needs two\n";
  else
    err << "note: no pair of the " << usable << " stocks passed the correlation test\n";
}

void ExplainExport(const Market& market, bool boardFileWritten, bool stockFileEmpty,
                   std::ostream& err) {
  auto byCode = ByCode(market);
  // Silent when all three indexes are present, since the cause then lies outside the market.
  if (!boardFileWritten) {
    std::string missing;
    for (const char* code : {"SHHQ000001", "SZHQ399001", "SZHQ399106"})
      if (!byCode.count(code)) missing += std::string(missing.empty() ? "" : ", ") + code;
    if (!missing.empty())
      err << "note: no index and board file: the market lacks the index " << missing << "\n";
  }
  if (!stockFileEmpty) return;
  const Category* stocks = FindCategory(market, kStockCategory);
  if (!stocks) {
    err << "note: the stock file lists no stock: the market has no category " << kStockCategory
        << "\n";
    return;
  }
  size_t withFlow = 0;
  for (const std::string& code : stocks->codes) {
    auto it = byCode.find(code);
    if (it != byCode.end() && !it->second->flow.empty()) ++withFlow;
  }
  // One stock with flow records is enough to suppress the note.
  if (withFlow == 0)
    err << "note: the stock file lists no stock: none of the " << stocks->codes.size()
        << " stocks of " << kStockCategory
        << " has capital-flow records (a stock is listed only with them)\n";
}

}  // namespace tessel
