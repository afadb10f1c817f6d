// plugin/shell/Module_win.cpp
// Module load and unload on Windows: the registered messages, the module handle and the common
// controls the dialogs use.
#include <windows.h>
#include <commctrl.h>

#include "shell/PluginObject.h"

extern bool g_bModuleReady;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_hModule = instance;
    g_nMsgShowList = RegisterWindowMessageA("SHOW_LIST");
    g_nMsgOutputOk = RegisterWindowMessageA("WM_THREAD_OUTPUT_OK");
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_DATE_CLASSES |
                                                ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    if (!InitCommonControlsEx(&icc) || !g_nMsgShowList || !g_nMsgOutputOk) return FALSE;
    DisableThreadLibraryCalls(instance);
    g_bModuleReady = true;
  } else if (reason == DLL_PROCESS_DETACH) {
    g_bModuleReady = false;
  }
  return TRUE;
}
