// platform/posix/include/tesselwin.h
// The few entry points of libtesselwin that have no Win32 counterpart: module resources and the
// host's answers to what a person would answer (message boxes, file and folder choosers).
#pragma once

#include <windows.h>
#include <commdlg.h>
#include <stddef.h>

// Registers the standard 32-bit .res bytes (as windres writes them) of module; FindResourceA,
// LoadResource, LockResource, SizeofResource and LoadStringA then work on that handle. The
// bytes are copied. Returns 1, or 0 for malformed bytes (nothing is registered then). A second
// registration of the same module replaces the first.
TW_EXTERN_C TWAPI_EXPORT int TwRegisterModuleResources(HINSTANCE module, const void* res,
                                                       size_t size);
// Forgets the resources of module; pointers obtained from them become invalid.
TW_EXTERN_C TWAPI_EXPORT void TwUnregisterModuleResources(HINSTANCE module);

// The host's answers. Every callback may be called on any thread (the one calling the Win32
// function); a null callback behaves as if no handler were installed.
typedef struct TwHostHandler {
  void* context;
  // MessageBoxA: returns the button pressed (IDOK, IDCANCEL, IDYES, IDNO, ...).
  int (*messageBox)(void* context, HWND owner, const char* text, const char* caption, UINT type);
  // GetSaveFileNameA: writes the chosen path into ofn->lpstrFile (nMaxFile bytes with its zero)
  // and returns TRUE, or FALSE for cancel. The layer itself then adds ofn->lpstrDefExt to a name
  // without extension and asks before replacing an existing file (OFN_OVERWRITEPROMPT).
  BOOL (*getSaveFileName)(void* context, OPENFILENAMEA* ofn);
  // SHBrowseForFolderA: writes the chosen folder (zero-terminated, at most size bytes with its
  // zero) into path and returns 1, or returns 0 for cancel.
  int (*browseForFolder)(void* context, HWND owner, const char* title, char* path, size_t size);
  // ShellExecuteA: reports what would be opened.
  void (*shellExecute)(void* context, HWND owner, const char* operation, const char* file,
                       const char* parameters, const char* directory, int showCmd);
} TwHostHandler;

// Installs the handler (copied), or removes it with null. Without a handler message boxes
// answer their first button (IDOK for MB_OK), file and folder choosers cancel, and ShellExecuteA
// does nothing but report success.
TW_EXTERN_C TWAPI_EXPORT void TwSetHostHandler(const TwHostHandler* handler);
