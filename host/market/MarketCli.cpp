// host/market/MarketCli.cpp
#include "MarketCli.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>

#include "Bundle.h"
#include "DailyBarImport.h"
#include "Dates.h"
#include "Generator.h"
#include "MarketMerge.h"
#include "MarketOutlook.h"
#include "Progress.h"
#include "Store.h"

namespace tessel {

namespace {

// Command-line front end of the market store. RunMarketCommand picks a handler by the first word
// and passes it the whole word list, so in every handler a[0] is the command itself and arguments
// start at index 1. Generate and Import check their arguments, build a Market in memory and write
// it in one save at the end; Export and Info read through LoadHostMarket, which first lets
// EnsureMarket generate a default market where there is none. Summary and Count supply the closing
// figures. A handler prints its own message before it returns 2, so the dispatcher adds nothing.
const char kUsage[] =
    "usage: market COMMAND ...\n"
    "  market generate [--stocks N] [--days N] [--seed N] [--last-date YYYYMMDD] [--bundle DIR]\n"
    "  market import [--merge] [--names FILE] [...] PATH...\n"
    "  market export DIR\n"
    "  market info\n"
    "Each command takes --help.\n";

// Built at call time because the limits and defaults come from the constants that Generate checks
// against, so those numbers follow the code. The figures in the closing note are plain text and
// need changing by hand with kMaxStockDays: 50,000 stocks over 250 days is 12,500,000 stock-days,
// at 200 bytes each 2.5 GB.
std::string GenerateHelp() {
  return "usage: market generate [--stocks N] [--days N] [--seed N] [--last-date YYYYMMDD] "
         "[--bundle DIR]\n"
         "Generates a synthetic Shanghai and Shenzhen A-share market: stocks SHHQ6xxxxx,\n"
         "SZHQ00xxxx and SZHQ30xxxx with Chinese names, the indices SHHQ000001, SZHQ399001 and\n"
         "SZHQ399106, 30 industry boards (SHHQ880301 onwards) with their member categories, the\n"
         "item \"主力持仓\" and capital-flow records. Returns follow a market and industry factor\n"
         "model within +/-10 % daily limits; some stocks are suspended on some days, some list\n"
         "late. The same options always give the same market.\n"
         "  --stocks N          number of stocks, 1 to " +
         std::to_string(kMaxStocks) + " (default " + std::to_string(kDefaultStocks) +
         ")\n"
         "  --days N            number of trading days, 1 to " +
         std::to_string(kMaxDays) + " (default " + std::to_string(kDefaultDays) +
         ")\n"
         "  --seed N            random seed, 0 to 2^64-1 (default " +
         std::to_string(kDefaultSeed) +
         ")\n"
         "  --last-date DATE    the market ends on the last trading day on or before DATE\n"
         "                      (default " +
         std::to_string(kDefaultLastDateBound) +
         "); trading days are weekdays except 1 January,\n"
         "                      the spring festival week, 4-6 April, 1-5 May and 1-7 October\n"
         "  --bundle DIR        write the market as a bundle folder instead of into the store\n"
         "Stocks times days may be at most " +
         std::to_string(kMaxStockDays) +
         " (50,000 stocks over 250 days): the market is made in memory,\n"
         "about 200 bytes a stock-day, 2.5 GB at the most.\n"
         "Without --bundle the store's whole content is replaced.\n";
}

// Plain text with no link to the parser: a new option or value in Import has to be added here too.
const char kImportHelp[] =
    "usage: market import [OPTIONS] PATH...\n"
    "Replaces the store's whole content with the market read from PATH (with --merge, adds to\n"
    "it). A PATH is one of:\n"
    "  - a market bundle: a folder holding goods.csv, categories.csv, trading_days.csv,\n"
    "    bars.csv, items.csv, item_values.csv and capital_flow.csv (imported alone);\n"
    "  - daily bars as data libraries and terminals' export menus write them: a file (.csv,\n"
    "    .txt, .tsv), or a folder of them, each one stock's bars (the code in the file name, a\n"
    "    code column or a title line) or a long table with a code column; a file of codes and\n"
    "    names without dates is taken as a names file. A folder's files that hold neither bars\n"
    "    nor names are skipped and listed.\n"
    "Columns are found by their header names, English or Chinese, in any order: date/trade_date/\n"
    "日期/交易日期, open/开盘, high/最高, low/最低, close/收盘, volume/vol/成交量, amount/成交额,\n"
    "pct_chg/p_change/涨跌幅, pre_close/昨收, outstanding_share/流通股本, "
    "code/ts_code/symbol/代码/股票代码,\n"
    "name/名称 (the docs list them all); other columns are ignored and listed. Comma, tab or\n"
    "semicolon separated (the header and the rows may differ); UTF-8 (with or without a\n"
    "byte-order mark) or GBK; dates yyyymmdd, yyyy-mm-dd or yyyy/mm/dd; codes 600000, 600000.SH,\n"
    "600000.SS, 600000.XSHG, sh600000, sh.600000, SH#600000, '600000 or SHHQ600000 (an index\n"
    "needs its exchange: sh000001; Beijing, B-share and fund codes are skipped and counted).\n"
    "Rows without trading (a date and no price, \"null\" prices, empty rows, a second header\n"
    "line) are skipped and counted.\n"
    "  --names FILE          names and industries (code, name, optional industry): one board\n"
    "                        per industry, with its members\n"
    "  --merge               add to the store: new goods are added, a goods' bars on a date it\n"
    "                        already has are replaced, everything else is kept\n"
    "  --skip-bad-rows       skip malformed rows (the first few and the count are listed)\n"
    "                        instead of refusing the import\n"
    "  --encoding utf-8|gbk  the files' text encoding (default: UTF-8 when valid, else GBK)\n"
    "  --volume-unit shares|lots     (default shares; a lot is 100 shares)\n"
    "  --amount-unit yuan|thousand   (default yuan)\n"
    "  --columns LIST        for files without a usable header: their columns in order, e.g.\n"
    "                        date,open,high,low,close,volume,amount (- for one to ignore)\n"
    "--volume-unit, --amount-unit and --columns apply to the PATHs after them (given once\n"
    "before or after every PATH, to all); a warning names a file whose numbers contradict the\n"
    "units chosen for it.\n"
    "Everything is checked first; a refusal names the file, line and column, exits with status\n"
    "2 and leaves the store unchanged; so does an import, or a file of bars, that yields no bar.\n"
    "A summary tells what was read, derived and skipped. The formats, with examples:\n"
    "docs/market-data.md.\n";

const char kExportHelp[] =
    "usage: market export DIR\n"
    "Writes the store's market as a bundle into DIR (created when missing; the seven bundle\n"
    "files are replaced). Importing the result gives the same store. When there is no market\n"
    "yet, the default market is generated first.\n";

const char kInfoHelp[] =
    "usage: market info\n"
    "Prints the store's counts of goods, bars, capital-flow records and item values, its\n"
    "trading-day range, its data items and its categories. When there is no market yet, the\n"
    "default market is generated first.\n";

// A write cut short (a killed import) leaves its journal beside the store; until a process that
// may write the store rolls it back, a reader only gets SQLite's "readonly database". Say what
// to do instead.
std::string WithJournalAdvice(const std::string& storePath, const std::string& error) {
  // SQLite names its rollback journal after the database file with "-journal" appended.
  const std::string journal = storePath + "-journal";
  std::error_code ec;
  // Both signs are needed: a "readonly" message without a journal has another cause and is passed
  // on unchanged. With the error_code overload a failed lookup does not throw but counts as no
  // journal.
  if (error.find("readonly") == std::string::npos || !std::filesystem::exists(journal, ec))
    return error;
  return storePath + ": a write to the store was cut short and left its journal " + journal +
         ", which only a process that may write the store can roll back; run the command once "
         "with write access to the store and its folder";
}

// Where the help of a usage error's command is.
std::string SeeHelp(const std::string& command) {
  // An empty command points to the general help: "" gives 'tessel-host market --help', "import"
  // gives 'tessel-host market import --help'.
  return "see 'tessel-host market " + (command.empty() ? "" : command + " ") + "--help'\n";
}

// Looks at every word, also one standing where an option's value would be. The handlers call it
// before parsing, so a request for help wins over any mistake elsewhere on the line.
bool WantsHelp(const std::vector<std::string>& a) {
  return std::find(a.begin(), a.end(), "--help") != a.end() ||
         std::find(a.begin(), a.end(), "-h") != a.end();
}

// True only when the whole string is one decimal number that fits 64 bits. from_chars accepts no
// leading space or sign, reports overflow through ec, and stops at the first non-digit, so "12x"
// is caught only by the ptr comparison. In that case v has already become 12: callers must not use
// v after false.
bool ParseU64(const std::string& s, uint64_t& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Dates are YYYYMMDD numbers, so comparing them as integers gives calendar order. firstBar and
// lastBar stay 0 when the market has no bar.
struct Counts {
  uint64_t bars = 0, flow = 0, items = 0;
  uint32_t firstBar = 0, lastBar = 0;
};

// Reads just the first and last bar of each goods for the date range, so it relies on every bars
// vector being in ascending date order.
Counts Count(const Market& m) {
  Counts c;
  for (const Goods& g : m.goods) {
    c.bars += g.bars.size();
    c.flow += g.flow.size();
    c.items += g.items.size();
    if (!g.bars.empty()) {
      // 0 means no date seen yet; without that test no real date would be smaller and firstBar
      // would stay 0.
      if (c.firstBar == 0 || g.bars.front().date < c.firstBar) c.firstBar = g.bars.front().date;
      c.lastBar = std::max(c.lastBar, g.bars.back().date);
    }
  }
  return c;
}

// Searches the whole list instead of taking its ends, because the list need not be sorted:
// MergeMarket appends the import's new days after the store's. Merging 20231229 into a list ending
// with 20240105 leaves the earliest day last.
std::string DayRange(const std::vector<uint32_t>& days) {
  if (days.empty()) return "none";
  auto mm = std::minmax_element(days.begin(), days.end());
  return std::to_string(*mm.first) + " to " + std::to_string(*mm.second);
}

// Completes the line its caller has begun with "...: " and ends it, so the caller must not write a
// newline first.
void Summary(const Market& m, std::ostream& out) {
  Counts c = Count(m);
  out << m.goods.size() << " goods, " << c.bars << " bars, " << c.flow << " capital-flow records, "
      << c.items << " item values, " << m.tradingDays.size() << " trading days ("
      << DayRange(m.tradingDays) << "), " << m.categories.size() << " categories\n";
}

// Parses all options before any work, then generates the market and writes it either to a bundle
// folder or to the store. With --bundle the store is not opened at all. An option given twice
// takes its last value.
int Generate(const std::vector<std::string>& a, const std::string& storePath, std::ostream& out,
             std::ostream& err) {
  if (WantsHelp(a)) {
    out << GenerateHelp();
    return 0;
  }
  GeneratorOptions o;
  std::string bundle;
  for (size_t i = 1; i < a.size(); ++i) {
    std::string name = a[i], value;
    bool inlineValue = false;
    size_t eq = name.find('=');
    // Splits "--seed=5" at the first '=', so a value may itself contain '='. A word without the
    // leading dashes stays whole and is refused below as unknown.
    if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    if (name != "--stocks" && name != "--days" && name != "--seed" && name != "--last-date" &&
        name != "--bundle") {
      err << "market generate: unknown argument \"" << a[i] << "\"\n" << SeeHelp("generate");
      return 2;
    }
    if (!inlineValue) {
      if (i + 1 >= a.size()) {
        err << "market generate: " << name << " needs a value\n" << SeeHelp("generate");
        return 2;
      }
      // Takes the next word whatever it looks like: in "--days --seed 5" the value of --days is
      // "--seed", which then fails the number check.
      value = a[++i];
    }
    uint64_t v = 0;
    if (name == "--bundle") {
      if (value.empty()) {
        err << "market generate: --bundle needs a folder\n" << SeeHelp("generate");
        return 2;
      }
      bundle = value;
    } else if (name == "--seed") {
      if (!ParseU64(value, v)) {
        err << "market generate: --seed \"" << value << "\" is not a number from 0 to 2^64-1\n"
            << SeeHelp("generate");
        return 2;
      }
      o.seed = v;
    } else if (name == "--last-date") {
      // The order of the tests matters: eight digits are at most 99999999, which fits 32 bits, so
      // the cast for IsValidDate loses nothing.
      if (value.size() != 8 || !ParseU64(value, v) || !IsValidDate((uint32_t)v) || v < 19000101) {
        err << "market generate: --last-date \"" << value
            << "\" is not a date YYYYMMDD from 19000101 on\n"
            << SeeHelp("generate");
        return 2;
      }
      o.lastDate = (uint32_t)v;
    } else {
      // Only --stocks and --days reach this branch. The upper limit is an int, so checking v
      // against it first makes the later cast to int exact.
      int max = name == "--stocks" ? kMaxStocks : kMaxDays;
      if (!ParseU64(value, v) || v < 1 || v > (uint64_t)max) {
        err << "market generate: " << name << " \"" << value << "\" is not a number from 1 to "
            << max << "\n"
            << SeeHelp("generate");
        return 2;
      }
      (name == "--stocks" ? o.stocks : o.days) = (int)v;
    }
  }
  // Each number can be within its own limit while the product is not. It is checked after the loop
  // because the options come in any order and one of them may still have its default. Widening to
  // 64 bits before multiplying keeps the product from overflowing int.
  if ((int64_t)o.stocks * o.days > kMaxStockDays) {
    err << "market generate: " << o.stocks << " stocks over " << o.days << " days is more than "
        << kMaxStockDays << " stock-days; choose fewer stocks or days\n"
        << SeeHelp("generate");
    return 2;
  }
  TextProgress progress(err, IsTerminalStderr(err));
  Market m = GenerateMarket(o, &progress);
  std::string error;
  if (!bundle.empty()) {
    if (!WriteBundle(m, bundle, error, &progress)) {
      err << "market generate: " << error << "\n";
      return 2;
    }
    out << "Wrote the market bundle " << bundle << ": ";
  } else {
    // False with an empty message means there is simply no market yet, which is fine here. False
    // with a message means the store could not be taken for one, and it is left alone instead of
    // being replaced.
    std::string storeError;
    if (!StoreHasMarket(storePath, storeError) && !storeError.empty()) {
      err << "market generate: " << storeError << "\n";
      return 2;
    }
    if (!SaveStore(m, storePath, error, &progress)) {
      err << "market generate: " << error << "\n";
      return 2;
    }
    out << "Generated the market into " << storePath << ": ";
  }
  Summary(m, out);
  return 0;
}

// goods.csv alone decides: a folder without it is handled as a folder of daily-bar files. A path
// that cannot be examined counts as no bundle, since the error_code overloads return false instead
// of throwing.
bool IsBundleFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) &&
         std::filesystem::exists(std::filesystem::path(path) / "goods.csv", ec);
}

// Works in four stages: read the words, settle the units and columns of each PATH, refuse what can
// be refused early, then read, merge and save in a loop that may start over. Nothing is written
// before the save at the end of that loop, so every refusal before it leaves the store as it was.
int Import(const std::vector<std::string>& a, const std::string& storePath, std::ostream& out,
           std::ostream& err) {
  if (WantsHelp(a)) {
    out << kImportHelp;
    return 0;
  }
  DailyBarOptions o;
  // barOptions notes that an option meant for daily-bar files was given, so that a bundle can be
  // refused with it further down. --merge does not set it, as it works with both kinds of input.
  bool merge = false, barOptions = false;
  // --volume-unit, --amount-unit and --columns apply to the PATHs after them; PATHs before the
  // first of one take its first value, so that one given anywhere covers every PATH.
  struct Setting {
    size_t paths;  // PATHs given before it
    std::string value;
  };
  // Filled in command-line order while o.paths only grows, so each list is ascending in paths;
  // settingFor depends on that.
  std::vector<Setting> volumeUnits, amountUnits, columnLists;
  for (size_t i = 1; i < a.size(); ++i) {
    std::string name = a[i], value;
    // Anything not starting with two dashes is a PATH, including a word with a single dash.
    if (name.rfind("--", 0) != 0) {
      o.paths.push_back(name);
      continue;
    }
    if (name == "--merge") {
      merge = true;
      continue;
    }
    if (name == "--skip-bad-rows") {
      o.skipBadRows = barOptions = true;
      continue;
    }
    size_t eq = name.find('=');
    bool inlineValue = eq != std::string::npos;
    if (inlineValue) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name != "--names" && name != "--encoding" && name != "--volume-unit" &&
        name != "--amount-unit" && name != "--columns") {
      err << "market import: unknown option \"" << a[i] << "\"\n" << SeeHelp("import");
      return 2;
    }
    if (!inlineValue) {
      if (i + 1 >= a.size()) {
        err << "market import: " << name << " needs a value\n" << SeeHelp("import");
        return 2;
      }
      value = a[++i];
    }
    barOptions = true;
    // Returns the exit status so that a failed check can be written as one return statement. It
    // captures by reference and so reports the name and value of the current option, after any '='
    // has been split off.
    auto bad = [&](const std::string& expected) {
      err << "market import: " << name << " \"" << value << "\" is not " << expected << "\n"
          << SeeHelp("import");
      return 2;
    };
    if (name == "--names") {
      if (value.empty()) return bad("a file");
      o.namesFile = value;
    } else if (name == "--encoding") {
      if (value == "utf-8" || value == "utf8" || value == "UTF-8")
        o.encoding = TextEncoding::kUtf8;
      else if (value == "gbk" || value == "GBK")
        o.encoding = TextEncoding::kGbk;
      else
        return bad("utf-8 or gbk");
    } else if (name == "--volume-unit") {
      if (value != "shares" && value != "lots") return bad("shares or lots");
      volumeUnits.push_back({o.paths.size(), value});
    } else if (name == "--amount-unit") {
      if (value != "yuan" && value != "thousand") return bad("yuan or thousand");
      amountUnits.push_back({o.paths.size(), value});
    } else {
      // Parsed here only to refuse a bad list while the option is at hand; the text is what is
      // kept, and it is parsed again for each PATH it applies to.
      std::vector<std::string> columns;
      std::string why;
      if (!ParseColumnList(value, columns, why)) return bad("a list of columns: " + why);
      columnLists.push_back({o.paths.size(), value});
    }
  }
  // Gives the value in force for a PATH index, or null when the option was not given. The last
  // entry with paths <= index wins, and the first entry is the fallback. "--volume-unit lots a.csv
  // --volume-unit shares b.csv" stores {0, lots} and {1, shares}: a.csv (0) gets lots, b.csv (1)
  // gets shares. "a.csv --volume-unit lots" stores {1, lots}, and a.csv gets lots through the
  // fallback. The pointer leads into the list, which must not change while it is in use.
  auto settingFor = [](const std::vector<Setting>& settings, size_t path) -> const std::string* {
    if (settings.empty()) return nullptr;
    const Setting* s = &settings.front();
    for (const Setting& x : settings)
      if (x.paths <= path) s = &x;
    return &s->value;
  };
  // Adds exactly one entry per PATH, in the same order, so pathOptions[p] belongs to paths[p].
  // Where an option was not given, the defaults of DailyBarPathOptions stay.
  for (size_t p = 0; p < o.paths.size(); ++p) {
    DailyBarPathOptions po;
    if (const std::string* v = settingFor(volumeUnits, p)) po.volumeInLots = *v == "lots";
    if (const std::string* v = settingFor(amountUnits, p)) po.amountInThousands = *v == "thousand";
    if (const std::string* v = settingFor(columnLists, p)) {
      std::string why;
      // The result can be ignored because the same text was accepted when the option was read.
      ParseColumnList(*v, po.columns, why);
    }
    o.pathOptions.push_back(po);
  }
  if (o.paths.empty()) {
    err << "market import: expected a folder or files\n" << SeeHelp("import");
    return 2;
  }
  // Only a single PATH can be a bundle; with several, all go to the daily-bar import.
  const bool bundle = o.paths.size() == 1 && IsBundleFolder(o.paths[0]);
  if (bundle && barOptions) {
    err << "market import: " << o.paths[0]
        << " is a market bundle: --names, --encoding, --volume-unit, --amount-unit, --columns "
           "and --skip-bad-rows apply to daily-bar files only\n";
    return 2;
  }
  // Asked before any input is read, so a store that cannot be used stops the import at once. A
  // store without a market is no error here.
  std::string storeError;
  bool hasMarket = StoreHasMarket(storePath, storeError);
  if (!hasMarket && !storeError.empty()) {
    err << "market import: " << storeError << "\n";
    return 2;
  }
  TextProgress progress(err, IsTerminalStderr(err));
  std::string error;
  // m and summary live outside the loop because they are printed after the save.
  Market m;
  std::vector<std::string> summary;
  // A merge takes the store's write lock before it reads the store and saves under it, so that
  // no other process's save falls in between and is overwritten: of two merges at once the later
  // waits for the earlier and adds to what it saved. A merge into a missing store creates it only
  // if none appeared meanwhile, else it starts again on the store that did.
  for (int attempt = 0;; ++attempt) {
    // The lock, its flag and base are declared inside the loop so that each attempt starts without
    // anything from the one before.
    StoreWriteLock lock;
    bool locked = false;
    // Stays empty when the store file is missing or holds no market; the merge then adds to an
    // empty market and needs no special case.
    Market base;
    std::error_code ec;
    if (merge && std::filesystem::exists(storePath, ec)) {
      if (!lock.Take(storePath, error)) {
        err << "market import: " << error << "\n";
        return 2;
      }
      // From here the flag stands for "the store existed and is held by us", and it decides below
      // between SaveStore under the lock and CreateStore.
      locked = true;
      if (lock.HasMarket() && !LoadStore(storePath, base, error, &progress)) {
        err << "market import: " << error << "\n";
        return 2;
      }
    }
    // A second attempt reads the input again, so the results of the first must go or the summary
    // lines would appear twice.
    m = Market();
    summary.clear();
    BundleError be;
    if (bundle) {
      if (!ReadBundle(o.paths[0], m, be, &progress)) {
        err << be.Text() << "\n"
            << "market import: bundle refused; the store is unchanged\n";
        return 2;
      }
      // A remark and not a refusal: the bars are imported all the same.
      if (uint64_t off = BarsOffTradingDays(m))
        summary.push_back(std::to_string(off) + (off == 1 ? " bar lies" : " bars lie") +
                          " on days not in trading_days.csv; kept");
      // MergeMarket changes base and leaves m as it was read. It can only fail on clashing data
      // items, which it checks before it changes anything, and on failure nothing is saved.
      if (merge && !MergeMarket(base, m, error)) {
        err << "market import: " << error << "; the store is unchanged\n";
        return 2;
      }
      // Moves the merged market back into m, so that the saving and the closing Summary are the
      // same for all cases. The counts printed after a merge are therefore those of the whole
      // store, not of the import alone.
      if (merge) m = std::move(base);
    } else if (!ImportDailyBars(o, merge ? &base : nullptr, m, summary, be, &progress)) {
      err << be.Text() << "\n"
          << "market import: refused; the store is unchanged\n";
      return 2;
    }
    // existed is reset on each attempt; only CreateStore can set it, when a store has appeared
    // since the check above.
    bool saved, existed = false;
    if (merge && !locked)
      saved = CreateStore(m, storePath, error, existed, &progress);
    else
      saved = SaveStore(m, storePath, error, &progress, locked ? &lock : nullptr);
    if (saved) break;
    // Attempts 0 and 1 may be followed by another, so there are three at most. The next one
    // normally finds the file present and takes the locked path. A failure without existed is
    // final and is reported at once.
    if (existed && attempt < 2) continue;
    if (existed) error = storePath + ": the store kept changing while it was being merged into";
    err << "market import: " << error << "\n";
    return 2;
  }
  for (const std::string& line : summary) out << "  " << line << "\n";
  if (!bundle)
    for (const std::string& line : ExportOutlook(m)) out << "  " << line << "\n";
  out << (merge ? "Merged " : "Imported ");
  // A long list of PATHs is shortened: the summary above says what was read.
  const size_t shown = o.paths.size() <= 3 ? o.paths.size() : 2;
  for (size_t i = 0; i < shown; ++i) out << (i ? " " : "") << o.paths[i];
  if (shown < o.paths.size()) out << " and " << o.paths.size() - shown << " more paths";
  out << " into " << storePath << ": ";
  Summary(m, out);
  return 0;
}

// Goes through LoadHostMarket, so exporting from an empty store first writes the default market
// into it.
int Export(const std::vector<std::string>& a, const std::string& storePath, std::ostream& out,
           std::ostream& err) {
  if (WantsHelp(a)) {
    out << kExportHelp;
    return 0;
  }
  // a holds the command and the folder, hence 2.
  if (a.size() != 2) {
    err << "market export: expected one folder\n" << SeeHelp("export");
    return 2;
  }
  Market m;
  // LoadHostMarket has already written the reason to err.
  if (!LoadHostMarket(storePath, m, err)) return 2;
  TextProgress progress(err, IsTerminalStderr(err));
  std::string error;
  if (!WriteBundle(m, a[1], error, &progress)) {
    err << "market export: " << error << "\n";
    return 2;
  }
  out << "Exported " << storePath << " to " << a[1] << ": ";
  Summary(m, out);
  return 0;
}

// Prints the loaded market's counts and, from a separate query of the store, its schema version.
int Info(const std::vector<std::string>& a, const std::string& storePath, std::ostream& out,
         std::ostream& err) {
  if (WantsHelp(a)) {
    out << kInfoHelp;
    return 0;
  }
  // a always holds the command, so a size other than 1 means that a[1] exists.
  if (a.size() != 1) {
    err << "market info: unexpected argument \"" << a[1] << "\"\n" << SeeHelp("info");
    return 2;
  }
  Market m;
  if (!LoadHostMarket(storePath, m, err)) return 2;
  Counts c = Count(m);
  // The store's own version: an older store is read as it is and rewritten only by a save.
  std::string error;
  int version = 0;
  // LoadHostMarket does not hand on the version, so the store is asked once more. The answer is
  // checked again because the store may have changed since it was loaded; an empty message then
  // means that it holds no market.
  if (!StoreHasMarket(storePath, error, &version)) {
    err << "market info: " << (error.empty() ? storePath + ": the store holds no market" : error)
        << "\n";
    return 2;
  }
  out << "Store:                " << storePath << " (schema version " << version;
  if (version != kStoreSchemaVersion)
    out << "; the next import or generate writes version " << kStoreSchemaVersion;
  out << ")\n"
      << "Goods:                " << m.goods.size() << "\n"
      << "Bars:                 " << c.bars << "\n"
      << "Capital-flow records: " << c.flow << "\n"
      << "Item values:          " << c.items << "\n"
      << "Trading days:         " << m.tradingDays.size() << " (" << DayRange(m.tradingDays)
      << ")\n"
      << "Bar dates:            "
      << (c.bars ? std::to_string(c.firstBar) + " to " + std::to_string(c.lastBar) : "none") << "\n"
      << "Items:                ";
  if (m.items.empty()) out << "none";
  for (size_t i = 0; i < m.items.size(); ++i)
    out << (i ? ", " : "") << m.items[i].name << " = " << m.items[i].item;
  out << "\nCategories:           " << m.categories.size() << "\n";
  for (const Category& cat : m.categories) {
    // An empty string in codes is an entry without a code. Such entries are part of the total: ten
    // codes of which two are empty print "10 entries (2 empty)".
    size_t empty = (size_t)std::count(cat.codes.begin(), cat.codes.end(), std::string());
    out << "  " << cat.path << ": " << cat.codes.size() << " entries";
    if (empty) out << " (" << empty << " empty)";
    out << "\n";
  }
  return 0;
}

}  // namespace

// Has three outcomes: a market is there and nothing is written; there is none and the default one
// is generated and saved; or the store gave an error and false is returned without touching it.
bool EnsureMarket(const std::string& storePath, std::ostream& err) {
  std::string error;
  if (StoreHasMarket(storePath, error)) return true;
  // This test must come before the generation: only an empty message means that there is no
  // market, and going on after an error would try to save over a store that could not be read.
  if (!error.empty()) {
    err << WithJournalAdvice(storePath, error) << "\n";
    return false;
  }
  GeneratorOptions o;
  // Names the trading day the market ends on, since o.lastDate is only an upper bound and may fall
  // on a weekend or holiday.
  err << "No market in " << storePath << ": generating the default market (" << o.stocks
      << " stocks, " << o.days << " trading days up to " << TradingDayOnOrBefore(o.lastDate)
      << ", seed " << o.seed << ")\n";
  TextProgress progress(err, IsTerminalStderr(err));
  Market m = GenerateMarket(o, &progress);
  if (!SaveStore(m, storePath, error, &progress)) {
    err << error << "\n";
    return false;
  }
  return true;
}

// The load can fail even after EnsureMarket has succeeded, so the journal advice is applied here
// as well. Callers need only check the result, as each failure has already been reported.
bool LoadHostMarket(const std::string& storePath, Market& market, std::ostream& err) {
  if (!EnsureMarket(storePath, err)) return false;
  TextProgress progress(err, IsTerminalStderr(err));
  std::string error;
  if (!LoadStore(storePath, market, error, &progress)) {
    err << WithJournalAdvice(storePath, error) << "\n";
    return false;
  }
  return true;
}

int RunMarketCommand(const std::vector<std::string>& argsIn, const std::string& storePath,
                     std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = argsIn;
  // Works on a copy so that the word can be dropped. Only one leading "market" goes; given alone
  // it leaves an empty list, which is why the check for a missing command comes after this.
  if (!args.empty() && args[0] == "market") args.erase(args.begin());
  if (args.empty()) {
    err << "market: no command given\n" << SeeHelp("");
    return 2;
  }
  // A reference into args, so args must not be changed from here on.
  const std::string& cmd = args[0];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    out << kUsage;
    return 0;
  }
  if (cmd == "generate") return Generate(args, storePath, out, err);
  if (cmd == "import") return Import(args, storePath, out, err);
  if (cmd == "export") return Export(args, storePath, out, err);
  if (cmd == "info") return Info(args, storePath, out, err);
  err << "market: unknown command \"" << cmd << "\"\n" << SeeHelp("");
  return 2;
}

}  // namespace tessel
