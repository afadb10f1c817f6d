// tests/market/MarketTestUtil.h
// Temporary folders, whole-file helpers, a small canonical bundle and a market comparison for
// the market tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Market.h"

namespace mtest {

// Gives the market tests throwaway folders, whole-file reading and writing, a fixed bundle and a
// strict comparison of markets. A test makes a TempDir, joins names to it with operator/, fills it
// through WriteFiles, often from SmallBundle, and then compares files through ReadFile or markets
// through MarketsEqual. The folder lives as long as its TempDir object, so a path built from it is
// of no use after that. Setup that fails throws, which ends the test at that point.
class TempDir {
 public:
  TempDir() {
    std::string base = (std::filesystem::temp_directory_path() / "tessel-market-XXXXXX").string();
    // mkdtemp replaces the X characters in place and so needs a writable buffer. The pointer it
    // returns points into base, which is why the name is copied into path_ before base goes away.
    char* made = mkdtemp(&base[0]);
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw on a failed removal, and an exception leaving
    // a destructor would end the program.
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  // Only joins text: nothing is created, and the name may itself contain folders, as in
  // "out/trading_days.csv".
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  // Missing parent folders are made here, so callers can write into a bundle folder that does not
  // exist yet.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + path);
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, the
// same as an empty file, so a test that cares about the difference checks for existence itself.
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

using Files = std::map<std::string, std::string>;

// A small bundle in the canonical form the writer produces: quoting where needed, exact big
// amounts, numbers in shortest form, an empty category entry, two items.
inline Files SmallBundle() {
  Files f;
  f["goods.csv"] =
      "code,name\n"
      "SHHQ000001,上证指数\n"
      "SHHQ600000,\"华信,科技\"\n"
      "SZHQ000002,\"说\"\"明\"\n"
      "SHHQ880301,银行\n"
      "SZHQ300001,\"长,名称\"\n";
  f["items.csv"] = "name,item\n主力持仓,8\n净流入,9\n";
  // The positions start at 1 in one category and at 0 in the other, and one entry has no code, so
  // a reader that counted rows or dropped empty entries would not give the same file back.
  f["categories.csv"] =
      "path,position,code\n"
      "内地股市\\沪深A股,1,SHHQ600000\n"
      "内地股市\\沪深A股,2,SZHQ000002\n"
      "内地股市\\沪深A股,3,\n"
      "Veltra板块\\银行,0,SHHQ600000\n";
  // Not in date order on purpose of the round trip: the order of the file has to survive, so
  // sorting the days would be noticed.
  f["trading_days.csv"] = "date\n20260106\n20260105\n20260107\n";
  // Exports are compared as text, so 1e-07, 1e+21 and -0 must come back in this spelling, with the
  // sign of the zero kept.
  f["bars.csv"] =
      "code,date,open,high,low,close,change,volume,amount,float_shares\n"
      "SHHQ000001,20260105,3050.12,3070.5,3040,3061.88,0.39,37726045500,829151714955,"
      "1931085580800\n"
      "SHHQ600000,20260105,10.1,10.5,10,10.2,1.49,123400,1250000,500000000\n"
      "SHHQ600000,20260106,10.2,10.3,9.9,0.1,-0.5,0.000001,1e-07,1e+21\n"
      "SZHQ000002,20260105,-0,0,0,0,0,0,0,0\n";
  f["item_values.csv"] =
      "code,date,item,value\n"
      "SHHQ000001,20260105,8,26.85\n"
      "SHHQ600000,20260105,8,12.5\n"
      "SHHQ600000,20260105,9,-3.25\n"
      "SHHQ600000,20260106,8,12.75\n";
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, and the two amounts after it are the
  // ends of the signed 64-bit range. Passing any of them through a double would change the
  // exported text.
  f["capital_flow.csv"] =
      "code,date,a26,a46,a66,a86,a106,a126,a146,a166,a266,a286,a306,a326\n"
      "SHHQ600000,20260105,9007199254740993,-9223372036854775808,9223372036854775807,0,1,2,3,4,"
      "9007199254740993,5,6,7\n"
      "SHHQ600000,20260106,1,2,3,4,5,6,7,8,9,10,11,12\n";
  return f;
}

inline void WriteFiles(const std::string& dir, const Files& files) {
  for (const auto& [name, content] : files) WriteFile(dir + "/" + name, content);
}

// Unlike ==, this tells -0 from 0 and finds a NaN equal to one with the same bits.
inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Field-by-field equality, doubles compared bit for bit; the first difference in *why.
inline bool MarketsEqual(const tessel::Market& a, const tessel::Market& b, std::string* why) {
  // Returns false so that callers can write "return fail(...)"; why may be null when the reason is
  // not wanted.
  auto fail = [&](const std::string& w) {
    if (why) *why = w;
    return false;
  };
  // Sizes are compared before elements, here and below, so the index into b stays in range.
  // Elements are compared by place, which makes the same goods in another order a difference.
  if (a.goods.size() != b.goods.size()) return fail("goods count");
  for (size_t i = 0; i < a.goods.size(); ++i) {
    const tessel::Goods& x = a.goods[i];
    const tessel::Goods& y = b.goods[i];
    if (x.code != y.code || x.name != y.name) return fail("goods " + x.code);
    if (x.bars.size() != y.bars.size() || x.flow.size() != y.flow.size() ||
        x.items.size() != y.items.size())
      return fail("record counts of " + x.code);
    for (size_t k = 0; k < x.bars.size(); ++k) {
      if (x.bars[k].date != y.bars[k].date) return fail("bar date of " + x.code);
      // The eight values are the columns from open to float_shares in bars.csv; the twelve of a
      // flow record are its amount columns.
      for (int v = 0; v < 8; ++v)
        if (!SameBits(x.bars[k].v[v], y.bars[k].v[v])) return fail("bar value of " + x.code);
    }
    for (size_t k = 0; k < x.flow.size(); ++k) {
      if (x.flow[k].date != y.flow[k].date) return fail("flow date of " + x.code);
      for (int v = 0; v < 12; ++v)
        if (x.flow[k].a[v] != y.flow[k].a[v]) return fail("flow amount of " + x.code);
    }
    for (size_t k = 0; k < x.items.size(); ++k)
      if (x.items[k].date != y.items[k].date || x.items[k].item != y.items[k].item ||
          !SameBits(x.items[k].value, y.items[k].value))
        return fail("item value of " + x.code);
  }
  if (a.categories.size() != b.categories.size()) return fail("category count");
  for (size_t i = 0; i < a.categories.size(); ++i)
    if (a.categories[i].path != b.categories[i].path ||
        a.categories[i].positions != b.categories[i].positions ||
        a.categories[i].codes != b.categories[i].codes)
      return fail("category " + a.categories[i].path);
  if (a.tradingDays != b.tradingDays) return fail("trading days");
  if (a.items.size() != b.items.size()) return fail("item count");
  for (size_t i = 0; i < a.items.size(); ++i)
    if (a.items[i].name != b.items[i].name || a.items[i].item != b.items[i].item)
      return fail("item " + a.items[i].name);
  return true;
}

// Searches from the front and gives nullptr when no code matches. The pointer leads into m, so it
// must not be kept after m is gone or its goods have changed.
inline const tessel::Goods* FindGoods(const tessel::Market& m, const std::string& code) {
  for (const tessel::Goods& g : m.goods)
    if (g.code == code) return &g;
  return nullptr;
}

// Needs the full path with its backslashes, as in the path column of categories.csv; the pointer
// has the same limits as that of FindGoods.
inline const tessel::Category* FindCategory(const tessel::Market& m, const std::string& path) {
  for (const tessel::Category& c : m.categories)
    if (c.path == path) return &c;
  return nullptr;
}

}  // namespace mtest
