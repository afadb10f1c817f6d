// plugin/shell/HostApi.h
// The host side of the boundary: the services and objects that the host terminal hands to the
// plug-in, and the records it reads through them. Every object belongs to the host; the plug-in
// hands back what it obtained for one use (series Release, FreeGoodsList, Unlock) and never frees
// a goods. Texts are code page 936 bytes. All objects may be called from the user-interface thread
// and from the two workers at once. Tables of operations only; they grow at the end.
#pragma once

#include <stdint.h>

// Window and module handles, declared the way <windows.h> declares them so both can be included.
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;

struct SCommandItem;
struct ICommandItemProvider;
struct IDaySeries;
struct IDataItemList;

// Service numbers of IPluginHost::QueryService and object kinds of IObjectFactory::CreateObject.
enum {
  kServiceObjectFactory = 100,
  kServiceResource = 45,
  kService59 = 59,
  kServiceGoodsData = 94,
  kCommandRegistryId = 407,
  kGoodsDataCapitalFlow = 143,
};

// The text the host's catalog directory knows its data-item catalog by.
#define TDV_DATA_CATALOG_GUID "{87301177-FF67-4EB8-B68E-9AA43FB4D327}"

struct ICommandItem {
  virtual void Enable(int32_t enable) = 0;  // 1 usable, 0 greyed
  virtual int32_t GetCommandId() = 0;       // the nCommandId of its SCommandItem
};

struct ICommandItemRegistry {
  // Adds a menu command that the host later queries and runs through provider.
  virtual void AddCommandItem(SCommandItem item, ICommandItemProvider* provider) = 0;
};

struct IPluginHost {
  // The host's folder, zero-terminated, ending with the platform's separator.
  virtual void GetHostPath(char* buffer, int32_t size) = 0;
  // Nonzero and *service set when granted; 0 when refused.
  virtual int32_t QueryService(int32_t number, void** service) = 0;
  virtual ICommandItemRegistry* GetCommandItemRegistry(int32_t id) = 0;
  virtual HWND GetMainWindow() = 0;
};

// Service 100. (7,150) IGoodsFinder, (2,107) ICategoryTree, (23,193) ICatalogDirectory.
struct IObjectFactory {
  virtual void* CreateObject(int32_t kind, int32_t version) = 0;
};

struct IDataCatalog;

struct ICatalogDirectory {
  virtual IDataCatalog* FindCatalog(const char* guid) = 0;
};

struct IGoods {
  virtual const char* GetCode() = 0;                           // e.g. "SHHQ000001"; host-owned text
  virtual const char* GetName() = 0;                           // display name; host-owned text
  virtual IDaySeries* GetDaySeries(int32_t a, int32_t b) = 0;  // always (0, -1); none without bars
};

struct IGoodsFinder {
  virtual IGoods* FindGoods(const char* code) = 0;
};

struct ICategory {
  // Count n and *items = an array of n goods (an element may be none), in the host's order.
  virtual int32_t GetGoodsList(int32_t flags, IGoods*** items) = 0;
  // Hands the array back; the goods stay valid.
  virtual void FreeGoodsList(IGoods** items) = 0;
};

struct ICategoryTree {
  virtual ICategory* OpenCategory(const char* path) = 0;  // e.g. "内地股市\沪深A股"
};

// A dialog template of a module's resources, held by the host for the life of the module.
struct SDialogResource {
  const void* pTemplate;  // DLGTEMPLATE or DLGTEMPLATEEX bytes
  const void* pInitData;  // control initialisation data, or none
  HINSTANCE hInstance;    // the module to create the dialog from
};

// Service 45.
struct IResourceService {
  // The host's form of a category text into buffer (size bytes with the terminating zero).
  // Never writes more than size bytes; an empty text when the answer does not fit.
  virtual void TranslateText(int32_t flags, const char* text, char* buffer, int32_t size) = 0;
  // String resource number of module into buffer (size bytes); returns its length, 0 if none.
  virtual int32_t LoadResString(char* buffer, int32_t size, HINSTANCE module, int32_t number) = 0;
  virtual const SDialogResource* LoadDialogTemplate(HINSTANCE module, int32_t id,
                                                    int32_t flags) = 0;
};

// A goods' daily bars, oldest first, addressed by position.
struct IDaySeries {
  virtual int32_t FindDate(uint32_t date) = 0;
  virtual uint32_t GetBarDate(int32_t position) = 0;
  virtual double GetValue(int32_t position, int32_t item) = 0;
  virtual void Release() = 0;
};

// Item numbers of IDaySeries::GetValue.
enum {
  kItemOpen = 0,
  kItemHigh = 1,
  kItemLow = 2,
  kItemClose = 3,
  kItemChange = 4,
  kItemVolume = 5,
  kItemAmount = 6,
  kItemFloatShares = 7,
};

struct IDataItemList {
  // True when an item of that exact name exists; *number then holds its item number.
  virtual int32_t FindItem(const char* name, int32_t* number) = 0;
};

struct IDataCatalog {
  virtual int32_t GetTradingDayCount() = 0;
  virtual void GetTradingDays(int32_t flags, uint32_t* buffer) = 0;  // copies count dates
  virtual IDataItemList* GetDataItemList() = 0;
};

// Header of a capital-flow block: five 32-bit words on the 32-bit host.
struct SGoodsDataHeader {
  IGoods* pGoods;                 // the goods the block belongs to
  int32_t nKind;                  // 143
  uint32_t nCount;                // number of records
  int32_t nRecordSize;            // 334
  const unsigned char* pRecords;  // records follow each other without gaps
};

enum { kCapitalFlowRecordSize = 334 };

struct IGoodsData {
  virtual int32_t Lock() = 0;  // result not used
  virtual const SGoodsDataHeader* GetBlock() = 0;
  virtual void Unlock() = 0;  // ends the use of the object on every path
};

// Service 94.
struct IGoodsDataService {
  virtual IGoodsData* GetGoodsData(int32_t kind, IGoods* goods) = 0;
};
