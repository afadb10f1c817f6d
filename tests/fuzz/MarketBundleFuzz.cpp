// tests/fuzz/MarketBundleFuzz.cpp
// Hostile market bundles for the bundle reader. The input holds the seven files in the reader's
// order (goods, items, categories, trading_days, bars, item_values, capital_flow), separated by
// the byte 0x1E; a file past the last separator is missing. Files go to a private scratch folder
// (in /dev/shm when there is one).
//
// Checked on every input, besides memory safety: a refusal names the file with a line and a
// column and leaves the market empty; an accepted market keeps the promises of the model (unique
// codes, ascending unique dates, texts that code page 936 can hold, item numbers of 8 or above)
// and comes back identical after writing it out and reading it again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "Bundle.h"
#include "CodePage.h"
#include "FuzzFiles.h"

namespace {

namespace fs = std::filesystem;

const char kTarget[] = "market_bundle";

[[noreturn]] void Fail(const std::string& what) { fuzzfiles::Fail(kTarget, what); }

const std::string& Scratch() { return fuzzfiles::Scratch(kTarget, {"in", "out"}); }

void WriteFile(const std::string& path, const uint8_t* p, size_t n) {
  fuzzfiles::WriteFile(kTarget, path, p, n);
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckModel(const tessel::Market& m) {
  std::set<std::string> codes;
  for (const tessel::Goods& g : m.goods) {
    if (!codes.insert(g.code).second) Fail("duplicate code accepted: " + g.code);
    if (!tessel::IsRepresentable(g.code, tessel::kCodePageGbk) ||
        !tessel::IsRepresentable(g.name, tessel::kCodePageGbk))
      Fail("goods text without a code page 936 form accepted");
    for (size_t i = 1; i < g.bars.size(); ++i)
      if (g.bars[i - 1].date >= g.bars[i].date) Fail("bars not ascending and unique: " + g.code);
    for (size_t i = 1; i < g.flow.size(); ++i)
      if (g.flow[i - 1].date >= g.flow[i].date) Fail("flow not ascending and unique: " + g.code);
    for (size_t i = 1; i < g.items.size(); ++i) {
      const tessel::ItemValue &a = g.items[i - 1], &b = g.items[i];
      if (a.date > b.date || (a.date == b.date && a.item >= b.item))
        Fail("item values out of order");
    }
  }
  for (const tessel::Category& c : m.categories) {
    if (c.positions.size() != c.codes.size()) Fail("category with unequal columns");
    for (size_t i = 1; i < c.positions.size(); ++i)
      if (c.positions[i - 1] > c.positions[i]) Fail("category entries not ascending: " + c.path);
    for (const std::string& code : c.codes)
      if (!code.empty() && !codes.count(code)) Fail("category names an unknown code: " + code);
  }
  for (const tessel::DataItem& item : m.items)
    if (item.item < 8) Fail("data item numbered below 8 accepted");
}

void CheckSame(const tessel::Market& a, const tessel::Market& b) {
  if (a.goods.size() != b.goods.size() || a.categories.size() != b.categories.size() ||
      a.tradingDays != b.tradingDays || a.items.size() != b.items.size())
    Fail("round trip changed the market's shape");
  for (size_t i = 0; i < a.goods.size(); ++i) {
    const tessel::Goods &x = a.goods[i], &y = b.goods[i];
    if (x.code != y.code || x.name != y.name || x.bars.size() != y.bars.size() ||
        x.flow.size() != y.flow.size() || x.items.size() != y.items.size())
      Fail("round trip changed goods " + x.code);
    for (size_t k = 0; k < x.bars.size(); ++k) {
      if (x.bars[k].date != y.bars[k].date) Fail("round trip changed a bar date");
      for (int v = 0; v < 8; ++v)
        if (!SameBits(x.bars[k].v[v], y.bars[k].v[v]))
          Fail("round trip changed a bar value of " + x.code);
    }
    for (size_t k = 0; k < x.flow.size(); ++k)
      if (x.flow[k].date != y.flow[k].date ||
          std::memcmp(x.flow[k].a, y.flow[k].a, sizeof x.flow[k].a) != 0)
        Fail("round trip changed a capital-flow record of " + x.code);
    for (size_t k = 0; k < x.items.size(); ++k)
      if (x.items[k].date != y.items[k].date || x.items[k].item != y.items[k].item ||
          !SameBits(x.items[k].value, y.items[k].value))
        Fail("round trip changed an item value of " + x.code);
  }
  for (size_t i = 0; i < a.categories.size(); ++i)
    if (a.categories[i].path != b.categories[i].path ||
        a.categories[i].codes != b.categories[i].codes)
      Fail("round trip changed a category");
  for (size_t i = 0; i < a.items.size(); ++i)
    if (a.items[i].name != b.items[i].name || a.items[i].item != b.items[i].item)
      Fail("round trip changed a data item");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = Scratch() + "/in";
  size_t at = 0;
  int file = 0;
  for (; file < 7; ++file) {
    const std::string path = in + "/" + tessel::kBundleFiles[file];
    if (at > size) {
      ::unlink(path.c_str());
      continue;
    }
    const void* sep = std::memchr(data + at, 0x1E, size - at);
    size_t end = sep ? static_cast<size_t>(static_cast<const uint8_t*>(sep) - data) : size;
    WriteFile(path, data + at, end - at);
    at = sep ? end + 1 : size + 1;
  }

  tessel::Market market;
  tessel::BundleError error;
  if (!tessel::ReadBundle(in, market, error)) {
    if (error.file.empty() || error.line == 0 || error.column == 0 || error.message.empty())
      Fail("refusal without file, line, column and message: " + error.Text());
    if (!market.goods.empty() || !market.categories.empty() || !market.tradingDays.empty() ||
        !market.items.empty())
      Fail("refused bundle left a market behind");
    return 0;
  }
  CheckModel(market);

  const std::string out = Scratch() + "/out";
  std::string writeError;
  if (!tessel::WriteBundle(market, out, writeError))
    Fail("accepted market not written: " + writeError);
  tessel::Market again;
  if (!tessel::ReadBundle(out, again, error)) Fail("written bundle refused: " + error.Text());
  CheckSame(market, again);
  return 0;
}
