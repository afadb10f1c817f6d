// tests/host/CliTest.cpp: the tessel-host program run as a user runs it.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "CliHarness.h"

namespace {

using tessel_test::CliTest;
using tessel_test::Quote;
using tessel_test::ReadAll;
using tessel_test::Result;
namespace fs = std::filesystem;

TEST_F(CliTest, UsageErrorsExitTwoWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"--colour", "red", "commands"}, "unknown option '--colour'"},
      {{"--host-dir"}, "option --host-dir needs a value"},
      {{"--module=", "commands"}, "option --module needs a value"},
      {{"commands", "extra"}, "unexpected argument 'extra'"},
      {{"analysis", "--date", "2024-01-02"}, "not a date of the form YYYYMMDD"},
      {{"analysis", "--date", "20240230"}, "not a date of the form YYYYMMDD"},
      {{"analysis", "--date"}, "option --date needs a value"},
      {{"analysis", "--scope", "some"}, "--scope must be all or stock"},
      {{"analysis", "--scope", "stock"}, "--scope stock needs --code"},
      {{"analysis", "--code", "SH\xF0\x9F\x98\x80"}, "has no form in the plug-in's code page"},
      {{"analysis", "--date", "20240102", "--date", "20240103"}, "given twice"},
      {{"analysis", "--folder", "x"}, "unknown option '--folder'"},
      {{"analysis", "--save", "/no/such/folder/r.xls"}, "no such folder"},
      {{"analysis", "--report", "/no/such/folder/r.html"}, "no such folder"},
      // Targets that would keep the command waiting, or take what no file holds.
      {{"analysis", "--save", dir + "/pipe"}, "--save: " + dir + "/pipe is a pipe, not a file"},
      {{"analysis", "--report", dir + "/pipe"}, "--report: " + dir + "/pipe is a pipe"},
      {{"analysis", "--report", dir + "/zero.html"}, dir + "/zero.html is a device, not a file"},
      {{"export", "--folder", "/no/such/folder"}, "no such folder"},
      {{"export", "--date", "2024013"}, "not a date of the form YYYYMMDD"},
      {{"export", "--code", "SHHQ600000"}, "unknown option '--code'"},
      {{"export", "--folder", dir + "/plain"}, "export: --folder: not a folder: " + dir + "/plain"},
      {{"analysis", "--scope", "all", "--code", "SHHQ600000"}, "--code goes with --scope stock"},
      {{"--market", dir + "/a.db", "--market", dir + "/b.db", "commands"},
       "option --market given twice"},
      {{"--module", "a.eve", "--module=b.eve", "commands"}, "option --module given twice"},
  };
  std::ofstream(dir + "/plain") << "a file";
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir + "/zero.html");
  for (const Case& c : cases) {
    Result r = Run(Host(c.args));
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.says;
    // The one line and where the help is, not the whole help.
    const std::set<std::string> commands = {"analysis", "export", "commands"};
    const std::string command = !c.args.empty() && commands.count(c.args[0]) ? c.args[0] + " " : "";
    EXPECT_NE(r.err.find("\nsee 'tessel-host " + command + "--help'\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  }
  // None of them made a market.
  EXPECT_FALSE(fs::exists(dir + "/host/market.db"));
}

// A host folder where no file can be made (even by root) is refused at once, before the default
// market would be generated into it.
TEST_F(CliTest, HostFolderThatCannotBeWrittenIsRefusedFirst) {
  Result r = Run({"--host-dir", "/proc/self/", "commands"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("the host folder cannot be written: /proc/self/"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("generating"), std::string::npos) << r.err;
}

// The store is one file: a folder or a pipe in its place is named before anything opens it.
TEST_F(CliTest, StoreThatIsNoFileIsRefused) {
  fs::create_directories(dir + "/folder.db");
  ASSERT_EQ(mkfifo((dir + "/pipe.db").c_str(), 0600), 0);
  const struct {
    std::string store, says;
  } cases[] = {
      {dir + "/folder.db",
       "the store " + dir + "/folder.db is a folder; --market names the store's file"},
      {dir + "/pipe.db", "the store " + dir + "/pipe.db is a pipe, not a file"},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"market", "info"}, {"commands"}}) {
      std::vector<std::string> args = {"--market", c.store};
      args.insert(args.end(), command.begin(), command.end());
      Result r = Run(Host(args));
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("disk I/O error"), std::string::npos) << r.err;
    }
  }
}

TEST_F(CliTest, HelpTellsEachCommandAndExitsZero) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--help"}, "usage: tessel-host [--host-dir DIR] [--market FILE] [--module FILE] COMMAND"},
      {{"commands", "--help"}, "usage: tessel-host [global options] commands"},
      {{"analysis", "--help"}, "analysis [--date YYYYMMDD] [--scope all|stock]"},
      {{"export", "--help"}, "export [--date YYYYMMDD] [--folder DIR]"},
  };
  for (const Case& c : cases) {
    Result r = Run(Host(c.args));
    EXPECT_EQ(r.status, 0) << c.says;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

TEST_F(CliTest, ModuleProblemsAreInputErrors) {
  std::string text = dir + "/text.eve";
  std::ofstream(text) << "not a module";
  struct Case {
    std::string module, says;
  } cases[] = {
      {dir + "/missing.eve", "module file not found"},
      {text, "cannot load module"},
      {FAKE_PLUGIN_NO_ENTRY_PATH, "has no entry point DllGetPluginObject2017"},
  };
  for (const Case& c : cases) {
    Result r = Run(Host({"--module", c.module, "commands"}));
    EXPECT_EQ(r.status, 2) << c.module;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // Found out before any market was generated for it.
  EXPECT_FALSE(fs::exists(dir + "/host/market.db"));
}

TEST_F(CliTest, HostFolderDefaultsToThePerUserDataFolder) {
  std::string data = dir + "/xdg";
  Result r = Run({"--module", dir + "/missing.eve", "commands"}, "XDG_DATA_HOME=" + Quote(data));
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(fs::is_directory(data + "/tessel-host")) << r.err;
  std::string home = dir + "/home";
  fs::create_directories(home);
  r = Run({"--module", dir + "/missing.eve", "commands"},
          "env -u XDG_DATA_HOME HOME=" + Quote(home));
  EXPECT_TRUE(fs::is_directory(home + "/.local/share/tessel-host")) << r.err;
}

TEST_F(CliTest, CommandsWithAFakePluginShowTheirStates) {
  // A small market first, so the test does not wait for the default one.
  Result g = Run(Host({"market", "generate", "--stocks", "20", "--days", "40"}));
  ASSERT_EQ(g.status, 0) << g.err;
  Result r = Run(Host({"--module", FAKE_PLUGIN_PATH, "commands"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1  数据分析  ready\n2  数据导出  greyed\n");
  EXPECT_EQ(r.err.find("did not hand back"), std::string::npos) << r.err;
  r = Run(Host({"--module", FAKE_PLUGIN_PATH, "commands"}), "FAKE_PLUGIN_MODE=2");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("failed to initialise"), std::string::npos) << r.err;
  // A plug-in that keeps what it obtained for one use is told about when the host ends. What it
  // keeps is leaked on purpose, so a leak checker in the host must not turn it into a failure.
  r = Run(Host({"--module", FAKE_PLUGIN_PATH, "commands"}),
          "FAKE_PLUGIN_MODE=4 ASAN_OPTIONS=detect_leaks=0");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: the plug-in did not hand back what it obtained for one use: 1 day "
                       "series kept; 1 goods lists kept;"),
            std::string::npos)
      << r.err;
}

// What a fresh machine sees: no store, the module beside the host, its two commands ready.
TEST_F(CliTest, CommandsGeneratesTheDefaultMarketWhenThereIsNone) {
  Result r = Run(Host({"--market", dir + "/m.db", "commands"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir + "/m.db"));
  EXPECT_NE(r.err.find("generating the default market"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "1  数据分析  ready\n2  数据导出  ready\n");
}

TEST_F(CliTest, CommandsOnTheRealModule) {
  Result g = Run(Host({"market", "generate", "--stocks", "20", "--days", "40"}));
  ASSERT_EQ(g.status, 0) << g.err;
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "commands"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1  数据分析  ready\n2  数据导出  ready\n");
  EXPECT_TRUE(fs::is_directory(dir + "/host/Zivived/DataOutPut"));
}

// The export dialog driven through the real module on a small market whose last trading day is
// Friday 20240105 (1 January is a holiday).
class ExportCliTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Result g = Run(
        Host({"market", "generate", "--stocks", "30", "--days", "30", "--last-date", "20240107"}));
    ASSERT_EQ(g.status, 0) << g.err;
  }
  std::string Out() { return dir + "/host/Zivived/DataOutPut/"; }
};

TEST_F(ExportCliTest, WritesBothFilesForTheLatestTradingDay) {
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "export"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // Every series, goods list and capital-flow object went back by the end.
  EXPECT_EQ(r.err.find("did not hand back"), std::string::npos) << r.err;
  EXPECT_EQ(r.out,
            Out() + "20240105_OutPutFile_Board.txt\n" + Out() + "20240105_OutPutFile_Stock.txt\n");
  EXPECT_NE(r.err.find("date 20240105"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;  // the progress reached its end
  // The files are the plug-in's bytes: code page 936 headers, not UTF-8.
  std::string stock = ReadAll(Out() + "20240105_OutPutFile_Stock.txt");
  EXPECT_NE(stock.find("\xB9\xC9\xC6\xB1\xB4\xFA\xC2\xEB"), std::string::npos);  // 股票代码
  EXPECT_EQ(stock.find("股票代码"), std::string::npos);
  EXPECT_FALSE(ReadAll(Out() + "20240105_OutPutFile_Board.txt").empty());
}

TEST_F(ExportCliTest, DatesSnapToTradingDays) {
  struct Case {
    std::string date, chosen;
  } cases[] = {
      {"20240106", "20240105"},  // Saturday after the last day
      {"20250101", "20240105"},  // long after the last day
      {"20240101", "20231229"},  // a holiday: the trading day before it
      {"20231229", "20231229"},  // a trading day stays
  };
  for (const Case& c : cases) {
    Result r = Run(Host({"--module", TDV_MODULE_PATH, "export", "--date", c.date}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Out() + c.chosen + "_OutPutFile_Board.txt\n" + Out() + c.chosen +
                         "_OutPutFile_Stock.txt\n")
        << c.date;
    if (c.date != c.chosen) {
      EXPECT_NE(r.err.find("the dialog chose " + c.chosen), std::string::npos) << r.err;
    }
  }
}

TEST_F(ExportCliTest, WritesIntoTheChosenFolder) {
  std::string folder = dir + "/chosen";
  fs::create_directories(folder);
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "export", "--folder", folder + "/"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, folder + "/20240105_OutPutFile_Board.txt\n" + folder +
                       "/20240105_OutPutFile_Stock.txt\n");
  EXPECT_TRUE(fs::is_regular_file(folder + "/20240105_OutPutFile_Stock.txt"));
  EXPECT_FALSE(fs::exists(Out() + "20240105_OutPutFile_Stock.txt"));
}

TEST_F(ExportCliTest, AFileThatCannotBeWrittenIsNamedAndExitsOne) {
  std::string folder = dir + "/blocked";
  // A folder where the board file should go: the file cannot be created.
  fs::create_directories(folder + "/20240105_OutPutFile_Board.txt");
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "export", "--folder", folder}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("could not write " + folder + "/20240105_OutPutFile_Board.txt"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, folder + "/20240105_OutPutFile_Stock.txt\n");
}

// A pipe at the board file's name is refused without waiting for a reader; the stock file is
// written all the same.
TEST_F(ExportCliTest, APipeAtAFilesNameIsRefusedWithoutWaiting) {
  std::string folder = dir + "/piped";
  fs::create_directories(folder);
  ASSERT_EQ(mkfifo((folder + "/20240105_OutPutFile_Board.txt").c_str(), 0600), 0);
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "export", "--folder", folder}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("could not write " + folder + "/20240105_OutPutFile_Board.txt"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, folder + "/20240105_OutPutFile_Stock.txt\n");
  EXPECT_EQ(fs::status(folder + "/20240105_OutPutFile_Board.txt").type(), fs::file_type::fifo);
}

// A file that outgrows the process's size limit is a write error like a full disk: the command
// ends with its message instead of being killed by the signal, and leaves no temporary file.
TEST_F(ExportCliTest, AFileBeyondTheSizeLimitIsAWriteError) {
  std::string folder = dir + "/limited";
  fs::create_directories(folder);
  Result r =
      Run({"sh", "-c",
           "ulimit -f 4; exec " + Quote(TESSEL_HOST_PATH) + " --host-dir " + Quote(dir + "/host") +
               " --module " + Quote(TDV_MODULE_PATH) + " export --folder " + Quote(folder)},
          "", "", /*program=*/false);
  EXPECT_EQ(r.status, 1) << r.err;
  // Both files hold some 6 KB, more than the 4 blocks allowed.
  for (const char* file : {"Board", "Stock"})
    EXPECT_NE(r.err.find(folder + "/20240105_OutPutFile_" + file + ".txt"), std::string::npos)
        << r.err;
  EXPECT_TRUE(fs::is_empty(folder));
}

// A market without trading days: the plug-in writes its files under date 0, and the command
// names those.
TEST_F(CliTest, ExportWithoutTradingDaysNamesTheFilesUnderDateZero) {
  const std::string bundle = dir + "/bundle";
  Result g = Run(Host({"market", "generate", "--stocks", "10", "--days", "5", "--bundle", bundle}));
  ASSERT_EQ(g.status, 0) << g.err;
  std::ofstream(bundle + "/trading_days.csv") << "date\n";
  std::ofstream(bundle + "/bars.csv")
      << "code,date,open,high,low,close,change,volume,amount,float_shares\n";
  std::ofstream(bundle + "/item_values.csv") << "code,date,item,value\n";
  std::ofstream(bundle + "/capital_flow.csv")
      << "code,date,a26,a46,a66,a86,a106,a126,a146,a166,a266,a286,a306,a326\n";
  Result i = Run(Host({"market", "import", bundle}));
  ASSERT_EQ(i.status, 0) << i.err;
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "export"}));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string out = dir + "/host/Zivived/DataOutPut/";
  EXPECT_EQ(r.out, out + "0_OutPutFile_Board.txt\n" + out + "0_OutPutFile_Stock.txt\n") << r.err;
  EXPECT_EQ(r.err.find("wrote no"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no trading days"), std::string::npos) << r.err;
}

// Standard output that takes no bytes, or is closed: every command that prints a line says so
// and exits 1; the run's own files are written all the same.
TEST_F(ExportCliTest, LostStandardOutputExitsOneWithAMessage) {
  const std::string module = TDV_MODULE_PATH;
  const struct {
    std::vector<std::string> args;
    const char* redirect;
  } cases[] = {
      {{"--module", module, "analysis"}, ">/dev/full"},
      {{"--module", module, "analysis"}, ">&-"},
      {{"--module", module, "export"}, ">/dev/full"},
      {{"--module", module, "export"}, ">&-"},
      {{"--module", module, "commands"}, ">/dev/full"},
      {{"market", "info"}, ">/dev/full"},
      {{"market", "info"}, ">&-"},
      {{"--help"}, ">/dev/full"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown + c.redirect);
    Result r = Run(Host(c.args), "", c.redirect);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("standard output could not be written"), std::string::npos) << r.err;
  }
  // A closed standard output is no file of the run's: the store stays a store.
  Result info = Run(Host({"market", "info"}));
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(fs::is_regular_file(Out() + "20240105_OutPutFile_Stock.txt"));
}

// Two merges at once into one store of 1,000 stocks: each adds a stock of its own. Both land,
// or one is refused with a message and a non-zero status; the store never loses what a merge
// that said it merged added. The two start together, 20 times.
TEST_F(CliTest, TwoMergesAtOnceBothLandOrOneIsRefused) {
#if defined(__SANITIZE_THREAD__)
  // The two merges are processes, whose locking the thread checker does not see; under it each
  // merge takes longer than the store's busy wait, so the test would time the checker instead.
  GTEST_SKIP() << "processes locking a store: run in the plain and the address-checked builds";
#endif
  Result g = Run(Host(
      {"--market", dir + "/base.db", "market", "generate", "--stocks", "1000", "--days", "250"}));
  ASSERT_EQ(g.status, 0) << g.err;
  for (const char* code : {"600001", "600002"})
    std::ofstream(dir + "/" + code + ".csv") << "code,date,open,high,low,close\n"
                                             << code << ",20250103,5,5,5,5\n";
  int refused = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string store = dir + "/m" + std::to_string(round) + ".db";
    fs::copy_file(dir + "/base.db", store);
    std::string line;
    for (const char* code : {"600001", "600002"}) {
      line += "{ " + Quote(TESSEL_HOST_PATH) + " --host-dir " + Quote(dir + "/host") +
              " --market " + Quote(store) + " market import --merge " +
              Quote(dir + "/" + code + ".csv") + " >" + Quote(dir + "/" + code + ".out") +
              " 2>&1; echo $? >" + Quote(dir + "/" + code + ".rc") + "; } &\n";
    }
    Result r = Run({"sh", "-c", line + "wait"}, "", "", /*program=*/false);
    ASSERT_EQ(r.status, 0) << r.err;
    Result e =
        Run(Host({"--market", store, "market", "export", dir + "/e" + std::to_string(round)}));
    ASSERT_EQ(e.status, 0) << e.err;
    const std::string goods = ReadAll(dir + "/e" + std::to_string(round) + "/goods.csv");
    for (const char* code : {"600001", "600002"}) {
      const std::string said = ReadAll(dir + "/" + code + ".out");
      const int status = std::stoi(ReadAll(dir + "/" + code + ".rc"));
      const bool stored = goods.find(std::string("SHHQ") + code) != std::string::npos;
      if (status == 0) {
        EXPECT_TRUE(stored) << code << " said it merged, but the store lost it:\n" << said;
      } else {
        ++refused;
        EXPECT_FALSE(stored) << code;
        EXPECT_NE(said.find("another program"), std::string::npos) << said;
      }
    }
  }
  // Small merges wait for each other rather than fail.
  EXPECT_EQ(refused, 0);
}

// A first-time save killed at moments along its way leaves its store under a name of its own
// beside the store ("market.db.new-" and six characters, with its journal), never a half store
// in place; the next save there removes what was left.
TEST_F(CliTest, LeftoversOfKilledFirstTimeSavesAreRemovedByTheNext) {
  int leftAfterKill = 0;
  for (int moment = 0; moment < 8; ++moment) {
    // Each kill is timed from the moment the save's file appears, so that the early moments fall
    // inside the save however long generating the market takes on this build.
    const std::string delay = std::to_string(0.03 * moment);
    SCOPED_TRACE("killed " + delay + " s into the save");
    const std::string folder = dir + "/k" + std::to_string(moment);
    fs::create_directories(folder);
    const std::string store = folder + "/market.db";
    const std::string line = Quote(TESSEL_HOST_PATH) + " --host-dir " + Quote(dir + "/host") +
                             " --market " + Quote(store) +
                             " market generate --stocks 3000 --days 250 >/dev/null 2>&1 & p=$!; "
                             "while kill -0 $p 2>/dev/null && ! ls " +
                             Quote(folder) +
                             "/market.db.new-* >/dev/null 2>&1; do sleep 0.005; done; "
                             "sleep " +
                             delay + "; kill -9 $p; wait";
    Run({"sh", "-c", line}, "", "", /*program=*/false);
    auto left = [&] {
      int n = 0;
      for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("market.db.new-", 0) == 0) ++n;
      return n;
    };
    leftAfterKill += left();
    if (fs::exists(store)) {  // finished before the kill: a whole store
      Result info = Run(Host({"--market", store, "market", "info"}));
      EXPECT_EQ(info.status, 0) << info.err;
    }
    Result again = Run(Host({"--market", store, "market", "generate", "--stocks", "20"}));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(left(), 0);
  }
  EXPECT_GT(leftAfterKill, 0) << "no kill fell inside a save";
}

// A store that outgrows the process's file-size limit: the save fails with the system's reason,
// a new store leaves nothing, an existing one keeps its content.
TEST_F(CliTest, AStoreBeyondTheSizeLimitIsAWriteErrorWithItsReason) {
  const std::string folder = dir + "/limited";
  fs::create_directories(folder);
  ASSERT_EQ(
      Run(Host({"--market", folder + "/old.db", "market", "generate", "--stocks", "20"})).status,
      0);
  auto info = [&] { return Run(Host({"--market", folder + "/old.db", "market", "info"})).out; };
  const std::string old = info();
  ASSERT_NE(old, "");
  for (const char* name : {"new.db", "old.db"}) {
    SCOPED_TRACE(name);
    Result r = Run(
        {"sh", "-c",
         "ulimit -f 200; exec " + Quote(TESSEL_HOST_PATH) + " --host-dir " + Quote(dir + "/host") +
             " --market " + Quote(folder + "/" + name) + " market generate --stocks 2000"},
        "", "", /*program=*/false);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(folder + "/" + name + ": disk I/O error: File too large"),
              std::string::npos)
        << r.err;
  }
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{"old.db"});
  EXPECT_EQ(info(), old);
}

// Memory running out anywhere (the process's address space limited, from too little to start to
// almost enough): every run either gives exactly what it gives without the limit, or ends with
// a non-zero status and says so; none is killed by a signal, none hangs, none passes a shorter
// list or a partial file off as its result. The sanitizers reserve far more address space than
// any limit here allows: their builds test the same through the run's own seam instead.
TEST_F(CliTest, OutOfMemoryAnywhereIsSaidAndNeverAResult) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits do not mix with a sanitizer's shadow memory";
#endif
  Result g = Run(Host({"market", "generate", "--stocks", "1000", "--days", "60"}));
  ASSERT_EQ(g.status, 0) << g.err;
  Result reference = Run(Host({"--module", TDV_MODULE_PATH, "analysis"}));
  ASSERT_EQ(reference.status, 0) << reference.err;
  fs::create_directories(dir + "/files");
  ASSERT_EQ(Run(Host({"--module", TDV_MODULE_PATH, "export", "--folder", dir + "/files"})).status,
            0);
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir + "/files"))
    files[e.path().filename().string()] = ReadAll(e.path().string());
  ASSERT_EQ(files.size(), 2u);

  int failed = 0;
  for (const char* command : {"analysis", "export"}) {
    for (int mb = 20; mb <= 160; mb += 10) {
      SCOPED_TRACE(std::string(command) + " in " + std::to_string(mb) + " MB");
      const std::string folder = dir + "/out" + std::to_string(mb) + command;
      fs::create_directories(folder);
      std::string line = "ulimit -v " + std::to_string(mb * 1024) + "; exec timeout 60 " +
                         Quote(TESSEL_HOST_PATH) + " --host-dir " + Quote(dir + "/host") +
                         " --module " + Quote(TDV_MODULE_PATH) + " " + command;
      if (std::string(command) == "export") line += " --folder " + Quote(folder);
      Result r = Run({"sh", "-c", line}, "", "", /*program=*/false);
      // timeout gives 124 when the time ran out, 128 and the signal when the run was killed.
      ASSERT_NE(r.status, 124) << "did not end\n" << r.err;
      ASSERT_TRUE(r.status >= 0 && r.status < 128) << "killed by a signal\n" << r.err;
      if (r.status == 0) {
        if (std::string(command) == "analysis") {
          EXPECT_EQ(r.out, reference.out);
        } else {
          std::map<std::string, std::string> got;
          for (const auto& e : fs::directory_iterator(folder))
            got[e.path().filename().string()] = ReadAll(e.path().string());
          EXPECT_EQ(got, files);
        }
        continue;
      }
      ++failed;
      const bool said = r.err.find("内存不足") != std::string::npos ||
                        r.err.find("out of memory") != std::string::npos ||
                        r.err.find("could not write") != std::string::npos;
      EXPECT_TRUE(said) << r.err;
      // The list printed for a run that failed holds no pair.
      if (std::string(command) == "analysis") {
        EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
      }
      for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(ReadAll(e.path().string()), files[e.path().filename().string()]) << e.path();
    }
  }
  // The limits reach below what the runs need: some of them failed.
  EXPECT_GT(failed, 0);
}

}  // namespace
