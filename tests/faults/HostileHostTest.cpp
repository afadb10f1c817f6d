// tests/faults/HostileHostTest.cpp
// Both runs against a host that answers worse than the stand-in host: series without bars,
// FindDate off both ends, values that are not finite or huge, capital-flow blocks that are
// empty, of another goods or kind, or missing. Each case: both runs end, everything obtained is
// handed back, the stock file holds only whole lines with a number in every number column, and
// the stocks without a usable block are left out of it.
#include <gtest/gtest.h>

#include <regex>

#include "PluginRig.h"

namespace {

using tdvrig::Hostility;
using tdvrig::PluginRig;

std::vector<std::string> SplitLines(const std::string& text, bool& whole) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  whole = at == text.size();
  return lines;
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (size_t end; (end = line.find(',', at)) != std::string::npos; at = end + 1)
    fields.push_back(line.substr(at, end - at));
  fields.push_back(line.substr(at));
  return fields;
}

TEST(HostileHostTest, BothRunsOnAHostThatAnswersBadly) {
  const struct {
    Hostility fault;
    const char* name;
    bool stockLines;  // stocks keep their lines
    bool notFinite;   // number columns may read nan or inf
  } cases[] = {
      {Hostility::kNone, "none", true, false},
      {Hostility::kSeriesWithoutBars, "series without bars", true, false},
      {Hostility::kFindDateBeforeAll, "FindDate before every bar", true, false},
      {Hostility::kFindDateAfterAll, "FindDate far past the last bar", true, false},
      {Hostility::kValuesNotFinite, "values not finite", true, true},
      {Hostility::kValuesHuge, "values huge", true, false},
      {Hostility::kFlowEmpty, "blocks without records", false, false},
      {Hostility::kFlowOtherGoods, "blocks of another goods", false, false},
      {Hostility::kFlowOtherKind, "blocks of another kind and size", true, false},
      {Hostility::kFlowNoBlock, "data objects without a block", false, false},
  };
  const tessel::Market market = tdvrig::SmallMarket(30, 40);
  const std::regex number("-?[0-9]+\\.[0-9]{2}");
  const std::regex odd("-?(nan|inf)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginRig rig(market, "hostile");
    rig.MakeHostile(c.fault);
    ASSERT_TRUE(rig.Started());

    HWND analysis = rig.OpenAnalysis();
    ASSERT_NE(analysis, nullptr);
    ASSERT_TRUE(rig.StartAnalysis(analysis));
    ASSERT_TRUE(rig.WaitAnalysis(analysis)) << "analysis did not end";
    EXPECT_EQ(rig.Ui().MessageBoxCount(), 0) << rig.UiLog();

    HWND exportDialog = rig.OpenExport();
    ASSERT_NE(exportDialog, nullptr);
    const uint32_t date = tessel::PickerDate(exportDialog, IDC_OUT_DATE);
    ASSERT_TRUE(rig.StartExport(exportDialog));
    ASSERT_TRUE(rig.WaitExport(exportDialog)) << "export did not end";

    bool whole = false;
    const std::vector<std::string> lines =
        SplitLines(tdvrig::ReadFileBytes(PluginRig::StockFile(rig.DefaultFolder(), date)), whole);
    EXPECT_TRUE(whole) << "the stock file ends inside a line";
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.size() > 3, c.stockLines) << lines.size() << " lines";
    for (size_t i = 3; i < lines.size(); ++i) {
      // Date, code, name (which may hold commas), then 18 number columns.
      std::vector<std::string> f = SplitFields(lines[i]);
      ASSERT_GE(f.size(), 21u) << lines[i];
      EXPECT_EQ(f[0], std::to_string(date));
      for (size_t k = f.size() - 18; k < f.size(); ++k) {
        // The circulating market value is a product in single precision: huge inputs give inf.
        const bool marketValue = k == f.size() - 4;
        const bool mayBeOdd = c.notFinite || (c.fault == Hostility::kValuesHuge && marketValue);
        EXPECT_TRUE(std::regex_match(f[k], number) || (mayBeOdd && std::regex_match(f[k], odd)))
            << "column " << k + 1 << " of line " << i + 1 << ": " << f[k].substr(0, 40);
      }
    }
    rig.Stop();
    EXPECT_TRUE(rig.Balanced());
  }
}

}  // namespace
