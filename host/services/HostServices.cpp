// host/services/HostServices.cpp
// The host's objects over the market. All texts are converted to code page 936 once, here, so the
// objects only read after construction; the few mutable parts (counters, the command registry,
// goods lists handed out, dialog templates) are atomic or under a mutex.
#include "services/HostServices.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "market/CodeForms.h"
#include "services/TextCodec.h"
#include "util/PathSep.h"

namespace tessel {

namespace {

// Copies text with its terminating zero into buffer when it fits in size bytes; otherwise an
// empty text. Never writes more than size bytes.
void CopyWhenFits(const char* text, size_t length, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  if (text && length + 1 <= static_cast<size_t>(size)) {
    std::memmove(buffer, text, length);
    buffer[length] = '\0';
  } else {
    buffer[0] = '\0';
  }
}

bool IsAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The goods' names in code page 936, converted in one go where none holds a zero byte (the
// conversion keeps each zero, and no double-byte character holds one); else, or when one has no
// such form, one by one, which names the text that fails.
std::vector<std::string> GbkNames(const Market& market) {
  std::vector<std::string> names;
  names.reserve(market.goods.size());
  std::string joined;
  bool zero = false;
  for (const Goods& g : market.goods) {
    zero = zero || g.name.find('\0') != std::string::npos;
    joined += g.name;
    joined += '\0';
  }
  if (!zero) {
    std::string converted;
    try {
      converted = Utf8ToGbk(joined);
    } catch (const std::runtime_error&) {
      converted.clear();
    }
    size_t from = 0;
    for (size_t i = 0; i < market.goods.size() && from < converted.size(); ++i) {
      const size_t end = converted.find('\0', from);
      if (end == std::string::npos) break;
      names.emplace_back(converted, from, end - from);
      from = end + 1;
    }
    if (names.size() == market.goods.size() && from == converted.size()) return names;
    names.clear();
  }
  for (const Goods& g : market.goods) names.push_back(Utf8ToGbk(g.name));
  return names;
}

// Where the twelve amounts a26 .. a326 stand in a capital-flow record of the plug-in's layout;
// the date stands at 4.
const int kFlowAmountOffsets[12] = {26, 46, 66, 86, 106, 126, 146, 166, 266, 286, 306, 326};

}  // namespace

std::string HostCommandItem::Text() const {
  const char* text = m_item.szText;
  return std::string(text, strnlen(text, sizeof m_item.szText));
}

// ---------------------------------------------------------------------------------------------
// Shared state and the objects handed to the plug-in.

// A goods' bars as the plug-in asks for them, read in steps. The series is made from the goods'
// bar summary (its bar count and newest dates, in the catalog) without reading a record; its
// newest bars whole are read when a value of theirs other than the close is asked for (an
// export), the closes of its newest bars when a close is (an analysis), and its whole history
// only when a position or date before those is asked; item values likewise, the recent ones for
// a date of the newest bars. Each step is read once, on whichever thread asks first, and must
// agree with the summary. A store without summaries gives the newest bars at the start instead.
class HostDaySeries final : public IDaySeries {
 public:
  HostDaySeries(const BarSummary& summary, size_t goods, HostServices::State& state)
      : m_summary(summary),
        m_count(summary.count),
        m_first(m_count - summary.Newest()),
        m_goods(goods),
        m_state(state) {}
  // The newest bars read already (with the bar count after them), the summary made from them.
  HostDaySeries(PackedRecords recent, size_t goods, HostServices::State& state)
      : HostDaySeries(SummaryOfRecent(recent), goods, state) {
    m_recent.records = std::move(recent);
    m_recent.read.store(true, std::memory_order_relaxed);
  }
  int32_t FindDate(uint32_t date) override;
  uint32_t GetBarDate(int32_t position) override;
  double GetValue(int32_t position, int32_t item) override;
  void Release() override;

 private:
  // A step read at its first use: empty when it could not be read (the failure is reported).
  // Guarded by a flag and a mutex rather than std::call_once, whose first call makes a system
  // call (a wake) every time: once for every goods an analysis reads.
  struct Step {
    std::atomic<bool> read{false};
    std::mutex mutex;
    PackedRecords records;
  };
  static BarSummary SummaryOfRecent(const PackedRecords& recent) {
    BarSummary summary;
    summary.count = GetPacked32(recent.Record(recent.count, kPackedBarBytes));
    for (size_t i = 0; i < recent.count && i < kRecentBars; ++i)
      summary.dates[i] = GetPacked32(recent.Record(i, kPackedBarBytes));
    return summary;
  }
  void ReadStep(Step& step, RecordKind kind, size_t expected) noexcept;
  const PackedRecords& Steps(Step& step, RecordKind kind, size_t expected);
  const PackedRecords& All() { return Steps(m_all, kBarRecords, m_count); }
  const PackedRecords& Closes() {
    return Steps(m_closes, kRecentCloseRecords, std::min(m_count, kRecentCloseBars));
  }
  const PackedRecords& Recent() { return Steps(m_recent, kRecentBarRecords, m_count - m_first); }
  uint32_t RecentDate(size_t i) const { return m_summary.dates[i]; }
  uint32_t DateAt(size_t position);
  double BarValue(size_t position, int32_t item);
  double ExtraItem(uint32_t date, int32_t item);

  BarSummary m_summary;  // the bar count and the dates from m_first on
  size_t m_count;        // bars in all
  size_t m_first;        // the position of the first of the newest bars (at most kRecentBars)
  size_t m_goods;
  Step m_recent;  // the newest bars, then the bar count
  Step m_closes;  // the newest closes (at most kRecentCloseBars), then the bar count
  Step m_all;     // every bar
  Step m_recentItems, m_allItems;
  HostServices::State& m_state;
};

class HostGoods final : public IGoods {
 public:
  HostGoods(size_t index, std::string code, std::string name, HostServices::State& state)
      : m_index(index), m_code(std::move(code)), m_name(std::move(name)), m_state(state) {}
  const char* GetCode() override { return m_code.c_str(); }
  const std::string& Code() const { return m_code; }
  const char* GetName() override { return m_name.c_str(); }
  IDaySeries* GetDaySeries(int32_t a, int32_t b) override;
  size_t Index() const { return m_index; }

 private:
  size_t m_index;  // place in the market's goods list
  std::string m_code;
  std::string m_name;
  HostServices::State& m_state;
};

class HostCategory final : public ICategory {
 public:
  HostCategory(std::vector<IGoods*> entries, HostServices::State& state)
      : m_entries(std::move(entries)), m_state(state) {}
  int32_t GetGoodsList(int32_t flags, IGoods*** items) override;
  void FreeGoodsList(IGoods** items) override;

 private:
  std::vector<IGoods*> m_entries;  // by ascending position; none for an empty entry
  HostServices::State& m_state;
};

class HostGoodsData final : public IGoodsData {
 public:
  // Over a zeroed block of count records (calloc), the caller's to fill; freed by Unlock.
  HostGoodsData(IGoods* goods, unsigned char* records, size_t count, HostServices::State& state);
  ~HostGoodsData() { std::free(m_records); }
  int32_t Lock() override { return 1; }
  const SGoodsDataHeader* GetBlock() override { return &m_header; }
  void Unlock() override;

 private:
  unsigned char* m_records;
  SGoodsDataHeader m_header;
  HostServices::State& m_state;
};

struct HostServices::State : IPluginHost,
                             IObjectFactory,
                             IResourceService,
                             ICatalogDirectory,
                             IGoodsFinder,
                             ICategoryTree,
                             IDataCatalog,
                             IDataItemList,
                             IGoodsDataService,
                             ICommandItemRegistry {
  explicit State(RecordSource& source) : market(source.Catalog()), records(source) {}

  // IPluginHost
  void GetHostPath(char* buffer, int32_t size) override {
    CopyWhenFits(hostPath.c_str(), hostPath.size(), buffer, size);
  }
  int32_t QueryService(int32_t number, void** service) override {
    if (!service) return 0;
    *service = nullptr;
    switch (number) {
      case kServiceObjectFactory:
        if (Refused(HostPart::kObjectFactory)) return 0;
        *service = static_cast<IObjectFactory*>(this);
        return 1;
      case kServiceResource:
        if (Refused(HostPart::kResource)) return 0;
        *service = static_cast<IResourceService*>(this);
        return 1;
      case kService59:
        if (Refused(HostPart::kService59)) return 0;
        *service = &service59;
        return 1;
      case kServiceGoodsData:
        if (Refused(HostPart::kGoodsData)) return 0;
        *service = static_cast<IGoodsDataService*>(this);
        return 1;
      default:
        return 0;
    }
  }
  ICommandItemRegistry* GetCommandItemRegistry(int32_t id) override {
    if (id != kCommandRegistryId || Refused(HostPart::kRegistry)) return nullptr;
    return this;
  }
  HWND GetMainWindow() override { return mainWindow.load(); }

  // IObjectFactory
  void* CreateObject(int32_t kind, int32_t version) override {
    if (kind == 7 && version == 150)
      return Refused(HostPart::kGoodsFinder) ? nullptr : static_cast<IGoodsFinder*>(this);
    if (kind == 2 && version == 107)
      return Refused(HostPart::kCategoryTree) ? nullptr : static_cast<ICategoryTree*>(this);
    if (kind == 23 && version == 193)
      return Refused(HostPart::kCatalogDirectory) ? nullptr : static_cast<ICatalogDirectory*>(this);
    return nullptr;
  }

  // IResourceService
  void TranslateText(int32_t, const char* text, char* buffer, int32_t size) override {
    CopyWhenFits(text, text ? std::strlen(text) : 0, buffer, size);
  }
  int32_t LoadResString(char* buffer, int32_t size, HINSTANCE module, int32_t number) override;
  const SDialogResource* LoadDialogTemplate(HINSTANCE module, int32_t id, int32_t flags) override;

  // ICatalogDirectory
  IDataCatalog* FindCatalog(const char* guid) override {
    if (!guid || std::strcmp(guid, TDV_DATA_CATALOG_GUID) != 0) return nullptr;
    if (Refused(HostPart::kCatalog)) return nullptr;
    return this;
  }

  // IGoodsFinder
  // The goods of exactly that code; else the one goods a usual form of it names (600000,
  // sh600000, 600000.SH, ...), as the command line takes a typed code; none when several match.
  IGoods* FindGoods(const char* code) override {
    if (!code) return nullptr;
    try {
      if (HostGoods* exact = ByCode(code)) return exact;
      const std::vector<std::string> found = MatchingGoodsCodes(market, code);
      if (found.size() != 1) return nullptr;
      return ByCode(found[0]);
    } catch (const std::bad_alloc&) {
      Fail("out of memory looking up a goods code");
      return nullptr;
    }
  }

  // ICategoryTree
  ICategory* OpenCategory(const char* path) override {
    if (!path) return nullptr;
    auto it = categoriesByPath.find(path);
    return it == categoriesByPath.end() ? nullptr : Built(*it->second);
  }

  // IDataCatalog
  int32_t GetTradingDayCount() override { return static_cast<int32_t>(market.tradingDays.size()); }
  void GetTradingDays(int32_t, uint32_t* buffer) override {
    if (!buffer || market.tradingDays.empty()) return;
    std::memcpy(buffer, market.tradingDays.data(), market.tradingDays.size() * sizeof(uint32_t));
  }
  IDataItemList* GetDataItemList() override { return this; }

  // IDataItemList
  int32_t FindItem(const char* name, int32_t* number) override {
    if (!name) return 0;
    auto it = itemsByName.find(name);
    if (it == itemsByName.end()) return 0;
    if (number) *number = it->second;
    return 1;
  }

  // IGoodsDataService
  IGoodsData* GetGoodsData(int32_t kind, IGoods* goods) override {
    if (kind != kGoodsDataCapitalFlow || !goods) return nullptr;
    const HostGoods* own = OwnGoods(goods);
    if (!own) return nullptr;
    const size_t index = own->Index();
    PackedRecords flow;
    std::string error;
    if (!ReadFlowFor(index, flow, error)) {
      Fail(error);
      return nullptr;
    }
    if (flow.count == 0) return nullptr;
    IGoodsData* data = FlowData(goods, index, flow.count, [&flow](size_t k, unsigned char* record) {
      // Both are little-endian: the date and each amount are copied as they are.
      const unsigned char* r = flow.Record(k, kPackedFlowBytes);
      std::memcpy(record + 4, r, 4);
      for (int i = 0; i < 12; ++i) std::memcpy(record + kFlowAmountOffsets[i], r + 4 + 8 * i, 8);
    });
    if (data) dataGiven.fetch_add(1);
    return data;
  }
  // The goods' capital-flow records for the plug-in's block: its recent ones when every lookup
  // of a date from flowFrom on finds in them what it finds in the whole (they begin on or before
  // flowFrom and hold any record at all when the whole does), else the whole.
  bool ReadFlowFor(size_t index, PackedRecords& flow, std::string& error) {
    const uint32_t from = flowFrom.load();
    if (from != 0) {
      PackedRecords bars;
      if (!records.Read(kRecentBarRecords, index, bars, error)) return false;
      const size_t count = GetPacked32(bars.Record(bars.count, kPackedBarBytes));
      const uint32_t recentFrom =
          count > bars.count && bars.count > 0 ? GetPacked32(bars.Record(0, kPackedBarBytes)) : 0;
      if (from >= recentFrom) {
        if (!records.Read(kRecentFlowRecords, index, flow, error)) return false;
        if (flow.count > 0) return true;
      }
    }
    return records.Read(kFlowRecords, index, flow, error);
  }

  // The plug-in's block of count records of goods number index, record k written by
  // write(k, record) into a record whose other bytes are zero; none, with the failure kept,
  // when there is no memory for it.
  template <typename Write>
  IGoodsData* FlowData(IGoods* goods, size_t index, size_t count, Write write) {
    auto* records = static_cast<unsigned char*>(std::calloc(count, kCapitalFlowRecordSize));
    HostGoodsData* data =
        records ? new (std::nothrow) HostGoodsData(goods, records, count, *this) : nullptr;
    if (!data) {
      std::free(records);
      FailOutOfMemory("capital flow", index);
      return nullptr;
    }
    unsigned char* record = records;
    for (size_t k = 0; k < count; ++k, record += kCapitalFlowRecordSize) write(k, record);
    return data;
  }

  // ICommandItemRegistry
  void AddCommandItem(SCommandItem item, ICommandItemProvider* provider) override {
    std::lock_guard<std::mutex> lock(commandsMutex);
    commands.emplace_back(item, provider);
  }

  bool Refused(HostPart part) const { return refused[static_cast<int>(part)].load(); }
  // A read from the store failed: the plug-in was answered none; the first message is kept.
  // An empty message, or one there is no memory to keep, stands for running out of memory.
  void Fail(const std::string& message) noexcept {
    std::lock_guard<std::mutex> lock(failureMutex);
    if (failed) return;
    failed = true;
    try {
      failure = message;
    } catch (...) {
      failure.clear();
    }
  }
  void Fail(const char* message) noexcept {
    try {
      Fail(std::string(message));
    } catch (...) {
      Fail(std::string());
    }
  }
  // The same, for an allocation of the answer itself that failed.
  void FailOutOfMemory(const char* what, size_t index) noexcept {
    std::string message;
    try {
      message =
          std::string("out of memory answering the ") + what + " of " + market.goods[index].code;
    } catch (...) {
      message.clear();
    }
    Fail(message);
  }
  // The same, for records of a goods (count of them, followed by the bar count total unless
  // SIZE_MAX) that disagree with its bar summary (bars in all; SIZE_MAX: their own count).
  void FailDisagreeing(size_t index, RecordKind kind, size_t count, size_t total,
                       size_t bars = SIZE_MAX) noexcept {
    std::string message;
    try {
      message = market.goods[index].code + ": its " + kRecordKindNames[kind] + " (" +
                std::to_string(count) +
                (total != SIZE_MAX ? " of " + std::to_string(total) : std::string()) +
                ") disagree with its bar summary" +
                (bars != SIZE_MAX ? " (" + std::to_string(bars) + " bars)" : std::string());
    } catch (...) {
      message.clear();
    }
    Fail(message);
  }
  bool IsKnownItem(int32_t item) const { return knownItems.count(item) != 0; }

  // The host's goods at p, or none when p is not one of them.
  const HostGoods* OwnGoods(const IGoods* p) const {
    if (goods.empty()) return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = reinterpret_cast<uintptr_t>(static_cast<const IGoods*>(goods.data()));
    if (at < first || (at - first) % sizeof(HostGoods) != 0) return nullptr;
    const size_t index = (at - first) / sizeof(HostGoods);
    return index < goods.size() ? &goods[index] : nullptr;
  }

  // A category's list, made when it is first opened: a command opens only the few it walks.
  struct CategorySlot {
    const Category* source = nullptr;
    std::atomic<bool> built{false};
    std::mutex mutex;
    std::unique_ptr<HostCategory> category;
  };
  HostCategory* Built(CategorySlot& slot) noexcept {
    if (!slot.built.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(slot.mutex);
      if (!slot.built.load(std::memory_order_relaxed)) {
        try {
          slot.category = MakeCategory(*slot.source);
        } catch (...) {
          Fail("out of memory handing out a category");
          return nullptr;
        }
        slot.built.store(true, std::memory_order_release);
      }
    }
    return slot.category.get();
  }
  std::unique_ptr<HostCategory> MakeCategory(const Category& c);

  const Market& market;  // the records' catalog
  RecordSource& records;
  std::string hostPath;
  std::atomic<HWND> mainWindow{nullptr};
  std::atomic<uint32_t> flowFrom{0};
  std::atomic<bool> refused[static_cast<int>(HostPart::kCount)] = {};
  int service59 = 59;  // granted but never called: any valid address will do

  std::vector<HostGoods> goods;  // one per market goods, in market order; never reallocated
  // The goods by code (code page 936): an open-addressed table of goods numbers + 1 (0: free),
  // twice as many slots as goods at least; the first goods of a code where several share one.
  // One array, made at construction and given back in one piece at the end.
  std::vector<uint32_t> codeSlots;
  // The slot of code: the one holding a goods of that code, else the free one it would take.
  size_t SlotOf(std::string_view code) const {
    const size_t mask = codeSlots.size() - 1;
    size_t i = std::hash<std::string_view>()(code) & mask;
    while (codeSlots[i] != 0 && goods[codeSlots[i] - 1].Code() != code) i = (i + 1) & mask;
    return i;
  }
  HostGoods* ByCode(std::string_view code) {
    if (codeSlots.empty()) return nullptr;
    const uint32_t slot = codeSlots[SlotOf(code)];
    return slot ? &goods[slot - 1] : nullptr;
  }
  // Files goods number index; false when a goods of its code is there already.
  bool FileCode(size_t index) {
    uint32_t& slot = codeSlots[SlotOf(goods[index].Code())];
    if (slot != 0) return false;
    slot = static_cast<uint32_t>(index + 1);
    return true;
  }
  bool uniqueCodes = true;  // no two goods share a code (as every store and bundle has it)
  std::deque<CategorySlot> categories;
  std::unordered_map<std::string, CategorySlot*> categoriesByPath;
  std::unordered_map<std::string, int32_t> itemsByName;
  std::unordered_set<int32_t> knownItems;

  std::atomic<int64_t> seriesCreated{0}, seriesReleased{0};
  std::atomic<int64_t> listsGiven{0}, listsFreed{0}, listsFreedUnknown{0};
  std::atomic<int64_t> dataGiven{0}, dataUnlocked{0};

  std::mutex listsMutex;
  std::unordered_set<IGoods**> listsOut;

  mutable std::mutex commandsMutex;
  std::deque<HostCommandItem> commands;

  mutable std::mutex failureMutex;
  bool failed = false;
  std::string failure;  // empty after a failure: out of memory

  std::mutex templatesMutex;
  std::map<std::pair<HINSTANCE, int32_t>, std::unique_ptr<SDialogResource>> templates;
};

// ---------------------------------------------------------------------------------------------

// The objects' answers never let an exception out into the plug-in: an allocation that fails
// answers none (or 0) and keeps the failure for the host to report, as a failed read does.

IDaySeries* HostGoods::GetDaySeries(int32_t, int32_t) {
  IDaySeries* series;
  BarSummary summary;
  if (m_state.records.Summary(m_index, summary)) {
    if (summary.count == 0) return nullptr;
    series = new (std::nothrow) HostDaySeries(summary, m_index, m_state);
  } else {
    PackedRecords recent;
    std::string error;
    if (!m_state.records.Read(kRecentBarRecords, m_index, recent, error)) {
      m_state.Fail(error);
      return nullptr;
    }
    if (recent.count == 0) return nullptr;
    const size_t total = GetPacked32(recent.Record(recent.count, kPackedBarBytes));
    if (recent.count != std::min(total, kRecentBars)) {
      m_state.FailDisagreeing(m_index, kRecentBarRecords, recent.count, total);
      return nullptr;
    }
    series = new (std::nothrow) HostDaySeries(std::move(recent), m_index, m_state);
  }
  if (!series) {
    m_state.FailOutOfMemory("day series", m_index);
    return nullptr;
  }
  m_state.seriesCreated.fetch_add(1);
  return series;
}

const PackedRecords& HostDaySeries::Steps(Step& step, RecordKind kind, size_t expected) {
  if (!step.read.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(step.mutex);
    if (!step.read.load(std::memory_order_relaxed)) {
      ReadStep(step, kind, expected);
      step.read.store(true, std::memory_order_release);
    }
  }
  return step.records;
}

void HostDaySeries::ReadStep(Step& step, RecordKind kind, size_t expected) noexcept {
  std::string error;
  if (!m_state.records.Read(kind, m_goods, step.records, error)) {
    m_state.Fail(error);
    return;
  }
  // What the summary says of the goods' bars (their number, the newest dates), the steps of bars
  // must say too.
  const size_t count = step.records.count;
  const bool counted = HasBarCount(kind);
  const size_t total = counted ? GetPacked32(step.records.Record(count, RecordBytes(kind))) : 0;
  bool agree = (expected == SIZE_MAX || count == expected) && (!counted || total == m_count);
  if (agree && expected != SIZE_MAX) {
    const size_t newest = m_count - m_first;
    for (size_t i = 0; i < newest; ++i)
      agree = agree && GetPacked32(step.records.Record(count - newest + i, RecordBytes(kind))) ==
                           RecentDate(i);
  }
  if (agree) return;
  step.records = PackedRecords();
  m_state.FailDisagreeing(m_goods, kind, count, counted ? total : SIZE_MAX, m_count);
}

uint32_t HostDaySeries::DateAt(size_t position) {
  if (position >= m_first) return RecentDate(position - m_first);
  const PackedRecords& closes = Closes();
  if (position + closes.count >= m_count)
    return GetPacked32(closes.Record(position + closes.count - m_count, kPackedCloseBytes));
  const PackedRecords& all = All();
  return all.count ? GetPacked32(all.Record(position, kPackedBarBytes)) : 0;
}

int32_t HostDaySeries::FindDate(uint32_t date) {
  // The first position whose date is date or later: among the newest bars when the date is
  // theirs, else among the newest closes when it is theirs, else in the whole history.
  size_t lo = 0, hi = m_count;
  if (m_first == 0 || date >= RecentDate(0)) {
    lo = m_first;
  } else {
    const PackedRecords& closes = Closes();
    if (closes.count == m_count ||
        (closes.count > 0 && date >= GetPacked32(closes.Record(0, kPackedCloseBytes)))) {
      lo = m_count - closes.count;
    } else if (All().count == 0) {
      return 0;
    }
  }
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (DateAt(mid) < date)
      lo = mid + 1;
    else
      hi = mid;
  }
  return static_cast<int32_t>(lo);
}

uint32_t HostDaySeries::GetBarDate(int32_t position) {
  if (position < 0 || static_cast<size_t>(position) >= m_count) return 0;
  return DateAt(static_cast<size_t>(position));
}

double HostDaySeries::GetValue(int32_t position, int32_t item) {
  if (position < 0 || static_cast<size_t>(position) >= m_count) return 0.0;
  const size_t p = static_cast<size_t>(position);
  if (item >= 0 && item <= 7) return BarValue(p, item);
  if (!m_state.IsKnownItem(item)) return 0.0;
  return ExtraItem(DateAt(p), item);
}

double HostDaySeries::BarValue(size_t p, int32_t item) {
  // A close from the newest closes unless the newest bars are read already (both hold it); any
  // other value of the newest bars from them; the rest, and whatever a step could not give, from
  // the whole history.
  const bool recentRead = m_recent.read.load(std::memory_order_acquire);
  if (item == 3 && !(p >= m_first && recentRead)) {
    const PackedRecords& closes = Closes();
    if (p + closes.count >= m_count)
      return GetPackedDouble(closes.Record(p + closes.count - m_count, kPackedCloseBytes) + 4);
  }
  if (p >= m_first) {
    const PackedRecords& recent = Recent();
    if (recent.count == m_count - m_first)
      return GetPackedDouble(recent.Record(p - m_first, kPackedBarBytes) + 4 + 8 * item);
  }
  const PackedRecords& bars = All();
  if (bars.count == 0) return 0.0;
  return GetPackedDouble(bars.Record(p, kPackedBarBytes) + 4 + 8 * item);
}

double HostDaySeries::ExtraItem(uint32_t date, int32_t item) {
  const auto before = [date, item](uint32_t d, int32_t i) {
    return d != date ? d < date : i < item;
  };
  // The recent item values are those from the first of the newest bars' date on.
  const uint32_t recentFrom = m_first > 0 ? RecentDate(0) : 0;
  const PackedRecords& values = date >= recentFrom
                                    ? Steps(m_recentItems, kRecentItemRecords, SIZE_MAX)
                                    : Steps(m_allItems, kItemRecords, SIZE_MAX);
  size_t lo = 0, hi = values.count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const unsigned char* r = values.Record(mid, kPackedItemBytes);
    if (before(GetPacked32(r), static_cast<int32_t>(GetPacked32(r + 4))))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == values.count) return 0.0;
  const unsigned char* r = values.Record(lo, kPackedItemBytes);
  if (GetPacked32(r) != date || static_cast<int32_t>(GetPacked32(r + 4)) != item) return 0.0;
  return GetPackedDouble(r + 8);
}

void HostDaySeries::Release() {
  m_state.seriesReleased.fetch_add(1);
  delete this;
}

int32_t HostCategory::GetGoodsList(int32_t, IGoods*** items) {
  if (!items) return 0;
  *items = nullptr;
  // Always a real array, also for an empty category, so every list has its FreeGoodsList.
  IGoods** array = new (std::nothrow) IGoods*[m_entries.empty() ? 1 : m_entries.size()];
  if (!array) {
    m_state.Fail("out of memory handing out a goods list");
    return 0;
  }
  std::copy(m_entries.begin(), m_entries.end(), array);
  try {
    std::lock_guard<std::mutex> lock(m_state.listsMutex);
    m_state.listsOut.insert(array);
  } catch (const std::bad_alloc&) {
    delete[] array;
    m_state.Fail("out of memory handing out a goods list");
    return 0;
  }
  m_state.listsGiven.fetch_add(1);
  *items = array;
  return static_cast<int32_t>(m_entries.size());
}

void HostCategory::FreeGoodsList(IGoods** items) {
  {
    std::lock_guard<std::mutex> lock(m_state.listsMutex);
    if (!items || m_state.listsOut.erase(items) == 0) {
      // Not an array of ours, or one already handed back: leave it alone.
      m_state.listsFreedUnknown.fetch_add(1);
      return;
    }
  }
  delete[] items;
  m_state.listsFreed.fetch_add(1);
}

HostGoodsData::HostGoodsData(IGoods* goods, unsigned char* records, size_t count,
                             HostServices::State& state)
    : m_records(records), m_state(state) {
  m_header.pGoods = goods;
  m_header.nKind = kGoodsDataCapitalFlow;
  m_header.nCount = static_cast<uint32_t>(count);
  m_header.nRecordSize = kCapitalFlowRecordSize;
  m_header.pRecords = m_records;
}

void HostGoodsData::Unlock() {
  m_state.dataUnlocked.fetch_add(1);
  delete this;
}

// ---------------------------------------------------------------------------------------------
// Module resources through the platform's resource functions on the handle the plug-in passes.

int32_t HostServices::State::LoadResString(char* buffer, int32_t size, HINSTANCE module,
                                           int32_t number) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  if (!module) return 0;
  int n = LoadStringA(module, static_cast<UINT>(number), buffer, size);
  return n > 0 ? n : 0;
}

const SDialogResource* HostServices::State::LoadDialogTemplate(HINSTANCE module, int32_t id,
                                                               int32_t) {
  if (!module) return nullptr;
  std::lock_guard<std::mutex> lock(templatesMutex);
  auto key = std::make_pair(module, id);
  auto it = templates.find(key);
  if (it != templates.end()) return it->second.get();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), RT_DIALOG);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return nullptr;
  const void* initData = nullptr;
  HRSRC init = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(240) /* RT_DLGINIT */);
  if (init) {
    HGLOBAL initLoaded = LoadResource(module, init);
    initData = initLoaded ? LockResource(initLoaded) : nullptr;
  }
  auto resource = std::make_unique<SDialogResource>();
  resource->pTemplate = bytes;
  resource->pInitData = initData;
  resource->hInstance = module;
  const SDialogResource* result = resource.get();
  templates.emplace(key, std::move(resource));
  return result;
}

std::unique_ptr<HostCategory> HostServices::State::MakeCategory(const Category& c) {
  std::vector<std::pair<int64_t, IGoods*>> entries;
  entries.reserve(c.codes.size());
  // Lists mostly follow the market's order: the goods after the one found last is tried first.
  size_t next = 0;
  for (size_t i = 0; i < c.codes.size(); ++i) {
    const std::string& code = c.codes[i];
    HostGoods* entry = nullptr;
    if (!code.empty()) {
      if (uniqueCodes && next < goods.size() && market.goods[next].code == code) {
        entry = &goods[next];
      } else {
        entry = IsAscii(code) ? ByCode(code) : ByCode(Utf8ToGbk(code));
      }
      if (entry) next = entry->Index() + 1;
    }
    int64_t position = i < c.positions.size() ? c.positions[i] : static_cast<int64_t>(i);
    entries.emplace_back(position, entry);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<IGoods*> list;
  list.reserve(entries.size());
  for (const auto& e : entries) list.push_back(e.second);
  return std::make_unique<HostCategory>(std::move(list), *this);
}

// ---------------------------------------------------------------------------------------------

HostServices::HostServices(const Market& market, const std::string& hostPath, HWND mainWindow)
    : m_ownRecords(std::make_unique<InMemoryRecords>(market)) {
  Build(*m_ownRecords, hostPath, mainWindow);
}

HostServices::HostServices(RecordSource& records, const std::string& hostPath, HWND mainWindow) {
  Build(records, hostPath, mainWindow);
}

void HostServices::Build(RecordSource& records, const std::string& hostPath, HWND mainWindow) {
  const Market& market = records.Catalog();
  m_state = std::make_unique<State>(records);
  m_hostPath = hostPath;
  if (m_hostPath.empty() || m_hostPath.back() != TDV_PATH_SEP) m_hostPath += TDV_PATH_SEP;
  State& s = *m_state;
  s.hostPath = m_hostPath;
  s.mainWindow.store(mainWindow);

  s.goods.reserve(market.goods.size());
  size_t slots = 16;
  while (slots < 2 * market.goods.size()) slots *= 2;
  s.codeSlots.assign(slots, 0);
  s.categoriesByPath.reserve(market.categories.size());
  std::vector<std::string> names = GbkNames(market);
  for (size_t i = 0; i < market.goods.size(); ++i) {
    s.goods.emplace_back(i, Utf8ToGbk(market.goods[i].code), std::move(names[i]), s);
    if (!s.FileCode(i)) s.uniqueCodes = false;
  }
  for (const Category& c : market.categories) {
    // Every text in code page 936 as the host starts, though the lists are made later.
    for (const std::string& code : c.codes)
      if (!IsAscii(code)) Utf8ToGbk(code);
    s.categories.emplace_back();
    s.categories.back().source = &c;
    s.categoriesByPath[Utf8ToGbk(c.path)] = &s.categories.back();
  }
  for (const DataItem& item : market.items) {
    s.itemsByName.emplace(Utf8ToGbk(item.name), item.item);
    s.knownItems.insert(item.item);
  }
}

HostServices::~HostServices() {
  // Lists the plug-in never handed back are freed with the host.
  for (IGoods** list : m_state->listsOut) delete[] list;
}

IPluginHost* HostServices::Host() { return m_state.get(); }

void HostServices::SetMainWindow(HWND window) { m_state->mainWindow.store(window); }

void HostServices::SetFlowDatesFrom(uint32_t date) { m_state->flowFrom.store(date); }

void HostServices::Refuse(HostPart part, bool refused) {
  if (part == HostPart::kCount) return;
  m_state->refused[static_cast<int>(part)].store(refused);
}

HostCounters HostServices::Counters() const {
  HostCounters c;
  c.seriesCreated = m_state->seriesCreated.load();
  c.seriesReleased = m_state->seriesReleased.load();
  c.listsGiven = m_state->listsGiven.load();
  c.listsFreed = m_state->listsFreed.load();
  c.listsFreedUnknown = m_state->listsFreedUnknown.load();
  c.dataGiven = m_state->dataGiven.load();
  c.dataUnlocked = m_state->dataUnlocked.load();
  return c;
}

std::vector<HostCommandItem*> HostServices::Commands() const {
  std::lock_guard<std::mutex> lock(m_state->commandsMutex);
  std::vector<HostCommandItem*> result;
  for (HostCommandItem& item : m_state->commands) result.push_back(&item);
  return result;
}

std::string HostServices::ReadFailure() const {
  std::lock_guard<std::mutex> lock(m_state->failureMutex);
  if (m_state->failed && m_state->failure.empty())
    return "out of memory reading the market's records";
  return m_state->failure;
}

IGoods* HostServices::FindGoods(const std::string& code) {
  return m_state->FindGoods(code.c_str());
}

ICategory* HostServices::OpenCategory(const std::string& path) {
  return m_state->OpenCategory(path.c_str());
}

}  // namespace tessel
