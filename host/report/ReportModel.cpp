// host/report/ReportModel.cpp
#include "report/ReportModel.h"

#include <set>

#include "services/HostServices.h"
#include "services/TextCodec.h"
#include "shell/HostApi.h"
#include "util/Format.h"

namespace tessel {

// Reruns the dialog's analysis with a silent view and turns the result into data a report can draw
// on. The constructor does the work in a fixed order: engine services, the run, the shape of the
// pairwise phase, then the list layout, the boards and the bar windows. Laying out compares the
// cells with the dialog's list, and pairs are published only on a full match; windows are then
// read for the goods in those pairs and for the chosen stock. The run is kept, because the records
// and lists handed out belong to it.
const char* const kReportHorizonTitles[kHorizonCount] = {"1日涨跌幅", "3日涨跌幅", "5日涨跌幅",
                                                         "10日涨跌幅"};
const int kReportHorizonDays[kHorizonCount] = {1, 3, 5, 10};

namespace {

const char kStockCategory[] = "内地股市\\沪深A股";
const char kBoardCategory[] = "内地股市\\行业板块指数";
const char kBoardMembers[] = "Veltra板块\\";
const char kCombinedTitle[] = "1,3,5,10共含股票";
constexpr int32_t kCloses = 30;

// The run's view: the host's second run shows nothing.
struct SilentView : IZivivedView {
  void SetProgressRange(int32_t, int32_t) override {}
  void SetProgressPos(int32_t) override {}
  void ShowStatus(const std::string&) override {}
  void ShowMessage(const char*) override {}
  void PostShowList(int32_t) override {}
  void RestoreControls() override {}
};

// Collects the engine's services through the object factory. tradingDays is a second result and
// becomes 0 when no data catalog is found.
SPluginServices EngineServices(HostServices& services, int32_t& tradingDays) {
  SPluginServices s;
  s.pHost = services.Host();
  void* p = nullptr;
  if (s.pHost->QueryService(kServiceObjectFactory, &p) && p) {
    auto* factory = static_cast<IObjectFactory*>(p);
    s.pObjectFactory = factory;
    s.pGoodsFinder = static_cast<IGoodsFinder*>(factory->CreateObject(7, 150));
    s.pCategoryTree = static_cast<ICategoryTree*>(factory->CreateObject(2, 107));
    auto* directory = static_cast<ICatalogDirectory*>(factory->CreateObject(23, 193));
    s.pDataCatalog = directory ? directory->FindCatalog(TDV_DATA_CATALOG_GUID) : nullptr;
  }
  tradingDays = s.pDataCatalog ? s.pDataCatalog->GetTradingDayCount() : 0;
  return s;
}

const char* NameOf(IGoods* goods) {
  const char* name = goods ? goods->GetName() : nullptr;
  return name ? name : "";
}

// Lay compares this text with the dialog's cell byte for byte, so the format and its six decimals
// must stay as the dialog writes them.
std::string PairText(const SRelativeInfo& e) {
  return tdv::Format("%s-%s(%0.6f)", NameOf(e.pGoodsA), NameOf(e.pGoodsB), e.dRelative);
}

// The goods of a category, empty entries and repeats left out, in the host's order.
std::vector<IGoods*> GoodsOf(HostServices& services, const std::string& pathUtf8) {
  std::vector<IGoods*> goods;
  ICategory* category = services.OpenCategory(Utf8ToGbk(pathUtf8));
  if (!category) return goods;
  IGoods** items = nullptr;
  const int32_t n = category->GetGoodsList(0, &items);
  // The set only detects repeats; the vector keeps the first occurrence of each goods in its
  // place.
  std::set<IGoods*> seen;
  for (int32_t i = 0; i < n && items; ++i)
    if (items[i] && seen.insert(items[i]).second) goods.push_back(items[i]);
  if (items) category->FreeGoodsList(items);
  return goods;
}

}  // namespace

ReportModel::ReportModel(HostServices& services, uint32_t date, bool single,
                         const std::string& code, const ListContents& list)
    : m_single(single) {
  SPluginServices engine = EngineServices(services, m_tradingDays);
  if (single && !code.empty()) m_chosen = services.FindGoods(Utf8ToGbk(code));
  m_listed = GoodsOf(services, kStockCategory).size();

  // The view is local while m_run lives as long as the model, hence the SetView(nullptr) after the
  // analysis.
  SilentView view;
  m_run.reset(new CZivivedRun(engine));
  m_run->SetView(&view);
  m_run->Scope() = single ? kScopeSingle : kScopeAll;
  m_run->StockCode() = Utf8ToGbk(code);
  m_run->SetDate(date);
  m_run->SetControlInterval(std::chrono::milliseconds(1000));
  m_run->Begin();
  m_run->RunAnalysis();
  m_run->SetView(nullptr);

  if (!single)
    ShapeOfAllPairs(m_run->Records(), m_shape);
  else if (m_run->SingleRecord())
    ShapeOfOneStock(*m_run->SingleRecord(), m_run->Records(), m_shape);

  // Order matters: ReadWindows takes its goods from the pairs Lay publishes and its board names
  // from ReadBoards.
  Lay(list);
  ReadBoards(services);
  ReadWindows(services);
}

ReportModel::~ReportModel() = default;

bool ReportModel::Shown(int horizon) const {
  if (m_single) return true;
  return Kept(horizon, true) == kRelativeListMax && Kept(horizon, false) == kRelativeListMax;
}

// The dialog's layout of the lists, each cell with the entry it shows; then the cells compared.
void ReportModel::Lay(const ListContents& list) {
  std::vector<std::vector<std::string>> rows;
  std::vector<ListedPair> pairs;
  // Writes the text and records the pair together, so a cell and its goods cannot drift apart. The
  // caller must have resized rows to include r0 + j.
  auto cell = [&](size_t r0, size_t j, int horizon, int column, const SRelativeInfo& e) {
    const size_t row = r0 + j;
    ListedPair p;
    p.horizon = horizon;
    p.column = column;
    p.rank = static_cast<int>(j + 1);
    p.a = e.pGoodsA;
    p.b = e.pGoodsB;
    p.r = e.dRelative;
    p.text = PairText(e);
    rows[row][column] = p.text;
    pairs.push_back(p);
  };
  for (int k = 0; k < kHorizonCount; ++k) {
    const CRelativeArray& plus = m_run->PlusLists()[k];
    const CRelativeArray& minus = m_run->MinusLists()[k];
    const size_t r0 = rows.size();
    const size_t np = plus.size(), nm = minus.size();
    if (!m_single) {
      // In the all-stocks scope a horizon with either list short gets no rows at all, the same
      // condition as Shown.
      if (np != kRelativeListMax || nm != kRelativeListMax) continue;
      rows.resize(r0 + kRelativeListHalf, std::vector<std::string>(5));
      for (size_t j = 0; j < kRelativeListHalf; ++j) {
        cell(r0, j, k, kColumnPlusTop, plus[j]);
        // The minus list runs from nearest 0 to most negative, so the strongest pairs are read
        // from its end: with 100 entries, rank 1 is minus[99] and rank 50 is minus[50].
        cell(r0, j, k, kColumnMinusTop, minus[kRelativeListMax - 1 - j]);
        cell(r0, j, k, kColumnPlusLow, plus[kRelativeListMax - 1 - j]);
        cell(r0, j, k, kColumnMinusLow, minus[j]);
      }
    } else {
      const size_t part = kSinglePartSize;
      // If either list reaches the part size, the block has that many rows and the Low columns are
      // filled too. With a part of 20, np = 25 and nm = 7 give 20 rows, and +Low runs from
      // plus[24] down to plus[5]; np = 3 and nm = 7 give 7 rows without Low columns.
      const size_t n = np >= part || nm >= part ? part : std::max(np, nm);
      // At least one row is kept, because the horizon's title needs a place even when both lists
      // are empty.
      rows.resize(r0 + std::max<size_t>(n, 1), std::vector<std::string>(5));
      for (size_t i = 0; i < n; ++i) {
        if (np > i) cell(r0, i, k, kColumnPlusTop, plus[i]);
        if (nm > i) cell(r0, i, k, kColumnMinusTop, minus[nm - 1 - i]);
        if (n != part) continue;
        if (np > i) cell(r0, i, k, kColumnPlusLow, plus[np - 1 - i]);
        if (nm > i) cell(r0, i, k, kColumnMinusLow, minus[i]);
      }
    }
    rows[r0][0] = Utf8ToGbk(kReportHorizonTitles[k]);
  }
  std::string texts[5];
  std::vector<CombinedPair> combined;
  for (const SRelativeType& e : m_run->Combined()) {
    if (e.nType < 1 || e.nType > 4) continue;
    tdv::AppendFormat(texts[e.nType], "%s-%s;", NameOf(e.pGoodsA), NameOf(e.pGoodsB));
    combined.push_back({e.nType, e.pGoodsA, e.pGoodsB});
  }
  if (!combined.empty())
    rows.push_back({Utf8ToGbk(kCombinedTitle), texts[1], texts[2], texts[3], texts[4]});

  // Equal row counts are checked first, so the cell comparison can index both lists with the same
  // r.
  if (rows.size() != list.rows.size()) {
    m_mismatch = "the host's run gives " + std::to_string(rows.size()) + " rows, the dialog " +
                 std::to_string(list.rows.size());
    return;
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::string> shown = list.rows[r];
    shown.resize(5);
    for (size_t c = 0; c < 5; ++c)
      if (shown[c] != rows[r][c]) {
        m_mismatch = "row " + std::to_string(r + 1) + ", column " + std::to_string(c) +
                     ": the dialog shows \"" + GbkToUtf8Lossy(shown[c]) + "\", the host's run \"" +
                     GbkToUtf8Lossy(rows[r][c]) + "\"";
        return;
      }
  }
  // Reached only when the compared cells agree. After a mismatch the pairs and combined pairs stay
  // empty, and the page falls back on the dialog's raw list.
  m_matches = true;
  m_pairs = std::move(pairs);
  m_combined = std::move(combined);
}

// The pointers lead into m_pairs and hold as long as the model does. Rank order comes from Lay,
// which appends each column's cells by rising rank.
std::vector<const ListedPair*> ReportModel::Column(int horizon, int column) const {
  std::vector<const ListedPair*> found;
  for (const ListedPair& p : m_pairs)
    if (p.horizon == horizon && p.column == column) found.push_back(&p);
  return found;
}

const StockWindow* ReportModel::Window(IGoods* goods) const {
  auto it = m_windows.find(goods);
  return it != m_windows.end() ? &it->second : nullptr;
}

// The bars of every goods the lists name, read as the change phase read them.
void ReportModel::ReadWindows(HostServices& services) {
  std::map<IGoods*, const SStockZDInfo*> records;
  for (const auto& record : m_run->Records()) records.emplace(record->pGoods, record.get());
  // Assigned, not emplaced, so the chosen stock's own record wins over one already in the map.
  if (m_run->SingleRecord()) records[m_run->SingleRecord()->pGoods] = m_run->SingleRecord();

  std::map<IGoods*, std::vector<std::string>> boardsOf;
  for (const std::string& board : m_boards)
    for (IGoods* member : GoodsOf(services, kBoardMembers + board))
      boardsOf[member].push_back(board);

  std::vector<IGoods*> wanted;
  for (const ListedPair& p : m_pairs) wanted.insert(wanted.end(), {p.a, p.b});
  for (const CombinedPair& p : m_combined) wanted.insert(wanted.end(), {p.a, p.b});
  if (m_chosen) wanted.push_back(m_chosen);
  for (IGoods* goods : wanted) {
    // A goods may stand in many pairs; its bars are read once.
    if (!goods || m_windows.count(goods)) continue;
    StockWindow& w = m_windows[goods];
    w.code = GbkToUtf8Lossy(goods->GetCode() ? goods->GetCode() : "");
    w.name = GbkToUtf8Lossy(NameOf(goods));
    auto record = records.find(goods);
    if (record != records.end()) w.record = record->second;
    auto boards = boardsOf.find(goods);
    if (boards != boardsOf.end()) w.boards = boards->second;
    IDaySeries* series = goods->GetDaySeries(0, -1);
    if (!series) continue;
    const int32_t p = series->FindDate(m_run->Date());
    // The bar found must carry the run's date and have at least 30 bars before it. At p = 30 the
    // loop reads bars 1 to 30; at p = 29 dates and closes stay empty, and the page shows no chart
    // for the stock.
    if (series->GetBarDate(p) == m_run->Date() && p >= kCloses) {
      for (int32_t q = p - (kCloses - 1); q <= p; ++q) {
        w.dates.push_back(series->GetBarDate(q));
        w.closes.push_back(series->GetValue(q, kItemClose));
      }
    }
    series->Release();
  }
}

void ReportModel::ReadBoards(HostServices& services) {
  for (IGoods* board : GoodsOf(services, kBoardCategory)) {
    const std::string name = GbkToUtf8Lossy(NameOf(board));
    if (!name.empty()) m_boards.push_back(name);
  }
}

}  // namespace tessel
