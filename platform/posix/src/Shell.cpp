// platform/posix/src/Shell.cpp
// Message boxes, the save-file dialog, the folder browser and the shell: answered by the host.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "Internal.h"
#include "tesselwin.h"

using namespace tw;

namespace {

TwHostHandler g_handler;  // under the lock
bool g_haveHandler = false;

bool GetHandler(TwHostHandler* out) {
  Guard lk(Lock());
  if (!g_haveHandler) return false;
  *out = g_handler;
  return true;
}

// A chosen folder, handed out as the item list of the folder browser.
const unsigned kPidlMagic = 0x54574944;  // "TWID"
struct PathPidl {
  unsigned magic;
  char path[MAX_PATH];
};

}  // namespace

void TwSetHostHandler(const TwHostHandler* handler) {
  Guard lk(Lock());
  g_haveHandler = handler != nullptr;
  if (handler) g_handler = *handler;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  TwHostHandler h;
  if (GetHandler(&h) && h.messageBox)
    return h.messageBox(h.context, owner, text ? text : "", caption ? caption : "", type);
  // Nobody to ask: the box's first button is pressed.
  switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return IDYES;
    case MB_RETRYCANCEL:
      return IDRETRY;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    default:
      return IDOK;
  }
}

BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn) {
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  TwHostHandler h;
  if (!GetHandler(&h) || !h.getSaveFileName) return FALSE;
  if (!h.getSaveFileName(h.context, ofn)) return FALSE;
  ofn->lpstrFile[ofn->nMaxFile - 1] = '\0';
  std::string path = ofn->lpstrFile;
  if (path.empty()) return FALSE;
  // The name part: after the last separator ('/' and '\' never occur as GBK trail bytes here:
  // '/' is below the trail range, and '\' is stepped over with its lead byte).
  size_t nameStart = 0;
  for (size_t i = 0; i < path.size(); i += GbkCharSize(path, i))
    if (path[i] == '/' || path[i] == '\\') nameStart = i + 1;
  if (nameStart == path.size()) return FALSE;  // a folder, not a file
  size_t dot = path.find('.', nameStart);
  // As on Windows, a name without extension gets the default one.
  if (dot == std::string::npos && ofn->lpstrDefExt && *ofn->lpstrDefExt) {
    path += '.';
    path += ofn->lpstrDefExt;
    dot = path.find('.', nameStart);
  }
  if (path.size() + 1 > ofn->nMaxFile) return FALSE;
  struct stat st;
  if ((ofn->Flags & OFN_OVERWRITEPROMPT) && stat(path.c_str(), &st) == 0) {
    std::string question = path + Utf8ToGbk(" 已存在。\n要替换它吗？");
    const char* title = ofn->lpstrTitle ? ofn->lpstrTitle : "";
    if (MessageBoxA(ofn->hwndOwner, question.c_str(), title, MB_YESNO | MB_ICONWARNING) != IDYES)
      return FALSE;  // not replacing: nothing is chosen
  }
  memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  ofn->nFileOffset = static_cast<WORD>(nameStart);
  ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos ? path.size() : dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0)
    CopyText(path.substr(nameStart), ofn->lpstrFileTitle, static_cast<int>(ofn->nMaxFileTitle));
  return TRUE;
}

PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderA(LPBROWSEINFOA info) {
  if (!info) return NULL;
  TwHostHandler h;
  if (!GetHandler(&h) || !h.browseForFolder) return NULL;
  char path[MAX_PATH] = {0};
  if (!h.browseForFolder(h.context, info->hwndOwner, info->lpszTitle ? info->lpszTitle : "", path,
                         sizeof(path)))
    return NULL;
  path[MAX_PATH - 1] = '\0';
  if (!path[0]) return NULL;
  PathPidl* p = static_cast<PathPidl*>(malloc(sizeof(PathPidl)));
  if (!p) return NULL;
  p->magic = kPidlMagic;
  memcpy(p->path, path, sizeof(path));
  if (info->pszDisplayName) {
    std::string s = path;
    size_t end = s.find_last_not_of('/');
    std::string name = end == std::string::npos ? s : s.substr(0, end + 1);
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos && slash + 1 < name.size()) name = name.substr(slash + 1);
    CopyText(name, info->pszDisplayName, MAX_PATH);
  }
  return reinterpret_cast<PIDLIST_ABSOLUTE>(p);
}

BOOL WINAPI SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR path) {
  if (!pidl || !path) return FALSE;
  const PathPidl* p = reinterpret_cast<const PathPidl*>(pidl);
  if (p->magic != kPidlMagic) return FALSE;
  memcpy(path, p->path, MAX_PATH);
  return TRUE;
}

void WINAPI CoTaskMemFree(LPVOID memory) {
  if (!memory) return;
  static_cast<PathPidl*>(memory)->magic = 0;
  free(memory);
}

HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                               LPCSTR directory, INT showCmd) {
  TwHostHandler h;
  if (GetHandler(&h) && h.shellExecute)
    h.shellExecute(h.context, hwnd, operation ? operation : "", file ? file : "",
                   parameters ? parameters : "", directory ? directory : "", showCmd);
  return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(42));  // above 32: success
}

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX*) { return TRUE; }
