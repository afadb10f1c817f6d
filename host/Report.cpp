// host/Report.cpp
#include "Report.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "CommandDialog.h"
#include "DialogDriver.h"
#include "services/HostServices.h"
#include "services/TextCodec.h"
#include "shell/HostApi.h"
#include "util/AtomicFile.h"

namespace tessel {

namespace {

// The series a pair chart shows: 30 closes up to the analysis date, as the analysis reads them.
constexpr int kCloses = 30;
// Charted pairs per horizon and sign: the first rows of "+Top" and of "-Top".
constexpr size_t kChartedPairs = 5;

// These are UTF-8, while the list holds code page 936 bytes, so BuildAnalysisReport converts them
// before comparing. A row whose first cell equals one of them opens a horizon block.
const char* const kHorizonTitles[] = {"1日涨跌幅", "3日涨跌幅", "5日涨跌幅", "10日涨跌幅"};
// Marks the combined row of the list in the same way, and is also the heading of the page's
// combined section.
const char kCombinedTitle[] = "1,3,5,10共含股票";
const char kStockCategory[] = "内地股市\\沪深A股";

// --- Text into HTML and JSON ---------------------------------------------------------------

void AppendHtml(std::string& out, const std::string& utf8) {
  // Going byte by byte is correct for UTF-8, because the bytes of a multi-byte character are all
  // 0x80 or above and cannot match a case here. The quotes are escaped as well, since the result
  // is also placed inside a title attribute.
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

// A JSON string that can stand inside a <script> element: no '<', '>' or '&' (so neither
// "</script>" nor "<!--" can appear), and no line separators, which old script parsers end a
// string at.
void AppendJsonString(std::string& out, const std::string& utf8) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == 0xE2 && i + 2 < utf8.size() && utf8[i + 1] == '\x80' &&
               (utf8[i + 2] == '\xA8' || utf8[i + 2] == '\xA9')) {
      // E2 80 A8 and E2 80 A9 are the UTF-8 forms of U+2028 and U+2029. The two trailing bytes are
      // skipped, as the escape already stands for them.
      out += utf8[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// The shortest text that reads back as the same double; null for what JSON cannot hold.
void AppendJsonNumber(std::string& out, double v) {
  // JSON has no NaN or infinity. The draw script checks for null before rebasing a close, so such
  // a value leaves a gap in the line.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Dates are packed as year, month and day digits: 20240315 gives 20240315 / 10000 = 2024, 202403 %
// 100 = 3 and 20240315 % 100 = 15, printed as "2024-03-15".
std::string DateText(uint32_t date) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", date / 10000, date / 100 % 100, date % 100);
  return buf;
}

// to_chars ignores the locale, so the decimal separator is a point on every system: 1.5 with 2
// decimals gives "1.50".
std::string FixedText(double v, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// --- What the cells say --------------------------------------------------------------------

// A pair text "A-B(0.123456)": the names part and the coefficient as printed. The bytes '-', '('
// and ')' are below 0x40 and so never the trail byte of a double-byte character: scanning the
// code page 936 text byte by byte finds only real ones.
struct PairText {
  std::string names;        // "A-B", code page 936
  std::string coefficient;  // "-0.874740": a JSON number as it stands
};

// Fixed-point as printf writes it, which is also a JSON number (no leading zeros).
bool IsCoefficient(const std::string& text) {
  // For "-0.874740" the scan starts after the sign, counts one digit, passes the point, counts six
  // decimals and ends exactly at the end of the text. "01.5" fails on its leading zero, ".5" and
  // "5." for want of digits on one side, and "0.5x" because text is left over. Accepted text is
  // later copied into the page's JSON unquoted, so loosening this check could break the whole data
  // block.
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (i + 1 < text.size() && text[i] == '0' && text[i + 1] != '.') return false;
  size_t digits = 0, decimals = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i >= text.size() || text[i] != '.') return false;
  ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++decimals;
  return digits > 0 && decimals > 0 && i == text.size();
}

bool ParsePairText(const std::string& cell, PairText& pair) {
  // The length check also protects back() from an empty cell.
  if (cell.size() < 4 || cell.back() != ')') return false;
  // The last '(' is taken because names may hold brackets themselves: "A(x)-B(0.5)" gives the
  // names "A(x)-B". A bracket at position 0 would leave no names and is refused.
  const size_t open = cell.rfind('(');
  if (open == std::string::npos || open == 0) return false;
  // The 2 taken off are the two brackets: "A-B(0.5)" has 8 bytes and its '(' at 3, so 8 - 3 - 2 =
  // 3 bytes from position 4 give "0.5".
  std::string number = cell.substr(open + 1, cell.size() - open - 2);
  if (!IsCoefficient(number)) return false;
  // The result is written only after all checks, so a refused cell leaves the caller's pair
  // untouched.
  pair.names = cell.substr(0, open);
  pair.coefficient = number;
  return true;
}

// The host's A-share stocks by name (plus the chosen stock of the single-stock scope): a name
// in a cell is charted only when it names exactly one of them.
class MarketNames {
 public:
  // The order matters: the count is taken before the chosen stock is added, so StockCount() stays
  // the size of the market category even when the chosen stock lies outside it. If the stock is
  // already in the category, Add() ignores it and its name stays unique. Without the category the
  // count is 0 and at most the chosen stock can be found.
  MarketNames(HostServices& services, IGoods* chosen) {
    if (ICategory* category = services.OpenCategory(Utf8ToGbk(kStockCategory))) {
      IGoods** items = nullptr;
      const int32_t n = category->GetGoodsList(0, &items);
      for (int32_t i = 0; i < n && items; ++i) Add(items[i]);
      // Only the array is given back here; the goods pointers in it stay in use in m_byName.
      if (items) category->FreeGoodsList(items);
    }
    m_stocks = m_seen.size();
    Add(chosen);
  }

  size_t StockCount() const { return m_stocks; }

  // The name must be in code page 936, as GetName() gave it. A name shared by two goods gives
  // null, just like an unknown one, because a chart could show the wrong stock.
  IGoods* Only(const std::string& name) const {
    auto it = m_byName.find(name);
    return it != m_byName.end() && it->second.size() == 1 ? it->second[0] : nullptr;
  }

  // The two goods of "A-B" when exactly one split at a '-' gives two names that each name
  // exactly one goods (names may hold '-' themselves).
  bool SplitPair(const std::string& names, IGoods*& a, IGoods*& b) const {
    // Every '-' is tried and the matches are counted. "A-B-C" can be read as "A" with "B-C" or as
    // "A-B" with "C"; if both readings name known goods, found is 2 and the pair is refused as
    // ambiguous. The outputs may already have been written by then, so callers must not use them
    // after false.
    int found = 0;
    for (size_t dash = names.find('-'); dash != std::string::npos;
         dash = names.find('-', dash + 1)) {
      IGoods* left = Only(names.substr(0, dash));
      IGoods* right = Only(names.substr(dash + 1));
      // A goods paired with itself is not counted as a reading.
      if (left && right && left != right) {
        a = left;
        b = right;
        ++found;
      }
    }
    return found == 1;
  }

 private:
  // Goods already seen are dropped before their name is filed; otherwise a stock listed twice
  // would look like two stocks of one name and Only() would refuse it. A goods without a name is
  // filed under the empty string.
  void Add(IGoods* goods) {
    if (!goods || !m_seen.insert(goods).second) return;
    const char* name = goods->GetName();
    m_byName[name ? name : ""].push_back(goods);
  }

  std::set<IGoods*> m_seen;  // a goods listed twice is still one goods
  size_t m_stocks = 0;
  std::map<std::string, std::vector<IGoods*>> m_byName;
};

// The two vectors run in parallel: ReadCloses appends one entry to each per bar.
struct Closes {
  std::vector<uint32_t> dates;  // oldest first
  std::vector<double> values;
};

// The goods' 30 closes up to date, the bar of date last; false when it has no bar on date or
// fewer than 29 bars before it.
bool ReadCloses(IGoods* goods, uint32_t date, Closes& closes) {
  IDaySeries* series = goods->GetDaySeries(0, -1);
  if (!series) return false;
  const int32_t p = series->FindDate(date);
  // Index 29 is the first with 29 bars before it. A negative index fails the same comparison,
  // before GetBarDate() could be called with it. The bar's own date is compared too, so a bar of
  // another day is not taken for the requested one.
  const bool usable = p >= kCloses - 1 && series->GetBarDate(p) == date;
  if (usable) {
    // With p = 29 this reads bars 0 to 29, which is 30 closes including the one of the date
    // itself.
    for (int32_t q = p - (kCloses - 1); q <= p; ++q) {
      closes.dates.push_back(series->GetBarDate(q));
      closes.values.push_back(series->GetValue(q, kItemClose));
    }
  }
  // The values have been copied, so the series is released on both outcomes, usable or not.
  series->Release();
  return usable;
}

// A row shorter than the column asked for reads as an empty cell, so callers need no check of
// their own.
std::string Cell(const std::vector<std::string>& row, size_t column) {
  return column < row.size() ? row[column] : std::string();
}

// The rows are pointers into the ListContents given to BuildAnalysisReport, so that list must stay
// unchanged while the blocks are in use.
struct HorizonBlock {
  std::string title;  // UTF-8
  std::vector<const std::vector<std::string>*> rows;
};

// One charted pair of a horizon: a cell of the first rows of "+Top" or "-Top".
struct PairChart {
  std::string text;  // the cell, UTF-8
  std::string names, coefficient;
  // When this is set, the names, codes and both sets of closes are filled in; otherwise why holds
  // the reason and the closes may be partly filled.
  bool charted = false;
  std::string why;  // when not charted
  std::string nameA, nameB, codeA, codeB;
  Closes a, b;
};

// The chart is filled step by step, so a cell that fails late still has something to show: the
// text is there from the start, the names and coefficient once the cell parses, even if the stocks
// cannot be found. Each failure returns with a reason that the page prints in place of the chart.
PairChart MakePairChart(const std::string& cell, const MarketNames& names, IGoods* chosen,
                        uint32_t date) {
  PairChart chart;
  chart.text = GbkToUtf8Lossy(cell);
  PairText pair;
  if (!ParsePairText(cell, pair)) {
    chart.why = "不是一对股票的文字";
    return chart;
  }
  chart.names = GbkToUtf8Lossy(pair.names);
  chart.coefficient = pair.coefficient;
  IGoods* a = nullptr;
  IGoods* b = nullptr;
  if (!names.SplitPair(pair.names, a, b)) {
    chart.why = "名称未能各自唯一对应一只股票";
    return chart;
  }
  // The chosen stock first, so that its line keeps one colour across the charts.
  if (chosen && b == chosen) std::swap(a, b);
  if (!ReadCloses(a, date, chart.a) || !ReadCloses(b, date, chart.b)) {
    chart.why = "当日没有30日的收盘价";
    return chart;
  }
  // These follow the order after the swap, so nameA can be the second name of the cell, while
  // chart.names keeps the cell's own order.
  chart.nameA = GbkToUtf8Lossy(a->GetName());
  chart.nameB = GbkToUtf8Lossy(b->GetName());
  chart.codeA = GbkToUtf8Lossy(a->GetCode());
  chart.codeB = GbkToUtf8Lossy(b->GetCode());
  chart.charted = true;
  return chart;
}

// The combined row's cell "A-B;C-D;" as its pairs. A name may hold ';': a piece is extended to
// the next ';' while it does not name a pair of the market.
std::vector<std::string> CombinedPairs(const std::string& cell, const MarketNames& names) {
  // Trace of "A-B;C-D;": the first piece ends at 3 and names a pair, so start becomes 4; the
  // second ends at 7 and start becomes 8, the size, which ends the loop. The closing ';' therefore
  // adds no empty piece, and an empty cell gives no pairs.
  std::vector<std::string> pairs;
  size_t start = 0;
  while (start < cell.size()) {
    size_t end = cell.find(';', start);
    if (end == std::string::npos) end = cell.size();
    // For "A;x-B;" the piece "A" names no pair, so the search goes on to the next ';' and finds
    // "A;x-B". If no longer piece matches either, end still stands at the first ';' and the short
    // piece is kept as it is, so no text of the cell is lost.
    for (size_t next = end; next != std::string::npos && next < cell.size();
         next = cell.find(';', next + 1)) {
      IGoods* a = nullptr;
      IGoods* b = nullptr;
      if (names.SplitPair(cell.substr(start, next - start), a, b)) {
        end = next;
        break;
      }
    }
    pairs.push_back(cell.substr(start, end - start));
    start = end + 1;
  }
  return pairs;
}

// Any step that yields nothing, from the service to the catalog, makes the count 0, and the page
// then prints 0 days instead of failing.
int32_t TradingDayCount(HostServices& services) {
  void* service = nullptr;
  if (!services.Host()->QueryService(kServiceObjectFactory, &service) || !service) return 0;
  auto* directory =
      static_cast<ICatalogDirectory*>(static_cast<IObjectFactory*>(service)->CreateObject(23, 193));
  IDataCatalog* catalog = directory ? directory->FindCatalog(TDV_DATA_CATALOG_GUID) : nullptr;
  return catalog ? catalog->GetTradingDayCount() : 0;
}

// --- The page ------------------------------------------------------------------------------

const char kStyle[] = R"(
:root { --ink: #1f2933; --muted: #616e7c; --line: #e4e7eb; --paper: #f5f7fa; --card: #ffffff;
  --up: #c62828; --down: #1b7f3b; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--paper); color: var(--ink);
  font: 14px/1.5 "Noto Sans CJK SC", "WenQuanYi Zen Hei", "Microsoft YaHei", "PingFang SC",
  sans-serif; }
header { background: #243b53; color: #f0f4f8; padding: 20px 32px 18px; }
header h1 { margin: 0 0 10px; font-size: 22px; font-weight: 600; letter-spacing: 1px; }
.run { display: flex; flex-wrap: wrap; gap: 8px 28px; margin: 0; }
.run div { display: flex; gap: 8px; }
.run dt { color: #9fb3c8; }
.run dd { margin: 0; font-weight: 600; }
nav { position: sticky; top: 0; z-index: 1; background: #fff; border-bottom: 1px solid var(--line);
  padding: 8px 32px; display: flex; gap: 20px; font-size: 13px; }
nav a { color: #334e68; text-decoration: none; }
nav a:hover { text-decoration: underline; }
main { padding: 8px 32px 40px; max-width: 1400px; }
section { margin-top: 20px; }
h2 { font-size: 18px; margin: 0 0 10px; padding-left: 10px; border-left: 4px solid #486581; }
h3 { font-size: 14px; margin: 14px 0 8px; color: var(--muted); font-weight: 600; }
h3 .hint { margin-left: 12px; font-weight: 400; font-size: 12px; color: var(--muted); }
h3.up { color: var(--up); }
h3.down { color: var(--down); }
.note { background: #fffbea; border: 1px solid #f0b429; border-radius: 6px; padding: 8px 12px; }
.panel { background: var(--card); border: 1px solid var(--line); border-radius: 8px;
  padding: 12px 16px; }
.coefficients { position: relative; height: 300px; }
.pairs { display: grid; grid-template-columns: repeat(5, minmax(0, 1fr)); gap: 12px; }
figure { margin: 0; background: var(--card); border: 1px solid var(--line); border-radius: 8px;
  padding: 8px 10px 6px; min-width: 0; }
figcaption { font-size: 13px; font-weight: 600; white-space: nowrap; overflow: hidden;
  text-overflow: ellipsis; }
figcaption .r { float: right; margin-left: 6px; }
figcaption .r.up { color: var(--up); }
figcaption .r.down { color: var(--down); }
.pair { position: relative; height: 170px; }
.missing { height: 170px; display: flex; align-items: center; justify-content: center;
  color: var(--muted); font-size: 12px; text-align: center; }
.groups { display: grid; grid-template-columns: repeat(4, minmax(0, 1fr)); gap: 12px; }
.groups ul { margin: 0; padding-left: 18px; }
.groups li { word-break: break-all; }
.empty { color: var(--muted); }
table { border-collapse: collapse; width: 100%; background: var(--card); font-size: 13px; }
th, td { border: 1px solid var(--line); padding: 3px 8px; text-align: center;
  word-break: break-all; }
th { background: #e6ebf1; position: sticky; top: 37px; }
tr.title td:first-child { font-weight: 600; }
tr.title td { border-top: 2px solid #9fb3c8; }
td:first-child { white-space: nowrap; }
)";

// Draws the charts from the page's data with the inlined library.
const char kDrawScript[] = R"(
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('report-data').textContent);
  Chart.defaults.animation = false;
  Chart.defaults.font.family = getComputedStyle(document.body).fontFamily;
  Chart.defaults.color = '#52606d';
  var seriesColors = ['#c62828', '#1b7f3b', '#f08c8c', '#7cc68f'];
  var pairColors = ['#1f5fbf', '#e8890c'];
  data.horizons.forEach(function (h) {
    var labels = [];
    for (var i = 0; i < h.ranks; ++i) labels.push(i + 1);
    new Chart(document.getElementById(h.canvas), {
      type: 'line',
      data: {
        labels: labels,
        datasets: h.series.map(function (s, k) {
          return { label: s.name, data: s.values, borderColor: seriesColors[k],
                   backgroundColor: seriesColors[k], borderWidth: 2, pointRadius: 2 };
        })
      },
      options: {
        responsive: true, maintainAspectRatio: false,
        interaction: { mode: 'index', intersect: false },
        plugins: { legend: { position: 'top' } },
        scales: {
          x: { title: { display: true, text: '名次' }, grid: { display: false } },
          y: { min: -1, max: 1, title: { display: true, text: '相关系数' },
               grid: { color: function (c) { return c.tick.value === 0 ? '#9aa5b1' : '#eef1f4'; } } }
        }
      }
    });
  });
  data.pairs.forEach(function (p) {
    function rebased(closes) {
      var first = closes[0];
      return closes.map(function (v) {
        return v === null || first === null || first === 0 ? null : v * 100 / first;
      });
    }
    var stocks = [p.a, p.b];
    new Chart(document.getElementById(p.canvas), {
      type: 'line',
      data: {
        labels: p.dates ? p.dates.map(function (d) {
          return String(d).slice(4, 6) + '-' + String(d).slice(6);
        }) : p.a.closes.map(function (v, i) { return 'T' + (i + 1 - p.a.closes.length || ''); }),
        datasets: stocks.map(function (s, k) {
          return { label: s.name, data: rebased(s.closes), borderColor: pairColors[k],
                   backgroundColor: pairColors[k], borderWidth: 2, pointRadius: 0 };
        })
      },
      options: {
        responsive: true, maintainAspectRatio: false,
        interaction: { mode: 'index', intersect: false },
        plugins: {
          legend: { position: 'bottom', labels: { boxWidth: 10, font: { size: 11 } } },
          tooltip: { callbacks: { label: function (c) {
            var s = stocks[c.datasetIndex];
            return s.name + ' ' + s.code + ': ' + s.closes[c.dataIndex] + ' (' +
                   c.parsed.y.toFixed(2) + ')';
          } } }
        },
        scales: {
          x: { ticks: { maxTicksLimit: 4, maxRotation: 0, font: { size: 10 } },
               grid: { display: false } },
          y: { ticks: { font: { size: 10 } }, grid: { color: '#eef1f4' } }
        }
      }
    });
  });
})();
)";

// Writes one side of a pair in the shape the draw script reads as p.a and p.b. The name and code
// must already be UTF-8; the comma between objects is left to the caller.
void AppendCloses(std::string& json, const std::string& name, const std::string& code,
                  const Closes& closes) {
  json += "{\"name\":";
  AppendJsonString(json, name);
  json += ",\"code\":";
  AppendJsonString(json, code);
  json += ",\"closes\":[";
  for (size_t i = 0; i < closes.values.size(); ++i) {
    if (i) json += ',';
    AppendJsonNumber(json, closes.values[i]);
  }
  json += "]}";
}

}  // namespace

// When this returns false, why holds the reason. The caller starts with an empty script, and an
// empty script is what BuildAnalysisReport takes to mean a page without charts.
bool LoadChartLibrary(std::string& script, std::string& why) {
#if defined(TESSEL_CHART_JS)
  const std::string path = TESSEL_CHART_JS;
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  if (!in || text.str().empty()) {
    why = "the chart library " + path + " cannot be read (Debian package libjs-chart.js)";
    return false;
  }
  script = text.str();
  // Inside <script> the text must not end the element early.
  std::string lower = script;
  // HTML matches tag names without regard to case, so the search runs on a lowered copy; the
  // script itself keeps its case. "<!--" is refused as well because it changes how a browser looks
  // for the end of a script element.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower.find("</script") != std::string::npos || lower.find("<!--") != std::string::npos) {
    script.clear();
    why = "the chart library " + path + " holds text that cannot stand inside a page's script";
    return false;
  }
  return true;
#elif defined(_WIN32)
  script.clear();
  why = "the Windows build carries no chart library";
  return false;
#else
  script.clear();
  why =
      "this build has no chart library (the Debian package libjs-chart.js was not installed "
      "when it was built)";
  return false;
#endif
}

// The list's rows are first sorted into horizon blocks. Then the page and its JSON data are built
// side by side: each canvas written to the page has an entry with the same id in the JSON, which
// is how the draw script finds it. The scripts come last, when all canvases already exist. List
// text is in code page 936 and is converted on its way out, while lookups by name need the
// original bytes.
std::string BuildAnalysisReport(const ReportRun& run, const ListContents& list,
                                HostServices& services, const std::string& chartLibrary,
                                const std::string& noCharts) {
  // Without a library no canvas, JSON or script is written, but the captions, groups and tables
  // still are.
  const bool charts = !chartLibrary.empty();
  // Stays null when all stocks were analysed or the code is unknown; in the second case the header
  // shows the code without a name.
  IGoods* chosen =
      run.single && !run.code.empty() ? services.FindGoods(Utf8ToGbk(run.code)) : nullptr;
  MarketNames names(services, chosen);

  std::vector<HorizonBlock> blocks;
  const std::vector<std::string>* combined = nullptr;
  const std::string combinedTitle = Utf8ToGbk(kCombinedTitle);
  for (const auto& row : list.rows) {
    const std::string first = Cell(row, 0);
    bool opens = false;
    for (const char* title : kHorizonTitles) opens = opens || first == Utf8ToGbk(title);
    if (opens) {
      // The title row is also the block's first row of results, so it goes into rows itself.
      // Leaving it out would lose the pairs ranked first.
      blocks.push_back({GbkToUtf8Lossy(first), {&row}});
    } else if (first == combinedTitle) {
      // From here on, rows with an empty first cell no longer join a horizon block.
      combined = &row;
    } else if (first.empty() && !blocks.empty() && !combined) {
      blocks.back().rows.push_back(&row);
    }
  }

  std::string page;
  // Room for the library plus 262144 bytes of page, so that the string seldom has to be moved
  // while it grows.
  page.reserve(chartLibrary.size() + (1 << 18));
  page +=
      "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing the page holds may reach out: every script and style is inline.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>数据分析 ";
  page += DateText(run.date);
  page += "</title>\n<style>";
  page += kStyle;
  page += "</style>\n</head>\n<body>\n<header>\n<h1>数据分析报告</h1>\n<dl class=\"run\">";
  // The term is written as it stands and only the value is escaped, so terms must be literals
  // without markup characters.
  auto fact = [&](const char* term, const std::string& value) {
    page += "<div><dt>";
    page += term;
    page += "</dt><dd>";
    AppendHtml(page, value);
    page += "</dd></div>";
  };
  fact("日期", DateText(run.date));
  std::string scope = run.single ? "个股" : "全部";
  if (run.single) {
    scope += " " + run.code;
    if (chosen) scope += " " + GbkToUtf8Lossy(chosen->GetName());
  }
  fact("范围", scope);
  fact("市场", "沪深A股 " + std::to_string(names.StockCount()) + " 只，交易日 " +
                   std::to_string(TradingDayCount(services)) + " 个");
  fact("用时", FixedText(run.seconds, 2) + " 秒");
  fact("结果", std::to_string(list.rows.size()) + " 行");
  page += "</dl>\n</header>\n<nav>";
  // The links rely on the sections below numbering themselves the same way: h0 for the first block
  // found, h1 for the next.
  for (size_t k = 0; k < blocks.size(); ++k) {
    page += "<a href=\"#h" + std::to_string(k) + "\">";
    AppendHtml(page, blocks[k].title);
    page += "</a>";
  }
  page += "<a href=\"#combined\">共含股票</a><a href=\"#table\">结果列表</a></nav>\n<main>\n";
  if (!charts) {
    page += "<p class=\"note\">此报告没有图表，只有表格（";
    AppendHtml(page, noCharts);
    page += "）。</p>\n";
  }
  if (blocks.empty()) page += "<p class=\"note\">结果列表中没有任何周期的结果。</p>\n";

  std::string json = "{\"horizons\":[";
  // The pairs are collected apart because the "horizons" array is still open while they are made;
  // the two are joined after the loop.
  std::string pairsJson;
  for (size_t k = 0; k < blocks.size(); ++k) {
    const HorizonBlock& block = blocks[k];
    const std::string id = "h" + std::to_string(k);
    page += "<section id=\"" + id + "\">\n<h2>";
    AppendHtml(page, block.title);
    page += "</h2>\n";
    if (charts) {
      page +=
          "<div class=\"panel\"><h3>保留的相关系数（按名次）<span class=\"hint\">+Top、-Top "
          "最强；+Low、-Low 刚过显著性检验</span></h3><div class=\"coefficients\">"
          "<canvas id=\"" +
          id + "-coefficients\"></canvas></div></div>\n";
      if (k) json += ',';
      json += "{\"title\":";
      AppendJsonString(json, block.title);
      json += ",\"canvas\":\"" + id +
              "-coefficients\",\"ranks\":" + std::to_string(block.rows.size()) + ",\"series\":[";
      // Column 0 holds the title, so series 0 to 3 read columns 1 to 4.
      for (size_t s = 0; s < 4; ++s) {
        if (s) json += ',';
        json += "{\"name\":";
        AppendJsonString(json, GbkToUtf8Lossy(Cell(list.columns, s + 1)));
        json += ",\"values\":[";
        for (size_t r = 0; r < block.rows.size(); ++r) {
          if (r) json += ',';
          PairText pair;
          // Every row adds a value, even when its cell is empty or no pair: null keeps the later
          // values at their rank. "A-B(-0.874740)" puts -0.874740 into the JSON digit for digit,
          // which is valid because IsCoefficient has accepted it.
          json += ParsePairText(Cell(*block.rows[r], s + 1), pair) ? pair.coefficient : "null";
        }
        json += "]}";
      }
      json += "]}";
    }
    // The first pass reads column 1 for the positive pairs, the second column 2 for the negative
    // ones.
    for (int sign = 0; sign < 2; ++sign) {
      page += sign ? "<h3 class=\"down\">最强负相关" : "<h3 class=\"up\">最强正相关";
      page += "<span class=\"hint\">两只股票至当日的30个收盘价，以首日为100</span></h3>\n";
      page += "<div class=\"pairs\">";
      size_t shown = 0;
      // Only cells with text count towards the limit of five, so an empty cell does not use up a
      // place: if row 1 is empty, rows 0, 2, 3, 4 and 5 are shown.
      for (size_t r = 0; r < block.rows.size() && shown < kChartedPairs; ++r) {
        const std::string cell = Cell(*block.rows[r], sign ? 2 : 1);
        if (cell.empty()) continue;
        ++shown;
        PairChart chart = MakePairChart(cell, names, chosen, run.date);
        // Horizon, sign and row together make the id unique in the page, for example "h0-n2" for
        // the third row of the negative column in the first block.
        const std::string canvas = id + (sign ? "-n" : "-p") + std::to_string(r);
        page += "<figure><figcaption title=\"";
        AppendHtml(page, chart.text);
        page += "\">";
        // Without a coefficient the cell did not parse, and the caption below falls back to the
        // whole cell text.
        if (!chart.coefficient.empty()) {
          page += sign ? "<span class=\"r down\">" : "<span class=\"r up\">";
          page += chart.coefficient + "</span>";
        }
        AppendHtml(page, chart.names.empty() ? chart.text : chart.names);
        page += "</figcaption>";
        // There are three outcomes: a canvas with its data, a reason when the pair cannot be
        // charted, or just the caption when the pair is fine but there is no library.
        if (chart.charted && charts) {
          page += "<div class=\"pair\"><canvas id=\"" + canvas + "\"></canvas></div>";
          if (!pairsJson.empty()) pairsJson += ',';
          pairsJson += "{\"canvas\":\"" + canvas + "\",\"horizon\":";
          AppendJsonString(pairsJson, block.title);
          pairsJson += ",\"text\":";
          AppendJsonString(pairsJson, chart.text);
          // The coefficient goes in unquoted. It cannot be empty here, since charted is set only
          // after the cell has parsed.
          pairsJson += ",\"r\":" + chart.coefficient + ",\"dates\":";
          // The two series count their own bars: dates only when they are the same days.
          if (chart.a.dates == chart.b.dates) {
            // The opening bracket is written along with the first date. That is enough because a
            // charted pair always has 30 dates.
            for (size_t d = 0; d < chart.a.dates.size(); ++d)
              pairsJson += (d ? "," : "[") + std::to_string(chart.a.dates[d]);
            pairsJson += "]";
          } else {
            // With null the draw script labels the points by distance from the last bar instead:
            // "T-29" for the first of 30, plain "T" for the last.
            pairsJson += "null";
          }
          pairsJson += ",\"a\":";
          AppendCloses(pairsJson, chart.nameA, chart.codeA, chart.a);
          pairsJson += ",\"b\":";
          AppendCloses(pairsJson, chart.nameB, chart.codeB, chart.b);
          pairsJson += '}';
        } else if (!chart.charted) {
          page += "<div class=\"missing\">无走势图：";
          AppendHtml(page, chart.why);
          page += "</div>";
        }
        page += "</figure>";
      }
      if (!shown) page += "<p class=\"empty\">无</p>";
      page += "</div>\n";
    }
    page += "</section>\n";
  }
  // With no charted pair this gives an empty array, which the draw script simply walks over.
  json += "],\"pairs\":[" + pairsJson + "]}";

  page += "<section id=\"combined\">\n<h2>";
  AppendHtml(page, kCombinedTitle);
  page += "</h2>\n";
  if (!combined) {
    page += "<p class=\"empty\">无：没有一对股票在四个周期的同一部分。</p>\n";
  } else {
    page += "<div class=\"groups\">";
    for (size_t c = 1; c <= 4; ++c) {
      page += "<div class=\"panel\"><h3>";
      AppendHtml(page, GbkToUtf8Lossy(Cell(list.columns, c)));
      page += "</h3>";
      // The cell is split while still in code page 936, because the market's names are stored in
      // those bytes; each pair is converted only when it is written.
      const std::vector<std::string> pairs = CombinedPairs(Cell(*combined, c), names);
      if (pairs.empty())
        page += "<p class=\"empty\">无</p>";
      else
        page += "<ul>";
      for (const std::string& pair : pairs) {
        page += "<li>";
        AppendHtml(page, GbkToUtf8Lossy(pair));
        page += "</li>";
      }
      // Closes the list under the same condition that opened it; an empty cell got a paragraph
      // instead.
      if (!pairs.empty()) page += "</ul>";
      page += "</div>";
    }
    page += "</div>\n";
  }
  page += "</section>\n";

  // The whole list, cell for cell as the dialog shows it.
  page += "<section id=\"table\">\n<h2>结果列表</h2>\n<table>\n<thead><tr>";
  for (const std::string& column : list.columns) {
    page += "<th>";
    AppendHtml(page, GbkToUtf8Lossy(column));
    page += "</th>";
  }
  page += "</tr></thead>\n<tbody>\n";
  for (const auto& row : list.rows) {
    // The test for an empty row comes first so that row[0] is not read when there is none.
    page += row.empty() || row[0].empty() ? "<tr>" : "<tr class=\"title\">";
    for (const std::string& cell : row) {
      page += "<td>";
      AppendHtml(page, GbkToUtf8Lossy(cell));
      page += "</td>";
    }
    page += "</tr>\n";
  }
  page += "</tbody>\n</table>\n</section>\n</main>\n";

  // The order counts: the draw script runs at once, so the data element it looks up and the
  // library that defines Chart must both stand before it. The JSON type keeps the browser from
  // running the data as a script.
  if (charts) {
    page += "<script type=\"application/json\" id=\"report-data\">";
    page += json;
    page += "</script>\n<script>\n";
    page += chartLibrary;
    page += "\n</script>\n<script>";
    page += kDrawScript;
    page += "</script>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string& error) {
  std::string target;
  // A name that cannot be expressed in code page 936 arrives as an exception and is turned into an
  // ordinary error here.
  try {
    target = PathFromCommandLine(path);
  } catch (const std::exception&) {
    error = "the name " + path + " has no form in code page 936";
    return false;
  }
  tdv::CAtomicFile file;
  if (!file.Open(target)) {
    error = "cannot create a file beside " + path;
    return false;
  }
  // Commit() is tried only after the whole write has succeeded, and the file counts as written
  // only when both did.
  if (!file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// A missing chart library is not a failure: the reason goes to err and into the page, and the
// report is written with tables only. False is returned only when building the page throws or the
// file cannot be written.
bool WriteAnalysisReport(const std::string& path, const ReportRun& run, const ListContents& list,
                         HostServices& services, std::ostream& err) {
  std::string library, why;
  if (!LoadChartLibrary(library, why)) err << "report: " << why << ": tables only\n";
  std::string page, error;
  try {
    page = BuildAnalysisReport(run, list, services, library, why);
  } catch (const std::exception& e) {
    err << "tessel-host: the report could not be built: " << e.what() << "\n";
    return false;
  }
  if (!WriteFileWhole(path, page, error)) {
    err << "tessel-host: the report could not be written: " << error << "\n";
    return false;
  }
  err << "report " << path << "\n";
  return true;
}

}  // namespace tessel
