// host/report/ReportModel.h
// What the report shows, taken from the data and not from the list's texts: the host runs the
// analysis again with the engine library over the same services, for the dialog's date and
// scope, lays its lists out as the dialog does, and checks that this gives the dialog's list
// cell for cell. Each cell then stands for one known pair of goods. Beside that: the stocks the
// run had a record for, each charted stock's 30 bars, the boards the stocks belong to, and the
// shape of the pairwise phase. Built on the host's user-interface thread after the run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "analysis/ZivivedRun.h"
#include "report/PairShape.h"

namespace tessel {

class HostServices;

// The list's column of an entry: 1 +Top, 2 -Top, 3 +Low, 4 -Low.
enum ListColumn { kColumnPlusTop = 1, kColumnMinusTop, kColumnPlusLow, kColumnMinusLow };

// One cell of a horizon block.
struct ListedPair {
  int horizon = 0;  // 0..3: 1, 3, 5, 10 days
  int column = 0;   // ListColumn
  int rank = 0;     // the row in its block, from 1
  IGoods* a = nullptr;
  IGoods* b = nullptr;
  double r = 0;
  std::string text;  // the cell, code page 936
};

// One pair of the combined row: group 1..4 as the row's columns 1..4.
struct CombinedPair {
  int group = 0;
  IGoods* a = nullptr;
  IGoods* b = nullptr;
};

// The 30 bars a stock's record rests on, oldest first (the record's P29 .. P0).
struct StockWindow {
  std::string code, name;  // UTF-8
  std::vector<uint32_t> dates;
  std::vector<double> closes;
  const SStockZDInfo* record = nullptr;
  std::vector<std::string> boards;  // UTF-8, the industry boards listing the stock
};

class ReportModel {
 public:
  // date and scope as the dialog ran; code the host's code of the chosen stock (UTF-8).
  ReportModel(HostServices& services, uint32_t date, bool single, const std::string& code,
              const ListContents& list);
  ~ReportModel();
  ReportModel(const ReportModel&) = delete;
  ReportModel& operator=(const ReportModel&) = delete;

  bool Single() const { return m_single; }
  IGoods* Chosen() const { return m_chosen; }
  // The host's lists give the dialog's list exactly; otherwise why not (and no pairs below).
  bool Matches() const { return m_matches; }
  const std::string& Mismatch() const { return m_mismatch; }

  size_t ListedStocks() const { return m_listed; }            // goods of the A-share category
  size_t Records() const { return m_run->Records().size(); }  // stocks with 30 bars
  int32_t TradingDays() const { return m_tradingDays; }
  size_t Kept(int horizon, bool plus) const {
    return (plus ? m_run->PlusLists() : m_run->MinusLists())[horizon].size();
  }
  // The dialog shows a block for the horizon (all-stocks scope: both lists full).
  bool Shown(int horizon) const;
  const HorizonShape& Shape(int horizon) const { return m_shape[horizon]; }

  const std::vector<ListedPair>& Pairs() const { return m_pairs; }
  const std::vector<CombinedPair>& Combined() const { return m_combined; }
  // The pairs of a horizon and column in rank order.
  std::vector<const ListedPair*> Column(int horizon, int column) const;

  // The window of a goods of the lists (or the chosen stock); null for another goods.
  const StockWindow* Window(IGoods* goods) const;
  // The boards in the market's order (UTF-8).
  const std::vector<std::string>& Boards() const { return m_boards; }

 private:
  void Lay(const ListContents& list);
  void ReadWindows(HostServices& services);
  void ReadBoards(HostServices& services);

  bool m_single;
  IGoods* m_chosen = nullptr;
  std::unique_ptr<CZivivedRun> m_run;
  size_t m_listed = 0;
  int32_t m_tradingDays = 0;
  HorizonShape m_shape[kHorizonCount];
  bool m_matches = false;
  std::string m_mismatch;
  std::vector<ListedPair> m_pairs;
  std::vector<CombinedPair> m_combined;
  std::map<IGoods*, StockWindow> m_windows;
  std::vector<std::string> m_boards;
};

// The horizon titles as the list shows them (UTF-8) and their days.
extern const char* const kReportHorizonTitles[kHorizonCount];
extern const int kReportHorizonDays[kHorizonCount];

}  // namespace tessel
