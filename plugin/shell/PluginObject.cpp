// plugin/shell/PluginObject.cpp
// The plug-in object: the host's services, the output folder and the two commands.
#include "shell/PluginObject.h"

#include <cstring>
#include <new>

#include "shell/CommandSeams.h"
#include "shell/Settings.h"
#include "util/Folder.h"

// Creates the plug-in object for the host, gathers the host's services and turns two menu commands
// into dialogs. The exported factory returns the object. Initialize then fills m_services and
// copies its pointers into the module-wide variables, and event 80000 adds the data catalog and
// the command items. Later the host passes an item back, and its command id selects analysis or
// export. Release ends the object and its dialogs. OnEvent and ExecuteCommand do nothing until
// Initialize has stored a host.
HINSTANCE g_hModule = nullptr;
unsigned int g_nMsgShowList = 0;
unsigned int g_nMsgOutputOk = 0;
CTesselDataZivivedObject* g_pPlugin = nullptr;
IPluginHost* g_pHost = nullptr;
IObjectFactory* g_pObjectFactory = nullptr;
IResourceService* g_pResourceService = nullptr;
void* g_pService59 = nullptr;
IGoodsDataService* g_pGoodsDataService = nullptr;
IGoodsFinder* g_pGoodsFinder = nullptr;
ICategoryTree* g_pCategoryTree = nullptr;
IDataCatalog* g_pDataCatalog = nullptr;

// Set by the module's load code when the window messages and the resources are registered.
bool g_bModuleReady = false;

namespace {

const char* const kRequiredModules[] = {TDV_REQUIRED_MODULE_1, TDV_REQUIRED_MODULE_2,
                                        TDV_REQUIRED_MODULE_3, nullptr};
// The closing 0 ends the list for the host. The startup event is requested too, though OnEvent
// acts on kEventAddCommands alone.
const int32_t kEventList[] = {kEventStartup, kEventAddCommands, 0};

#if defined(_WIN32)
const char kOutputFolder[] = "Zivived\\DataOutPut\\";
#else
const char kOutputFolder[] = "Zivived/DataOutPut/";
#endif

// Zero-filling first clears the reserved fields and, with the copies stopping one byte short,
// keeps both texts terminated: at most 63 bytes in szText and 127 in szTip.
SCommandItem MakeCommandItem(const char* text, int32_t command) {
  SCommandItem item;
  std::memset(&item, 0, sizeof item);
  item.nStyle = 511;
  std::strncpy(item.szText, text, sizeof item.szText - 1);
  std::strncpy(item.szTip, text, sizeof item.szTip - 1);
  item.nImage = -1;
  item.nPlace = 4;
  item.nGroup = 200;
  item.nCommandId = command;
  return item;
}

// The four services and the two objects Initialize needs, in this order; the first refusal ends
// the look-up with 0, keeping what was granted before it.
int32_t LookUpServices(IPluginHost* host, SPluginServices& s) {
  if (!host) return 0;
  void* service = nullptr;
  if (!host->QueryService(kServiceObjectFactory, &service)) return 0;
  s.pObjectFactory = static_cast<IObjectFactory*>(service);
  if (!host->QueryService(kServiceResource, &service)) return 0;
  s.pResourceService = static_cast<IResourceService*>(service);
  if (!host->QueryService(kService59, &service)) return 0;
  s.pService59 = service;
  if (!host->QueryService(kServiceGoodsData, &service)) return 0;
  s.pGoodsDataService = static_cast<IGoodsDataService*>(service);
  // The factory is called in the next step, so a granted but null pointer must stop the look-up
  // here.
  if (!s.pObjectFactory) return 0;
  s.pGoodsFinder = static_cast<IGoodsFinder*>(s.pObjectFactory->CreateObject(7, 150));
  if (!s.pGoodsFinder) return 0;
  s.pCategoryTree = static_cast<ICategoryTree*>(s.pObjectFactory->CreateObject(2, 107));
  if (!s.pCategoryTree) return 0;
  return 1;
}

}  // namespace

CTesselDataZivivedObject::CTesselDataZivivedObject()
    : m_pDlgDataZivived(nullptr), m_pDlgOutput(nullptr) {}

// g_pPlugin is cleared before the dialogs go. A null dialog pointer means its command never
// created one, so there is nothing to destroy.
CTesselDataZivivedObject::~CTesselDataZivivedObject() {
  g_pPlugin = nullptr;
  if (m_pDlgOutput) DestroyDataExport(*this);
  // The host unloads the module right after Release: a running analysis must not outlive it.
  if (m_pDlgDataZivived) DestroyDataAnalysis(*this);
}

IGeneric* CTesselDataZivivedObject::GetInterface(int32_t number) {
  // IGeneric is a base of both IPlugin and ICommandItemProvider, so a direct conversion would be
  // ambiguous; going through IPlugin picks the table the host expects.
  if (number == 0 || number == 1) return static_cast<IPlugin*>(this);
  return nullptr;
}

const char* const* CTesselDataZivivedObject::GetRequiredModules() { return kRequiredModules; }

const int32_t* CTesselDataZivivedObject::GetEventList() { return kEventList; }

int32_t CTesselDataZivivedObject::Initialize(IPluginHost* host) {
  try {
    g_pPlugin = this;
    // Starts from an empty record, so a repeated call cannot keep pointers from an earlier one.
    m_services = SPluginServices();
    m_services.hModule = g_hModule;
    m_services.nMsgShowList = g_nMsgShowList;
    m_services.nMsgOutputOk = g_nMsgOutputOk;
    m_services.pHost = host;
    m_services.hMainWindow = host ? host->GetMainWindow() : nullptr;
    // What was granted is kept even when a later step fails, as the module-wide state shows it.
    const int32_t ok = LookUpServices(host, m_services);
    g_pHost = m_services.pHost;
    g_pObjectFactory = m_services.pObjectFactory;
    g_pResourceService = m_services.pResourceService;
    g_pService59 = m_services.pService59;
    g_pGoodsDataService = m_services.pGoodsDataService;
    g_pGoodsFinder = m_services.pGoodsFinder;
    g_pCategoryTree = m_services.pCategoryTree;
    if (!ok) return 0;

    char hostPath[260];
    std::memset(hostPath, 0, sizeof hostPath);
    host->GetHostPath(hostPath, sizeof hostPath);
    // Forces an end to the text even if the host fills the whole buffer.
    hostPath[sizeof hostPath - 1] = '\0';
    // Nothing is inserted between the two parts, so the host path must bring its own separator:
    // "/opt/host/" gives "/opt/host/Zivived/DataOutPut/".
    m_services.strOutPutPath = std::string(hostPath) + kOutputFolder;
    CreateFolderTree(m_services.strOutPutPath);
    return 1;
  } catch (...) {
    return 0;
  }
}

int32_t CTesselDataZivivedObject::OnEvent(int32_t event) {
  if (event != kEventAddCommands || !g_pHost) return 0;
  try {
    ICatalogDirectory* directory =
        g_pObjectFactory ? static_cast<ICatalogDirectory*>(g_pObjectFactory->CreateObject(23, 193))
                         : nullptr;
    // A missing factory or directory leaves the catalog null; the commands are added all the same.
    g_pDataCatalog = directory ? directory->FindCatalog(TDV_DATA_CATALOG_GUID) : nullptr;
    m_services.pDataCatalog = g_pDataCatalog;
    ICommandItemRegistry* registry = g_pHost->GetCommandItemRegistry(kCommandRegistryId);
    if (registry) {
      // Converting to the second base adjusts the pointer, so the host receives the provider table
      // and not the IPlugin one.
      ICommandItemProvider* provider = this;
      registry->AddCommandItem(MakeCommandItem("数据分析", kCommandDataAnalysis), provider);
      registry->AddCommandItem(MakeCommandItem("数据导出", kCommandDataExport), provider);
    }
  } catch (...) {
  }
  return 0;
}

void CTesselDataZivivedObject::Release() {
  try {
    delete this;
  } catch (...) {
  }
}

void CTesselDataZivivedObject::NotifyCommandItem(intptr_t) {}

// Only the export item is changed: disabled while an export runs, enabled otherwise. The analysis
// item keeps the state it has.
void CTesselDataZivivedObject::UpdateCommandState(ICommandItem* item) {
  if (!item) return;
  try {
    if (item->GetCommandId() == kCommandDataExport)
      item->Enable(IsDataExportRunning(*this) ? 0 : 1);
  } catch (...) {
  }
}

// Ids other than the two known ones are ignored. Exceptions end here because none may cross into
// the host.
void CTesselDataZivivedObject::ExecuteCommand(ICommandItem* item) {
  if (!item || !g_pHost) return;
  try {
    int32_t n = item->GetCommandId();
    if (n == kCommandDataAnalysis)
      ExecuteDataAnalysis(*this, m_services.hMainWindow);
    else if (n == kCommandDataExport)
      ExecuteDataExport(*this, m_services.hMainWindow);
  } catch (...) {
  }
}

TDV_EXPORT IGeneric* DllGetPluginObject2017(int32_t version, int32_t number) {
  if (version != 1 || !g_bModuleReady) return nullptr;
  CTesselDataZivivedObject* object = new (std::nothrow) CTesselDataZivivedObject();
  if (!object) return nullptr;
  IGeneric* result = object->GetInterface(number);
  // An unsupported number, such as 5, would leave the new object without an owner, so it is
  // deleted. Otherwise the caller ends it through Release.
  if (!result) delete object;
  return result;
}
