// host/services/HostServices.h
// The stand-in host's services and objects over a tessel::Market: everything the plug-in reaches
// through the IPluginHost given to Initialize. Texts are converted once from the market's UTF-8
// to code page 936 at construction (each category's list is made when it is first opened, under
// a lock of its own); after that the market is only read, so every object may be called from the
// user-interface thread and both workers at once. A goods' records (bars, item
// values, capital flow) are read from a RecordSource each time the plug-in asks for them: the
// store's reader, or a whole market in memory answering the same way (InMemoryRecords). The
// Market and the RecordSource must outlive the HostServices. Objects handed out for one use
// (series, goods lists, data objects) are counted so that tests can check that the plug-in hands
// every one back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "market/Market.h"
#include "market/RecordSource.h"
#include "shell/HostApi.h"
#include "shell/PluginApi.h"

namespace tessel {

// The parts of the host a fault test can switch off, one at a time or together.
enum class HostPart {
  kObjectFactory,     // QueryService(100) refused
  kResource,          // QueryService(45) refused
  kService59,         // QueryService(59) refused
  kGoodsData,         // QueryService(94) refused
  kGoodsFinder,       // CreateObject(7, 150) gives none
  kCategoryTree,      // CreateObject(2, 107) gives none
  kCatalogDirectory,  // CreateObject(23, 193) gives none
  kCatalog,           // FindCatalog gives none
  kRegistry,          // GetCommandItemRegistry(407) gives none
  kCount
};

// Objects handed out for one use and handed back, as seen so far.
struct HostCounters {
  int64_t seriesCreated = 0;      // GetDaySeries that gave a series
  int64_t seriesReleased = 0;     // IDaySeries::Release
  int64_t listsGiven = 0;         // GetGoodsList
  int64_t listsFreed = 0;         // FreeGoodsList of an array that was given
  int64_t listsFreedUnknown = 0;  // FreeGoodsList of anything else (ignored)
  int64_t dataGiven = 0;          // GetGoodsData that gave an object
  int64_t dataUnlocked = 0;       // IGoodsData::Unlock
  bool Balanced() const {
    return seriesCreated == seriesReleased && listsGiven == listsFreed && listsFreedUnknown == 0 &&
           dataGiven == dataUnlocked;
  }
};

// A command item the plug-in added, with the state the plug-in last gave it.
class HostCommandItem : public ICommandItem {
 public:
  HostCommandItem(const SCommandItem& item, ICommandItemProvider* provider)
      : m_item(item), m_provider(provider) {}
  void Enable(int32_t enable) override { m_enabled.store(enable != 0 ? 1 : 0); }
  int32_t GetCommandId() override { return m_item.nCommandId; }

  const SCommandItem& Item() const { return m_item; }
  ICommandItemProvider* Provider() const { return m_provider; }
  // -1 until the plug-in has called Enable, then 1 or 0.
  int Enabled() const { return m_enabled.load(); }
  // The command text, code page 936 bytes (bounded by the record's field).
  std::string Text() const;

 private:
  SCommandItem m_item;
  ICommandItemProvider* m_provider;
  std::atomic<int> m_enabled{-1};
};

class HostServices {
 public:
  // hostPath is the host folder; a missing final separator is added ('\' on Windows, '/'
  // elsewhere). Throws std::runtime_error when a market text has no code page 936 form.
  // The goods' records read on demand from records, the rest from records.Catalog().
  HostServices(RecordSource& records, const std::string& hostPath, HWND mainWindow = nullptr);
  // A whole market in memory, answered through InMemoryRecords the services hold.
  HostServices(const Market& market, const std::string& hostPath, HWND mainWindow = nullptr);
  ~HostServices();
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  // The object given to the plug-in's Initialize.
  IPluginHost* Host();

  void SetMainWindow(HWND window);
  // The plug-in's capital-flow lookups from now on are of dates from `date` on (0, as at the
  // start: of any date), as the host knows when it sets the date of the plug-in's command
  // itself. A goods' capital-flow block then holds only its recent records (PackedRecords.h)
  // where they begin on or before date: every such lookup finds in them what it finds in the
  // whole block.
  void SetFlowDatesFrom(uint32_t date);
  // Fault switches; take effect on the next call that reaches the part.
  void Refuse(HostPart part, bool refused = true);

  HostCounters Counters() const;
  // The command items added so far, in the order they were added. Pointers stay valid for the
  // life of the services.
  std::vector<HostCommandItem*> Commands() const;

  // The first read of a goods' records that failed (damaged or unreadable): the plug-in got
  // none for that goods. Empty while every read succeeded.
  std::string ReadFailure() const;

  // Direct access for tests and the command line: the host's goods by code (code page 936) and
  // its category by exact path; none when absent.
  IGoods* FindGoods(const std::string& code);
  ICategory* OpenCategory(const std::string& path);

  struct State;  // shared by the host's objects; defined in HostServices.cpp

 private:
  void Build(RecordSource& records, const std::string& hostPath, HWND mainWindow);

  std::unique_ptr<RecordSource> m_ownRecords;  // the whole market's, when given one
  std::unique_ptr<State> m_state;
  std::string m_hostPath;
};

}  // namespace tessel
