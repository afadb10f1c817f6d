// plugin/export/OutputRun.cpp
// Goods gathering and the two export files. Texts here are code page 936 bytes.
#include "export/OutputRun.h"

#include <algorithm>
#include <cstring>

#include "export/OutputFile.h"
#include "records/MarketRecords.h"
#include "util/Format.h"

namespace {

const char kStockPath[] = "内地股市\\沪深A股";
const char kBoardPath[] = "内地股市\\行业板块指数";
const char kMarketRoot[] = "内地股市";
const char kBoardRoot[] = "Veltra板块";
const char kSHMembers[] = "沪市A股";
const char kSZ40Members[] = "深成40";
const char kSZMembers[] = "深市A股";

const char kBoardFileName[] = "OutPutFile_Board.txt";
const char kStockFileName[] = "OutPutFile_Stock.txt";
// A line end as the text is written; the file turns it into CR LF.
const char kLineEnd[] = "\n";

const char kBoardFileTitle[] = "沪深两市收盘状况：";
const char kIndexHeader[] =
    "市场,日期,开,高,低,收,涨跌幅,成交额,成交量,主力买入额,主力卖出额,私募买入额,私募卖出额,"
    "散户买入额,散户卖出额,主力持仓,散户敢死队买入额,散户敢死队卖出额";
const char kBoardTitle[] = "所有行业板块买卖情况：";
const char kBoardHeader[] =
    "日期,代码,名称,主力买入额,主力卖出额,私募买入额,私募卖出额,散户买入额,散户卖出额,开盘价,"
    "收盘价,最高价,最低价,涨跌幅,成交额,成交量,流通盘,流通市值,主力持仓,散户敢死队买入额,"
    "散户敢死队卖出额";
const char kStockTitle[] = "所有个股买卖情况：";
const char kStockHeader[] =
    "日期,股票代码,股票名称,主力买入额,主力卖出额,私募买入额,私募卖出额,散户买入额,散户卖出额,"
    "开盘价,收盘价,最高价,最低价,涨跌幅,成交额,成交量,流通盘,流通市值,主力持仓,"
    "散户敢死队买入额,散户敢死队卖出额";

struct SIndexSpec {
  const char* szCode;
  const char* szFormat;
};
const SIndexSpec kIndices[3] = {
    {"SHHQ000001",
     "沪市,%d,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.0f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f"},
    {"SZHQ399001",
     "深成,%d,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.0f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f"},
    {"SZHQ399106",
     "深综,%d,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.0f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f"},
};

const char kGoodsLineFormat[] =
    "%d,%s,%s,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,"
    "%.2f";

std::string Line(const char* text, int commas) {
  std::string s(text);
  s.append(static_cast<size_t>(commas), ',');
  s += kLineEnd;
  return s;
}

std::string FileName(const std::string& folder, uint32_t date, const char* name) {
  return tdv::Format("%s%d_%s", folder.c_str(), static_cast<int>(date), name);
}

// The figures a block gave that belonged to the goods asked for, whatever it held for the date.
bool BlockBelongedToGoods(ECapitalFlowLookup r) {
  return r == kFlowFound || r == kFlowOtherLayout || r == kFlowNoRecordForDate;
}

void AddFigures(SOutPutStock& to, const SCapitalFlowFigures& f) {
  to.dMainBuy += f.dMainBuy;
  to.dMainSell += f.dMainSell;
  to.dPrivateBuy += f.dPrivateBuy;
  to.dPrivateSell += f.dPrivateSell;
  to.dRetailBuy += f.dRetailBuy;
  to.dRetailSell += f.dRetailSell;
  to.dDareBuy += f.dDareBuy;
  to.dDareSell += f.dDareSell;
}

// What one board or stock line is made of.
struct SGoodsLine {
  uint32_t nDate;                // the export date d
  IGoods* pGoods;                // the board or the stock
  const SOutPutStock* pFigures;  // its capital-flow figures (a board's: the sums of its members)
  IDaySeries* pSeries;           // its bars
  bool bHasBar;                  // it has a bar on d
  int32_t nPos;                  // that bar, or without one the bar before d
  double dAmount, dVolume;       // the day's turnover and volume (boards: sums of the members)
  double dMarketValue;           // circulating market value
  int32_t nHoldItem;             // item number of the main-holding figure
};

// A board or stock line: from the bar at nPos when the goods has a bar on d, else from the bar
// before d with the day's own trading columns set to 0.
void AppendGoodsLine(std::string& out, const SGoodsLine& l) {
  const SOutPutStock& f = *l.pFigures;
  IDaySeries* s = l.pSeries;
  const bool hasBar = l.bHasBar;
  const int32_t p = l.nPos;
  const char* code = l.pGoods->GetCode();
  const char* name = l.pGoods->GetName();
  tdv::AppendFormat(out, kGoodsLineFormat, static_cast<int>(l.nDate), code ? code : "",
                    name ? name : "", f.dMainBuy, f.dMainSell, f.dPrivateBuy, f.dPrivateSell,
                    f.dRetailBuy, f.dRetailSell, hasBar ? s->GetValue(p, kItemOpen) : 0.0,
                    s->GetValue(p, kItemClose), hasBar ? s->GetValue(p, kItemHigh) : 0.0,
                    hasBar ? s->GetValue(p, kItemLow) : 0.0,
                    hasBar ? s->GetValue(p, kItemChange) : 0.0, hasBar ? l.dAmount : 0.0,
                    hasBar ? l.dVolume : 0.0, s->GetValue(p, kItemFloatShares), l.dMarketValue,
                    s->GetValue(p, l.nHoldItem), f.dDareBuy, f.dDareSell);
  out += kLineEnd;
}

}  // namespace

uint32_t SnapToTradingDay(const std::vector<uint32_t>& dates, uint32_t a) {
  if (dates.empty()) return a;
  for (size_t i = dates.size(); i-- > 0;)
    if (dates[i] == a) return a;
  if (a < dates.front()) return dates.front();
  if (a > dates.back()) return dates.back();
  return *(std::upper_bound(dates.begin(), dates.end(), a) - 1);
}

COutputRun::COutputRun(const SPluginServices& services) : m_host(services) {}

COutputRun::~COutputRun() {
  ClearOutPutList(m_arrStock);
  ClearOutPutList(m_arrBoard);
}

void COutputRun::ClearOutPutList(std::vector<SOutPutStock>& list) {
  for (SOutPutStock& e : list) {
    delete e.pMembers;
    e.pMembers = nullptr;
  }
  list.clear();
}

std::string COutputRun::LoadResText(int32_t n) {
  if (!m_host.pResourceService) return std::string();
  char buffer[256] = {};
  int32_t len = m_host.pResourceService->LoadResString(buffer, sizeof buffer, m_host.hModule, n);
  if (len <= 0) return std::string();
  buffer[sizeof buffer - 1] = '\0';
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

void COutputRun::BuildArgIDList() {
  m_arrArgID.clear();
  if (!m_host.pDataCatalog) return;
  IDataItemList* items = m_host.pDataCatalog->GetDataItemList();
  if (!items) return;
  const std::string text = LoadResText(1);
  if (text.empty()) return;
  SArgIDItem rec{};
  const size_t n = std::min(text.size(), sizeof rec.szName - 1);
  std::memcpy(rec.szName, text.data(), n);
  rec.nID = -1;
  if (items->FindItem(rec.szName, &rec.nID)) m_arrArgID.push_back(rec);
}

int32_t COutputRun::FindArgID(int32_t n) {
  const std::string text = LoadResText(n);
  for (const SArgIDItem& rec : m_arrArgID)
    if (std::strstr(rec.szName, text.c_str())) return rec.nID;
  return -1;
}

void COutputRun::CollectFromRoot(const char* root, const char* name, CGoodsList& list) {
  if (!m_host.pResourceService || !m_host.pCategoryTree) return;
  char buffer[32] = {};
  m_host.pResourceService->TranslateText(0, root, buffer, sizeof buffer);
  buffer[sizeof buffer - 1] = '\0';
  const std::string path = tdv::Format("%s\\%s", buffer, name ? name : "");
  ICategory* category = m_host.pCategoryTree->OpenCategory(path.c_str());
  if (!category) return;
  IGoods** items = nullptr;
  const int32_t count = category->GetGoodsList(0, &items);
  for (int32_t i = 0; i < count; ++i)
    if (items[i]) list.push_back(items[i]);
  category->FreeGoodsList(items);
}

void COutputRun::CollectCategory(const char* name, CGoodsList& list) {
  CollectFromRoot(kMarketRoot, name, list);
}

void COutputRun::CollectBoardCategory(const char* name, CGoodsList& list) {
  CollectFromRoot(kBoardRoot, name, list);
}

void COutputRun::GatherGoods() {
  ClearOutPutList(m_arrStock);
  if (!m_host.pResourceService || !m_host.pCategoryTree) return;

  char stockPath[128] = {};
  m_host.pResourceService->TranslateText(0, kStockPath, stockPath, sizeof stockPath);
  stockPath[sizeof stockPath - 1] = '\0';
  if (!stockPath[0]) return;
  ICategory* stocks = m_host.pCategoryTree->OpenCategory(stockPath);
  if (!stocks) return;
  IGoods** items = nullptr;
  int32_t count = stocks->GetGoodsList(0, &items);
  m_arrStock.resize(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) m_arrStock[static_cast<size_t>(i)].pGoods = items[i];
  // Handed back whenever the host gave an array, also an empty one.
  if (items) stocks->FreeGoodsList(items);

  ClearOutPutList(m_arrBoard);
  char boardPath[32] = {};
  m_host.pResourceService->TranslateText(0, kBoardPath, boardPath, sizeof boardPath);
  boardPath[sizeof boardPath - 1] = '\0';
  ICategory* boards = m_host.pCategoryTree->OpenCategory(boardPath);
  if (!boards) return;
  items = nullptr;
  count = boards->GetGoodsList(0, &items);
  m_arrBoard.resize(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) {
    IGoods* board = items[i];
    if (!board) continue;
    SOutPutStock& b = m_arrBoard[static_cast<size_t>(i)];
    b.pGoods = board;
    b.pMembers = new CGoodsList();
    CollectBoardCategory(board->GetName(), *b.pMembers);
  }
  if (items) boards->FreeGoodsList(items);

  m_arrSHMembers.clear();
  CollectCategory(kSHMembers, m_arrSHMembers);
  m_arrSZ40Members.clear();
  CollectBoardCategory(kSZ40Members, m_arrSZ40Members);
  m_arrSZMembers.clear();
  CollectCategory(kSZMembers, m_arrSZMembers);
}

uint32_t COutputRun::ProgressTotal() const {
  return static_cast<uint32_t>(m_arrSHMembers.size() + m_arrSZ40Members.size() +
                               m_arrSZMembers.size() + m_arrBoard.size() + m_arrStock.size() + 3);
}

void COutputRun::WriteBoardFile(IOutputView& view) {
  const uint32_t d = m_nDate;
  if (!m_host.pGoodsFinder) return;
  IGoods* index[3];
  for (int i = 0; i < 3; ++i) {
    index[i] = m_host.pGoodsFinder->FindGoods(kIndices[i].szCode);
    if (!index[i]) return;
  }
  IDaySeries* series[3];
  for (int i = 0; i < 3; ++i) series[i] = index[i]->GetDaySeries(0, -1);
  auto releaseSeries = [&series]() {
    for (IDaySeries*& s : series)
      if (s) {
        s->Release();
        s = nullptr;
      }
  };

  const std::string fileName = FileName(m_strPath, d, kBoardFileName);
  COutputFile file;
  if (!file.Open(fileName)) {
    Failed(fileName, file.ErrorText());
    releaseSeries();
    return;
  }
  file.Write(Line(kBoardFileTitle, 15) + kLineEnd + kIndexHeader + kLineEnd);

  const CGoodsList* members[3] = {&m_arrSHMembers, &m_arrSZ40Members, &m_arrSZMembers};
  const int32_t item = FindArgID(1);
  std::string line;
  for (int i = 0; i < 3; ++i) {
    view.SetStatusText(index[i]->GetName());
    IDaySeries* s = series[i];
    if (!s) continue;
    const int32_t p = s->FindDate(d);
    if (s->GetBarDate(p) != d) {
      view.PostProgressStep();
      continue;
    }
    double amount = 0.0, volume = 0.0;
    SOutPutStock sums;
    const double hold = s->GetValue(p, item);
    // Index members: one progress step each, taken first; the stop is checked before every
    // member and again after a lookup whose block was the member's. Turnover and volume come
    // only from a bar on the day, figures only from a record of the day; no market value.
    for (IGoods* g : *members[i]) {
      if (Cancelled()) break;
      view.PostProgressStep();
      if (!g) continue;
      if (IDaySeries* gs = g->GetDaySeries(0, -1)) {
        const int32_t r = gs->FindDate(d);
        if (gs->GetBarDate(r) == d) {
          volume += gs->GetValue(r, kItemVolume);
          amount += gs->GetValue(r, kItemAmount);
        }
        gs->Release();
      }
      SCapitalFlowFigures f;
      const ECapitalFlowLookup result = LookupCapitalFlow(m_host.pGoodsDataService, g, d, &f);
      if (result == kFlowFound) AddFigures(sums, f);
      if (BlockBelongedToGoods(result) && Cancelled()) break;
    }
    line.clear();
    tdv::AppendFormat(line, kIndices[i].szFormat, static_cast<int>(d), s->GetValue(p, kItemOpen),
                      s->GetValue(p, kItemHigh), s->GetValue(p, kItemLow),
                      s->GetValue(p, kItemClose), s->GetValue(p, kItemChange), amount, volume,
                      sums.dMainBuy, sums.dMainSell, sums.dPrivateBuy, sums.dPrivateSell,
                      sums.dRetailBuy, sums.dRetailSell, hold, sums.dDareBuy, sums.dDareSell);
    line += kLineEnd;
    file.Write(line);
    view.PostProgressStep();
  }

  file.Write(std::string(kLineEnd) + Line(kBoardTitle, 18) + kLineEnd + kBoardHeader + kLineEnd);

  for (SOutPutStock& b : m_arrBoard) {
    if (Cancelled()) break;
    if (!b.pGoods) {
      view.PostProgressStep();
      continue;
    }
    view.SetStatusText(b.pGoods->GetName());
    double amount = 0.0, volume = 0.0, marketValue = 0.0;
    if (b.pMembers) {
      // Board members: no progress step of their own; a member is passed over without the
      // data service; the stop is checked as for index members. Turnover and volume come from
      // a bar on the day; the market value from that bar or, without one, the previous bar;
      // figures only from a record of the day.
      for (IGoods* g : *b.pMembers) {
        if (Cancelled()) break;
        if (!g || !m_host.pGoodsDataService) continue;
        if (IDaySeries* gs = g->GetDaySeries(0, -1)) {
          int32_t r = gs->FindDate(d);
          if (gs->GetBarDate(r) == d) {
            volume += gs->GetValue(r, kItemVolume);
            amount += gs->GetValue(r, kItemAmount);
          } else {
            r = r - 1;
          }
          marketValue += CirculatingMarketValue(gs->GetValue(r, kItemClose),
                                                gs->GetValue(r, kItemFloatShares));
          gs->Release();
        }
        SCapitalFlowFigures f;
        const ECapitalFlowLookup result = LookupCapitalFlow(m_host.pGoodsDataService, g, d, &f);
        if (result == kFlowFound) AddFigures(b, f);
        if (BlockBelongedToGoods(result) && Cancelled()) break;
      }
    }
    if (Cancelled()) break;
    IDaySeries* bs = b.pGoods->GetDaySeries(0, -1);
    if (!bs) {
      view.PostProgressStep();
      continue;
    }
    int32_t p = bs->FindDate(d);
    const bool hasBar = bs->GetBarDate(p) == d;
    if (!hasBar) p = p - 1;
    line.clear();
    AppendGoodsLine(line,
                    SGoodsLine{d, b.pGoods, &b, bs, hasBar, p, amount, volume, marketValue, item});
    file.Write(line);
    bs->Release();
    view.PostProgressStep();
  }

  if (file.Close())
    m_arrWrittenFiles.push_back(fileName);
  else
    Failed(fileName, file.ErrorText());
  releaseSeries();
}

void COutputRun::WriteStockFile(IOutputView& view) {
  const uint32_t d = m_nDate;
  const std::string fileName = FileName(m_strPath, d, kStockFileName);
  COutputFile file;
  if (!file.Open(fileName)) {
    Failed(fileName, file.ErrorText());
    return;
  }
  const int32_t item = FindArgID(1);
  file.Write(Line(kStockTitle, 18) + kLineEnd + kStockHeader + kLineEnd);

  std::string line;
  // Stocks: the stop is checked before each stock, after its name is shown and after its
  // lookup. A stock whose block is unusable (IsFlowBlockUnusable) gets no line and no progress
  // step; otherwise its figures are the record's of the day, or zero, and its line comes from
  // the day's bar or, without one, from the previous bar with the day's trading columns 0.
  for (SOutPutStock& e : m_arrStock) {
    if (Cancelled()) break;
    if (!e.pGoods) {
      view.PostProgressStep();
      continue;
    }
    view.SetStatusText(e.pGoods->GetName());
    if (Cancelled()) break;
    SCapitalFlowFigures f;
    const ECapitalFlowLookup result = LookupCapitalFlow(m_host.pGoodsDataService, e.pGoods, d, &f);
    if (IsFlowBlockUnusable(result)) continue;
    if (result == kFlowFound) {
      e.dMainBuy = f.dMainBuy;
      e.dMainSell = f.dMainSell;
      e.dPrivateBuy = f.dPrivateBuy;
      e.dPrivateSell = f.dPrivateSell;
      e.dRetailBuy = f.dRetailBuy;
      e.dRetailSell = f.dRetailSell;
      e.dDareBuy = f.dDareBuy;
      e.dDareSell = f.dDareSell;
    }
    if (Cancelled()) break;
    IDaySeries* s = e.pGoods->GetDaySeries(0, -1);
    if (!s) {
      view.PostProgressStep();
      continue;
    }
    int32_t p = s->FindDate(d);
    const bool hasBar = s->GetBarDate(p) == d;
    if (!hasBar) p = p - 1;
    const double marketValue =
        CirculatingMarketValue(s->GetValue(p, kItemClose), s->GetValue(p, kItemFloatShares));
    line.clear();
    const double amount = s->GetValue(p, kItemAmount);
    const double volume = s->GetValue(p, kItemVolume);
    AppendGoodsLine(line,
                    SGoodsLine{d, e.pGoods, &e, s, hasBar, p, amount, volume, marketValue, item});
    file.Write(line);
    s->Release();
    view.PostProgressStep();
  }

  if (file.Close())
    m_arrWrittenFiles.push_back(fileName);
  else
    Failed(fileName, file.ErrorText());
}

void COutputRun::Failed(const std::string& fileName, const std::string& reason) {
  m_arrFailedFiles.push_back(fileName);
  m_arrFailedReasons.push_back(reason);
}

void COutputRun::RunExport(IOutputView& view) {
  m_arrFailedFiles.clear();
  m_arrFailedReasons.clear();
  m_arrWrittenFiles.clear();
  // A file cut short by an exception (out of memory) is given up, so its earlier form stays, and
  // named as failed; nothing leaves the worker thread.
  const auto write = [&](void (COutputRun::*writer)(IOutputView&), const char* name) {
    try {
      (this->*writer)(view);
    } catch (...) {
      try {
        Failed(FileName(m_strPath, m_nDate, name), std::string());
      } catch (...) {
      }
    }
  };
  write(&COutputRun::WriteBoardFile, kBoardFileName);
  write(&COutputRun::WriteStockFile, kStockFileName);
}
