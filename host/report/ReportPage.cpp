// host/report/ReportPage.cpp
#include "report/ReportPage.h"

#include <algorithm>
#include <set>

#include "report/Report.h"
#include "report/ReportText.h"
#include "services/TextCodec.h"

namespace tessel {

namespace {

// Renders the report as one HTML string from the run, the dialog's list and the model. A Page
// object appends section after section to a shared body; on the way the figures also collect JSON
// for their charts and note whether anything needs the chart library. The head, the data block and
// the scripts are put together last, since they depend on what the sections have left behind. A
// separate function explains in words how the bar dates of two stocks differ, for both the figures
// and the result table.
constexpr size_t kChartedPairs = 5;  // per horizon and sign: the first rows of +Top and -Top
// Indexed by ListColumn and by the combined groups, which both start at 1; slot 0 is a filler.
const char* const kColumnNames[] = {"", "+Top", "-Top", "+Low", "-Low"};
const char* const kShortHorizons[] = {"1日", "3日", "5日", "10日"};

std::string Utf8(const std::string& gbk) { return GbkToUtf8Lossy(gbk); }

std::string Html(const std::string& utf8) {
  std::string out;
  AppendHtml(out, utf8);
  return out;
}

// Six decimals, like the coefficient in the dialog's own cells, so the two can be compared by eye.
std::string Coefficient(double r) { return FixedText(r, 6); }

// The boards both stocks belong to.
std::vector<std::string> CommonBoards(const StockWindow* a, const StockWindow* b) {
  std::vector<std::string> common;
  // A stock without a window shares no board with any other; Boards then files the pair under
  // kUnknown.
  if (!a || !b) return common;
  for (const std::string& board : a->boards)
    if (std::find(b->boards.begin(), b->boards.end(), board) != b->boards.end())
      common.push_back(board);
  return common;
}

std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? between : "") + parts[i];
  return out;
}

// Good for one Build, as each section appends to m_html. The run, list, model and chart library
// are held by reference or pointer and must outlive the object.
class Page {
 public:
  Page(const ReportRun& run, const ListContents& list, const ReportModel& model,
       const ReportScript* chart, const std::string& noCharts)
      : m_run(run), m_list(list), m_model(model), m_chart(chart), m_noCharts(noCharts) {}

  std::string Build();

 private:
  void Header();
  void Notes();
  void Reading();
  void Shape();
  void Boards();
  void Horizons();
  void Figure(const ListedPair& p, int sign);
  void CombinedRow();
  void Table();
  void RawList();
  std::string Data() const;
  std::string StockLabel(const StockWindow* w, IGoods* goods) const;
  // a and b of a pair as charted: the chosen stock first.
  void Ordered(const ListedPair& p, IGoods*& a, IGoods*& b) const;

  const ReportRun& m_run;
  const ListContents& m_list;
  const ReportModel& m_model;
  const ReportScript* m_chart;
  std::string m_noCharts;
  std::string m_html;
  std::string m_pairsJson;  // the charted pairs' data
  bool m_charted = false;   // the page has a chart to draw
};

// Swapping is harmless to the coefficient, whose formula is symmetric in the two stocks. In the
// all-stocks scope there is no chosen stock, and the pair keeps its list order.
void Page::Ordered(const ListedPair& p, IGoods*& a, IGoods*& b) const {
  a = p.a;
  b = p.b;
  if (m_model.Chosen() && b == m_model.Chosen()) std::swap(a, b);
}

// Returns finished HTML with code and name already escaped, so callers must not escape it again.
// Without a window it falls back to the goods' name alone.
std::string Page::StockLabel(const StockWindow* w, IGoods* goods) const {
  if (!w) return Html(Utf8(goods && goods->GetName() ? goods->GetName() : ""));
  return "<span class=\"code\">" + Html(w->code) + "</span> " + Html(w->name);
}

void Page::Header() {
  m_html += "<header>\n<h1>数据分析报告</h1>\n<dl class=\"run\">";
  // The value is escaped here, while the term is inserted as it is and must be a literal fit for
  // HTML.
  auto fact = [&](const char* term, const std::string& value) {
    m_html += "<div><dt>";
    m_html += term;
    m_html += "</dt><dd>" + Html(value) + "</dd></div>";
  };
  fact("日期", DateText(m_run.date));
  std::string scope = m_run.single ? "个股" : "全部";
  if (m_run.single) {
    scope += " " + m_run.code;
    if (IGoods* chosen = m_model.Chosen()) scope += " " + Utf8(chosen->GetName());
  }
  fact("范围", scope);
  // The trading day count is signed; clamping it at 0 keeps a negative count from becoming a huge
  // number in the unsigned cast.
  fact("市场", "沪深A股 " + CountText(m_model.ListedStocks()) + " 只，交易日 " +
                   CountText(static_cast<uint64_t>(std::max(0, m_model.TradingDays()))) + " 个");
  fact("有30根K线", CountText(m_model.Records()) + " 只");
  fact("用时", FixedText(m_run.seconds, 2) + " 秒");
  fact("结果", CountText(m_list.rows.size()) + " 行");
  m_html += "</dl>\n</header>\n<nav>";
  m_html +=
      "<a href=\"#read\">阅读说明</a><a href=\"#shape\">市场概况</a><a href=\"#boards\">板块</a>";
  for (int k = 0; k < kHorizonCount; ++k)
    if (m_model.Shown(k) && !m_list.rows.empty())
      m_html += "<a href=\"#h" + std::to_string(k) + "\">" + kReportHorizonTitles[k] + "</a>";
  m_html += "<a href=\"#combined\">共含股票</a><a href=\"#table\">结果表</a></nav>\n<main>\n";
}

// The three notes are independent, and a page can carry all of them: no charts, a list that
// differs from the host's run, and an empty list.
void Page::Notes() {
  if (!m_chart)
    m_html += "<p class=\"note\">此报告没有图表，只有表格（" + Html(m_noCharts) + "）。</p>\n";
  if (!m_model.Matches())
    m_html += "<p class=\"note bad\">主机按同样的数据重算的结果与对话框的列表不一致（" +
              Html(m_model.Mismatch()) +
              "）：下面只列出对话框的列表原样，没有代码、图表和板块。</p>\n";
  if (m_list.rows.empty()) {
    m_html += "<div class=\"note\" id=\"empty\"><p><b>结果列表是空的。</b></p>";
    if (!m_run.emptyReason.empty()) {
      m_html += "<p>命令行给出的原因：</p><ul>";
      size_t start = 0;
      // Splits the reasons at line breaks and drops blank lines: "a", an empty line and "b" give
      // two items. The last line needs no closing break.
      while (start < m_run.emptyReason.size()) {
        size_t end = m_run.emptyReason.find('\n', start);
        if (end == std::string::npos) end = m_run.emptyReason.size();
        if (end > start)
          m_html += "<li>" + Html(m_run.emptyReason.substr(start, end - start)) + "</li>";
        start = end + 1;
      }
      m_html += "</ul>";
    }
    m_html += "<p>" + CountText(m_model.ListedStocks()) + " 只沪深A股中 " +
              CountText(m_model.Records()) + " 只在 " + DateText(m_run.date) +
              " 有K线且之前至少有30根K线";
    // With fewer than two records there is no pair to test, so the record count already explains
    // the empty list; the scope's own rule is added only from two on.
    if (m_model.Records() >= 2)
      m_html += m_run.single ? "；个股范围在各周期都没有通过检验的一对"
                             : "；全部范围只在一个周期的正、负两个列表都存满100对时才列出该周期";
    m_html += "。</p></div>\n";
  }
}

void Page::Reading() {
  // Solving t = √18 · r / √(1 − r²) for r at t = 2.101 gives 2.101 / √(18 + 2.101²), about
  // 0.44378. The text takes the number from SignificanceThreshold so that it agrees with the line
  // drawn in the histograms.
  const std::string threshold = FixedText(SignificanceThreshold(), 5);
  m_html += "<section id=\"read\">\n<h2>阅读说明</h2>\n<div class=\"read\">";
  // By these formulas the 10-day horizon has 20 changes, all used by the coefficient, with a mean
  // over the first 19; the 1-day horizon has 29 changes, of which 20 are used, with a mean over
  // the first 28.
  m_html +=
      "<div class=\"panel\"><h3>相关系数是什么</h3>"
      "<p>每只股票取它<b>自己</b>至当日的最近30根K线的收盘价 P0…P29（P0 为当日）。周期 "
      "k（1、3、5、10日）"
      "的第 m 个变化为 <span class=\"formula\">(P(m+k) − P(m)) × 100 / P(m)</span>，"
      "即向过去读的涨跌幅；共 30 − k 个。</p>"
      "<p>系数只用最近的 20 个变化：<span class=\"formula\">r = Σdx·dy / √(Σdx² · Σdy²)</span>，"
      "其中 d 是变化减去该序列存储的均值，而这个均值是前 29 − k 个变化的平均，不是这 20 "
      "个值的平均。"
      "因此它不同于在表格软件里对 20 个值算的皮尔逊系数（可差到 0.05）。</p></div>";
  m_html +=
      "<div class=\"panel\"><h3>检验与门槛</h3>"
      "<p><span class=\"formula\">t = √18 · r / √(1 − r²)</span>，|t| &gt; 2.101 "
      "（20 个样本、18 个自由度、双侧 5 %）时保留，即 |r| ≥ " +
      threshold +
      "。</p><p>即使两只股票毫不相关，也约有 5 % 的对会通过：市场概况一节给出每个周期检验了多少对、"
      "通过多少对、偶然预期多少对。3、5、10 "
      "日的变化彼此重叠，不是独立样本，偶然通过的实际比例更高。</p>"
      "<p>每个周期与符号只保留最高的 50 个与最低的 50 个系数";
  m_html += m_run.single ? "，个股范围的列表显示其中两端各 20 个（一个周期的两个列表都不足 20 "
                           "对时只有 +Top 与 -Top 两列）"
                         : "";
  m_html +=
      "：+Top 最强正相关，-Top 最强负相关，+Low 刚过门槛的正相关，-Low 刚过门槛的负相关。±Low "
      "两列就在门槛上，那里大多是偶然。</p></div>";
  m_html +=
      "<div class=\"panel\"><h3>窗口与缺失的周期</h3>"
      "<p>两只股票按各自K线的位置配对，而不是按日期：一只股票停牌时，它的30根K线会伸到更早的日子。"
      "这样的一对在图表和结果表中标为 <span "
      "class=\"flag\">不同日</span>，并写明哪只股票哪几天没有K线。</p>";
  m_html +=
      m_run.single
          ? "<p>个股范围每个周期最多列出 20 行。</p>"
          : "<p>全部范围只在一个周期的正、负两个列表都存满 100 对时才在列表中列出该周期；"
            "共含股票的 +Top/+Low 需要四个周期的正列表都满，-Top/-Low 需要四个负列表都满。</p>";
  // Shown is true for each horizon in the single-stock scope, so these lines appear only for the
  // all-stocks scope.
  for (int k = 0; k < kHorizonCount; ++k) {
    if (m_model.Shown(k)) continue;
    m_html += "<p class=\"missing-horizon\"><b>" + std::string(kReportHorizonTitles[k]) +
              "</b> 不在列表中：正相关保留 " + CountText(m_model.Kept(k, true)) +
              " 对，负相关保留 " + CountText(m_model.Kept(k, false)) + " 对（需要各 100 对）。</p>";
  }
  m_html += "</div></div>\n</section>\n";
}

void Page::Shape() {
  m_html += "<section id=\"shape\">\n<h2>市场概况</h2>\n";
  m_html += "<p>" + CountText(m_model.ListedStocks()) + " 只沪深A股中 " +
            CountText(m_model.Records()) + " 只在 " + DateText(m_run.date) +
            " 有K线且之前至少有30根K线，参与计算。</p>\n";
  m_html +=
      "<div class=\"scroll\"><table class=\"facts cards\" "
      "id=\"shape-table\"><thead><tr><th>周期</th>"
      "<th class=\"num\">检验的对数</th><th class=\"num\">通过·正</th><th "
      "class=\"num\">通过·负</th>"
      "<th class=\"num\">偶然预期</th><th class=\"num\">保留·正</th><th class=\"num\">保留·负</th>"
      "<th>列表</th></tr></thead><tbody>\n";
  for (int k = 0; k < kHorizonCount; ++k) {
    const HorizonShape& s = m_model.Shape(k);
    // Flat and undefined pairs are part of tested but can never pass, so they are taken out before
    // the expected count. That count is 5 % rounded to the nearest whole number by integer
    // arithmetic: 1009 defined pairs give 1019 / 20 = 50.
    const uint64_t defined = s.tested - s.flat - s.undefined;
    const std::string cells[] = {CountText(s.tested),
                                 CountText(s.passedPlus),
                                 CountText(s.passedMinus),
                                 CountText((defined + 10) / 20),
                                 CountText(m_model.Kept(k, true)),
                                 CountText(m_model.Kept(k, false))};
    // Runs parallel to cells and to the numeric headings above; a new figure needs an entry in all
    // three and a larger bound in the loop below.
    const char* const labels[] = {"检验的对数", "通过·正", "通过·负",
                                  "偶然预期",   "保留·正", "保留·负"};
    m_html += "<tr data-horizon=\"" + std::to_string(k) + "\"><td data-label=\"周期\">" +
              kReportHorizonTitles[k] + "</td>";
    for (size_t c = 0; c < 6; ++c)
      m_html +=
          std::string("<td class=\"num\" data-label=\"") + labels[c] + "\">" + cells[c] + "</td>";
    m_html += std::string("<td data-label=\"列表\">") +
              (m_model.Shown(k) ? "列出" : "<span class=\"flag\">未列出</span>") + "</td></tr>\n";
  }
  m_html += "</tbody></table></div>\n";
  // Summed over all horizons, so one pair of stocks can count up to four times. A clause whose
  // total is 0 is left out of the hint.
  uint64_t flat = 0, undefined = 0;
  for (int k = 0; k < kHorizonCount; ++k) {
    flat += m_model.Shape(k).flat;
    undefined += m_model.Shape(k).undefined;
  }
  m_html += "<p class=\"hint\">偶然预期：有定义的系数的 5 %。";
  if (flat) m_html += "其中 " + CountText(flat) + " 个系数因一只股票的变化全等于均值而为 0；";
  if (undefined) m_html += CountText(undefined) + " 个因收盘价为 0 而无定义；";
  m_html += "这些都不会通过检验。</p>\n";
  bool any = false;
  for (int k = 0; k < kHorizonCount; ++k) any = any || m_model.Shape(k).tested > 0;
  // Histograms need the library and at least one tested pair. Setting m_charted here makes Build
  // embed the library even when no pair gets a figure. The canvas ids must match the ones Data
  // writes.
  if (m_chart && any) {
    m_charted = true;
    m_html += "<div class=\"shapes\">";
    for (int k = 0; k < kHorizonCount; ++k)
      m_html += "<div class=\"panel\"><h3>" + std::string(kReportHorizonTitles[k]) +
                "：全部系数的分布 <span class=\"hint\">虚线为门槛 ±" +
                FixedText(SignificanceThreshold(), 4) +
                "</span></h3><div class=\"histogram\"><canvas id=\"shape-" + std::to_string(k) +
                "\"></canvas></div></div>";
    m_html += "</div>\n";
  }
  m_html += "</section>\n";
}

void Page::Boards() {
  m_html += "<section id=\"boards\">\n<h2>最强的对按板块</h2>\n";
  if (m_model.Boards().empty()) {
    m_html += "<p class=\"empty\">市场没有行业板块。</p>\n</section>\n";
    return;
  }
  // Also the case after a mismatch, when the model holds no pairs.
  if (m_model.Pairs().empty()) {
    m_html += "<p class=\"empty\">无：列表中没有一对股票。</p>\n</section>\n";
    return;
  }
  m_html +=
      "<p class=\"hint\">+Top 与 -Top "
      "两列的对中，两只股票同属一个行业板块的对数（一对可属多个板块）。</p>"
      "<div class=\"boards\">";
  // kOther means both stocks have boards but none in common; kUnknown means at least one has no
  // board or no window. They share the map with real board names.
  const char* const kOther = "不同板块";
  const char* const kUnknown = "无板块";
  for (int column : {kColumnPlusTop, kColumnMinusTop}) {
    std::map<std::string, std::vector<size_t>> counts;
    size_t pairs[kHorizonCount] = {};
    for (int k = 0; k < kHorizonCount; ++k) {
      for (const ListedPair* p : m_model.Column(k, column)) {
        // Counts each pair once, whereas the loop over common boards may count it several times. A
        // pair sharing two boards adds 1 to both rows, so a column's numerators can add up to more
        // than pairs[k].
        ++pairs[k];
        const StockWindow* a = m_model.Window(p->a);
        const StockWindow* b = m_model.Window(p->b);
        std::vector<std::string> common = CommonBoards(a, b);
        if (common.empty())
          common.push_back(a && b && !a->boards.empty() && !b->boards.empty() ? kOther : kUnknown);
        for (const std::string& board : common) {
          std::vector<size_t>& c = counts[board];
          // Gives a board seen for the first time a zero for each horizon; on later visits the
          // size is already right and nothing changes.
          c.resize(kHorizonCount);
          ++c[k];
        }
      }
    }
    // Copied out of the map because a map cannot be reordered by count. The copy starts in name
    // order, which the stable sort keeps among boards with equal totals.
    std::vector<std::pair<std::string, std::vector<size_t>>> rows(counts.begin(), counts.end());
    auto total = [](const std::vector<size_t>& c) {
      size_t t = 0;
      for (size_t v : c) t += v;
      return t;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& x, const auto& y) {
      const bool xo = x.first == kOther || x.first == kUnknown;
      const bool yo = y.first == kOther || y.first == kUnknown;
      // The two collective rows go below all real boards, however large their totals; within each
      // kind the larger total comes first.
      if (xo != yo) return yo;
      return total(x.second) > total(y.second);
    });
    m_html += "<div class=\"panel\"><h3 class=\"";
    m_html += column == kColumnPlusTop ? "up\">+Top 最强正相关" : "down\">-Top 最强负相关";
    m_html += "</h3><table class=\"board-table\" data-column=\"" + std::to_string(column) +
              "\"><thead><tr><th>板块</th>";
    for (int k = 0; k < kHorizonCount; ++k)
      m_html += std::string("<th class=\"num\">") + kShortHorizons[k] + "</th>";
    m_html += "</tr></thead><tbody>";
    for (const auto& row : rows) {
      m_html += "<tr><td>" + Html(row.first) + "</td>";
      // Each cell reads as pairs in the board over pairs in the column, such as 7/50. A horizon
      // without pairs gets a dash instead of a count over 0.
      for (int k = 0; k < kHorizonCount; ++k)
        m_html +=
            "<td class=\"num\">" +
            (pairs[k] ? std::to_string(row.second[k]) + "/" + std::to_string(pairs[k]) : "—") +
            "</td>";
      m_html += "</tr>";
    }
    m_html += "</tbody></table></div>";
  }
  m_html += "</div>\n</section>\n";
}

// Writes one charted pair twice: the figure into m_html and its numbers into m_pairsJson, tied
// together by the id. sign is 0 for the positive column and 1 for the negative one; the strongest
// negative pair of the 5-day horizon gets the id h2-n0, with h2-n0-c and h2-n0-s for its two
// canvases.
void Page::Figure(const ListedPair& p, int sign) {
  IGoods* ga = nullptr;
  IGoods* gb = nullptr;
  Ordered(p, ga, gb);
  const StockWindow* a = m_model.Window(ga);
  const StockWindow* b = m_model.Window(gb);
  const std::string id =
      "h" + std::to_string(p.horizon) + (sign ? "-n" : "-p") + std::to_string(p.rank - 1);
  std::string find;
  if (a && b) find = a->code + " " + a->name + " " + b->code + " " + b->name;
  m_html += "<figure id=\"" + id + "\" data-find=\"" + Html(find) + "\"><figcaption>";
  m_html += sign ? "<span class=\"r down\">" : "<span class=\"r up\">";
  m_html += Coefficient(p.r) + "</span><span class=\"stock\"><span class=\"dot a\"></span>" +
            StockLabel(a, ga) + "</span><span class=\"stock\"><span class=\"dot b\"></span>" +
            StockLabel(b, gb) + "</span></figcaption>";
  // The record supplies the changes and the window the closes, so both are needed for both stocks.
  // ReadWindows leaves the dates empty when it finds no full window, and the size test catches
  // that.
  const bool usable =
      a && b && a->record && b->record && a->dates.size() == 30 && b->dates.size() == 30;
  if (!usable) {
    m_html += "<p class=\"missing\">无走势图：读不到这两只股票至当日的30根K线。</p></figure>";
    return;
  }
  // Worked out before the check for the library, so the warning about differing days also stands
  // on a page without charts.
  const std::string gap = WindowGap(*a, *b);
  if (!gap.empty()) m_html += "<p class=\"flag\" data-flag=\"window\">⚠ " + Html(gap) + "</p>";
  if (!m_chart) {
    m_html += "</figure>";
    return;
  }
  m_charted = true;
  m_html += "<div class=\"twin\"><div><canvas id=\"" + id +
            "-c\" aria-label=\"收盘价\"></canvas></div>"
            "<div><canvas id=\"" +
            id + "-s\" aria-label=\"变化\"></canvas></div></div></figure>";
  std::string& j = m_pairsJson;
  // The objects are separated here but not enclosed; Data puts the brackets around them.
  if (!j.empty()) j += ',';
  j += "{\"id\":\"" + id + "\",\"horizon\":" + std::to_string(p.horizon) +
       ",\"days\":" + std::to_string(kReportHorizonDays[p.horizon]) + ",\"text\":";
  AppendJsonString(j, Utf8(p.text));
  j += ",\"r\":";
  AppendJsonNumber(j, p.r);
  j += ",\"windowsDiffer\":";
  j += gap.empty() ? "false" : "true";
  for (const StockWindow* w : {a, b}) {
    j += w == a ? ",\"a\":{\"code\":" : ",\"b\":{\"code\":";
    AppendJsonString(j, w->code);
    j += ",\"name\":";
    AppendJsonString(j, w->name);
    j += ",\"dates\":[";
    for (size_t i = 0; i < w->dates.size(); ++i) j += (i ? "," : "") + std::to_string(w->dates[i]);
    j += "],\"closes\":[";
    for (size_t i = 0; i < w->closes.size(); ++i) {
      if (i) j += ',';
      AppendJsonNumber(j, w->closes[i]);
    }
    // The changes come from the run's own record instead of being recomputed from the closes, so
    // the scatter shows the values the coefficient used. The series' last element is sent apart as
    // the centre, the stored mean of the hint.
    const CZDSeries& series = *HorizonSeries(*w->record, p.horizon);
    j += "],\"changes\":[";
    for (size_t i = 0; i < 20; ++i) {
      if (i) j += ',';
      AppendJsonNumber(j, series[i]);
    }
    j += "],\"centre\":";
    AppendJsonNumber(j, series.back());
    j += '}';
  }
  j += '}';
}

void Page::Horizons() {
  // Without a match no cell is tied to goods, so there is nothing to chart.
  if (!m_model.Matches()) return;
  for (int k = 0; k < kHorizonCount; ++k) {
    if (!m_model.Shown(k) || m_list.rows.empty()) continue;
    m_html +=
        "<section id=\"h" + std::to_string(k) + "\">\n<h2>" + kReportHorizonTitles[k] + "</h2>\n";
    for (int sign = 0; sign < 2; ++sign) {
      m_html +=
          sign ? "<h3 class=\"down\">最强负相关（-Top）" : "<h3 class=\"up\">最强正相关（+Top）";
      // Twenty changes over k days reach across 20 + k closes: 21 for the 1-day horizon, and all
      // 30 of the window for the 10-day one.
      m_html += " <span class=\"hint\">折线：系数所用的 " +
                std::to_string(20 + kReportHorizonDays[k]) +
                " 个收盘价（各自K线的日期，首日 = 100）；散点：系数所用的 20 "
                "个变化，虚线为存储的均值</span></h3>\n"
                "<div class=\"pairs\">";
      const std::vector<const ListedPair*> column =
          m_model.Column(k, sign ? kColumnMinusTop : kColumnPlusTop);
      // Column returns rank order, so stopping at kChartedPairs keeps the strongest pairs; the
      // others appear only in the result table.
      for (size_t i = 0; i < column.size() && i < kChartedPairs; ++i) Figure(*column[i], sign);
      if (column.empty()) m_html += "<p class=\"empty\">无</p>";
      m_html += "</div>\n";
    }
    m_html += "</section>\n";
  }
}

void Page::CombinedRow() {
  m_html += "<section id=\"combined\">\n<h2>1,3,5,10共含股票</h2>\n";
  if (!m_model.Matches()) {
    m_html += "<p class=\"empty\">见下面对话框的列表。</p>\n</section>\n";
    return;
  }
  if (m_model.Combined().empty()) {
    m_html += "<p class=\"empty\">无：没有一对股票在四个周期的同一部分。</p>\n</section>\n";
    return;
  }
  // The groups follow the order of the lists, not strength. Group 2 is the front of the minus
  // lists, which is nearest 0 and so matches the horizon blocks' -Low, while group 4 matches their
  // -Top. The headings still use the names of the dialog's columns, hence the explanation beside
  // them.
  const char* const kMeaning[] = {
      "", m_run.single ? "四个周期正列表的前 20 个" : "四个周期正列表的前一半（最强正相关）",
      m_run.single ? "四个周期负列表的前 20 个（最接近 0）"
                   : "四个周期负列表的前一半（最接近 0 的负相关，即 -Low 列）",
      m_run.single ? "四个周期正列表的后 20 个" : "四个周期正列表的后一半（刚过门槛的正相关）",
      m_run.single ? "四个周期负列表的后 20 个（最负）"
                   : "四个周期负列表的后一半（最强负相关，即 -Top 列）"};
  m_html += "<div class=\"groups\">";
  for (int group = 1; group <= 4; ++group) {
    m_html += std::string("<div class=\"panel\"><h3>") + kColumnNames[group] +
              " <span class=\"hint\">" + kMeaning[group] + "</span></h3>";
    std::string items;
    // The model keeps the four groups in one sequence; filtering it per group preserves the
    // dialog's order inside each.
    for (const CombinedPair& c : m_model.Combined()) {
      if (c.group != group) continue;
      items += "<li>" + StockLabel(m_model.Window(c.a), c.a) + " — " +
               StockLabel(m_model.Window(c.b), c.b) + "</li>";
    }
    m_html += items.empty() ? "<p class=\"empty\">无</p>" : "<ul>" + items + "</ul>";
    m_html += "</div>";
  }
  m_html += "</div>\n</section>\n";
}

void Page::Table() {
  m_html += "<section id=\"table\">\n<h2>结果表</h2>\n";
  if (!m_model.Matches() || m_model.Pairs().empty()) {
    m_html += "<p class=\"empty\">无</p>\n</section>\n";
    return;
  }
  // kLabels, numeric and cells are parallel arrays of ten. The column numbers are also written
  // into the sort options, where 7:d is the coefficient in descending order, and into the class
  // rules of the cell loop, so moving a column means changing all of them.
  const char* const kLabels[] = {"周期",   "列",     "名次",     "代码 A",   "名称 A",
                                 "代码 B", "名称 B", "相关系数", "同一板块", "窗口"};
  const bool numeric[] = {false, false, true, false, false, false, false, true, false, false};
  m_html +=
      "<div class=\"tools\"><label>查找 <input id=\"search\" type=\"search\" "
      "placeholder=\"代码或名称\" autocomplete=\"off\"></label><span>显示 <span "
      "id=\"shown-count\">" +
      std::to_string(m_model.Pairs().size()) + "</span> / " +
      std::to_string(m_model.Pairs().size()) +
      " 对</span><button id=\"csv\" type=\"button\">下载 CSV</button>"
      "<label class=\"sorter\">排序 <select id=\"sort-key\"><option value=\"2:a\">名次</option>"
      "<option value=\"7:d\">相关系数 从高到低</option><option value=\"7:a\">相关系数 "
      "从低到高</option>"
      "<option value=\"3:a\">代码 A</option></select></label></div>\n";
  m_html += "<table class=\"list cards\" id=\"pair-table\"><thead><tr>";
  for (size_t c = 0; c < 10; ++c)
    m_html += std::string("<th") + (numeric[c] ? " class=\"num\" data-type=\"number\"" : "") +
              " data-label=\"" + kLabels[c] + "\">" + kLabels[c] + "</th>";
  m_html += "</tr></thead>\n<tbody>\n";
  for (const ListedPair& p : m_model.Pairs()) {
    IGoods* ga = nullptr;
    IGoods* gb = nullptr;
    Ordered(p, ga, gb);
    const StockWindow* a = m_model.Window(ga);
    const StockWindow* b = m_model.Window(gb);
    const std::string codeA = a ? a->code : "", codeB = b ? b->code : "";
    const std::string nameA = a ? a->name : Utf8(ga->GetName()),
                      nameB = b ? b->name : Utf8(gb->GetName());
    // Compares the full date lists, because the pairing goes by position: a single differing day
    // shifts which changes are set against each other.
    const bool differ = a && b && a->dates != b->dates;
    const std::string cells[] = {kShortHorizons[p.horizon],
                                 kColumnNames[p.column],
                                 std::to_string(p.rank),
                                 codeA,
                                 nameA,
                                 codeB,
                                 nameB,
                                 Coefficient(p.r),
                                 Joined(CommonBoards(a, b), "、"),
                                 differ ? "不同日" : ""};
    m_html += "<tr data-find=\"" + Html(codeA + " " + nameA + " " + codeB + " " + nameB) + "\">";
    for (size_t c = 0; c < 10; ++c) {
      // The code columns replace the class, while the coefficient extends it to "num up" or "num
      // down". The window column gets a class and a tooltip only when the days differ.
      std::string cls;
      if (numeric[c]) cls = "num";
      if (c == 3 || c == 5) cls = "code";
      if (c == 7) cls += p.r > 0 ? " up" : " down";
      std::string title;
      if (c == 9 && differ) {
        cls = "flag";
        title = " title=\"" + Html(WindowGap(*a, *b)) + "\"";  // who had no bar when
      }
      m_html += "<td" + (cls.empty() ? std::string() : " class=\"" + cls + "\"") + title +
                " data-label=\"" + kLabels[c] + "\">" + Html(cells[c]) + "</td>";
    }
    m_html += "</tr>\n";
  }
  m_html += "</tbody>\n</table>\n</section>\n";
}

// The list cell for cell as the dialog shows it.
void Page::RawList() {
  m_html += "<section id=\"dialog-list\">\n<details";
  // After a mismatch this is the one table with the results, so it starts unfolded. It reads
  // nothing but m_list and therefore works without any pairs in the model.
  if (!m_model.Matches()) m_html += " open";
  m_html += "><summary>对话框中的结果列表（原样，" + CountText(m_list.rows.size()) +
            " 行）</summary>\n<div class=\"scroll\"><table class=\"raw\">\n<thead><tr>";
  for (const std::string& column : m_list.columns) m_html += "<th>" + Html(Utf8(column)) + "</th>";
  m_html += "</tr></thead>\n<tbody>\n";
  for (const auto& row : m_list.rows) {
    m_html += "<tr>";
    for (const std::string& cell : row) m_html += "<td>" + Html(Utf8(cell)) + "</td>";
    m_html += "</tr>\n";
  }
  m_html += "</tbody>\n</table></div>\n</details>\n</section>\n";
}

// Must run after Horizons, since it takes over the figures' JSON from m_pairsJson. The horizons
// are written in full even when the page has no canvas for them.
std::string Page::Data() const {
  std::string j = "{\"date\":" + std::to_string(m_run.date) + ",\"threshold\":";
  AppendJsonNumber(j, SignificanceThreshold());
  j += ",\"horizons\":[";
  for (int k = 0; k < kHorizonCount; ++k) {
    const HorizonShape& s = m_model.Shape(k);
    j += std::string(k ? "," : "") + "{\"title\":";
    AppendJsonString(j, kReportHorizonTitles[k]);
    j += ",\"canvas\":\"shape-" + std::to_string(k) + "\",\"tested\":" + std::to_string(s.tested) +
         ",\"passedPlus\":" + std::to_string(s.passedPlus) +
         ",\"passedMinus\":" + std::to_string(s.passedMinus) +
         ",\"flat\":" + std::to_string(s.flat) + ",\"undefined\":" + std::to_string(s.undefined) +
         ",\"bins\":[";
    // The raw counts of the bins; flat and undefined pairs are not in them, so their sum can be
    // smaller than tested.
    for (int b = 0; b < kShapeBins; ++b) j += (b ? "," : "") + std::to_string(s.bins[b]);
    j += "]}";
  }
  j += "],\"records\":" + std::to_string(m_model.Records()) + ",\"pairs\":[" + m_pairsJson + "]}";
  return j;
}

// The sections run first because they decide m_charted and fill m_pairsJson, which the policy, the
// scripts and the data block below depend on.
std::string Page::Build() {
  Header();
  Notes();
  Reading();
  Shape();
  Boards();
  Horizons();
  CombinedRow();
  Table();
  RawList();
  m_html += "</main>\n";
  const ReportScript own = ReportPageScript();
  const ReportScript style = ReportStyle();
  // The same flag governs the library's hash in the policy and its script element. The two must go
  // together: a browser refuses an inline script whose hash the policy does not list.
  const bool charts = m_chart && m_charted;
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Only the page's own scripts and style run: named by hash, nothing fetched, no form or
      // base address an injected element could use.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src " +
      own.source + (charts ? " " + m_chart->source : std::string()) + "; style-src " +
      style.source +
      "; img-src data:; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<title>数据分析 " +
      DateText(m_run.date) + "</title>\n<style>" + style.text + "</style>\n</head>\n<body>\n";
  // Reserves for the large parts at once, plus 65536 bytes towards the data block and the page's
  // own script, to spare repeated copying of a long string.
  page.reserve(page.size() + m_html.size() + (charts ? m_chart->text.size() : 0) + (1 << 16));
  page += m_html;
  // A JSON block is data to the browser and is not executed, so it needs no hash. It comes before
  // the scripts, and the library before the page's own script, so that both are in place when the
  // latter runs.
  page += "<script type=\"application/json\" id=\"report-data\">" + Data() + "</script>\n";
  if (charts) page += "<script>" + m_chart->text + "</script>\n";
  page += "<script>" + own.text + "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace

// Returns an empty string when the dates agree or a window has none, which callers take as no
// warning. Otherwise it names, for each stock in turn, the days on which only the other one has a
// bar.
std::string WindowGap(const StockWindow& a, const StockWindow& b) {
  if (a.dates == b.dates || a.dates.empty() || b.dates.empty()) return std::string();
  // Days before the later of the two starts lie outside one window and are no gap. With bars on
  // days 1, 2, 3, 6 for a and 3, 4, 5, 6 for b, from is 3: a lacks days 4 to 5, and b is not
  // blamed for days 1 and 2.
  const uint32_t from = std::max(a.dates.front(), b.dates.front());
  std::vector<std::string> parts;
  for (const StockWindow* x : {&a, &b}) {
    const StockWindow& other = x == &a ? b : a;
    const std::set<uint32_t> own(x->dates.begin(), x->dates.end());
    // Runs of the other stock's bar days, within both windows, on which this one has none.
    size_t i = 0;
    while (i < other.dates.size()) {
      if (other.dates[i] < from || own.count(other.dates[i])) {
        ++i;
        continue;
      }
      // The run grows along the other stock's bars, not the calendar, so weekends and holidays
      // neither split it nor count. In the example above it covers 2 days.
      size_t end = i;
      while (end + 1 < other.dates.size() && !own.count(other.dates[end + 1])) ++end;
      std::string part = x->name + "（" + x->code + "）";
      part += end == i ? " 在 " + ShortDateText(other.dates[i]) + " 无K线"
                       : " 在 " + ShortDateText(other.dates[i]) + " 至 " +
                             ShortDateText(other.dates[end]) + " 无K线（" +
                             std::to_string(end - i + 1) + " 天）";
      parts.push_back(part);
      i = end + 1;
    }
  }
  std::string text = "两只股票的30根K线不是同样的日子：" + Joined(parts, "，");
  // Windows of unequal length can differ without any gap after from; then only the two starting
  // days are told.
  if (!parts.empty()) text += "；";
  text += "分别始于 " + ShortDateText(a.dates.front()) + " 与 " + ShortDateText(b.dates.front()) +
          "，变化按各自K线的位置配对。";
  return text;
}

std::string ReportPage(const ReportRun& run, const ListContents& list, const ReportModel& model,
                       const ReportScript* chart, const std::string& noCharts) {
  return Page(run, list, model, chart, noCharts).Build();
}

}  // namespace tessel
