// tests/host/RunProgressTest.cpp: a run's progress as drawn on standard error.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/RunProgress.h"

namespace {

TEST(RunProgressTest, ShareOfTheRangeStaysWithinTheBar) {
  struct Case {
    int low, high, position, perMille;
  } cases[] = {
      {0, 100, 0, 0},
      {0, 100, 50, 500},
      {0, 100, 100, 1000},
      {0, 100, 150, 1000},  // the pairwise phase ends above its total
      {0, 100, -5, 0},
      {10, 20, 15, 500},
      {0, 0, 0, 0},  // no range yet
      {0, 0, 3, 1000},
      {0, 2000000000, 1999999999, 999},  // a 32-bit range
      {-2000000000, 2000000000, 0, 500},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tessel::RunProgress::PerMille(c.low, c.high, c.position), c.perMille)
        << c.low << ".." << c.high << " at " << c.position;
}

TEST(RunProgressTest, PlainLinesAtEachTenthAndAtANewCountedPhase) {
  std::ostringstream out;
  tessel::RunProgress progress(out, false);
  progress.Show(0, 20, 0, "");
  progress.Show(0, 20, 0, "涨跌幅0/20");  // a counted phase begins
  progress.Show(0, 20, 1, "涨跌幅1/20");  // same phase, same tenth: nothing
  progress.Show(0, 20, 10, "涨跌幅10/20");
  progress.Show(0, 100, 0, "相关性0/100");  // next phase
  progress.Show(0, 100, 1, "浦江银行");     // a name: only with the tenths
  progress.Show(0, 100, 20, "浦江银行");
  EXPECT_EQ(out.str(), "0%\n0% 涨跌幅0/20\n50% 涨跌幅10/20\n0% 相关性0/100\n20% 浦江银行\n");
}

TEST(RunProgressTest, ACounterTextPrintsItsOwnShare) {
  // The bar is read between the worker's two updates: still at the end of the last phase, or
  // already reset for the next one while the text names the last count.
  std::ostringstream out;
  tessel::RunProgress progress(out, false);
  progress.Show(0, 100, 99, "涨跌幅0/5300");
  progress.Show(0, 100, 0, "涨跌幅5299/5300");
  progress.Show(0, 100, 0, "相关性0/5178");
  progress.Show(0, 100, 100, "");  // the end: the bar's own share
  EXPECT_EQ(out.str(), "0% 涨跌幅0/5300\n99% 涨跌幅5299/5300\n0% 相关性0/5178\n100%\n");
  const struct {
    const char* text;
    bool counter;
    int perMille;
  } cases[] = {{"相关性12/34", true, 352}, {"a7/0", true, 1000}, {"x9/4", true, 1000},
               {"浦江银行", false, 0},     {"1/", false, 0},     {"/5", false, 0},
               {"a/5", false, 0},          {"3/5b", false, 0}};
  for (const auto& c : cases) {
    int perMille = 0;
    EXPECT_EQ(tessel::RunProgress::CounterShare(c.text, perMille), c.counter) << c.text;
    if (c.counter) EXPECT_EQ(perMille, c.perMille) << c.text;
  }
}

TEST(RunProgressTest, InPlaceBarIsRedrawnOnOneLineAndClearedAtTheEnd) {
  std::ostringstream out;
  tessel::RunProgress progress(out, true);
  progress.Show(0, 4, 1, "a");
  progress.Note("message: b");  // clears the bar's line first
  progress.Show(0, 4, 1, "a");  // and the bar comes back
  progress.Finish();
  const std::string bar = "\r\x1b[K[#######-----------------------]  25% a";
  EXPECT_EQ(out.str(), bar + "\r\x1b[Kmessage: b\n" + bar + "\r\x1b[K");
}

}  // namespace
