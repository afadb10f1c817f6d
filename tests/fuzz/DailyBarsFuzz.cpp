// tests/fuzz/DailyBarsFuzz.cpp
// Hostile daily-bar files for the importer of data libraries' and terminals' tables. The first
// byte picks the options (encoding, units, --skip-bad-rows); the rest holds up to three files,
// separated by the byte 0x1E: a per-stock file (600000.csv), a long table (long.csv) and a names
// file (names.csv). Files go to a private scratch folder (in /dev/shm when there is one).
//
// Checked on every input, besides memory safety: a refusal names a file with a line and a
// column and hands back no market; an accepted market keeps the promises of the model (unique
// codes, ascending unique bar dates, finite values, code page 936 texts without control
// characters, category entries that name goods, the trading days the union of the bar dates)
// and reads back identical after being written as a bundle.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "Bundle.h"
#include "CodePage.h"
#include "DailyBarImport.h"
#include "FuzzFiles.h"

namespace {

namespace fs = std::filesystem;

const char kTarget[] = "daily_bars";

[[noreturn]] void Fail(const std::string& what) { fuzzfiles::Fail(kTarget, what); }

const std::string& Scratch() { return fuzzfiles::Scratch(kTarget, {"in"}); }

void WriteFile(const std::string& path, const uint8_t* p, size_t n) {
  fuzzfiles::WriteFile(kTarget, path, p, n);
}

bool GoodText(const std::string& s) {
  for (char c : s)
    if ((unsigned char)c < 0x20 || c == 0x7F) return false;
  return tessel::IsRepresentable(s, tessel::kCodePageGbk);
}

void CheckModel(const tessel::Market& m) {
  std::set<std::string> codes;
  std::set<uint32_t> days;
  for (const tessel::Goods& g : m.goods) {
    if (g.code.empty() || !codes.insert(g.code).second) Fail("empty or duplicate code: " + g.code);
    if (!GoodText(g.code) || !GoodText(g.name)) Fail("goods text the host cannot keep: " + g.code);
    for (size_t i = 0; i < g.bars.size(); ++i) {
      if (i && g.bars[i - 1].date >= g.bars[i].date) Fail("bars not ascending: " + g.code);
      for (double v : g.bars[i].v)
        if (!std::isfinite(v)) Fail("a value that is not finite: " + g.code);
      days.insert(g.bars[i].date);
    }
  }
  for (const tessel::Category& c : m.categories) {
    if (!GoodText(c.path)) Fail("category path the host cannot keep");
    for (const std::string& code : c.codes)
      if (!code.empty() && !codes.count(code)) Fail("category names an unknown code: " + code);
  }
  if (std::vector<uint32_t>(days.begin(), days.end()) != m.tradingDays)
    Fail("trading days are not the union of the bar dates");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  ++data;
  --size;
  const std::string in = Scratch() + "/in";
  const char* const names[3] = {"600000.csv", "long.csv", "names.csv"};
  tessel::DailyBarOptions o;
  size_t at = 0;
  for (int file = 0; file < 3; ++file) {
    const std::string path = in + "/" + names[file];
    ::unlink(path.c_str());
    if (at > size) continue;
    const void* sep = std::memchr(data + at, 0x1E, size - at);
    size_t end = sep ? static_cast<size_t>(static_cast<const uint8_t*>(sep) - data) : size;
    WriteFile(path, data + at, end - at);
    at = sep ? end + 1 : size + 1;
    if (file < 2)
      o.paths.push_back(path);
    else
      o.namesFile = path;
  }
  if (o.paths.empty()) return 0;
  o.encoding = (flags & 3) == 1   ? tessel::TextEncoding::kUtf8
               : (flags & 3) == 2 ? tessel::TextEncoding::kGbk
                                  : tessel::TextEncoding::kAuto;
  o.volumeInLots = flags & 4;
  o.amountInThousands = flags & 8;
  o.skipBadRows = flags & 16;

  tessel::Market market;
  std::vector<std::string> summary;
  tessel::BundleError error;
  if (!tessel::ImportDailyBars(o, nullptr, market, summary, error)) {
    if (error.file.empty() || error.line == 0 || error.column == 0)
      Fail("a refusal without its place: " + error.Text());
    if (!market.goods.empty()) Fail("a refused import handed back goods");
    return 0;
  }
  CheckModel(market);
  const std::string out = Scratch() + "/bundle";
  std::string why;
  if (!tessel::WriteBundle(market, out, why)) Fail("cannot write the bundle: " + why);
  tessel::Market again;
  if (!tessel::ReadBundle(out, again, error)) Fail("the bundle reader refused: " + error.Text());
  if (again.goods.size() != market.goods.size() || again.tradingDays != market.tradingDays ||
      again.categories.size() != market.categories.size())
    Fail("the bundle read back differs");
  for (size_t i = 0; i < market.goods.size(); ++i) {
    const tessel::Goods &x = market.goods[i], &y = again.goods[i];
    if (x.code != y.code || x.name != y.name || x.bars.size() != y.bars.size())
      Fail("goods read back differ: " + x.code);
    for (size_t k = 0; k < x.bars.size(); ++k)
      if (x.bars[k].date != y.bars[k].date ||
          std::memcmp(x.bars[k].v, y.bars[k].v, sizeof x.bars[k].v) != 0)
        Fail("a bar read back differs: " + x.code);
  }
  return 0;
}
