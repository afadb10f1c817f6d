// plugin/shell/Services.h
// The host's services as the plug-in uses them. The plug-in object fills one record in
// Initialize (the data catalog at event 80000) and owns it; both dialogs and both runs get it
// from there and keep a copy, so nothing below plugin/shell/ looks the host up. The objects all
// belong to the host. No window header: the engine includes this too.
#pragma once

#include <string>

#include "shell/HostApi.h"

struct SPluginServices {
  IPluginHost* pHost = nullptr;
  IObjectFactory* pObjectFactory = nullptr;
  IResourceService* pResourceService = nullptr;
  void* pService59 = nullptr;
  IGoodsDataService* pGoodsDataService = nullptr;
  IGoodsFinder* pGoodsFinder = nullptr;
  ICategoryTree* pCategoryTree = nullptr;
  IDataCatalog* pDataCatalog = nullptr;  // none until event 80000 found the catalog
  HINSTANCE hModule = nullptr;           // this module, whose resources the dialogs use
  HWND hMainWindow = nullptr;            // the host's main window, the dialogs' owner
  std::string strOutPutPath;             // host folder + the output folder, with separator
  unsigned int nMsgShowList = 0;         // registered "SHOW_LIST"
  unsigned int nMsgOutputOk = 0;         // registered "WM_THREAD_OUTPUT_OK"
};
