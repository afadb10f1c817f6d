// plugin/shell/Module_posix.cpp
// Module load and unload on POSIX: the registered messages, the module handle (its base address)
// and the registration of the compiled resources with the window layer.
#include <windows.h>
#include <dlfcn.h>
#include <stddef.h>

#include "shell/PluginObject.h"
#include "tesselwin.h"

extern const unsigned char g_tdvModuleResources[];
extern const size_t g_tdvModuleResourcesSize;
extern bool g_bModuleReady;

namespace {

__attribute__((constructor)) void ModuleLoad() {
  g_nMsgShowList = RegisterWindowMessageA("SHOW_LIST");
  g_nMsgOutputOk = RegisterWindowMessageA("WM_THREAD_OUTPUT_OK");
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&ModuleLoad), &info) || !info.dli_fbase) return;
  g_hModule = static_cast<HINSTANCE>(info.dli_fbase);
  g_bModuleReady =
      TwRegisterModuleResources(g_hModule, g_tdvModuleResources, g_tdvModuleResourcesSize) != 0;
}

__attribute__((destructor)) void ModuleUnload() {
  if (g_bModuleReady) TwUnregisterModuleResources(g_hModule);
  g_bModuleReady = false;
}

}  // namespace
