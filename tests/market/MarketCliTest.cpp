// tests/market/MarketCliTest.cpp
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "Bundle.h"
#include "MarketCliInvoke.h"
#include "MarketTestUtil.h"

namespace {

using mtest::Contains;
using mtest::Invoke;
using mtest::Outcome;

// Compares whole files byte by byte, for the names in kBundleFiles only; another file in either
// folder goes unnoticed. The == inside EXPECT_TRUE keeps a failure down to the file's name, where
// EXPECT_EQ would print both contents.
void ExpectSameFiles(const std::string& a, const std::string& b) {
  for (const char* name : tessel::kBundleFiles)
    EXPECT_TRUE(mtest::ReadFile(a + "/" + name) == mtest::ReadFile(b + "/" + name)) << name;
}

TEST(MarketCli, UsageErrorsExitWithStatusTwoAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    // A piece of the expected stderr text, searched for with Contains, so a case may leave off the
    // end: the "abc" case stops before the range that the "0" case spells out.
    const char* message;
  } cases[] = {
      {{}, "market: no command given"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"generate", "--stocks", "0"}, "--stocks \"0\" is not a number from 1 to 50000"},
      {{"generate", "--stocks=abc"}, "--stocks \"abc\" is not a number"},
      {{"generate", "--days", "5001"}, "--days \"5001\" is not a number from 1 to 5000"},
      {{"generate", "--last-date", "20260230"}, "--last-date \"20260230\" is not a date"},
      {{"generate", "--seed", "-1"}, "--seed \"-1\" is not a number"},
      {{"generate", "--stocks", "50000", "--days", "251"},
       "50000 stocks over 251 days is more than 12500000 stock-days"},
      {{"generate", "--seed"}, "--seed needs a value"},
      {{"generate", "--colour", "red"}, "unknown argument \"--colour\""},
      {{"import"}, "market import: expected a folder or files"},
      {{"export", "a", "b"}, "market export: expected one folder"},
      {{"info", "extra"}, "market info: unexpected argument \"extra\""},
  };
  // One folder serves all the cases. As no case may create the store, a file left by one would
  // also fail the existence check of those after it.
  mtest::TempDir dir;
  for (const Case& c : cases) {
    Outcome r = Invoke(c.args, dir / "market.db");
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    // The one line and where the help is, not the help itself.
    EXPECT_FALSE(Contains(r.err, "usage:")) << r.err;
    EXPECT_TRUE(Contains(r.err, "see 'tessel-host market ")) << r.err;
    // Two newlines mean two lines: the error itself and the pointer to the help. A message that
    // wrapped or was printed twice would fail here.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "market.db")) << c.message;
  }
}

TEST(MarketCli, HelpTellsEachCommandsUsage) {
  // Help goes to stdout with status 0, unlike the usage errors. The last case repeats the word
  // "market" before the command and must give the same help as without it.
  struct Case {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{"--help"}, "usage: market COMMAND"},
      {{"generate", "--help"}, "on or before DATE\n                      (default 20261218)"},
      {{"import", "--help"}, "usage: market import [OPTIONS] PATH...\n"},
      {{"import", "--help"}, "docs/market-data.md"},
      {{"export", "--help"}, "usage: market export DIR"},
      {{"info", "--help"}, "usage: market info"},
      {{"market", "info", "--help"}, "usage: market info"},
  };
  mtest::TempDir dir;
  for (const Case& c : cases) {
    Outcome r = Invoke(c.args, dir / "market.db");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, c.text)) << r.out;
  }
  // Checked once after the loop, which is enough: a store made by any of the cases would still be
  // there.
  EXPECT_FALSE(std::filesystem::exists(dir / "market.db"));
}

TEST(MarketCli, ImportThenExportGivesBackEqualFiles) {
  mtest::TempDir dir;
  Outcome g =
      Invoke({"generate", "--stocks", "60", "--days", "25", "--seed", "3", "--bundle", dir / "gen"},
             dir / "market.db");
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "market.db"));  // --bundle leaves the store alone
  // The store does not exist yet, so this import has to create it as well as fill it.
  Outcome i = Invoke({"import", dir / "gen"}, dir / "market.db");
  ASSERT_EQ(i.status, 0) << i.err;
  // 60 stocks give 93 goods: the generator adds 33 goods that are not stocks. The default market
  // shows the same difference, 5333 goods for 5300 stocks.
  EXPECT_TRUE(Contains(i.out, "93 goods")) << i.out;
  Outcome e = Invoke({"export", dir / "out"}, dir / "market.db");
  ASSERT_EQ(e.status, 0) << e.err;
  ExpectSameFiles(dir / "gen", dir / "out");

  // The small hand-written bundle, with its quoting and exact amounts, too.
  mtest::WriteFiles(dir / "small", mtest::SmallBundle());
  // This goes into the store that already holds the 93 generated goods. The export must then match
  // the small bundle alone, so an import has to replace the old content, not add to it.
  ASSERT_EQ(Invoke({"import", dir / "small"}, dir / "market.db").status, 0);
  ASSERT_EQ(Invoke({"export", dir / "small-out"}, dir / "market.db").status, 0);
  ExpectSameFiles(dir / "small", dir / "small-out");
}

// The host's trading-day list and its day series are separate answers: a bundle whose bars lie
// on days the list lacks (or whose list has days without bars) is taken as it is, said once.
TEST(MarketCli, BarsOnDaysNotInTheTradingDayListAreKeptAndCounted) {
  mtest::TempDir dir;
  mtest::Files f = mtest::SmallBundle();
  f["trading_days.csv"] = "date\n20260107\n20260105\n";  // lacks 20260106, which has 2 bars
  mtest::WriteFiles(dir / "in", f);
  Outcome i = Invoke({"import", dir / "in"}, dir / "market.db");
  ASSERT_EQ(i.status, 0) << i.err;
  // The leading spaces and the newline are part of the match, and so is the grammar: "1 bar lies"
  // here, "2 bars lie" for the second bundle below.
  EXPECT_TRUE(Contains(i.out, "  1 bar lies on days not in trading_days.csv; kept\n")) << i.out;
  EXPECT_TRUE(Contains(i.out, "4 bars")) << i.out;
  ASSERT_EQ(Invoke({"export", dir / "out"}, dir / "market.db").status, 0);
  ExpectSameFiles(dir / "in", dir / "out");

  f["trading_days.csv"] = "date\n20260105\n";  // bars on two days after the last listed one
  // This bar is the second of the two counted below. The first is the one already off the list in
  // the first import; dropping 20260107 from the list adds none.
  f["bars.csv"] += "SHHQ880301,20260108,1,1,1,1,0,1,1,1\n";
  mtest::WriteFiles(dir / "in2", f);
  i = Invoke({"import", dir / "in2"}, dir / "market.db");
  ASSERT_EQ(i.status, 0) << i.err;
  EXPECT_TRUE(Contains(i.out, "  2 bars lie on days not in trading_days.csv; kept\n")) << i.out;
}

TEST(MarketCli, GeneratingIntoTheStoreEqualsGeneratingABundle) {
  mtest::TempDir dir;
  // No --seed is given, so both runs depend on the default seed being the same each time. A
  // default that varied from run to run would break the comparison.
  const std::vector<std::string> opts = {"--stocks", "40",          "--days",
                                         "12",       "--last-date", "20250704"};
  std::vector<std::string> a = {"generate"}, b = {"generate"};
  a.insert(a.end(), opts.begin(), opts.end());
  b.insert(b.end(), opts.begin(), opts.end());
  b.insert(b.end(), {"--bundle", dir / "bundle"});
  ASSERT_EQ(Invoke(a, dir / "market.db").status, 0);
  ASSERT_EQ(Invoke(b, dir / "market.db").status, 0);
  ASSERT_EQ(Invoke({"export", dir / "out"}, dir / "market.db").status, 0);
  ExpectSameFiles(dir / "bundle", dir / "out");
  // The last 9 characters are one row: 8 digits and the newline. The list must therefore end on
  // the --last-date itself.
  EXPECT_EQ(mtest::ReadFile(dir / "out/trading_days.csv")
                .substr(mtest::ReadFile(dir / "out/trading_days.csv").size() - 9),
            "20250704\n");
}

TEST(MarketCli, RefusedImportNamesThePlaceAndLeavesTheStoreUnchanged) {
  struct Case {
    const char* file;
    // The first occurrence of this text in the file is replaced by "to". An empty string means
    // that the file is left out of the bundle instead.
    const char* from;
    const char* to;
    // File, line and column, both counted from 1, then the start of the message. Errors about a
    // row as a whole, such as a duplicate, point to column 1.
    const char* where;
  } cases[] = {
      {"bars.csv", "10,10.2,1.49", "10,10.2x,1.49", "bars.csv:3:34: malformed number"},
      {"goods.csv", "SHHQ880301,银行", "SHHQ600000,银行", "goods.csv:5:1: duplicate goods code"},
      {"capital_flow.csv", "SHHQ600000,20260106", "SZHQ999999,20260106",
       "capital_flow.csv:3:1: code \"SZHQ999999\" is not in goods.csv"},
      {"items.csv", "净流入,9", "\xF0\x9F\x98\x80,9", "items.csv:3:1: text"},
      {"item_values.csv", "SHHQ600000,20260106,8", "SHHQ600000,20260105,8",
       "item_values.csv:5:1: duplicate value"},
      {"trading_days.csv", "", "", "trading_days.csv:1:1: missing file"},
  };
  mtest::TempDir dir;
  const std::string store = dir / "market.db";
  ASSERT_EQ(Invoke({"generate", "--stocks", "10", "--days", "5"}, store).status, 0);
  // The bytes of the whole store are kept, so even a change that leaves the market equal would be
  // seen.
  const std::string before = mtest::ReadFile(store);
  for (const Case& c : cases) {
    // Each case starts from a new copy of the bundle, so that it holds one defect and the reported
    // place can only be that one.
    mtest::Files f = mtest::SmallBundle();
    if (*c.from) {
      std::string& t = f[c.file];
      // If the small bundle is edited and no longer holds the text, the test stops here with the
      // text named; replace() at npos would throw instead.
      ASSERT_NE(t.find(c.from), std::string::npos) << c.from;
      t.replace(t.find(c.from), std::string(c.from).size(), c.to);
    } else {
      f.erase(c.file);
    }
    const std::string bundle = dir / (std::string("bad-") + c.file);
    mtest::WriteFiles(bundle, f);
    Outcome r = Invoke({"import", bundle}, store);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, bundle + "/" + c.where)) << r.err;
    EXPECT_TRUE(Contains(r.err, "the store is unchanged")) << r.err;
    EXPECT_FALSE(Contains(r.err, std::string("Reading ") + c.file + ": 100%"))
        << r.err;  // not shown as done
    EXPECT_TRUE(mtest::ReadFile(store) == before) << c.where;
    // Without a store none is created.
    Outcome fresh = Invoke({"import", bundle}, dir / "fresh.db");
    EXPECT_EQ(fresh.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "fresh.db"));
  }
}

TEST(MarketCli, InfoOnAFreshMachineGeneratesTheDefaultMarketFirst) {
  mtest::TempDir dir;
  const std::string store = dir / "market.db";
  Outcome r = Invoke({"info"}, store);
  ASSERT_EQ(r.status, 0) << r.err;
  // The notice is looked for on stderr and the report on stdout. That split is what lets the two
  // reports be compared as a whole at the end.
  EXPECT_TRUE(Contains(
      r.err, "No market in " + store +
                 ": generating the default market (5300 stocks, 250 trading days up to 20261218"))
      << r.err;
  EXPECT_TRUE(Contains(r.out, "Goods:                5333\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Trading days:         250 (20251215 to 20261218)\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Items:                主力持仓 = 8\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  内地股市\\沪深A股: 5300 entries\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  内地股市\\行业板块指数: 30 entries\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  Veltra板块\\深成40: 40 entries\n")) << r.out;

  // The second time the market is there.
  Outcome again = Invoke({"info"}, store);
  EXPECT_EQ(again.status, 0);
  EXPECT_FALSE(Contains(again.err, "No market")) << again.err;
  EXPECT_EQ(again.out, r.out);
}

TEST(MarketCli, ForeignStoreIsRefusedByEveryCommand) {
  mtest::TempDir dir;
  const std::string store = dir / "market.db";
  // An SQLite file starts with a fixed header text, which these bytes do not have, so the file
  // cannot be opened as a database.
  mtest::WriteFile(store, std::string(2048, 'z'));
  // The bundle to import is a valid one, so the refusal has to come from the store.
  mtest::WriteFiles(dir / "small", mtest::SmallBundle());
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"info"},
                                             {"export", dir / "out"},
                                             {"import", dir / "small"},
                                             {"generate", "--stocks", "3"}}) {
    Outcome r = Invoke(args, store);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_TRUE(Contains(r.err, store)) << r.err;
    EXPECT_EQ(mtest::ReadFile(store), std::string(2048, 'z'));
  }
  std::ostringstream err;
  // EnsureMarket must tell a file it cannot use from a missing one: it fails without announcing a
  // default market.
  EXPECT_FALSE(tessel::EnsureMarket(store, err));
  EXPECT_FALSE(Contains(err.str(), "generating")) << err.str();
}

// A store this process may only read, beside the journal of an import killed inside its
// transaction: info says what to do, not that a read-only database cannot be written.
TEST(MarketCli, ReadOnlyStoreWithTheJournalOfAKilledImportSaysWhatToDo) {
  mtest::TempDir dir;
  const std::string store = dir / "market.db";
  ASSERT_EQ(Invoke({"generate", "--stocks", "20", "--days", "30"}, store).status, 0);
  // The killed writer: its changes spill into the store under a one-page cache, and it ends
  // without committing, so the journal is left hot.
  const pid_t writer = fork();
  if (writer == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(store.c_str(), &db) != SQLITE_OK) _exit(1);
    const int rc = sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN; DELETE FROM goods;", nullptr,
                                nullptr, nullptr);
    // _exit ends the child without sqlite3_close, which would roll the transaction back and remove
    // the journal. The exit code carries the result, since a failed expectation in a child would
    // not reach the parent's test.
    _exit(rc == SQLITE_OK ? 0 : 1);
  }
  int raw = 0;
  // The writer has to be gone before the store is used again: while it lives it holds its locks,
  // and SQLite does not treat the journal as hot.
  ASSERT_EQ(waitpid(writer, &raw, 0), writer);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  ASSERT_TRUE(std::filesystem::exists(store + "-journal"));

  // Read-only for this process: an unprivileged user where the tests run as root.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  // Others may now enter the folder and read the store, but may neither write it nor create or
  // delete files beside it, which a rollback needs.
  ASSERT_EQ(chmod(store.c_str(), 0644), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    close(pipeFds[0]);
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Exit codes 3 and 4 tell a failed switch of user from a failed write to the pipe.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    Outcome r = Invoke({"info"}, store);
    const std::string text = std::to_string(r.status) + "\n" + r.err;
    if (write(pipeFds[1], text.data(), text.size()) != (ssize_t)text.size()) _exit(4);
    _exit(0);
  }
  // The parent must close its own copy of the write end, or read() would never report the end of
  // the data and the loop would hang.
  close(pipeFds[1]);
  std::string text;
  char buf[4096];
  // Reads until the child closes the pipe, and only then waits for it. Waiting first could block
  // both sides if the text were larger than the pipe holds.
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) text.append(buf, (size_t)n);
  close(pipeFds[0]);
  ASSERT_EQ(waitpid(reader, &raw, 0), reader);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << text;
  // The child sends the status, a newline and then stderr, so the first two characters are the
  // whole status: 2, with no further digit.
  EXPECT_EQ(text.substr(0, 2), "2\n") << text;
  EXPECT_TRUE(Contains(text, store + "-journal")) << text;
  EXPECT_TRUE(Contains(text, "run the command once with write access")) << text;
  EXPECT_FALSE(Contains(text, "attempt to write a readonly database")) << text;
  // With write access the journal is rolled back and the store is whole again.
  Outcome again = Invoke({"info"}, store);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(Contains(again.out, "Goods:                ")) << again.out;
  EXPECT_FALSE(std::filesystem::exists(store + "-journal"));
}

}  // namespace
