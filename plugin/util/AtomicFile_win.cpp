// plugin/util/AtomicFile_win.cpp
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "util/AtomicFile.h"

namespace tdv {

// The devices (NUL and the like) are no files on the disk; links are left to the system.
std::string ReplacedFile(const std::string& path, bool* inPlace) {
  *inPlace = false;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE))
    *inPlace = true;
  // Access 0 suffices to query the type. A path that does not exist yet fails to open and leaves
  // inPlace as the attributes set it.
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    if (GetFileType(h) != FILE_TYPE_DISK) *inPlace = true;
    CloseHandle(h);
  }
  return path;
}

FILE* CreateNewFile(const std::string& path) {
  // _O_EXCL makes an existing name fail, which CAtomicFile::Open relies on to pass over names in
  // use.
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                       _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FILE* f = _fdopen(fd, "wb");
  // After success the FILE owns fd, and fclose closes it.
  if (!f) _close(fd);
  return f;
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

// _commit writes out only what the system already has, so Commit calls fflush first.
bool SyncFile(FILE* file) { return _commit(_fileno(file)) == 0; }

bool MoveFileOver(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace tdv
