// tests/posix/TestSupport.cpp
#include "TestSupport.h"

#include <commctrl.h>

#include <cstring>

#include "tesselwin.h"

namespace twtest {

namespace {
// Gives the window-layer tests module handles, resource lookup, a fake resource service and
// message helpers. The addresses of two static variables serve as distinct handles, and
// RegisterResources ties resource bytes to them, so it must run before DialogBytes or the service
// looks anything up under them.
int g_moduleAnchor;
int g_testAnchor;
}  // namespace

HINSTANCE ModuleHandle() { return reinterpret_cast<HINSTANCE>(&g_moduleAnchor); }
HINSTANCE TestHandle() { return reinterpret_cast<HINSTANCE>(&g_testAnchor); }

void RegisterResources() {
  static bool done = false;
  if (done) return;
  // Set only when both registrations succeed; after a failure the next call tries again.
  done =
      TwRegisterModuleResources(ModuleHandle(), g_twTesselDataVevivud, g_twTesselDataVevivudSize) &&
      TwRegisterModuleResources(TestHandle(), g_twTestResources, g_twTestResourcesSize);
}

const void* DialogBytes(HINSTANCE module, int id, DWORD* size) {
  HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(id), RT_DIALOG);
  if (!r) return nullptr;
  if (size) *size = SizeofResource(module, r);
  return LockResource(LoadResource(module, r));
}

void FakeResourceService::TranslateText(int32_t, const char* text, char* buffer, int32_t size) {
  if (size <= 0) return;
  size_t n = strlen(text);
  // Text that does not fit with its terminator becomes an empty string instead of being cut:
  // "abcd" needs a size of 5, so size 4 gives "".
  if (n + 1 > static_cast<size_t>(size)) n = 0;
  memcpy(buffer, text, n);
  buffer[n] = '\0';
}

int32_t FakeResourceService::LoadResString(char* buffer, int32_t size, HINSTANCE module,
                                           int32_t number) {
  return LoadStringA(module, static_cast<UINT>(number), buffer, size);
}

const SDialogResource* FakeResourceService::LoadDialogTemplate(HINSTANCE module, int32_t id,
                                                               int32_t) {
  const void* bytes = DialogBytes(module, id, nullptr);
  if (!bytes) return nullptr;
  // The returned pointer refers to this one member, so the next successful call overwrites what an
  // earlier caller still holds.
  m_last.pTemplate = bytes;
  m_last.pInitData = nullptr;
  m_last.hInstance = module;
  return &m_last;
}

int ProgressPos(HWND progress) {
  return static_cast<int>(SendMessageA(progress, PBM_GETPOS, 0, 0));
}

void ProgressRange(HWND progress, int& lower, int& upper) {
  PBRANGE range = {0, 0};
  SendMessageA(progress, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  lower = range.iLow;
  upper = range.iHigh;
}

void Pump() {
  MSG msg;
  // Messages posted by a handler during the loop are handled too, because the queue is polled
  // until empty.
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace twtest
