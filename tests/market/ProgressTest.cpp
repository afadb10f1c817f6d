// tests/market/ProgressTest.cpp
#include <gtest/gtest.h>

#include <sstream>

#include "Progress.h"

namespace {

// Checks the exact text TextProgress prints for a stage, run as Begin, then Step calls, then End,
// in its two forms: plain lines, or a bar redrawn after a carriage return. Here 101 steps print
// five lines.
TEST(Progress, PlainLinesAtStartQuartersAndEnd) {
  std::ostringstream out;
  tessel::TextProgress p(out, false);
  p.Begin("Reading bars.csv", 1000);
  for (uint64_t done = 0; done <= 1000; done += 10) p.Step(done);
  p.End();
  EXPECT_EQ(out.str(),
            "Reading bars.csv: 0%\nReading bars.csv: 25%\nReading bars.csv: 50%\n"
            "Reading bars.csv: 75%\nReading bars.csv: 100%\n");
}

TEST(Progress, InPlaceBarRedrawsOneLineAndEndsIt) {
  std::ostringstream out;
  tessel::TextProgress p(out, true);
  p.Begin("Loading", 4);
  p.Step(1);
  p.Step(1);  // nothing new to draw
  p.Step(9);  // beyond the total: drawn as full
  p.End();
  const std::string s = out.str();
  // A quarter of the 30 cells is 7.5, drawn as 7 marks.
  EXPECT_EQ(s,
            "\rLoading [------------------------------]   0.0%"
            "\rLoading [#######-----------------------]  25.0%"
            "\rLoading [##############################] 100.0%\n");
}

TEST(Progress, AnEmptyStageIsComplete) {
  std::ostringstream out;
  tessel::TextProgress p(out, false);
  p.Begin("Saving", 0);
  p.End();
  EXPECT_EQ(out.str(), "Saving: 100%\n");
}

}  // namespace
