// host/cli/RunDiagnosis.cpp
#include "cli/RunDiagnosis.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "market/CodeForms.h"

namespace tessel {

namespace {

// The doubled backslash is an escape: the path holds one backslash between its two levels. It is
// compared byte for byte with Category::path and also printed in the notes.
const char kStockCategory[] = "内地股市\\沪深A股";

// Gives the first category whose whole path equals path, or null. The pointer leads into
// m.categories, so it holds only as long as that container is left unchanged.
const Category* FindCategory(const Market& m, const std::string& path) {
  for (const Category& c : m.categories)
    if (c.path == path) return &c;
  return nullptr;
}

// Built anew on each call, so callers that look up many codes keep the result. When two goods
// share a code, emplace keeps the first. The values point into m.goods and outlive the map itself,
// but not a change to that vector.
std::unordered_map<std::string, const Goods*> ByCode(const Market& m) {
  std::unordered_map<std::string, const Goods*> byCode;
  for (const Goods& g : m.goods) byCode.emplace(g.code, &g);
  return byCode;
}

// A goods' bar dates, from the market itself or read from records (empty when they cannot be
// read: the run has reported that already).
std::vector<uint32_t> BarDates(const Market& m, RecordSource* records, const Goods& g) {
  std::vector<uint32_t> dates;
  if (!records) {
    dates.reserve(g.bars.size());
    for (const Bar& b : g.bars) dates.push_back(b.date);
    return dates;
  }
  // Records are addressed by the goods' position in m.goods, worked out from its address. So g
  // must be a reference to an element of that vector; a copy would give a meaningless index.
  PackedRecords bars;
  std::string error;
  if (!records->ReadBars(static_cast<size_t>(&g - m.goods.data()), bars, error)) return dates;
  dates.reserve(bars.count);
  // The date is read from the start of each packed record, and the order of the records is kept.
  // The callers' binary searches need these dates ascending.
  for (size_t i = 0; i < bars.count; ++i)
    dates.push_back(GetPacked32(bars.Record(i, kPackedBarBytes)));
  return dates;
}

// With records, a failed read gives the same answer as a goods without flow, and the error text is
// dropped here.
bool HasFlow(const Market& m, RecordSource* records, const Goods& g) {
  if (!records) return !g.flow.empty();
  PackedRecords flow;
  std::string error;
  return records->ReadFlow(static_cast<size_t>(&g - m.goods.data()), flow, error) && flow.count > 0;
}

}  // namespace

// code is both input and output: a single match replaces it with the full code. No match also
// returns true and leaves code as typed, so true does not mean that the goods exists. Only several
// matches return false.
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
    // The map is a temporary, but g points into market.goods and stays valid after it is gone. The
    // lookup relies on each matched code being the code of a goods in the market, since operator[]
    // would give null for another.
    const Goods* g = ByCode(market)[c];
    err << " " << c << " (" << g->name << ")";
  }
  err << "\n";
  return false;
}

namespace {

// "1日 (kept 100 positive and 1 negative), ..." for the horizons whose lists are not both full.
std::string HorizonsLeftOut(const size_t (*kept)[2], size_t full) {
  const char* const titles[4] = {"1日", "3日", "5日", "10日"};
  std::string left;
  for (int h = 0; h < 4; ++h) {
    // One short list is enough to name the horizon. With full at 100, counts of 100 and 1 are
    // listed, while 100 and 100 are skipped. kept must have four rows, in the order of titles.
    if (kept[h][0] >= full && kept[h][1] >= full) continue;
    left += (left.empty() ? "" : ", ") + std::string(titles[h]) + " (kept " +
            std::to_string(kept[h][0]) + " positive and " + std::to_string(kept[h][1]) +
            " negative)";
  }
  return left;
}

const char kOneStockHint[] =
    "--scope stock --code CODE lists one stock's pairs from lists of any length";

}  // namespace

void ExplainHorizonsLeftOut(const size_t (*kept)[2], size_t full, std::ostream& err) {
  const std::string left = HorizonsLeftOut(kept, full);
  if (left.empty()) return;
  err << "note: the whole-market list shows a horizon only when both its lists are full (" << full
      << " coefficients each); left out: " << left << "; " << kOneStockHint << "\n";
}

// Goes from the broadest cause to the narrowest and returns at the first that explains the empty
// list by itself; the note on stocks left out is the exception and lets the later ones follow.
// kept may be null, and then the counts per horizon are not printed.
void ExplainEmptyAnalysis(const Market& market, RecordSource* records, uint32_t date,
                          std::ostream& err, const size_t (*kept)[2], size_t full) {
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
    // Codes that are empty or have no goods in the market do not enter listed. Each stock that
    // does falls into exactly one of noBar, fewBars and usable, so the three add up to listed.
    if (code.empty() || it == byCode.end()) continue;
    ++listed;
    const std::vector<uint32_t> bars = BarDates(market, records, *it->second);
    // The position found is the number of bars before the date. A date at position 29 has 29 bars
    // before it and counts under fewBars; at position 30 the stock is usable. A stock whose bars
    // could not be read has no dates and counts under noBar.
    auto at = std::lower_bound(bars.begin(), bars.end(), date);
    if (at == bars.end() || *at != date)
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
  if (noBar == listed) {
    err << "note: no stock has a bar on " << date << ": not a trading day?\n";
    return;
  }
  if (noBar + fewBars)
    err << "note: " << noBar + fewBars << " of " << listed << " stocks left out: " << noBar
        << " without a bar on " << date << ", " << fewBars
        << " with fewer than 30 bars before it\n";
  if (usable < 2) {
    err << "note: " << usable << " stock with 30 bars up to " << date << ": a pair needs two\n";
    return;
  }
  // Some pairs may have passed: the list shows a horizon only when both of its lists are full.
  err << "note: no horizon has 100 pairs of each sign that passed the correlation test among "
         "the "
      << usable << " stocks (" << usable * (usable - 1) / 2
      << " pairs); the list shows a horizon only then\n";
  // Printed only when at least one pair passed in some horizon; all zeros would add nothing to the
  // note above.
  if (kept && (kept[0][0] || kept[0][1] || kept[1][0] || kept[1][1] || kept[2][0] || kept[2][1] ||
               kept[3][0] || kept[3][1]))
    err << "note: pairs that passed, per horizon: " << HorizonsLeftOut(kept, full) << "; "
        << kOneStockHint << "\n";
}

// The two files are explained independently: a note about the board file does not end the
// function, so one call can print notes on both.
void ExplainExport(const Market& market, RecordSource* records, uint32_t date,
                   bool boardFileWritten, bool stockFileEmpty, std::ostream& err) {
  auto byCode = ByCode(market);
  const char* const indices[3] = {"SHHQ000001", "SZHQ399001", "SZHQ399106"};
  if (!boardFileWritten) {
    std::string missing;
    for (const char* code : indices)
      if (!byCode.count(code)) missing += std::string(missing.empty() ? "" : ", ") + code;
    if (!missing.empty())
      err << "note: no index and board file: the market lacks the index " << missing << "\n";
  } else if (date != 0) {
    // The file has no line for an index without a bar on the date, and no gap in its place.
    for (const char* code : indices) {
      // An index absent from the market is passed over here without a note; the missing ones are
      // named only when the board file was not written.
      auto it = byCode.find(code);
      if (it == byCode.end()) continue;
      const std::vector<uint32_t> dates = BarDates(market, records, *it->second);
      if (!std::binary_search(dates.begin(), dates.end(), date))
        err << "note: the index and board file has no line for the index " << code << " ("
            << it->second->name << "): it has no bar on " << date << "\n";
    }
  }
  if (!stockFileEmpty) return;
  const Category* stocks = FindCategory(market, kStockCategory);
  if (!stocks) {
    err << "note: the stock file lists no stock: the market has no category " << kStockCategory
        << "\n";
    return;
  }
  // A single stock with flow records is enough to silence the note. The total it prints is the
  // size of the category, including codes that have no goods in the market.
  size_t withFlow = 0;
  for (const std::string& code : stocks->codes) {
    auto it = byCode.find(code);
    if (it != byCode.end() && HasFlow(market, records, *it->second)) ++withFlow;
  }
  if (withFlow == 0)
    err << "note: the stock file lists no stock: none of the " << stocks->codes.size()
        << " stocks of " << kStockCategory
        << " has capital-flow records (a stock is listed only with them)\n";
}

}  // namespace tessel
