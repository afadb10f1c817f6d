// tests/races/ExportRaceTest.cpp
// The export run interrupted at random moments: Esc or the close box during the run, the export
// command chosen again while its run is under way, and the plug-in released during a run. A few
// hundred iterations each, with a fixed seed; the moments spread over the whole length of a run.
// Each iteration: no crash, no hang (the stop is seen well before the dialog's bounded wait,
// lengthened here, runs out), files that end after a complete line, and in the end every host
// object handed back and no thread left behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <random>

#include "PluginRig.h"

namespace {

using Clock = std::chrono::steady_clock;
using tdvrig::PluginRig;
using tdvrig::PumpFor;

const int kIterations = 200;

// A market whose export takes a few milliseconds, so that the moments fall inside the run.
const tessel::Market& RaceMarket() {
  static const tessel::Market market = tdvrig::SmallMarket(300, 12);
  return market;
}

// A file a stopped run left: absent, empty, or ending after a complete line.
::testing::AssertionResult EndsAfterALine(const std::string& path) {
  std::string text = tdvrig::ReadFileBytes(path);
  if (text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << path << " ends inside a line (" << text.size() << " bytes)";
}

// Length of one whole run on this build, in microseconds (the shortest of three, so that the
// moments do not spread past the ends of the runs after a slow first one).
int64_t RunLengthUs(PluginRig& rig) {
  HWND dialog = rig.OpenExport();
  return tdvrig::ShortestOfThreeUs([&] {
    EXPECT_TRUE(rig.StartExport(dialog));
    EXPECT_TRUE(rig.WaitExport(dialog));
  });
}

// The dialog's stop wait, lengthened from its 10 s for these tests, and the time within which a
// stop must be seen: far beyond what any load makes a stop take, far below the wait, so that a
// worker that missed the stop fails the bound instead of being let go by the wait.
const unsigned kStopWaitMs = 120000;
const int64_t kStopBoundMs = 60000;

class ExportRaceTest : public tdvrig::ThreadCountingTest {
 protected:
  std::mt19937_64 random{20240628};
};

TEST_F(ExportRaceTest, EscapeOrCloseAtRandomMoments) {
  {
    // In a block: the threads are counted once the rig and all it started are gone.
    PluginRig rig(RaceMarket(), "race_cancel");
    ASSERT_TRUE(rig.Started());
    rig.SetExportStopWait(kStopWaitMs);
    const int64_t length = RunLengthUs(rig);
    // The whole files of an undisturbed run, for the runs that end before their stop arrives.
    const uint32_t firstDate = tessel::PickerDate(rig.ExportDialog(), IDC_OUT_DATE);
    const std::string board =
        tdvrig::ReadFileBytes(PluginRig::BoardFile(rig.DefaultFolder(), firstDate));
    const std::string stock =
        tdvrig::ReadFileBytes(PluginRig::StockFile(rig.DefaultFolder(), firstDate));
    ASSERT_FALSE(stock.empty());
    tdvrig::RunMoments moments(length, 0.2);
    int stopped = 0;
    for (int i = 0; i < kIterations; ++i) {
      SCOPED_TRACE(i);
      HWND dialog = rig.OpenExport();
      ASSERT_NE(dialog, nullptr);
      const uint32_t date = tessel::PickerDate(dialog, IDC_OUT_DATE);
      ASSERT_TRUE(rig.StartExport(dialog));
      PumpFor(rig.Ui(), moments.Next(random));
      // Still running: its end message has not been handled yet.
      const bool running = !rig.ExportIdle(dialog);
      const size_t opened = rig.Ui().OpenedFolders().size();
      stopped += running;
      if (!running) moments.Ended();
      const auto stop = Clock::now();
      // Esc reaches the dialog as IDCANCEL; the close box as WM_CLOSE, which the dialog's default
      // handling turns into a posted IDCANCEL.
      if (i % 2)
        SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      else
        SendMessageA(dialog, WM_CLOSE, 0, 0);
      rig.Ui().PumpPending();
      // A stop that takes as long as the bound was stuck.
      EXPECT_LT(tdvrig::Since<std::chrono::milliseconds>(stop), kStopBoundMs)
          << "the worker did not see the stop";
      EXPECT_FALSE(IsWindowVisible(dialog));
      const std::string boardNow =
          tdvrig::ReadFileBytes(PluginRig::BoardFile(rig.DefaultFolder(), date));
      const std::string stockNow =
          tdvrig::ReadFileBytes(PluginRig::StockFile(rig.DefaultFolder(), date));
      if (rig.Ui().OpenedFolders().size() != opened) {
        // Esc is handled at once, so a run still under way must not open the folder. The close
        // box's cancel is posted: a run whose end message was queued before it has ended, opens
        // the folder, and must have written its files whole.
        EXPECT_FALSE(running && i % 2) << "a stopped run opened the folder";
        EXPECT_EQ(boardNow, board) << "the folder opened on a board file cut short";
        EXPECT_EQ(stockNow, stock) << "the folder opened on a stock file cut short";
      }
      EXPECT_TRUE(EndsAfterALine(PluginRig::BoardFile(rig.DefaultFolder(), date)));
      EXPECT_TRUE(EndsAfterALine(PluginRig::StockFile(rig.DefaultFolder(), date)));
      if (HasFailure()) break;
    }
    // Many moments fall inside a run.
    EXPECT_GT(stopped, kIterations / 4);
    rig.Stop();
    EXPECT_TRUE(rig.Balanced());
  }
  EXPECT_TRUE(ThreadsBack());
}

TEST_F(ExportRaceTest, CommandRepeatedWhileItsRunIsUnderWay) {
  {
    // In a block: the threads are counted once the rig and all it started are gone.
    PluginRig rig(RaceMarket(), "race_repeat");
    ASSERT_TRUE(rig.Started());
    rig.SetExportStopWait(kStopWaitMs);
    const int64_t length = RunLengthUs(rig);
    HWND first = rig.ExportDialog();
    const uint32_t date = tessel::PickerDate(first, IDC_OUT_DATE);
    const std::string board =
        tdvrig::ReadFileBytes(PluginRig::BoardFile(rig.DefaultFolder(), date));
    const std::string stock =
        tdvrig::ReadFileBytes(PluginRig::StockFile(rig.DefaultFolder(), date));
    ASSERT_FALSE(stock.empty());
    std::uniform_int_distribution<int64_t> moment(0, length);
    for (int i = 0; i < kIterations; ++i) {
      SCOPED_TRACE(i);
      HWND dialog = rig.OpenExport();
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(rig.StartExport(dialog));
      PumpFor(rig.Ui(), moment(random));
      const bool running = !rig.ExportIdle(dialog);
      // The command stays greyed while the run is under way; the host may run it all the same.
      if (running) {
        EXPECT_FALSE(rig.CommandReady(2));
      }
      const auto again = Clock::now();
      ASSERT_TRUE(rig.Execute(2));
      EXPECT_LT(tdvrig::Since<std::chrono::milliseconds>(again), kStopBoundMs)
          << "the old run did not see the stop";
      HWND fresh = rig.ExportDialog();
      ASSERT_NE(fresh, nullptr);
      EXPECT_FALSE(IsWindow(dialog) && dialog != fresh) << "the old dialog survived";
      EXPECT_TRUE(rig.ExportIdle(fresh));
      EXPECT_TRUE(rig.CommandReady(2));
      if (HasFailure()) break;
    }
    // The fresh dialog's run, undisturbed, writes the same bytes as the first one.
    HWND last = rig.ExportDialog();
    ASSERT_TRUE(rig.StartExport(last));
    ASSERT_TRUE(rig.WaitExport(last));
    EXPECT_EQ(tdvrig::ReadFileBytes(PluginRig::BoardFile(rig.DefaultFolder(), date)), board);
    EXPECT_EQ(tdvrig::ReadFileBytes(PluginRig::StockFile(rig.DefaultFolder(), date)), stock);
    rig.Stop();
    EXPECT_TRUE(rig.Balanced());
  }
  EXPECT_TRUE(ThreadsBack());
}

TEST_F(ExportRaceTest, ReleaseDuringARun) {
  int64_t length = 0;
  {
    PluginRig rig(RaceMarket(), "race_release");
    ASSERT_TRUE(rig.Started());
    rig.SetExportStopWait(kStopWaitMs);
    length = RunLengthUs(rig);
  }
  std::uniform_int_distribution<int64_t> moment(0, length + length / 5);
  // Each iteration is a whole plug-in life: load, start, run, release, unload.
  for (int i = 0; i < kIterations / 2; ++i) {
    SCOPED_TRACE(i);
    PluginRig rig(RaceMarket(), "race_release");
    ASSERT_TRUE(rig.Started());
    rig.SetExportStopWait(kStopWaitMs);
    HWND dialog = rig.OpenExport();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(rig.StartExport(dialog));
    PumpFor(rig.Ui(), moment(random));
    const auto release = Clock::now();
    rig.Stop();
    EXPECT_LT(tdvrig::Since<std::chrono::milliseconds>(release), kStopBoundMs)
        << "the run did not see the release";
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(rig.Balanced());
    if (HasFailure()) break;
  }
  EXPECT_TRUE(ThreadsBack());
}

}  // namespace
