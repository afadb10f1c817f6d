// tests/races/AnalysisRaceTest.cpp
// The analysis run interrupted at random moments: cancelled with its own button, its dialog
// closed and shown again, the plug-in released during a run; and both runs at once, with and
// without a release in the middle. A few hundred iterations in all, with a fixed seed. Each
// iteration: no crash, no hang, the results of undisturbed runs the same as those of a run alone,
// and in the end every host object handed back and no thread left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>

#include "PluginRig.h"

namespace {

using Clock = std::chrono::steady_clock;
using tdvrig::PluginRig;
using tdvrig::PumpFor;

const int kIterations = 150;

const tessel::Market& RaceMarket() {
  static const tessel::Market market = tdvrig::SmallMarket(300, 40);
  return market;
}

class AnalysisRaceTest : public tdvrig::ThreadCountingTest {
 protected:
  std::mt19937_64 random{20240629};
};

TEST_F(AnalysisRaceTest, CancelAtRandomMoments) {
  {
    // In a block: the threads are counted once the rig and all it started are gone.
    PluginRig rig(RaceMarket(), "race_analysis_cancel");
    ASSERT_TRUE(rig.Started());
    HWND dialog = rig.OpenAnalysis();
    ASSERT_NE(dialog, nullptr);
    // The shortest of three whole runs, so that the moments do not spread past the ends of the
    // runs after a slow first one.
    const int64_t length = tdvrig::ShortestOfThreeUs([&] {
      EXPECT_TRUE(rig.StartAnalysis(dialog));
      EXPECT_TRUE(rig.WaitAnalysis(dialog));
    });
    ASSERT_FALSE(HasFailure());
    const tessel::ListContents full = rig.AnalysisList(dialog);
    ASSERT_FALSE(full.rows.empty());

    tdvrig::RunMoments moments(length, 0.0);
    int cancelled = 0;
    for (int i = 0; i < kIterations; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(rig.StartAnalysis(dialog));
      PumpFor(rig.Ui(), moments.Next(random));
      if (i % 3 == 0) {
        // The close box hides the dialog and leaves its run alone; the command shows it again.
        SendMessageA(dialog, WM_CLOSE, 0, 0);
        rig.Ui().PumpPending();
        EXPECT_FALSE(IsWindowVisible(dialog));
        ASSERT_TRUE(rig.Execute(1));
        EXPECT_EQ(rig.AnalysisDialog(), dialog);
        EXPECT_TRUE(IsWindowVisible(dialog));
      }
      if (!rig.AnalysisIdle(dialog)) {
        rig.CancelAnalysis(dialog);
        ++cancelled;
      } else if (i % 3 != 0) {
        moments.Ended();  // (the close box and the command took time of their own)
      }
      ASSERT_TRUE(rig.WaitAnalysis(dialog, 60000)) << "the run did not end after its cancel";
      // A cancelled run shows what it gathered: never more rows than a whole run.
      EXPECT_LE(rig.AnalysisList(dialog).rows.size(), full.rows.size());
      if (HasFailure()) break;
    }
    EXPECT_GT(cancelled, kIterations / 4);
    // A run after all those cancels gives the whole result again.
    ASSERT_TRUE(rig.StartAnalysis(dialog));
    ASSERT_TRUE(rig.WaitAnalysis(dialog));
    tessel::ListContents again = rig.AnalysisList(dialog);
    EXPECT_EQ(again.columns, full.columns);
    EXPECT_EQ(again.rows, full.rows);
    rig.Stop();
    EXPECT_TRUE(rig.Balanced());
  }
  EXPECT_TRUE(ThreadsBack());
}

TEST_F(AnalysisRaceTest, ReleaseDuringARun) {
  int64_t length = 0;
  {
    PluginRig rig(RaceMarket(), "race_analysis_release");
    ASSERT_TRUE(rig.Started());
    HWND dialog = rig.OpenAnalysis();
    auto start = Clock::now();
    ASSERT_TRUE(rig.StartAnalysis(dialog));
    ASSERT_TRUE(rig.WaitAnalysis(dialog));
    length = tdvrig::Since<std::chrono::microseconds>(start) + 1;
  }
  std::uniform_int_distribution<int64_t> moment(0, length + length / 5);
  for (int i = 0; i < kIterations / 3; ++i) {
    SCOPED_TRACE(i);
    PluginRig rig(RaceMarket(), "race_analysis_release");
    ASSERT_TRUE(rig.Started());
    HWND dialog = rig.OpenAnalysis();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(rig.StartAnalysis(dialog));
    PumpFor(rig.Ui(), moment(random));
    rig.Stop();
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(rig.Balanced());
    if (HasFailure()) break;
  }
  EXPECT_TRUE(ThreadsBack());
}

// Both workers on the host's objects at once: each result is the one it has alone.
TEST_F(AnalysisRaceTest, BothRunsAtOnce) {
  {
    // In a block: the threads are counted once the rig and all it started are gone.
    PluginRig rig(RaceMarket(), "race_both");
    ASSERT_TRUE(rig.Started());
    HWND analysis = rig.OpenAnalysis();
    ASSERT_NE(analysis, nullptr);
    ASSERT_TRUE(rig.StartAnalysis(analysis));
    ASSERT_TRUE(rig.WaitAnalysis(analysis));
    const tessel::ListContents list = rig.AnalysisList(analysis);
    HWND exportDialog = rig.OpenExport();
    ASSERT_NE(exportDialog, nullptr);
    const uint32_t date = tessel::PickerDate(exportDialog, IDC_OUT_DATE);
    ASSERT_TRUE(rig.StartExport(exportDialog));
    ASSERT_TRUE(rig.WaitExport(exportDialog));
    const std::string board =
        tdvrig::ReadFileBytes(PluginRig::BoardFile(rig.DefaultFolder(), date));
    const std::string stock =
        tdvrig::ReadFileBytes(PluginRig::StockFile(rig.DefaultFolder(), date));
    ASSERT_FALSE(stock.empty());

    std::uniform_int_distribution<int64_t> offset(0, 3000);
    for (int i = 0; i < kIterations / 5; ++i) {
      SCOPED_TRACE(i);
      // Remove the files, so that an export that wrote nothing cannot pass.
      std::remove(PluginRig::BoardFile(rig.DefaultFolder(), date).c_str());
      std::remove(PluginRig::StockFile(rig.DefaultFolder(), date).c_str());
      ASSERT_TRUE(rig.StartAnalysis(analysis));
      PumpFor(rig.Ui(), offset(random));
      HWND dialog = rig.OpenExport();
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(rig.StartExport(dialog));
      ASSERT_TRUE(rig.WaitExport(dialog));
      ASSERT_TRUE(rig.WaitAnalysis(analysis));
      EXPECT_EQ(rig.AnalysisList(analysis).rows, list.rows);
      EXPECT_EQ(tdvrig::ReadFileBytes(PluginRig::BoardFile(rig.DefaultFolder(), date)), board);
      EXPECT_EQ(tdvrig::ReadFileBytes(PluginRig::StockFile(rig.DefaultFolder(), date)), stock);
      if (HasFailure()) break;
    }
    rig.Stop();
    EXPECT_TRUE(rig.Balanced());
  }
  EXPECT_TRUE(ThreadsBack());
}

// Both runs under way when the plug-in is released.
TEST_F(AnalysisRaceTest, ReleaseWhileBothRun) {
  std::uniform_int_distribution<int64_t> moment(0, 20000);
  for (int i = 0; i < kIterations / 3; ++i) {
    SCOPED_TRACE(i);
    PluginRig rig(RaceMarket(), "race_both_release");
    ASSERT_TRUE(rig.Started());
    HWND analysis = rig.OpenAnalysis();
    ASSERT_NE(analysis, nullptr);
    ASSERT_TRUE(rig.StartAnalysis(analysis));
    HWND exportDialog = rig.OpenExport();
    ASSERT_NE(exportDialog, nullptr);
    ASSERT_TRUE(rig.StartExport(exportDialog));
    PumpFor(rig.Ui(), moment(random));
    rig.Stop();
    EXPECT_FALSE(IsWindow(analysis));
    EXPECT_FALSE(IsWindow(exportDialog));
    EXPECT_TRUE(rig.Balanced());
    if (HasFailure()) break;
  }
  EXPECT_TRUE(ThreadsBack());
}

}  // namespace
