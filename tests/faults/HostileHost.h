// tests/faults/HostileHost.h
// A host that answers worse than the stand-in host ever does, within what the host interfaces
// allow: it stands between the plug-in and the stand-in host's services, forwards everything,
// and spoils the answers the plug-in cannot check. Day series without bars, FindDate positions
// off both ends, values that are not finite or huge, capital-flow blocks that are empty, of
// another goods or kind, or missing. Goods keep their identity (one wrapper per host goods), so
// a block still belongs to the goods asked for unless the fault says otherwise. Every object the
// plug-in hands back is handed on, so the stand-in host's counters still balance.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "shell/HostApi.h"

namespace tdvrig {

enum class Hostility {
  kNone,
  kSeriesWithoutBars,  // every series: no bar, FindDate 0, GetBarDate 0, values 0
  kFindDateBeforeAll,  // FindDate gives -1
  kFindDateAfterAll,   // FindDate gives a position far past the last bar
  kValuesNotFinite,    // NaN, +inf and -inf in turn
  kValuesHuge,         // +-1e300 and the largest double
  kFlowEmpty,          // blocks that count no record
  kFlowOtherGoods,     // blocks of another goods
  kFlowOtherKind,      // blocks of another kind and record size
  kFlowNoBlock,        // data objects without a block
};

class HostileHost : public IPluginHost {
 public:
  HostileHost(IPluginHost* inner, Hostility fault) : m_inner(inner), m_fault(fault) {}
  HostileHost(const HostileHost&) = delete;
  HostileHost& operator=(const HostileHost&) = delete;

  void GetHostPath(char* buffer, int32_t size) override { m_inner->GetHostPath(buffer, size); }
  int32_t QueryService(int32_t number, void** service) override {
    void* inner = nullptr;
    if (!m_inner->QueryService(number, &inner)) return 0;
    if (number == kServiceObjectFactory) {
      m_factory.Set(this, static_cast<IObjectFactory*>(inner));
      *service = static_cast<IObjectFactory*>(&m_factory);
    } else if (number == kServiceGoodsData) {
      m_data.Set(this, static_cast<IGoodsDataService*>(inner));
      *service = static_cast<IGoodsDataService*>(&m_data);
    } else {
      *service = inner;
    }
    return 1;
  }
  ICommandItemRegistry* GetCommandItemRegistry(int32_t id) override {
    return m_inner->GetCommandItemRegistry(id);
  }
  HWND GetMainWindow() override { return m_inner->GetMainWindow(); }

 private:
  struct Goods;

  struct Series final : IDaySeries {
    Series(IDaySeries* inner, Hostility fault) : inner(inner), fault(fault) {}
    int32_t FindDate(uint32_t date) override {
      switch (fault) {
        case Hostility::kSeriesWithoutBars:
          return 0;
        case Hostility::kFindDateBeforeAll:
          return -1;
        case Hostility::kFindDateAfterAll:
          return std::numeric_limits<int32_t>::max() - 1;
        default:
          return inner->FindDate(date);
      }
    }
    uint32_t GetBarDate(int32_t position) override {
      return fault == Hostility::kSeriesWithoutBars ? 0 : inner->GetBarDate(position);
    }
    double GetValue(int32_t position, int32_t item) override {
      if (fault == Hostility::kSeriesWithoutBars) return 0.0;
      const double v = inner->GetValue(position, item);
      const unsigned turn = (static_cast<uint32_t>(position) + static_cast<uint32_t>(item)) % 3;
      if (fault == Hostility::kValuesNotFinite) {
        const double odd[3] = {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL};
        return odd[turn];
      }
      if (fault == Hostility::kValuesHuge) {
        const double big[3] = {1e300, -1e300, std::numeric_limits<double>::max()};
        return big[turn];
      }
      return v;
    }
    void Release() override {
      inner->Release();
      delete this;
    }
    IDaySeries* inner;
    Hostility fault;
  };

  struct Goods : IGoods {
    const char* GetCode() override { return inner->GetCode(); }
    const char* GetName() override { return inner->GetName(); }
    IDaySeries* GetDaySeries(int32_t a, int32_t b) override {
      IDaySeries* s = inner->GetDaySeries(a, b);
      return s ? new Series(s, host->m_fault) : nullptr;
    }
    HostileHost* host = nullptr;
    IGoods* inner = nullptr;
  };

  // One wrapper per host goods, for the life of the host.
  IGoods* Wrap(IGoods* inner) {
    if (!inner) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::unique_ptr<Goods>& g = m_goods[inner];
    if (!g) {
      g = std::make_unique<Goods>();
      g->host = this;
      g->inner = inner;
      m_inners[g.get()] = inner;
    }
    return g.get();
  }
  IGoods* Unwrap(IGoods* goods) {
    if (!goods) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_inners.find(goods);
    return it == m_inners.end() ? goods : it->second;  // not ours: handed on as it is
  }

  struct Category : ICategory {
    int32_t GetGoodsList(int32_t flags, IGoods*** items) override {
      IGoods** list = nullptr;
      const int32_t n = inner->GetGoodsList(flags, &list);
      IGoods** mine = new IGoods*[n > 0 ? n : 1];
      for (int32_t i = 0; i < n; ++i) mine[i] = host->Wrap(list[i]);
      std::lock_guard<std::mutex> lock(host->m_mutex);
      host->m_lists[mine] = list;
      *items = mine;
      return n;
    }
    void FreeGoodsList(IGoods** items) override {
      IGoods** list = items;
      {
        std::lock_guard<std::mutex> lock(host->m_mutex);
        auto it = host->m_lists.find(items);
        if (it != host->m_lists.end()) {
          list = it->second;
          delete[] items;
          host->m_lists.erase(it);
        }
      }
      inner->FreeGoodsList(list);
    }
    HostileHost* host = nullptr;
    ICategory* inner = nullptr;
  };

  struct Tree : ICategoryTree {
    ICategory* OpenCategory(const char* path) override {
      ICategory* c = inner->OpenCategory(path);
      if (!c) return nullptr;
      std::lock_guard<std::mutex> lock(host->m_mutex);
      std::unique_ptr<Category>& w = host->m_categories[c];
      if (!w) {
        w = std::make_unique<Category>();
        w->host = host;
        w->inner = c;
      }
      return w.get();
    }
    HostileHost* host = nullptr;
    ICategoryTree* inner = nullptr;
  };

  struct Finder : IGoodsFinder {
    IGoods* FindGoods(const char* code) override { return host->Wrap(inner->FindGoods(code)); }
    HostileHost* host = nullptr;
    IGoodsFinder* inner = nullptr;
  };

  struct Factory : IObjectFactory {
    void Set(HostileHost* h, IObjectFactory* i) { host = h, inner = i; }
    void* CreateObject(int32_t kind, int32_t version) override {
      void* object = inner->CreateObject(kind, version);
      if (!object) return nullptr;
      if (kind == 7 && version == 150) {
        host->m_finder.host = host;
        host->m_finder.inner = static_cast<IGoodsFinder*>(object);
        return static_cast<IGoodsFinder*>(&host->m_finder);
      }
      if (kind == 2 && version == 107) {
        host->m_tree.host = host;
        host->m_tree.inner = static_cast<ICategoryTree*>(object);
        return static_cast<ICategoryTree*>(&host->m_tree);
      }
      return object;
    }
    HostileHost* host = nullptr;
    IObjectFactory* inner = nullptr;
  };

  // A data object whose header names the wrapper as its goods, spoilt as the fault says.
  struct Data final : IGoodsData {
    int32_t Lock() override { return inner->Lock(); }
    const SGoodsDataHeader* GetBlock() override {
      const SGoodsDataHeader* h = inner->GetBlock();
      if (!h || fault == Hostility::kFlowNoBlock) return nullptr;
      header = *h;
      header.pGoods = goods;
      if (fault == Hostility::kFlowEmpty) header.nCount = 0;
      if (fault == Hostility::kFlowOtherGoods) header.pGoods = &other;
      if (fault == Hostility::kFlowOtherKind) header.nKind = 144, header.nRecordSize = 333;
      return &header;
    }
    void Unlock() override {
      inner->Unlock();
      delete this;
    }
    IGoodsData* inner = nullptr;
    IGoods* goods = nullptr;
    Hostility fault = Hostility::kNone;
    SGoodsDataHeader header{};
    Goods other;
  };

  struct DataService : IGoodsDataService {
    void Set(HostileHost* h, IGoodsDataService* i) { host = h, inner = i; }
    IGoodsData* GetGoodsData(int32_t kind, IGoods* goods) override {
      IGoodsData* d = inner->GetGoodsData(kind, host->Unwrap(goods));
      if (!d) return nullptr;
      Data* w = new Data();
      w->inner = d;
      w->goods = goods;
      w->fault = host->m_fault;
      return w;
    }
    HostileHost* host = nullptr;
    IGoodsDataService* inner = nullptr;
  };

  IPluginHost* m_inner;
  Hostility m_fault;
  std::mutex m_mutex;
  std::map<IGoods*, std::unique_ptr<Goods>> m_goods;  // host goods -> wrapper
  std::map<IGoods*, IGoods*> m_inners;                // wrapper -> host goods
  std::map<ICategory*, std::unique_ptr<Category>> m_categories;
  std::map<IGoods**, IGoods**> m_lists;
  Factory m_factory;
  DataService m_data;
  Finder m_finder;
  Tree m_tree;
};

}  // namespace tdvrig
