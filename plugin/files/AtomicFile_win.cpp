// plugin/files/AtomicFile_win.cpp
#define _CRT_RAND_S  // rand_s: the system's random source
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "files/AtomicFile.h"

namespace tdv {

namespace {

// A path of the code page in the form the wide file calls take at any length: absolute, with
// the "\\?\" prefix ("\\?\UNC\" for a share), so that a file whose full name is longer than
// MAX_PATH (a long folder chosen in the folder browser, and the temporary name beside it) can
// be made, moved and removed. A device ("\\.\NUL") and a path that cannot be made absolute
// stay as they are.
std::wstring WidePath(const std::string& path) {
  std::wstring wide;
  const int n =
      MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (n <= 0) return wide;
  wide.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), &wide[0], n);
  if (wide.compare(0, 4, L"\\\\?\\") == 0 || wide.compare(0, 4, L"\\\\.\\") == 0) return wide;
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  if (full.compare(0, 4, L"\\\\.\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

// The devices (NUL and the like) are no files on the disk; links are left to the system. A
// pipe is refused.
std::string ReplacedFile(const std::string& path, ETarget* kind) {
  *kind = ETarget::kFile;
  const std::wstring wide = WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE))
    *kind = ETarget::kDevice;
  HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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

// The file opened this way cannot be deleted while it is open (it shares no delete), which is
// what tells a sweep that its writer lives.
FILE* CreateNewFile(const std::string& path) {
  const std::wstring wide = WidePath(path);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileW(wide.c_str());
    return nullptr;
  }
  FILE* f = _fdopen(fd, "wb");
  if (!f) {
    _close(fd);
    DeleteFileW(wide.c_str());
  }
  return f;
}

std::string LastErrorText() {
  const DWORD code = GetLastError();
  char text[512] = {0};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = 0;
  return n ? std::string(text, n) : (code ? "error " + std::to_string(code) : std::string());
}

void RemoveFile(const std::string& path) { DeleteFileW(WidePath(path).c_str()); }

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
  WIN32_FIND_DATAW data;
  std::wstring pattern = WidePath(folder);
  if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  HANDLE h = FindFirstFileW(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // A name the code page has no form for is no file this module wrote.
    char name[MAX_PATH * 2];
    BOOL lost = FALSE;
    const int n =
        WideCharToMultiByte(CP_ACP, 0, data.cFileName, -1, name, sizeof name, nullptr, &lost);
    if (n > 1 && !lost) names.push_back(std::string(name, static_cast<size_t>(n - 1)));
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return names;
}

// A file its writer still holds open refuses the deletion.
void RemoveIfAbandoned(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
    return;
  DeleteFileW(wide.c_str());
}

// A file in the folder that nobody else may open while it is held, deleted when it is closed
// (by the process's end too).
intptr_t LockFolder(const std::string& folder, bool* busy) {
  *busy = false;
  const std::string path =
      folder + (folder.empty() || folder.back() == '\\' || folder.back() == '/' ? "" : "\\") +
      "folder.tdv-lock";
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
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
  const std::wstring wideFrom = WidePath(from);
  if (ok)
    ok = MoveFileExW(wideFrom.c_str(), WidePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) {
    // The reason is the move's (or the flush's), not the clean-up's.
    const DWORD code = GetLastError();
    DeleteFileW(wideFrom.c_str());
    SetLastError(code);
  }
  return ok;
}

}  // namespace tdv
