// plugin/util/Folder.cpp: the walk of CreateFolderTree; the file-system calls are per platform.
#include "util/Folder.h"

#include "util/Gbk.h"
#include "util/PathSep.h"

namespace tdv {

// Implemented in Folder_win.cpp / Folder_posix.cpp.
bool SearchFindsEntry(const std::string& path);
bool MakeFolder(const std::string& path);

size_t FindSeparator(const std::string& text, char sep, size_t from) {
  // Double-byte characters are stepped over from the start, so a trail byte 0x5C is never taken
  // for a backslash.
  size_t i = 0;
  while (i < text.size()) {
    if (i >= from && text[i] == sep) return i;
    i += GbkCharSize(text.data(), text.size(), i);
  }
  return std::string::npos;
}

bool EndsWithSeparator(const std::string& text, char sep) {
  size_t i = 0, last = std::string::npos;
  while (i < text.size()) {
    last = i;
    i += GbkCharSize(text.data(), text.size(), i);
  }
  return last != std::string::npos && last == text.size() - 1 && text[last] == sep;
}

std::string FolderPart(const std::string& path, char sep) {
  size_t end = 0;
  for (size_t i = 0; i < path.size(); i += GbkCharSize(path.data(), path.size(), i))
    if (path[i] == sep) end = i + 1;
  return path.substr(0, end);
}

}  // namespace tdv

bool FolderExists(std::string path) {
  if (path.empty()) return false;
  return tdv::SearchFindsEntry(path);
}

bool CreateFolderTree(std::string path) {
  const char sep = TDV_PATH_SEP;
  if (path.empty()) return false;
  if (FolderExists(path)) return true;
  if (!tdv::EndsWithSeparator(path, sep)) path.push_back(sep);

  std::string built;
  std::string rest = path;
  // Network path: the two leading separators and the server name are taken without a test.
  if (rest.size() >= 2 && rest[0] == sep && rest[1] == sep) {
    built.assign(2, sep);
    rest.erase(0, 2);
    size_t i = tdv::FindSeparator(rest, sep);
    if (i != std::string::npos && i > 0) {
      built.append(rest, 0, i + 1);
      rest.erase(0, i + 1);
    }
  }
  for (size_t i; (i = tdv::FindSeparator(rest, sep)) != std::string::npos;) {
    built.append(rest, 0, i);
    built.push_back(sep);
    if (!FolderExists(built) && !tdv::MakeFolder(built)) return false;
    rest.erase(0, i + 1);
  }
  built += rest;
  if (!FolderExists(built) && !tdv::MakeFolder(built)) return false;
  return true;
}
