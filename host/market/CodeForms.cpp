// host/market/CodeForms.cpp
#include "CodeForms.h"

namespace tessel {

namespace {

// The length must be exactly n, so a shorter or longer run of digits fails here and the callers
// need no size check of their own.
bool IsDigits(std::string_view s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The comparison is exact, so name must already be upper case; e is left as it was when the name
// is unknown.
bool ExchangeOf(std::string_view name, Exchange& e) {
  if (name == "SH" || name == "SS" || name == "XSHG" || name == "SHSE")
    e = Exchange::kShanghai;
  else if (name == "SZ" || name == "XSHE" || name == "SZSE")
    e = Exchange::kShenzhen;
  else if (name == "BJ" || name == "BSE")
    e = Exchange::kBeijing;
  else
    return false;
  return true;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

CodeMeaning Meaning(CodeKind kind, const char* prefix, const std::string& digits) {
  CodeMeaning m;
  m.kind = kind;
  m.hostCode = prefix + digits;
  return m;
}

CodeMeaning Other(const char* why) {
  CodeMeaning m;
  m.other = why;
  return m;
}

}  // namespace

bool ParseCodeForm(std::string_view text, CodeForm& form) {
  text = Trim(text);
  // Spreadsheets' marks for a number kept as text: '600000 and ="600000".
  if (!text.empty() && text.front() == '\'') text.remove_prefix(1);
  // The test for more than three characters leaves at least one between the quotes. ="600000" has
  // nine characters, and substr(2, 6) gives 600000.
  if (text.size() > 3 && text.substr(0, 2) == "=\"" && text.back() == '"')
    text = text.substr(2, text.size() - 3);
  std::string s = Upper(text);
  form = CodeForm();
  if (IsDigits(s, 6)) {
    form.digits = s;
    return true;
  }
  // 600000.SH, 600000.XSHG
  size_t dot = s.find('.');
  // A dot at position 6 means that six characters stand before it and the exchange name starts at
  // 7, as in 600000.SH.
  if (dot == 6 && IsDigits(std::string_view(s).substr(0, 6), 6) &&
      ExchangeOf(std::string_view(s).substr(7), form.exchange)) {
    form.digits = s.substr(0, 6);
    return true;
  }
  // SHHQ600000, SH600000, SH.600000, SH#600000, SH_600000, SHSE.600000
  if (s.size() < 8 || !IsDigits(std::string_view(s).substr(s.size() - 6), 6)) return false;
  std::string_view head = std::string_view(s).substr(0, s.size() - 6);
  // SHHQ becomes SH here. For SHSE.600000 the head is "SHSE." and the next step takes off the dot,
  // so that both reach ExchangeOf as plain names.
  if (head.size() == 4 && head.substr(2) == "HQ") head = head.substr(0, 2);
  if (!head.empty() && (head.back() == '.' || head.back() == '#' || head.back() == '_'))
    head.remove_suffix(1);
  if (!ExchangeOf(head, form.exchange)) return false;
  form.digits = s.substr(s.size() - 6);
  return true;
}

// form.digits must hold six digits, as ParseCodeForm leaves it after success, because d[0] is read
// without a check.
CodeMeaning ClassifyCode(const CodeForm& form) {
  const std::string& d = form.digits;
  Exchange e = form.exchange;
  if (e == Exchange::kBeijing) return Other("Beijing");
  // A bare code gets its exchange from its first digit and then runs through the same prefix tests
  // as a written one. 000001 goes to Shenzhen and is the stock SZHQ000001, while sh000001 skips
  // this block and meets the Shanghai test for 000, an index. A bare 510300 gets no exchange and
  // ends as a fund, bond or other.
  if (e == Exchange::kNone) {
    if (d[0] == '6') e = Exchange::kShanghai;
    if (d[0] == '0' || d[0] == '3') e = Exchange::kShenzhen;
    if (d[0] == '4' || d[0] == '8' || StartsWith(d, "92")) return Other("Beijing");
    if (StartsWith(d, "900") || StartsWith(d, "200")) return Other("B share");
    if (e == Exchange::kNone) return Other("fund, bond or other");
  }
  if (e == Exchange::kShanghai) {
    if (StartsWith(d, "60") || StartsWith(d, "68")) return Meaning(CodeKind::kStock, "SHHQ", d);
    if (StartsWith(d, "000")) return Meaning(CodeKind::kIndex, "SHHQ", d);
    if (StartsWith(d, "88")) return Meaning(CodeKind::kBoard, "SHHQ", d);
    if (StartsWith(d, "900")) return Other("B share");
    return Other("fund, bond or other");
  }
  if (StartsWith(d, "00") || StartsWith(d, "30")) return Meaning(CodeKind::kStock, "SZHQ", d);
  if (StartsWith(d, "399")) return Meaning(CodeKind::kIndex, "SZHQ", d);
  if (StartsWith(d, "200")) return Other("B share");
  return Other("fund, bond or other");
}

std::vector<std::string> MatchingGoodsCodes(const Market& market, std::string_view text) {
  std::vector<std::string> found;
  for (const Goods& g : market.goods)
    if (g.code == text) return {g.code};
  CodeForm form;
  if (!ParseCodeForm(text, form)) return found;
  std::vector<std::string> wanted;
  if (form.exchange == Exchange::kShanghai || form.exchange == Exchange::kNone)
    wanted.push_back("SHHQ" + form.digits);
  if (form.exchange == Exchange::kShenzhen || form.exchange == Exchange::kNone)
    wanted.push_back("SZHQ" + form.digits);
  // The outer loop runs over the goods, so the matches come in market order. A Beijing form puts
  // nothing into wanted and gives an empty result.
  for (const Goods& g : market.goods)
    for (const std::string& w : wanted)
      if (g.code == w) found.push_back(g.code);
  return found;
}

}  // namespace tessel
