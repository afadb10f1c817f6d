// bench/market/ImportBench.cpp
// `market import` of daily bars as a data library writes them: 3,200 per-stock CSV files of 150
// days each (date,open,close,high,low,volume,amount,turnover, ISO dates) and a stock list,
// imported into a fresh store the way the command does it. The target is under 2 s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "MarketCli.h"

namespace {

// Writes a folder of synthetic bar files, then times the import command on it. The Folder is
// static, so its files are made once, outside the timed loop, and removed at exit; each pass
// deletes the store and imports again. Prices and dates come from arithmetic alone, so every run
// reads the same data.
constexpr int kStocks = 3200;
constexpr int kDays = 150;

struct Folder {
  std::string dir;
  Folder() {
    std::string base =
        (std::filesystem::temp_directory_path() / "tessel-import-bench-XXXXXX").string();
    if (!mkdtemp(&base[0])) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir = base;
    std::filesystem::create_directories(dir + "/bars");
    std::ofstream names(dir + "/stock_basic.csv");
    names << "ts_code,symbol,name,area,industry\n";
    for (int s = 0; s < kStocks; ++s) {
      // Half Shanghai (600000 on), half Shenzhen (000001 on).
      char code[16];
      // s = 0, 1, 2, 3 give 600000, 000001, 600001, 000002.
      std::snprintf(code, sizeof code, "%06d", s % 2 ? 1 + s / 2 : 600000 + s / 2);
      names << code << (s % 2 ? ".SZ," : ".SH,") << code << ",股票" << s << ",上海,行业" << s % 30
            << "\n";
      std::ofstream f(dir + "/bars/" + code + ".csv");
      f << "date,open,close,high,low,volume,amount,turnover\n";
      double close = 10 + s % 50;
      for (int d = 0; d < kDays; ++d) {
        // Months of 28 days keep every date valid and rising: d = 149 gives day 10 of month 6.
        int day = d % 28 + 1, month = d / 28 % 12 + 1;
        double open = close;
        // The change runs from -10 to +10 thousandths, at most 1% a day; s = 1, d = 0 gives -3, so
        // 11.00 closes at 10.97.
        close = open * (1 + ((s * 7 + d * 13) % 21 - 10) / 1000.0);
        char line[200];
        std::snprintf(line, sizeof line, "2025-%02d-%02d,%.2f,%.2f,%.2f,%.2f,%d,%.1f,%.4f\n", month,
                      day, open, close, (open > close ? open : close) + 0.05,
                      (open < close ? open : close) - 0.05, 10000 + d * 37, 123456.5 + d, 0.0123);
        f << line;
      }
    }
  }
  ~Folder() {
    // With an error code, remove_all reports file errors there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_ImportPerStockFiles(benchmark::State& state) {
  static Folder folder;
  const std::string store = folder.dir + "/market.db";
  for (auto _ : state) {
    // Deleting the old store falls inside the timed pass.
    std::filesystem::remove(store);
    std::ostringstream out, err;
    int status = tessel::RunMarketCommand(
        {"import", "--names", folder.dir + "/stock_basic.csv", folder.dir + "/bars"}, store, out,
        err);
    if (status != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }
  }
  state.counters["files"] = kStocks;
  state.counters["bars"] = (double)kStocks * kDays;
}
BENCHMARK(BM_ImportPerStockFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
