// host/market/MarketOutlook.cpp
#include "MarketOutlook.h"

#include <unordered_map>

namespace tessel {

namespace {

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::vector<std::string> ExportOutlook(const Market& m) {
  std::vector<std::string> s;
  std::unordered_map<std::string, const Goods*> byCode;
  // The map points into m.goods, which nothing changes while it is in use. emplace keeps the first
  // goods when two share a code.
  for (const Goods& g : m.goods) byCode.emplace(g.code, &g);
  std::string missing;
  for (const char* code : {"SHHQ000001", "SZHQ399001", "SZHQ399106"})
    if (!byCode.count(code)) missing += std::string(missing.empty() ? "" : ", ") + code;
  if (!missing.empty())
    s.push_back("export: no index and board file: the market lacks the index " + missing +
                " (give sh000001, sz399001 and sz399106 with their exchange)");
  const Category* stocks = nullptr;
  const Category* boards = nullptr;
  bool sz40 = false;
  for (const Category& c : m.categories) {
    if (c.path == "内地股市\\沪深A股") stocks = &c;
    if (c.path == "内地股市\\行业板块指数") boards = &c;
    if (c.path == "Veltra板块\\深成40") sz40 = true;
  }
  // Reported only when all three indexes are there; with one missing, the line above already says
  // that no such file is made.
  if (missing.empty() && !sz40)
    s.push_back("export: no category Veltra板块\\深成40: the 深成 line sums nothing");
  if (boards) {
    size_t bare = 0;
    for (const std::string& code : boards->codes) {
      auto it = byCode.find(code);
      // A listed code that has no goods is not counted here, only goods whose bars are empty.
      if (it != byCode.end() && it->second->bars.empty()) ++bare;
    }
    if (bare)
      s.push_back("export: " + Plural(bare, "board has", "boards have") +
                  " no bars (no board file given): no line for them in the index and board file");
  }
  if (!stocks) {
    // The rest counts over this category's codes, so without it there is nothing left to tell.
    s.push_back("export and analysis: no category 内地股市\\沪深A股: no stock to analyse or list");
    return s;
  }
  size_t withFlow = 0;
  for (const std::string& code : stocks->codes) {
    auto it = byCode.find(code);
    if (it != byCode.end() && !it->second->flow.empty()) ++withFlow;
  }
  // An empty category also ends here. Otherwise 3 of 5 codes with records gives "3 of 5", where a
  // code without goods counts among the others, and 5 of 5 adds no line.
  if (withFlow == 0)
    s.push_back(
        "export: the stock file lists no stock: no capital-flow records (a stock is "
        "listed only with them)");
  else if (withFlow < stocks->codes.size())
    s.push_back("export: the stock file lists " + std::to_string(withFlow) + " of " +
                std::to_string(stocks->codes.size()) +
                " stocks: the others have no capital-flow records");
  return s;
}

}  // namespace tessel
