// host/market/CodeForms.h
// Goods codes in the forms that data libraries, terminals' export menus and people write them:
// 600000, 600000.SH, 600000.SS, 600000.XSHG, sh600000, sh.600000, SH600000, SH#600000,
// SHHQ600000 (the host's own form), '600000 and ="600000" (a spreadsheet's text marks), and the
// host code and kind each stands for. Portable C++17.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Market.h"

namespace tessel {

enum class Exchange { kNone, kShanghai, kShenzhen, kBeijing };

// A code as written: its exchange, when the text names one, and its six digits.
struct CodeForm {
  Exchange exchange = Exchange::kNone;
  std::string digits;
};

// Reads text (surrounding spaces ignored, letters in any case) as a code. False when it is in
// none of the forms.
bool ParseCodeForm(std::string_view text, CodeForm& form);

enum class CodeKind { kStock, kIndex, kBoard, kOther };

// What a code stands for in the host's market. A bare code is a stock of the exchange its
// number belongs to (6 Shanghai; 0 and 3 Shenzhen); an index or a board needs its exchange
// (sh000001 is an index, 000001 a Shenzhen stock). kOther is a market the host does not keep
// (Beijing, B shares, funds, bonds): hostCode is then empty and other says which.
struct CodeMeaning {
  CodeKind kind = CodeKind::kOther;
  std::string hostCode;  // e.g. "SHHQ600000"
  const char* other = "";
};
CodeMeaning ClassifyCode(const CodeForm& form);

// The goods codes of market that text may mean: the goods whose code is text exactly, else
// those whose host code the form gives (for a bare code, on either exchange).
std::vector<std::string> MatchingGoodsCodes(const Market& market, std::string_view text);

}  // namespace tessel
