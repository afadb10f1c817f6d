// tests/posix/TestSupport.h: shared pieces of the window-layer tests.
#pragma once

#include <windows.h>

#include <string>

#include "shell/HostApi.h"

extern const unsigned char g_twTesselDataVevivud[];
extern const size_t g_twTesselDataVevivudSize;
extern const unsigned char g_twTestResources[];
extern const size_t g_twTestResourcesSize;

namespace twtest {

// Module handles under which the tests register the two resource files.
HINSTANCE ModuleHandle();
HINSTANCE TestHandle();
// Registers both resource files (once).
void RegisterResources();

// A resource service that hands out templates of the registered resources, as the host does.
class FakeResourceService : public IResourceService {
 public:
  void TranslateText(int32_t, const char* text, char* buffer, int32_t size) override;
  int32_t LoadResString(char* buffer, int32_t size, HINSTANCE module, int32_t number) override;
  const SDialogResource* LoadDialogTemplate(HINSTANCE module, int32_t id, int32_t flags) override;

 private:
  SDialogResource m_last = {};
};

// The bytes of dialog resource id of module, or null.
const void* DialogBytes(HINSTANCE module, int id, DWORD* size);

// Handles every posted and sent message of this thread that is already queued.
void Pump();

// A progress bar's position and 32-bit range, read through its messages.
int ProgressPos(HWND progress);
void ProgressRange(HWND progress, int& lower, int& upper);

}  // namespace twtest
