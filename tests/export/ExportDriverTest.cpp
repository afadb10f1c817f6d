// tests/export/ExportDriverTest.cpp: `tessel-host export` on the fixture market, as a user runs it:
// the market imported from a bundle, the export driven through the dialog, the outcome read
// from the exit status and the printed paths.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "ExportHarness.h"
#include "FixtureFiles.h"
#include "FixtureMarket.h"
#include "market/Bundle.h"

using namespace tdvtest;

namespace {

struct Result {
  int status = -1;
  std::string out;
};

// Runs tessel-host with args (already quoted), standard error to errFile.
Result Host(const std::string& args, const std::string& errFile) {
  Result r;
  const std::string cmd = std::string("'") + TDV_HOST_PATH + "' " + args + " 2>'" + errFile + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// A host folder holding the fixture market.
struct HostWithFixture {
  TempDir dir;
  std::string err = dir.Path() + "/stderr.txt";
  bool imported = false;
  HostWithFixture() {
    std::string error;
    const std::string bundle = dir.Path() + "/bundle";
    if (!tessel::WriteBundle(FixtureMarket(), bundle, error)) return;
    imported =
        Host("--host-dir '" + dir.Path() + "' market import '" + bundle + "'", err).status == 0;
  }
  Result Export(const std::string& args) {
    return Host("--host-dir '" + dir.Path() + "' export " + args, err);
  }
};

}  // namespace

TEST(ExportDriver, WritesBothFilesForTheSnappedDate) {
  HostWithFixture h;
  ASSERT_TRUE(h.imported) << ReadFile(h.err);
  TempDir out;
  // A Saturday: the dialog moves it to the Friday before.
  Result r = h.Export("--date 20240106 --folder '" + out.Path() + "'");
  ASSERT_EQ(r.status, 0) << ReadFile(h.err);
  const std::string board = out.Path() + "/20240105_OutPutFile_Board.txt";
  const std::string stock = out.Path() + "/20240105_OutPutFile_Stock.txt";
  EXPECT_EQ(r.out, board + "\n" + stock + "\n");
  EXPECT_EQ(ReadFile(board),
            GbkLines(BoardFile({kLineSH, kLineSZZ}, {kLineBank, kLineEstate, kLineBroker})));
  EXPECT_EQ(ReadFile(stock), GbkLines(StockFile({kLineS1, kLineS2, kLineS3})));
}

TEST(ExportDriver, DefaultFolderAndLatestDay) {
  HostWithFixture h;
  ASSERT_TRUE(h.imported) << ReadFile(h.err);
  Result r = h.Export("");
  ASSERT_EQ(r.status, 0) << ReadFile(h.err);
  const std::string folder = h.dir.Path() + "/Zivived/DataOutPut/";
  EXPECT_EQ(r.out, folder + "20240108_OutPutFile_Board.txt\n" + folder +
                       "20240108_OutPutFile_Stock.txt\n");
  EXPECT_TRUE(FileExists(folder + "20240108_OutPutFile_Stock.txt"));
}

TEST(ExportDriver, AFolderThatTakesNoFilesFailsNamingThem) {
  HostWithFixture h;
  ASSERT_TRUE(h.imported) << ReadFile(h.err);
  // Not even root can create files here.
  Result r = h.Export("--date 20240105 --folder /proc");
  EXPECT_EQ(r.status, 1);
  const std::string err = ReadFile(h.err);
  EXPECT_NE(err.find("/proc/20240105_OutPutFile_Board.txt"), std::string::npos) << err;
  EXPECT_NE(err.find("/proc/20240105_OutPutFile_Stock.txt"), std::string::npos) << err;
}
