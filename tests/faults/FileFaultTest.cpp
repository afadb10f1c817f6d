// tests/faults/FileFaultTest.cpp
// The export against file systems that fail: a disk that fills up in the first line, in the
// middle and in the last line of each of the two files, a folder that cannot hold files, and a
// folder that vanished after it was chosen. Each case: the run ends, the files that could not be
// finished are named on the status line (and only those), an earlier file of the same name stays
// as it was unless the new one is whole, and everything obtained from the host is handed back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "PluginRig.h"

namespace {

using tdvrig::PluginRig;

const std::string kFailed = tdvtest::Gbk("导出失败：");

struct Outcome {
  std::string status;
  std::string board, stock;
};

// One export into folder on a fresh plug-in, with the disk limited to limit bytes per file
// (none: no limit).
Outcome RunExport(const tessel::Market& market, const std::string& folder, rlim_t limit,
                  const std::function<void()>& beforeRun = {}) {
  PluginRig rig(market, "files");
  std::string error;
  EXPECT_TRUE(rig.Start(error)) << error;
  HWND dialog = rig.OpenExport(0, folder);
  EXPECT_NE(dialog, nullptr);
  if (!dialog) return {};
  const uint32_t date = tessel::PickerDate(dialog, IDC_OUT_DATE);
  if (beforeRun) beforeRun();
  Outcome o;
  {
    std::unique_ptr<tdvrig::FileSizeLimit> disk;
    if (limit != RLIM_INFINITY) disk = std::make_unique<tdvrig::FileSizeLimit>(limit);
    EXPECT_TRUE(rig.StartExport(dialog));
    EXPECT_TRUE(rig.WaitExport(dialog)) << "export did not end";
  }
  o.status = rig.ExportStatus(dialog);
  o.board = PluginRig::BoardFile(folder, date);
  o.stock = PluginRig::StockFile(folder, date);
  rig.Stop();
  EXPECT_TRUE(rig.Balanced());
  return o;
}

bool Names(const std::string& status, const std::string& file) {
  return status.find(file) != std::string::npos;
}

TEST(FileFaultTest, DiskFullInFirstMiddleAndLastLineOfEachFile) {
  const tessel::Market market = tdvrig::SmallMarket(30, 10);
  // The full files, once, with room to spare.
  const std::string reference = tdvrig::FreshFolder("files_reference");
  Outcome full = RunExport(market, reference, RLIM_INFINITY);
  ASSERT_EQ(full.status.find(kFailed), std::string::npos) << tdvtest::Utf8(full.status);
  const std::string board = tdvrig::ReadFileBytes(full.board);
  const std::string stock = tdvrig::ReadFileBytes(full.stock);
  ASSERT_GT(board.size(), 200u);
  ASSERT_GT(stock.size(), 200u);
  const size_t boardFirstLine = board.find("\r\n");
  // Files that failed are closed all the same.
  const int descriptors = tdvrig::DescriptorCount();

  // Files of an earlier export in each folder, larger than any limit: a file that cannot be
  // finished leaves its earlier form as it was.
  auto earlier = [](const std::string& whole) {
    std::string bytes = "earlier export\r\n";
    while (bytes.size() <= whole.size()) bytes += whole;
    return bytes;
  };
  const std::string oldBoard = earlier(board), oldStock = earlier(stock);
  const struct {
    const char* where;
    size_t limit;
  } cases[] = {
      {"first line of both files", boardFirstLine / 2},
      {"middle of the board file", board.size() / 2},
      {"last line of the board file", board.size() - 3},
      {"middle of the stock file", stock.size() / 2},
      {"last line of the stock file", stock.size() - 3},
      {"room for both files", std::max(board.size(), stock.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string folder = tdvrig::FreshFolder("files_limited");
    tdvrig::WriteFileBytes(folder + full.board.substr(reference.size()), oldBoard);
    tdvrig::WriteFileBytes(folder + full.stock.substr(reference.size()), oldStock);
    Outcome o = RunExport(market, folder, c.limit);
    const bool boardCut = board.size() > c.limit, stockCut = stock.size() > c.limit;
    EXPECT_EQ(o.status.rfind(kFailed, 0) == 0, boardCut || stockCut) << tdvtest::Utf8(o.status);
    EXPECT_EQ(Names(o.status, o.board), boardCut) << tdvtest::Utf8(o.status);
    EXPECT_EQ(Names(o.status, o.stock), stockCut) << tdvtest::Utf8(o.status);
    // A file is either the new one whole or the earlier one as it was.
    EXPECT_EQ(tdvrig::ReadFileBytes(o.board), boardCut ? oldBoard : board);
    EXPECT_EQ(tdvrig::ReadFileBytes(o.stock), stockCut ? oldStock : stock);
    const std::vector<std::string> names = {o.board.substr(folder.size()),
                                            o.stock.substr(folder.size())};
    EXPECT_EQ(tdvrig::FolderEntries(folder), names) << "a temporary file was left";
  }
  EXPECT_EQ(tdvrig::DescriptorCount(), descriptors) << "files left open";
}

TEST(FileFaultTest, FolderThatCannotHoldFiles) {
  const tessel::Market market = tdvrig::SmallMarket(10, 6);
  const std::string base = tdvrig::FreshFolder("files_unwritable");
  // A regular file where the folder should be: nothing below it can be created, even by root.
  { std::ofstream(base + "plain") << "x"; }
  const std::string folder = base + "plain/";
  Outcome o = RunExport(market, folder, RLIM_INFINITY);
  EXPECT_EQ(o.status.rfind(kFailed, 0), 0u) << tdvtest::Utf8(o.status);
  EXPECT_TRUE(Names(o.status, o.board)) << tdvtest::Utf8(o.status);
  EXPECT_TRUE(Names(o.status, o.stock)) << tdvtest::Utf8(o.status);
}

TEST(FileFaultTest, FolderVanishedAfterItWasChosen) {
  const tessel::Market market = tdvrig::SmallMarket(10, 6);
  const std::string folder = tdvrig::FreshFolder("files_vanishing");
  Outcome o =
      RunExport(market, folder, RLIM_INFINITY, [&] { std::filesystem::remove_all(folder); });
  EXPECT_EQ(o.status.rfind(kFailed, 0), 0u) << tdvtest::Utf8(o.status);
  EXPECT_TRUE(Names(o.status, o.board)) << tdvtest::Utf8(o.status);
  EXPECT_TRUE(Names(o.status, o.stock)) << tdvtest::Utf8(o.status);
}

}  // namespace
