// plugin/util/Folder_win.cpp
#include <windows.h>

#include <string>

#include "util/Folder.h"

namespace tdv {

// The search pattern is the path followed by "*" when it ends with a backslash, else by "\*".
bool SearchFindsEntry(const std::string& path) {
  std::string pattern = path + (EndsWithSeparator(path, '\\') ? "*" : "\\*");
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

bool MakeFolder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

}  // namespace tdv
