// tests/export/OutputRunTest.cpp: goods gathering and the two export files on a small market.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "../common/TextModeCases.h"
#include "ExportHarness.h"
#include "FixtureFiles.h"
#include "FixtureMarket.h"
#include "export/OutputFile.h"
#include "export/OutputRun.h"

using namespace tdvtest;

namespace {

// An export over the harness, writing into a fresh folder.
struct ExportRun {
  ExportHarness h;
  TempDir dir;
  COutputRun run;
  RecordingView view;

  explicit ExportRun(const tessel::Market& m) : h(m), run(h.host) {
    run.m_strPath = dir.Path() + "/";
    run.m_nDate = kExportDay;
    run.BuildArgIDList();
  }
  std::string BoardPath() const { return run.m_strPath + "20240105_OutPutFile_Board.txt"; }
  std::string StockPath() const { return run.m_strPath + "20240105_OutPutFile_Stock.txt"; }
  void Export() {
    run.GatherGoods();
    run.RunExport(view);
  }
};

}  // namespace

TEST(SnapToTradingDay, PicksTheDayAtOrBeforeWithinTheList) {
  const std::vector<uint32_t> days = {20240102, 20240103, 20240105, 20240108};
  const struct {
    uint32_t picked, expected;
  } cases[] = {
      {20240105, 20240105}, {20240102, 20240102},
      {20240108, 20240108}, {20240104, 20240103},  // between two trading days: the one before
      {20240106, 20240105}, {20240107, 20240105},
      {20231231, 20240102},  // before the first: the first
      {20240301, 20240108},  // after the last: the last
  };
  for (const auto& c : cases) EXPECT_EQ(SnapToTradingDay(days, c.picked), c.expected) << c.picked;
  // No trading days: the picked date stands.
  EXPECT_EQ(SnapToTradingDay({}, 20240104u), 20240104u);
}

TEST(GatherGoods, KeepsHostOrderAndEmptyEntriesWhereTheyBelong) {
  ExportHarness h(FixtureMarket());
  COutputRun run(h.host);
  run.GatherGoods();

  auto codes = [](const std::vector<SOutPutStock>& list) {
    std::vector<std::string> out;
    for (const SOutPutStock& e : list) out.push_back(e.pGoods ? e.pGoods->GetCode() : "-");
    return out;
  };
  auto memberCodes = [](const CGoodsList* list) {
    std::vector<std::string> out;
    for (IGoods* g : *list) out.push_back(g->GetCode());
    return out;
  };
  EXPECT_EQ(codes(run.m_arrStock),
            (std::vector<std::string>{"SHHQ600000", "-", "SHHQ600001", "SZHQ000001", "SZHQ000002",
                                      "SZHQ000003"}));
  ASSERT_EQ(codes(run.m_arrBoard),
            (std::vector<std::string>{"SHHQ880001", "-", "SHHQ880002", "SHHQ880003"}));
  // Empty board entries are all zero, without a member list; members drop empty entries.
  EXPECT_EQ(run.m_arrBoard[1].pMembers, nullptr);
  EXPECT_EQ(run.m_arrStock[1].pMembers, nullptr);
  EXPECT_EQ(memberCodes(run.m_arrBoard[0].pMembers),
            (std::vector<std::string>{"SHHQ600000", "SZHQ000001"}));
  ASSERT_NE(run.m_arrBoard[2].pMembers, nullptr);  // category missing: empty list
  EXPECT_TRUE(run.m_arrBoard[2].pMembers->empty());
  EXPECT_EQ(memberCodes(run.m_arrBoard[3].pMembers), (std::vector<std::string>{"SHHQ600001"}));
  EXPECT_EQ(memberCodes(&run.m_arrSHMembers),
            (std::vector<std::string>{"SHHQ600000", "SHHQ600001"}));
  EXPECT_EQ(memberCodes(&run.m_arrSZ40Members), (std::vector<std::string>{"SZHQ000001"}));
  EXPECT_TRUE(run.m_arrSZMembers.empty());
  // 2 + 1 + 0 members, 4 boards, 6 stocks and the three index lines.
  EXPECT_EQ(run.ProgressTotal(), 16u);
  EXPECT_TRUE(h.services->Counters().Balanced());
}

TEST(GatherGoods, MissingStockCategoryStopsBeforeTheOtherLists) {
  tessel::Market m = FixtureMarket();
  m.categories.erase(m.categories.begin());  // 内地股市\沪深A股
  ExportHarness h(m);
  COutputRun run(h.host);
  run.GatherGoods();
  EXPECT_TRUE(run.m_arrStock.empty());
  EXPECT_TRUE(run.m_arrBoard.empty());
  EXPECT_TRUE(run.m_arrSHMembers.empty());
  EXPECT_EQ(run.ProgressTotal(), 3u);
}

TEST(ArgIDList, FindsTheMainHoldingItemOrGivesMinusOne) {
  {
    ExportHarness h(FixtureMarket());
    COutputRun run(h.host);
    run.BuildArgIDList();
    ASSERT_EQ(run.m_arrArgID.size(), 1u);
    EXPECT_EQ(std::string(run.m_arrArgID[0].szName), Gbk("主力持仓"));
    EXPECT_EQ(run.FindArgID(1), kMainHoldingItem);
  }
  {
    tessel::Market m = FixtureMarket();
    m.items.clear();
    ExportHarness h(m);
    COutputRun run(h.host);
    run.BuildArgIDList();
    EXPECT_TRUE(run.m_arrArgID.empty());
    EXPECT_EQ(run.FindArgID(1), -1);
  }
}

TEST(ExportFiles, WholeFilesOnTheFixtureMarket) {
  ExportRun r(FixtureMarket());
  r.Export();
  EXPECT_EQ(ReadFile(r.BoardPath()),
            GbkLines(BoardFile({kLineSH, kLineSZZ}, {kLineBank, kLineEstate, kLineBroker})));
  EXPECT_EQ(ReadFile(r.StockPath()), GbkLines(StockFile({kLineS1, kLineS2, kLineS3})));
  EXPECT_TRUE(r.run.m_arrFailedFiles.empty());
  EXPECT_EQ(r.run.m_arrWrittenFiles, (std::vector<std::string>{r.BoardPath(), r.StockPath()}));

  // 沪市: 2 members + its line; 深成: no bar, one step; 深综: its line; 4 boards; 5 stocks (the one
  // without any capital-flow block posts none).
  EXPECT_EQ(r.view.steps, 3 + 1 + 1 + 4 + 5);
  const std::vector<std::string> statuses = {"上证指数", "深证成指", "深证综指", "银行",
                                             "地产",     "券商",     "浦发银行", "甲,乙股份",
                                             "平安银行", "万科",     "无行情"};
  ASSERT_EQ(r.view.statuses.size(), statuses.size());
  for (size_t i = 0; i < statuses.size(); ++i)
    EXPECT_EQ(Utf8(r.view.statuses[i]), statuses[i]) << i;

  // The stock records keep the figures they were written with.
  EXPECT_EQ(r.run.m_arrStock[3].dMainBuy, 4000.0);
  EXPECT_EQ(r.run.m_arrStock[3].dDareBuy, -1.0);
  EXPECT_TRUE(r.h.services->Counters().Balanced());
}

TEST(ExportFiles, SecondExportInOneRunStartsFromZeroedRecords) {
  ExportRun r(FixtureMarket());
  r.Export();
  const std::string board = ReadFile(r.BoardPath()), stock = ReadFile(r.StockPath());
  r.Export();
  EXPECT_EQ(ReadFile(r.BoardPath()), board);
  EXPECT_EQ(ReadFile(r.StockPath()), stock);
  EXPECT_EQ(r.run.m_arrBoard[0].dMainSell, 6300.0);
  EXPECT_TRUE(r.h.services->Counters().Balanced());
}

TEST(ExportFiles, WithoutMainHoldingItemThoseColumnsAreZero) {
  tessel::Market m = FixtureMarket();
  m.items.clear();
  ExportRun r(m);
  r.Export();
  auto zeroHolding = [](std::string line, const std::string& from, const std::string& to) {
    line.replace(line.find(from), from.size(), to);
    return line;
  };
  EXPECT_EQ(ReadFile(r.BoardPath()),
            GbkLines(BoardFile({zeroHolding(kLineSH, ",123.25,", ",0.00,"), kLineSZZ},
                               {zeroHolding(kLineBank, ",77.25,", ",0.00,"), kLineEstate,
                                zeroHolding(kLineBroker, ",9.50,", ",0.00,")})));
  EXPECT_EQ(ReadFile(r.StockPath()),
            GbkLines(StockFile({zeroHolding(kLineS1, ",55.50,", ",0.00,"), kLineS2,
                                zeroHolding(kLineS3, ",11.75,", ",0.00,")})));
}

TEST(ExportFiles, MissingIndexCodeWritesNoBoardFileButTheStockFile) {
  tessel::Market m = FixtureMarket();
  FindGoods(m, "SZHQ399106")->code = "SZHQ399999";
  ExportRun r(m);
  r.Export();
  EXPECT_FALSE(FileExists(r.BoardPath()));
  EXPECT_EQ(ReadFile(r.StockPath()), GbkLines(StockFile({kLineS1, kLineS2, kLineS3})));
  // Not a failure: the board file is not written by design.
  EXPECT_TRUE(r.run.m_arrFailedFiles.empty());
  EXPECT_EQ(r.run.m_arrWrittenFiles, (std::vector<std::string>{r.StockPath()}));
}

TEST(ExportFiles, IndexWithoutSeriesDropsOnlyItsLine) {
  tessel::Market m = FixtureMarket();
  FindGoods(m, "SHHQ000001")->bars.clear();
  ExportRun r(m);
  r.Export();
  EXPECT_EQ(ReadFile(r.BoardPath()),
            GbkLines(BoardFile({kLineSZZ}, {kLineBank, kLineEstate, kLineBroker})));
  // No step at all for the index without a series, nor for its members.
  EXPECT_EQ(r.view.steps, 1 + 1 + 4 + 5);
}

TEST(ExportFiles, SpoiledBlocksDropOrZeroTheStockLine) {
  // Another goods in the header: no line and no step. Another kind or size: zero figures.
  const struct {
    const char* what;
    std::function<void(SGoodsDataHeader&)> spoil;
    std::vector<std::string> lines;
    int stockSteps;
  } cases[] = {
      {"another goods", [](SGoodsDataHeader& hd) { hd.pGoods = nullptr; }, {kLineS2, kLineS3}, 4},
      {"count 0", [](SGoodsDataHeader& hd) { hd.nCount = 0; }, {kLineS2, kLineS3}, 4},
      {"another kind",
       [](SGoodsDataHeader& hd) { hd.nKind = 144; },
       {"20240105,SHHQ600000,浦发银行,0.00,0.00,0.00,0.00,0.00,0.00,10.50,10.75,11.00,10.25,2.50,"
        "132000.50,12345.00,1000000.00,10750000.00,55.50,0.00,0.00",
        kLineS2, kLineS3},
       5},
      {"another size",
       [](SGoodsDataHeader& hd) { hd.nRecordSize = 333; },
       {"20240105,SHHQ600000,浦发银行,0.00,0.00,0.00,0.00,0.00,0.00,10.50,10.75,11.00,10.25,2.50,"
        "132000.50,12345.00,1000000.00,10750000.00,55.50,0.00,0.00",
        kLineS2, kLineS3},
       5},
  };
  for (const auto& c : cases) {
    ExportRun r(FixtureMarket());
    r.h.flow.spoil["SHHQ600000"] = c.spoil;
    r.run.GatherGoods();
    r.run.WriteStockFile(r.view);
    EXPECT_EQ(ReadFile(r.StockPath()), GbkLines(StockFile(c.lines))) << c.what;
    EXPECT_EQ(r.view.steps, c.stockSteps) << c.what;
    EXPECT_TRUE(r.h.services->Counters().Balanced()) << c.what;
  }
}

TEST(ExportFiles, StopDuringTheBoardsLeavesShorterFiles) {
  ExportRun r(FixtureMarket());
  // The stop arrives while the first board's members are summed.
  r.view.onStatus = [&r](const std::string& s) {
    if (s == Gbk("银行")) r.run.m_bCancel = 1;
  };
  r.Export();
  EXPECT_EQ(ReadFile(r.BoardPath()), GbkLines(BoardFile({kLineSH, kLineSZZ}, {})));
  EXPECT_EQ(ReadFile(r.StockPath()), GbkLines(StockFile({})));
  EXPECT_EQ(r.view.steps, 3 + 1 + 1);
  EXPECT_TRUE(r.h.services->Counters().Balanced());
}

TEST(ExportFiles, StopDuringAnIndexSectionKeepsTheLaterIndexLines) {
  ExportRun r(FixtureMarket());
  // Stop right after the first index's first member has posted its step: 浦发银行's block is
  // read, the flag is seen, the 沪市 line carries that member's sums only.
  r.view.onStatus = nullptr;
  struct StopAfterSteps : RecordingView {
    COutputRun* run = nullptr;
    void PostProgressStep() override {
      RecordingView::PostProgressStep();
      if (steps == 1) run->m_bCancel = 1;
    }
  } view;
  view.run = &r.run;
  r.run.GatherGoods();
  r.run.RunExport(view);
  const char lineSH[] =
      "沪市,20240105,3000.50,3010.25,2990.75,3005.00,0.50,132000.50,12345,9007199254740996.00,"
      "300.00,-5.00,-200.00,4000.00,6000.00,123.25,7.00,8.00";
  EXPECT_EQ(ReadFile(r.BoardPath()), GbkLines(BoardFile({lineSH, kLineSZZ}, {})));
  EXPECT_EQ(ReadFile(r.StockPath()), GbkLines(StockFile({})));
}

TEST(ExportFiles, UnwritableFolderIsReportedForBothFiles) {
  ExportRun r(FixtureMarket());
  r.run.m_strPath = r.dir.Path() + "/missing/";
  r.Export();
  EXPECT_EQ(r.run.m_arrFailedFiles, (std::vector<std::string>{r.BoardPath(), r.StockPath()}));
  EXPECT_TRUE(r.run.m_arrWrittenFiles.empty());
  EXPECT_TRUE(r.h.services->Counters().Balanced());
}

TEST(ExportFiles, FolderWithDoubledSeparatorAndFolderWithoutOne) {
  ExportRun r(FixtureMarket());
  // A folder picked at a root gets a second separator; the file system takes it.
  r.run.m_strPath = r.dir.Path() + "//";
  r.Export();
  EXPECT_TRUE(FileExists(r.dir.Path() + "/20240105_OutPutFile_Board.txt"));
  EXPECT_TRUE(r.run.m_arrFailedFiles.empty());
  // Without a final separator the date is glued to the folder's last name.
  r.run.m_strPath = r.dir.Path() + "/out";
  r.Export();
  EXPECT_TRUE(FileExists(r.dir.Path() + "/out20240105_OutPutFile_Stock.txt"));
}

TEST(ExportFiles, NoTradingDateNamesTheFilesWithZero) {
  ExportRun r(FixtureMarket());
  r.run.m_nDate = 0;
  r.Export();
  EXPECT_TRUE(FileExists(r.run.m_strPath + "0_OutPutFile_Board.txt"));
  EXPECT_TRUE(FileExists(r.run.m_strPath + "0_OutPutFile_Stock.txt"));
}

TEST(OutputFile, RemembersFailedCreationAndWrites) {
  TempDir dir;
  {
    COutputFile f;
    EXPECT_FALSE(f.Open(dir.Path() + "/missing/x.txt"));
    EXPECT_TRUE(f.Failed());
    EXPECT_FALSE(f.Close());
  }
  {
    COutputFile f;
    ASSERT_TRUE(f.Open(dir.Path() + "/x.txt"));
    f.Write("a\n");
    f.Write("b\n");
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.Failed());
    EXPECT_EQ(ReadFile(dir.Path() + "/x.txt"), "a\r\nb\r\n");
  }
  {
    // A device that takes no bytes is written in place: the loss shows at the latest when the
    // file is closed.
    COutputFile f;
    ASSERT_TRUE(f.Open("/dev/full"));
    f.Write(std::string(100000, 'x'));
    f.Write("tail\n");
    EXPECT_FALSE(f.Close());
    EXPECT_TRUE(f.Failed());
  }
}

TEST(OutputFile, WritesLineFeedsAsTextModeDoes) {
  TempDir dir;
  for (const auto& c : tdvtest::kTextModeCases) {
    SCOPED_TRACE(c.text);
    COutputFile f;
    ASSERT_TRUE(f.Open(dir.Path() + "/t.txt"));
    f.Write(c.text);
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(ReadFile(dir.Path() + "/t.txt"), c.bytes);
  }
}

TEST(OutputFile, ReplacesTheEarlierFileOnlyWhenComplete) {
  TempDir dir;
  const std::string path = dir.Path() + "/x.txt";
  { std::ofstream(path, std::ios::binary) << "earlier\r\n"; }
  {
    // Until the file is closed the earlier one stays under its name.
    COutputFile f;
    ASSERT_TRUE(f.Open(path));
    f.Write("new\n");
    EXPECT_EQ(ReadFile(path), "earlier\r\n");
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(ReadFile(path), "new\r\n");
  }
  {
    // A link is followed: the file it names is replaced and the link stays.
    const std::string link = dir.Path() + "/link.txt";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    COutputFile f;
    ASSERT_TRUE(f.Open(link));
    f.Write("through the link\n");
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(ReadFile(path), "through the link\r\n");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    std::remove(link.c_str());
  }
  {
    // A file given up (destroyed unclosed, as after a failure) leaves nothing beside the target.
    auto f = std::make_unique<COutputFile>();
    ASSERT_TRUE(f->Open(path));
    f->Write("lost\n");
    f.reset();
    EXPECT_EQ(ReadFile(path), "through the link\r\n");
  }
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_EQ(e.path().filename(), "x.txt");
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(ExportFiles, FileCutShortByAWriteErrorIsReported) {
  ExportRun r(FixtureMarket());
  // The board file's name leads to a device on which every write fails.
  ASSERT_EQ(symlink("/dev/full", r.BoardPath().c_str()), 0);
  r.Export();
  EXPECT_EQ(r.run.m_arrFailedFiles, (std::vector<std::string>{r.BoardPath()}));
  EXPECT_EQ(r.run.m_arrWrittenFiles, (std::vector<std::string>{r.StockPath()}));
  EXPECT_EQ(ReadFile(r.StockPath()), GbkLines(StockFile({kLineS1, kLineS2, kLineS3})));
}

TEST(ExportFiles, StopWhileAStocksBlockIsReadDropsThatStocksLine) {
  ExportRun r(FixtureMarket());
  r.run.GatherGoods();
  r.h.flow.onGet = [&r](IGoods* g) {
    if (std::string(g->GetCode()) == "SHHQ600001") r.run.m_bCancel = 1;
  };
  r.run.WriteStockFile(r.view);
  EXPECT_EQ(ReadFile(r.StockPath()), GbkLines(StockFile({kLineS1})));
  EXPECT_EQ(r.view.steps, 2);  // the first stock and the empty entry
  EXPECT_TRUE(r.h.services->Counters().Balanced());
}
