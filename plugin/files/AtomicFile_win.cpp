// plugin/files/AtomicFile_win.cpp
#define _CRT_RAND_S  // rand_s: the system's random source
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>

#include "files/AtomicFile.h"

namespace tdv {

// The devices (NUL and the like) are no files on the disk; links are left to the system. A
// pipe is refused.
std::string ReplacedFile(const std::string& path, ETarget* kind) {
  *kind = ETarget::kFile;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE))
    *kind = ETarget::kDevice;
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(h);
    if (type == FILE_TYPE_PIPE)
      *kind = ETarget::kRefused;
    else if (type != FILE_TYPE_DISK)
      *kind = ETarget::kDevice;
    CloseHandle(h);
  }
  return path;
}

FILE* OpenDevice(const std::string& path) { return fopen(path.c_str(), "wb"); }

// The file opened this way cannot be deleted while it is open (the runtime shares no delete),
// which is what tells a sweep that its writer lives.
FILE* CreateNewFile(const std::string& path) {
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                       _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FILE* f = _fdopen(fd, "wb");
  if (!f) {
    _close(fd);
    DeleteFileA(path.c_str());
  }
  return f;
}

bool RandomTag(char out[12]) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 12; ++i) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) return false;
    out[i] = kChars[value % 36];
  }
  return true;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  const std::string pattern =
      folder + (folder.empty() || folder.back() == '\\' || folder.back() == '/' ? "*" : "\\*");
  HANDLE h = FindFirstFileA(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != ".." && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      names.push_back(name);
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return names;
}

// A file its writer still holds open refuses the deletion.
void RemoveIfAbandoned(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
    return;
  DeleteFileA(path.c_str());
}

// A file in the folder that nobody else may open while it is held, deleted when it is closed
// (by the process's end too).
intptr_t LockFolder(const std::string& folder, bool* busy) {
  *busy = false;
  const std::string path =
      folder + (folder.empty() || folder.back() == '\\' || folder.back() == '/' ? "" : "\\") +
      "folder.tdv-lock";
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *busy = GetLastError() == ERROR_SHARING_VIOLATION;
    return -1;
  }
  return reinterpret_cast<intptr_t>(h);
}

void UnlockFolder(intptr_t lock) {
  if (lock != -1) CloseHandle(reinterpret_cast<HANDLE>(lock));
}

// Windows moves no file that is open, so the file is closed first.
bool FinishNewFile(FILE* file, const std::string& from, const std::string& to) {
  bool ok = fflush(file) == 0 && !ferror(file) && _commit(_fileno(file)) == 0;
  if (fclose(file) != 0) ok = false;
  if (ok)
    ok = MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) DeleteFileA(from.c_str());
  return ok;
}

}  // namespace tdv
