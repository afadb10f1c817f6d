// plugin/shell/PluginObject.h
// The plug-in object the host obtains through DllGetPluginObject2017, and the module-wide state
// it fills. Everything here is called on the host's user-interface thread.
#pragma once

#include <string>

#include "shell/HostApi.h"
#include "shell/PluginApi.h"
#include "shell/Services.h"

class CDlgDataZivived;
class CDlgOutput;

class CTesselDataZivivedObject : public IPlugin, public ICommandItemProvider {
 public:
  CTesselDataZivivedObject();
  virtual ~CTesselDataZivivedObject();

  // IGeneric (both tables)
  IGeneric* GetInterface(int32_t number) override;
  // IPlugin
  const char* const* GetRequiredModules() override;
  const int32_t* GetEventList() override;
  int32_t Initialize(IPluginHost* host) override;
  int32_t OnEvent(int32_t event) override;
  void Release() override;
  // ICommandItemProvider
  void NotifyCommandItem(intptr_t value) override;
  void UpdateCommandState(ICommandItem* item) override;
  void ExecuteCommand(ICommandItem* item) override;

  SPluginServices m_services;          // filled by Initialize and event 80000
  CDlgDataZivived* m_pDlgDataZivived;  // owned; none until the first analysis command
  CDlgOutput* m_pDlgOutput;            // owned; none until the first export command
};

// Module-wide state, kept until the module is unloaded. Only plugin/shell/ reads or writes it;
// everything else gets the plug-in object's services record.
extern HINSTANCE g_hModule;
extern unsigned int g_nMsgShowList;  // registered "SHOW_LIST"
extern unsigned int g_nMsgOutputOk;  // registered "WM_THREAD_OUTPUT_OK"
extern CTesselDataZivivedObject* g_pPlugin;
extern IPluginHost* g_pHost;
extern IObjectFactory* g_pObjectFactory;
extern IResourceService* g_pResourceService;
extern void* g_pService59;
extern IGoodsDataService* g_pGoodsDataService;
extern IGoodsFinder* g_pGoodsFinder;
extern ICategoryTree* g_pCategoryTree;
extern IDataCatalog* g_pDataCatalog;
