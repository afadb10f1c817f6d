// plugin/ui/CommonDialogs.cpp
#include "ui/CommonDialogs.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

// Wraps the system's message box, save dialog, folder browser and shell open call behind
// std::string parameters. The functions share no state, and the two choosers write *path only on
// success, so a cancelled dialog leaves the caller's value alone.
void ShowMessageBox(HWND owner, const std::string& text) {
  ::MessageBoxA(owner, text.c_str(), NULL, MB_OK);
}

BOOL SaveFileDialog(HWND owner, const std::string& title, const std::string& filter,
                    const std::string& defaultExt, std::string* path) {
  if (!path) return FALSE;
  // Zero-filled because the dialog reads this buffer as the preset name; empty means none.
  std::vector<char> file(MAX_PATH, '\0');
  // The filter needs its double zero at the end even when the caller's text lacks it.
  std::string filters = filter;
  filters.push_back('\0');
  filters.push_back('\0');
  OPENFILENAMEA ofn = OPENFILENAMEA();
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  // The structure only points into the local strings and buffer, which must therefore live until
  // the dialog returns.
  ofn.lpstrFilter = filters.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = title.c_str();
  ofn.lpstrDefExt = defaultExt.empty() ? NULL : defaultExt.c_str();
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  if (!::GetSaveFileNameA(&ofn)) return FALSE;
  *path = file.data();
  return TRUE;
}

BOOL BrowseForFolder(HWND owner, const std::string& title, std::string* path) {
  if (!path) return FALSE;
  char display[MAX_PATH] = {0};
  BROWSEINFOA info = BROWSEINFOA();
  info.hwndOwner = owner;
  info.pidlRoot = NULL;  // the desktop
  info.pszDisplayName = display;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  PIDLIST_ABSOLUTE pidl = ::SHBrowseForFolderA(&info);
  if (!pidl) return FALSE;
  char folder[MAX_PATH] = {0};
  // The result is held back so that the item list, which the caller must free, is released on
  // failure as well.
  BOOL ok = ::SHGetPathFromIDListA(pidl, folder);
  ::CoTaskMemFree(pidl);
  if (!ok) return FALSE;
  *path = folder;
  return TRUE;
}

BOOL ShellOpenFolder(HWND owner, const std::string& folder) {
  HINSTANCE r = ::ShellExecuteA(owner, "open", folder.c_str(), NULL, NULL, SW_SHOWNORMAL);
  // ShellExecute reports success as a value above 32; the returned handle is not a real one.
  return reinterpret_cast<INT_PTR>(r) > 32;
}
