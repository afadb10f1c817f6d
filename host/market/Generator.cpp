// host/market/Generator.cpp
#include "Generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_set>

#include "Dates.h"

namespace tessel {

namespace {

// splitmix64: small, fast, and the same sequence everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  // Hashes the stream number before mixing it into the seed, so neighbouring streams start from
  // unrelated states and extra draws in one leave the others unchanged. The stream numbers in use
  // must not overlap: 1 and 2, 10 to 12 for the indices, 50 to 79 for the boards, 100 to 129 for
  // industry factors, 1000 + i and 1000000 + i for stock i.
  Rng(uint64_t seed, uint64_t stream) : s_(Mix(seed ^ Mix(stream + 0x632BE59BD9B4E019ull))) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    return Mix(z);
  }
  // Keeps the top 53 bits and scales them by 2^-53. The integer fits a double exactly, so the
  // largest result is 1 - 2^-53 and 1 itself is not reached.
  double Uniform() { return (double)(Next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double Between(double a, double b) { return a + (b - a) * Uniform(); }
  // Gives 0 to n - 1 for a positive n, so the result can index an array of n entries directly.
  int Below(int n) { return (int)(Uniform() * n); }
  bool Chance(double p) { return Uniform() < p; }
  // Approximately standard normal: a scaled sum of four uniforms (bounded at +/-3.46).
  double Normal() {
    // Four uniforms have mean 2 and variance 4/12, so subtracting 2 and multiplying by the square
    // root of 3 gives mean 0 and variance 1.
    double s = Uniform() + Uniform() + Uniform() + Uniform() - 2.0;
    return s * 1.7320508075688772;
  }
  // A normal with occasional fat-tailed days.
  double FatNormal() {
    double z = Normal();
    return Chance(0.03) ? z * 3.0 : z;
  }

 private:
  // Both steps, the xor-shifts and the multiplications by odd constants, can be undone, so
  // different states give different outputs.
  static uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t s_;
};

// Rounds halves upwards for negative values too: 0.125 becomes 0.13, but -0.125 becomes -0.12.
double Cents(double x) { return std::floor(x * 100.0 + 0.5) / 100.0; }
double Whole(double x) { return std::floor(x + 0.5); }

// An industry with fewer than four name endings fills the rest with nullptr, which ends the count
// made when a name is built.
struct Industry {
  const char* name;
  int weight;               // relative number of members
  const char* suffixes[4];  // name endings for its stocks
  double vol;               // daily volatility of the industry factor
};

// The position in this table is the industry's number: it selects the factor stream, the aggregate
// at 3 + j and the board code 880301 + j. Reordering rows or changing a weight therefore changes
// the generated market, and the row count must match nIndustries.
const Industry kIndustries[30] = {
    {"银行", 8, {"银行", "农商行", "商行", nullptr}, 0.006},
    {"证券", 10, {"证券", "资本", "投资", nullptr}, 0.012},
    {"保险", 3, {"保险", "人寿", "财险", nullptr}, 0.009},
    {"房地产", 22, {"地产", "置业", "发展", "实业"}, 0.011},
    {"钢铁", 9, {"钢铁", "特钢", "钢管", nullptr}, 0.010},
    {"煤炭", 8, {"煤业", "能源", "矿业", nullptr}, 0.012},
    {"有色金属", 24, {"有色", "铝业", "铜业", "稀土"}, 0.013},
    {"化工", 62, {"化工", "化学", "新材", "股份"}, 0.010},
    {"石油石化", 9, {"石化", "油服", "燃气", nullptr}, 0.009},
    {"电力", 18, {"电力", "能源", "热电", nullptr}, 0.007},
    {"建筑装饰", 30, {"建设", "建工", "装饰", "路桥"}, 0.009},
    {"建材", 14, {"建材", "水泥", "玻璃", nullptr}, 0.010},
    {"机械设备", 110, {"机械", "重工", "装备", "精机"}, 0.010},
    {"汽车", 50, {"汽车", "汽配", "动力", "车桥"}, 0.011},
    {"家用电器", 18, {"电器", "家电", "厨电", nullptr}, 0.009},
    {"食品饮料", 26, {"食品", "酒业", "乳业", "饮料"}, 0.009},
    {"纺织服装", 22, {"纺织", "服饰", "家纺", nullptr}, 0.010},
    {"轻工制造", 30, {"纸业", "包装", "家居", "文具"}, 0.010},
    {"医药生物", 100, {"医药", "药业", "生物", "医疗"}, 0.011},
    {"商业贸易", 22, {"商业", "百货", "商贸", "超市"}, 0.009},
    {"休闲服务", 8, {"旅游", "酒店", "文旅", nullptr}, 0.012},
    {"交通运输", 24, {"物流", "航运", "港口", "高速"}, 0.008},
    {"电子", 90, {"电子", "光电", "微电", "半导"}, 0.014},
    {"计算机", 80, {"科技", "软件", "信息", "数据"}, 0.015},
    {"通信", 28, {"通信", "网络", "光通", nullptr}, 0.013},
    {"传媒", 28, {"传媒", "文化", "影视", "互娱"}, 0.014},
    {"国防军工", 18, {"航天", "航空", "防务", "船舶"}, 0.014},
    {"农林牧渔", 20, {"农业", "牧业", "种业", "渔业"}, 0.011},
    {"公用事业", 14, {"水务", "环境", "供热", nullptr}, 0.007},
    {"环保", 16, {"环保", "节能", "清洁", nullptr}, 0.011},
};

const char* const kPrefixes[] = {
    "东方", "华夏", "长城", "天津", "华东", "华南", "华北", "西部", "南方", "北方", "中原", "东华",
    "金山", "银河", "恒通", "宏达", "永泰", "鸿运", "正泰", "新华", "长江", "黄河", "珠江", "泰山",
    "华山", "天山", "昆仑", "金龙", "飞龙", "天龙", "神州", "九州", "万向", "千禾", "百合", "红星",
    "蓝天", "绿源", "金田", "银座", "鞍山", "包头", "太原", "大同", "合肥", "芜湖", "铜陵", "安庆",
    "黄山", "宣城", "滁州", "蚌埠", "淮南", "江南", "江北", "海宁", "绍兴", "宁波", "温州", "台州",
    "嘉兴", "湖州", "金华", "衢州", "丽水", "舟山", "苏州", "无锡", "常州", "南通", "扬州", "镇江",
    "泰州", "盐城", "徐州", "连云", "厦门", "泉州", "漳州", "福州", "莆田", "三明", "南平", "龙岩",
    "青岛", "烟台", "威海", "潍坊", "淄博", "济南", "临沂", "日照", "洛阳", "开封", "郑州", "新乡",
    "武汉", "宜昌", "襄阳", "荆州", "长沙", "株洲", "湘潭", "岳阳", "成都", "绵阳", "德阳", "宜宾",
    "昆明", "大理", "贵阳", "遵义", "南宁", "柳州", "桂林", "北海", "兰州", "西宁", "银川", "拉萨",
    "华信", "中科", "海兴", "天成", "国华", "联创", "启明", "博远", "恒瑞", "和信", "汇丰", "瑞达",
    "创新", "精诚", "德润", "鼎盛", "凯旋", "明阳", "润华", "盛达", "同济", "万达", "信达", "兴发",
    "亚太", "远大", "振华", "智源", "卓越", "安泰", "宝利", "诚志", "大成", "富春", "光明", "海利",
};
constexpr int kPrefixCount = (int)(sizeof kPrefixes / sizeof kPrefixes[0]);

// k distinct numbers from [lo, lo + span), ascending (selection sampling).
std::vector<int> Sample(Rng& rng, int lo, int span, int k) {
  std::vector<int> out;
  out.reserve(k);
  for (int i = 0; i < span && (int)out.size() < k; ++i) {
    int needed = k - (int)out.size();
    int left = span - i;
    // Takes a number with probability needed / left. Once needed equals left, the remaining
    // numbers are all taken, because Uniform() stays below 1; so exactly k come out as long as
    // span is at least k.
    if (rng.Uniform() * left < needed) out.push_back(lo + i);
  }
  return out;
}

std::string SixDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06d", n);
  return buf;
}

// The fixed attributes of one stock, drawn once before the daily simulation. The -1 defaults mean
// that the event does not happen, since no day index matches them.
struct StockPlan {
  std::string code;
  std::string name;
  bool shanghai = false;
  int industry = 0;
  double beta = 1, gamma = 1, sigma = 0.02;
  double price0 = 10;
  double floatShares = 1e8;
  double turnover = 0.01;                // base daily fraction of the float traded
  double holding = 20;                   // 主力持仓 starting value
  int listDay = 0;                       // first day with a bar
  int suspendFrom = -1, suspendTo = -1;  // [from, to) without bars
  int unlockDay = -1;                    // the float grows by half on this day
};

// Per day, per aggregate goods: cap-weighted return, sums and weighted holding.
struct Aggregate {
  // capReturn and holdingCap are sums weighted by cap, to be divided by cap once the stocks have
  // been added up. The vectors are indexed by trading day, while members holds indices into the
  // stock plan.
  std::vector<double> capReturn, cap, volume, amount, floatShares, holdingCap;
  std::vector<int> members;
  void Resize(int days) {
    capReturn.assign(days, 0);
    cap.assign(days, 0);
    volume.assign(days, 0);
    amount.assign(days, 0);
    floatShares.assign(days, 0);
    holdingCap.assign(days, 0);
  }
};

}  // namespace

bool IsHoliday(uint32_t date) {
  // Month and day as one number, so 1 October is 1001 and the fixed holidays become plain range
  // checks.
  uint32_t md = date % 10000;
  if (md == 101) return true;
  if (md >= 404 && md <= 406) return true;
  if (md >= 501 && md <= 505) return true;
  if (md >= 1001 && md <= 1007) return true;
  // The spring festival: closed from its eve for seven days.
  static const uint32_t kSpring[] = {20150219, 20160208, 20170128, 20180216, 20190205, 20200125,
                                     20210212, 20220201, 20230122, 20240210, 20250129, 20260217,
                                     20270206, 20280126, 20290213, 20300203};
  uint32_t year = date / 10000;
  uint32_t spring = year * 10000 + 210;  // other years: about 10 February
  for (uint32_t s : kSpring)
    if (s / 10000 == year) spring = s;
  // Counting in day numbers lets the closure cross a month end: for 20220201 it runs from 31
  // January to 6 February.
  int64_t delta = DayNumber(date) - DayNumber(spring);
  return delta >= -1 && delta <= 5;
}

bool IsTradingDay(uint32_t date) { return Weekday(date) < 5 && !IsHoliday(date); }

uint32_t TradingDayOnOrBefore(uint32_t date) {
  // Stepping by day number handles month and year ends. For example, 20261005 falls in the October
  // holiday and leads back to 20260930, a Wednesday.
  int64_t z = DayNumber(date);
  while (!IsTradingDay(DateOfDayNumber(z))) --z;
  return DateOfDayNumber(z);
}

std::vector<uint32_t> TradingCalendar(uint32_t lastDate, int days) {
  std::vector<uint32_t> out;
  int64_t z = DayNumber(TradingDayOnOrBefore(lastDate));
  const int64_t floor = DayNumber(10000101);
  // Collects from the newest day backwards, which is why the result is reversed before it is
  // returned.
  while ((int)out.size() < days && z >= floor) {
    uint32_t d = DateOfDayNumber(z);
    if (IsTradingDay(d)) out.push_back(d);
    --z;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Runs in a fixed order: plan the stocks, draw the shared factors, assign stocks to aggregates,
// simulate the stocks while adding them into those aggregates, and then build index and board bars
// from the sums. Categories come last because they need the finished codes.
Market GenerateMarket(const GeneratorOptions& options, Progress* progress) {
  // Counts outside the range are clamped rather than refused. The limit on stocks times days is a
  // precondition for the caller.
  const int nStocks = std::max(1, std::min(options.stocks, kMaxStocks));
  const std::vector<uint32_t> days =
      TradingCalendar(options.lastDate, std::max(1, std::min(options.days, kMaxDays)));
  // Taken from the calendar rather than from the options, because the calendar may hold fewer days
  // than requested.
  const int nDays = (int)days.size();
  const uint64_t seed = options.seed;
  const int nIndustries = 30;

  // One step per stock, plus a last one for the aggregates and categories.
  if (progress) progress->Begin("Generating market", (uint64_t)nStocks + 1);

  // --- The universe: codes, names, industries, attributes.
  Rng universe(seed, 1);
  int nSH = nStocks * 45 / 100;
  int nSZ30 = nStocks * 26 / 100;
  // Takes what the integer divisions leave over, so the three counts add up to nStocks. 5300
  // stocks give 2385, 1378 and 1537; a single stock goes here.
  int nSZ00 = nStocks - nSH - nSZ30;
  int nSHMain = nSH - nSH / 4, nSHStar = nSH / 4;
  // Beyond about 17,000 stocks the STAR (688xxx, 689xxx) and Shenzhen code ranges are full; the
  // stocks they cannot hold go to the Shanghai main board (600000 to 687999).
  const int kStarCodes = 2000, kShenzhenCodes = 9999;
  // With 50,000 stocks the excess is 3625, 4501 and 3001, which raises the main board from 16,875
  // to 28,002 and keeps the total unchanged.
  for (int* n : {&nSHStar, &nSZ00, &nSZ30}) {
    const int room = n == &nSHStar ? kStarCodes : kShenzhenCodes;
    if (*n > room) {
      nSHMain += *n - room;
      *n = room;
    }
  }
  std::vector<std::pair<std::string, bool>> codes;  // code, Shanghai
  auto addRange = [&](const char* prefix, int lo, int baseSpan, int maxSpan, int k, bool sh) {
    // Widens the range to one and a half times k when the base span is too tight, so codes keep
    // gaps between them. For k = 28,002 the span is 42,003; maxSpan stops a range from running
    // into the next one.
    int span = std::min(maxSpan, std::max(baseSpan, k + k / 2));
    for (int n : Sample(universe, lo, span, k)) codes.emplace_back(prefix + SixDigits(n), sh);
  };
  // The four calls share one random stream, and their order sets the stock index i, which seeds
  // each stock's own streams. Swapping them changes the whole market. The ranges also stay clear
  // of the index and board codes, which keeps goods codes unique.
  addRange("SHHQ", 600000, 6000, 88000, nSHMain, true);
  addRange("SHHQ", 688000, 1000, kStarCodes, nSHStar, true);
  addRange("SZHQ", 1, 4000, kShenzhenCodes, nSZ00, false);
  addRange("SZHQ", 300001, 2000, kShenzhenCodes, nSZ30, false);

  int weightSum = 0;
  for (const Industry& ind : kIndustries) weightSum += ind.weight;

  std::vector<StockPlan> plan(codes.size());
  std::unordered_set<std::string> names;
  for (size_t i = 0; i < codes.size(); ++i) {
    StockPlan& s = plan[i];
    // Name retries use a varying number of draws; with a stream per stock they shift just this
    // stock's later attributes.
    Rng r(seed, 1000 + i);
    s.code = codes[i].first;
    s.shanghai = codes[i].second;
    // Weighted choice: walks the table, subtracting weights until the rest fits. With w = 20, 8
    // and then 10 are subtracted, and the remaining 2 is below 3, which selects entry 2. Since w
    // is below the sum of weights, the walk stops inside the table.
    int w = r.Below(weightSum);
    while (w >= kIndustries[s.industry].weight) w -= kIndustries[s.industry++].weight;
    const Industry& ind = kIndustries[s.industry];
    int suffixCount = 0;
    while (suffixCount < 4 && ind.suffixes[suffixCount]) ++suffixCount;
    std::string name;
    // A byte offset at the end of the UTF-8 prefix, so an inserted comma falls between characters
    // and not inside one.
    size_t prefixLength = 0;
    // Retries while the name is taken, at most 200 times. After that the last name is kept even if
    // it repeats; uniqueness is promised for codes, not names.
    for (int attempt = 0; attempt < 200 && (name.empty() || names.count(name)); ++attempt) {
      std::string prefix = kPrefixes[r.Below(kPrefixCount)];
      if (attempt >= 40) prefix += kPrefixes[r.Below(kPrefixCount)];  // a longer name when crowded
      prefixLength = prefix.size();
      name = prefix + ind.suffixes[r.Below(suffixCount)];
    }
    // Recorded before a comma or risk warning is added, so later stocks are compared with the bare
    // name.
    names.insert(name);
    // A few names carry a comma, as some vendors' names do; a few carry a risk warning.
    if (i % 1777 == 123)
      name.insert(prefixLength, ",");
    else if (r.Chance(0.012))
      name = "*ST" + name;
    else if (r.Chance(0.012))
      name = "ST" + name;
    s.name = name;
    s.beta = r.Between(0.6, 1.4);
    s.gamma = r.Between(0.5, 1.5);
    s.sigma = r.Between(0.008, 0.025);
    // The cube pulls most prices towards the low end: u = 0.5 gives 2.5 + 60 * 0.125 = 10.00. One
    // stock in a hundred or so gets a price of 150 to 1500 instead.
    double u = r.Uniform();
    s.price0 = Cents(r.Chance(0.01) ? r.Between(150, 1500) : 2.5 + 60.0 * u * u * u);
    double v = r.Uniform();
    // The fourth power makes large floats rare: v = 0.5 gives about 260 million shares. The result
    // is cut to whole lots of 100.
    s.floatShares = std::floor((1e7 + 4e9 * v * v * v * v) / 100.0) * 100.0;
    s.turnover = r.Between(0.003, 0.03);
    s.holding = r.Between(5, 50);
    // Late listings need more than 30 days. The result lies between 5 and nDays - 1, so at least
    // one day remains for a bar.
    if (nDays > 30 && r.Chance(0.04)) s.listDay = 5 + r.Below(nDays - 5);
    if (r.Chance(0.06)) {
      s.suspendFrom = r.Below(nDays);
      // Lasts 1 to 30 trading days, cut off at the end of the calendar.
      s.suspendTo = std::min(nDays, s.suspendFrom + 1 + r.Below(30));
    } else if (r.Chance(0.01)) {
      // Starts on one of the last 15 days at most, so the stock misses between 1 and 15 bars at
      // the end.
      s.suspendFrom = nDays - 1 - r.Below(std::min(nDays, 15));
      s.suspendTo = nDays;  // still suspended on the last day
    }
    if (r.Chance(0.01)) s.unlockDay = r.Below(nDays);
    // A new listing's first day stays a trading day.
    if (s.suspendFrom >= 0 && s.suspendFrom <= s.listDay) s.suspendFrom = s.suspendTo = -1;
  }

  // --- Factors.
  Rng marketRng(seed, 2);
  std::vector<double> marketFactor(nDays);
  // A drift of 0.03 % a day plus noise scaled to 1.1 %. All stocks share this series and differ in
  // their beta, which makes them move together.
  for (int t = 0; t < nDays; ++t) marketFactor[t] = 0.0003 + 0.011 * marketRng.FatNormal();
  std::vector<std::vector<double>> industryFactor(nIndustries, std::vector<double>(nDays));
  for (int j = 0; j < nIndustries; ++j) {
    Rng ir(seed, 100 + j);
    for (int t = 0; t < nDays; ++t) industryFactor[j][t] = kIndustries[j].vol * ir.FatNormal();
  }

  // --- Aggregates: the three indices and the boards.
  enum { kSH = 0, kSZ500 = 1, kSZAll = 2 };
  // Slots 0 to 2 are the indices and slot 3 + j is the board of industry j; buildAggregate and the
  // categories rely on this layout.
  std::vector<Aggregate> agg(3 + nIndustries);
  for (Aggregate& a : agg) a.Resize(nDays);
  std::vector<int> szByCap;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].shanghai)
      agg[kSH].members.push_back((int)i);
    else {
      agg[kSZAll].members.push_back((int)i);
      szByCap.push_back((int)i);
    }
    agg[3 + plan[i].industry].members.push_back((int)i);
  }
  // Largest Shenzhen stocks by starting float value, among those listed from the start.
  std::stable_sort(szByCap.begin(), szByCap.end(), [&](int a, int b) {
    // Stocks that list later sort behind those present from the start, so they enter the top 500
    // or 40 just when there are too few of the others. Equal values keep plan order because the
    // sort is stable.
    bool la = plan[a].listDay == 0, lb = plan[b].listDay == 0;
    if (la != lb) return la;
    return plan[a].price0 * plan[a].floatShares > plan[b].price0 * plan[b].floatShares;
  });
  std::vector<int> sz500(szByCap.begin(), szByCap.begin() + std::min<size_t>(500, szByCap.size()));
  std::vector<int> sz40(szByCap.begin(), szByCap.begin() + std::min<size_t>(40, szByCap.size()));
  // Back to plan order, the order of the other member lists. The category of 40 is therefore not
  // ranked by size.
  std::sort(sz500.begin(), sz500.end());
  std::sort(sz40.begin(), sz40.end());
  agg[kSZ500].members = sz500;
  // The reverse of the member lists: for each stock, its two or three aggregates, so the daily
  // loop adds to those without searching.
  std::vector<std::vector<int>> aggsOf(plan.size());
  for (size_t a = 0; a < agg.size(); ++a)
    for (int i : agg[a].members) aggsOf[i].push_back((int)a);

  Market m;
  m.tradingDays = days;
  m.items.push_back(DataItem{"主力持仓", kMainHoldingItem});
  m.goods.reserve(3 + plan.size() + nIndustries);
  const char* const indexCodes[3] = {"SHHQ000001", "SZHQ399001", "SZHQ399106"};
  const char* const indexNames[3] = {"上证指数", "深证成指", "深证综指"};
  // The index goods take the first three places now, but their bars are filled in after the stock
  // loop, when the sums are complete.
  for (int k = 0; k < 3; ++k) m.goods.push_back(Goods{indexCodes[k], indexNames[k], {}, {}, {}});
  const size_t firstStock = m.goods.size();

  // --- Stocks, day by day.
  for (size_t i = 0; i < plan.size(); ++i) {
    const StockPlan& s = plan[i];
    Rng r(seed, 1000000 + i);
    Goods g;
    g.code = s.code;
    g.name = s.name;
    g.bars.reserve(nDays - s.listDay);
    g.flow.reserve(nDays - s.listDay);
    g.items.reserve(nDays - s.listDay);
    // These three values carry over from day to day. prev is the last traded close, the base for
    // the next return and for the price limits.
    double prev = s.price0;
    double floatShares = s.floatShares;
    double holding = s.holding;
    for (int t = s.listDay; t < nDays; ++t) {
      double ret = s.beta * marketFactor[t] + s.gamma * industryFactor[s.industry][t] +
                   s.sigma * r.FatNormal();
      // The open covers about 30 % of the day's move plus its own noise. It uses the return before
      // the cap below; the price limits then bound the open itself.
      double gap = 0.3 * ret + 0.004 * r.Normal();
      double wick1 = std::fabs(0.006 * r.Normal()), wick2 = std::fabs(0.006 * r.Normal());
      double turnUp = r.Between(0.5, 1.5);
      double mainShare = r.Normal(), split = r.Uniform(), ph1 = r.Uniform(), ph2 = r.Uniform();
      double dare1 = r.Uniform(), dare2 = r.Uniform(), retailSplit = r.Uniform(),
             sellMain = r.Normal();
      bool neg1 = r.Chance(0.04), neg2 = r.Chance(0.04);
      double holdStep = r.Normal();
      // The day's draws are all made above this line, so a suspended day uses as many as a traded
      // one and the random numbers of later days do not shift.
      if (t >= s.suspendFrom && t < s.suspendTo) continue;  // suspended: no bar, price stays
      // Comes after the suspension check, so an unlock day inside a suspension or before the
      // listing leaves the float as it was.
      if (t == s.unlockDay) floatShares = std::floor(floatShares * 1.5 / 100.0) * 100.0;

      // Limit prices: 110 % and 90 % of the previous close, rounded half up to whole cents.
      int64_t prevCents = (int64_t)std::floor(prev * 100.0 + 0.5);
      // Integer arithmetic keeps the half-cent case exact: a close of 10.05 gives (1005 * 110 +
      // 50) / 100 = 1106, so 11.06, and a lower limit of 905, so 9.05.
      double up = (double)((prevCents * 110 + 50) / 100) / 100.0;
      // The floor of one cent keeps prices positive, which the later divisions by prev depend on.
      double down = (double)std::max<int64_t>(1, (prevCents * 90 + 50) / 100) / 100.0;
      // The capped return also drives volume and capital flow, so an extreme draw cannot inflate
      // them. Prices still need the limits, which are rounded to cents.
      ret = std::max(-0.1, std::min(0.1, ret));
      double close = std::max(down, std::min(up, Cents(prev * (1.0 + ret))));
      double open = std::max(down, std::min(up, Cents(prev * (1.0 + gap))));
      double high = std::min(up, Cents(std::max(open, close) * (1.0 + wick1)));
      double low = std::max(down, Cents(std::min(open, close) * (1.0 - wick2)));
      // Restores low <= open and close <= high after the rounding and limiting above.
      high = std::max(high, std::max(open, close));
      low = std::min(low, std::min(open, close));
      // Computed from the rounded close, so it can pass 10 slightly: from 10.05 to 11.06 is 10.05
      // %.
      double change = Cents((close - prev) / prev * 100.0);
      // Bigger moves trade more: a 5 % move in either direction multiplies the volume by 1.4. The
      // result is cut to whole lots, with one lot as the minimum.
      double volume =
          std::floor(floatShares * s.turnover * turnUp * (1.0 + 8.0 * std::fabs(ret)) / 100.0) *
          100.0;
      if (volume < 100) volume = 100;
      double amount = Whole(volume * (open + high + low + close) / 4.0);
      // A random walk held between 0 and 80, rounded to two decimals before it is carried to the
      // next day.
      holding = std::max(0.0, std::min(80.0, holding + 0.4 * holdStep));
      holding = Cents(holding);

      uint32_t date = days[t];
      Bar b;
      b.date = date;
      b.v[0] = open;
      b.v[1] = high;
      b.v[2] = low;
      b.v[3] = close;
      b.v[4] = change;
      b.v[5] = volume;
      b.v[6] = amount;
      b.v[7] = floatShares;
      g.bars.push_back(b);
      g.items.push_back(ItemValue{date, kMainHoldingItem, holding});

      // Capital flow: buys and sells each add up to the amount.
      int64_t total = (int64_t)amount;
      // The main-force share of buying rises with the return while its share of selling falls: at
      // +10 % they centre on 0.50 and 0.20. Both stay within 0.05 to 0.8.
      double mb = std::max(0.05, std::min(0.8, 0.35 + 1.5 * ret + 0.05 * mainShare));
      double ms = std::max(0.05, std::min(0.8, 0.35 - 1.5 * ret + 0.05 * sellMain));
      FlowRecord f;
      f.date = date;
      int64_t mainBuy = (int64_t)(total * mb), mainSell = (int64_t)(total * ms);
      // The first part of each split is truncated and the second is the remainder, so no yuan is
      // lost. Even slots up to 6 are buys and odd slots up to 7 are sells; each group adds up to
      // total.
      f.a[0] = (int64_t)(mainBuy * (0.3 + 0.3 * split));   // a26 super-large buy
      f.a[2] = mainBuy - f.a[0];                           // a66 large buy
      f.a[1] = (int64_t)(mainSell * (0.3 + 0.3 * split));  // a46 super-large sell
      f.a[3] = mainSell - f.a[1];                          // a86 large sell
      int64_t retailBuy = total - mainBuy, retailSell = total - mainSell;
      f.a[4] = (int64_t)(retailBuy * (0.4 + 0.3 * retailSplit));   // a106 medium buy
      f.a[6] = retailBuy - f.a[4];                                 // a146 small buy
      f.a[5] = (int64_t)(retailSell * (0.4 + 0.3 * retailSplit));  // a126 medium sell
      f.a[7] = retailSell - f.a[5];                                // a166 small sell
      // In about 4 % of cases the factor is 1.02 to 1.22, which lifts the figure above the
      // main-force amount; otherwise it is 30 to 95 % of it.
      f.a[8] = (int64_t)(mainBuy * (neg1 ? 1.02 + 0.2 * ph1 : 0.3 + 0.65 * ph1));   // a266
      f.a[9] = (int64_t)(mainSell * (neg2 ? 1.02 + 0.2 * ph2 : 0.3 + 0.65 * ph2));  // a286
      f.a[10] = (int64_t)(f.a[4] * (0.1 + 0.3 * dare1));                            // a306
      f.a[11] = (int64_t)(f.a[5] * (0.1 + 0.3 * dare2));                            // a326
      g.flow.push_back(f);

      // Weighted by the value before the day's move, as a cap-weighted return needs; using today's
      // close would favour the day's winners. The float already includes an unlock on this day.
      double cap = prev * floatShares;
      for (int a : aggsOf[i]) {
        Aggregate& A = agg[a];
        A.capReturn[t] += cap * (close / prev - 1.0);
        A.cap[t] += cap;
        A.volume[t] += volume;
        A.amount[t] += amount;
        A.floatShares[t] += floatShares;
        A.holdingCap[t] += cap * holding;
      }
      // Reached just on traded days, so the first bar after a suspension is measured against the
      // last close before it.
      prev = close;
    }
    m.goods.push_back(std::move(g));
    if (progress && (i & 63) == 0) progress->Step(i);
  }

  // --- Aggregate goods' own bars.
  auto buildAggregate = [&](Goods& g, const Aggregate& A, double level, uint64_t stream,
                            double fallbackScale) {
    Rng r(seed, stream);
    double prev = level;
    // Used until a member first trades; afterwards a day without trading members repeats the
    // previous value.
    double holding = 20;
    for (int t = 0; t < nDays; ++t) {
      // Members worth 100 at +2 % and 300 at -1 % give (2 - 3) / 400 = -0.25 %. Without a trading
      // member the market factor stands in, so the aggregate still gets a bar for the day.
      double ret = A.cap[t] > 0 ? A.capReturn[t] / A.cap[t] : marketFactor[t] * fallbackScale;
      double n1 = r.Normal(), n2 = std::fabs(r.Normal()), n3 = std::fabs(r.Normal());
      if (A.cap[t] > 0) holding = Cents(A.holdingCap[t] / A.cap[t]);
      double close = Cents(prev * (1.0 + ret));
      double open = Cents(prev * (1.0 + 0.3 * ret + 0.001 * n1));
      double high =
          std::max(Cents(std::max(open, close) * (1.0 + 0.003 * n2)), std::max(open, close));
      double low =
          std::min(Cents(std::min(open, close) * (1.0 - 0.003 * n3)), std::min(open, close));
      Bar b;
      b.date = days[t];
      b.v[0] = open;
      b.v[1] = high;
      b.v[2] = low;
      b.v[3] = close;
      b.v[4] = Cents((close - prev) / prev * 100.0);
      b.v[5] = A.volume[t];
      b.v[6] = A.amount[t];
      b.v[7] = A.floatShares[t];
      g.bars.push_back(b);
      g.items.push_back(ItemValue{days[t], kMainHoldingItem, holding});
      prev = close;
    }
  };
  const double indexLevels[3] = {3050.0, 9800.0, 1900.0};
  // Must follow the stock loop, since it reads the finished sums. The first day's return is
  // applied to the starting level, so the first close usually differs from it.
  for (int k = 0; k < 3; ++k) buildAggregate(m.goods[k], agg[k], indexLevels[k], 10 + k, 1.0);
  for (int j = 0; j < nIndustries; ++j) {
    Goods g;
    g.code = "SHHQ" + SixDigits(880301 + j);
    g.name = kIndustries[j].name;
    buildAggregate(g, agg[3 + j], 1000.0, 50 + j, 1.0);
    m.goods.push_back(std::move(g));
  }

  // --- Categories.
  auto listing = [&](const std::string& path, const std::vector<std::string>& codesOf) {
    m.categories.push_back(Listing(path, codesOf));
  };
  std::vector<std::string> all, sh, sz, boards, szTop;
  for (size_t i = 0; i < plan.size(); ++i) {
    all.push_back(plan[i].code);
    (plan[i].shanghai ? sh : sz).push_back(plan[i].code);
  }
  // Reads the list already sorted by plan index, so the codes appear in the same order as in the
  // other categories.
  for (int i : sz40) szTop.push_back(plan[i].code);
  for (int j = 0; j < nIndustries; ++j)
    boards.push_back(m.goods[firstStock + plan.size() + j].code);
  // These five categories are made even when they have no entries: a market of one stock has an
  // empty Shanghai list.
  listing("内地股市\\沪深A股", all);
  listing("内地股市\\沪市A股", sh);
  listing("内地股市\\深市A股", sz);
  listing("内地股市\\行业板块指数", boards);
  listing("Veltra板块\\深成40", szTop);
  for (int j = 0; j < nIndustries; ++j) {
    std::vector<std::string> members;
    for (int i : agg[3 + j].members) members.push_back(plan[i].code);
    if (!members.empty()) listing(std::string("Veltra板块\\") + kIndustries[j].name, members);
  }

  if (progress) {
    // Reaches the total given to Begin, since the stock loop reports just one stock in 64.
    progress->Step((uint64_t)nStocks + 1);
    progress->End();
  }
  return m;
}

}  // namespace tessel
