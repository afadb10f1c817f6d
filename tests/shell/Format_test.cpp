// tests/shell/Format_test.cpp
#include "util/Format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

namespace {

// Compares tdv::Format with fixed strings and with the C library's snprintf, covering rounding
// ties, negative zero and values beyond the exact range of a double. A second test mixes
// conversions and checks that the numeric locale has no effect.
TEST(Format, FixedConversionsMatchPrintfRounding) {
  struct Case {
    double v;
    const char* two;
    const char* zero;
    const char* six;
  };
  const Case cases[] = {
      {0.125, "0.12", "0", "0.125000"},  // an exact tie rounds to even, as printf does
      {0.375, "0.38", "0", "0.375000"},
      {2.5, "2.50", "2", "2.500000"},
      {3.5, "3.50", "4", "3.500000"},
      {1.005, "1.00", "1", "1.005000"},  // 1.005 is slightly below in binary
      {-0.125, "-0.12", "-0", "-0.125000"},
      {-1234.5678, "-1234.57", "-1235", "-1234.567800"},
      {123456789012345678.0, "123456789012345680.00", "123456789012345680",
       "123456789012345680.000000"},
      {1e22, "10000000000000000000000.00", "10000000000000000000000",
       "10000000000000000000000.000000"},
      {0.8732154, "0.87", "1", "0.873215"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tdv::Format("%.2f", c.v), c.two);
    EXPECT_EQ(tdv::Format("%.0f", c.v), c.zero);
    EXPECT_EQ(tdv::Format("%0.6f", c.v), c.six);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.2f|%.0f|%0.6f", c.v, c.v, c.v);
    EXPECT_EQ(tdv::Format("%.2f|%.0f|%0.6f", c.v, c.v, c.v), buf);
  }
}

TEST(Format, MixedFormatsAndLocaleIndependence) {
  // A locale with a decimal comma must not change the output.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the returned string.
  std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // Under a decimal comma printf would write -0,50, which would add a field to this
  // comma-separated line.
  EXPECT_EQ(tdv::Format("%d,%s,%s,%.2f", 20260105, "SHHQ600000", "A,B", -0.5),
            "20260105,SHHQ600000,A,B,-0.50");
  EXPECT_EQ(tdv::Format("%s-%s(%0.6f)", "A", "B", -0.5), "A-B(-0.500000)");
  EXPECT_EQ(tdv::Format("涨跌幅%d/%d", 0, 5300), "涨跌幅0/5300");
  EXPECT_EQ(tdv::Format("100%%"), "100%");
  // The value exceeds the largest 32-bit signed integer, 2147483647; read as signed it would print
  // as -294967296.
  EXPECT_EQ(tdv::Format("%u", 4000000000u), "4000000000");
  // The locale is process-wide, so it is put back for the tests that follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
