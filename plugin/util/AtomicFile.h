// plugin/util/AtomicFile.h
// A file replaced only when complete: the bytes go to a new file beside the target, which is
// flushed to the disk and then moved over the target in one step. Until then, and after any
// failure, the target keeps what it held and the new file is removed. Paths are 8-bit text in
// code page 936, taken as they are by the platform's file calls. A link is followed to the file
// it names; what is not a file (a device, a pipe) cannot be replaced and is written in place.
#pragma once

#include <stdio.h>

#include <string>

namespace tdv {

class CAtomicFile {
 public:
  CAtomicFile() = default;
  // Abandons a file not yet committed.
  ~CAtomicFile() { Abandon(); }
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;

  // Creates the new file beside path (same folder, a name of its own); false when it cannot be
  // created. The target is not touched.
  bool Open(const std::string& path);
  // Appends the bytes; false (and the file marked as failed) on a short write.
  bool Write(const char* data, size_t size);
  // Flushes the new file to the disk and moves it over the target. True when every byte
  // reached the target; otherwise the new file is removed and the target is as it was.
  bool Commit();
  // Closes and removes the new file; the target stays as it was.
  void Abandon();

  bool IsOpen() const { return m_pFile != nullptr; }
  bool Failed() const { return m_bFailed; }
  // The new file's name while it is open (for tests).
  const std::string& TempPath() const { return m_strTemp; }

 private:
  FILE* m_pFile = nullptr;
  bool m_bFailed = false;
  bool m_bInPlace = false;  // writing straight into a target that is not a file
  std::string m_strPath, m_strTemp;
};

// The platform's half (AtomicFile_win.cpp / AtomicFile_posix.cpp).
// The file that writing to path replaces (a link's final target); inPlace is set when path names
// something other than a file, which is written in place.
std::string ReplacedFile(const std::string& path, bool* inPlace);
// Creates path exclusively for writing in binary mode; null when it exists or cannot be made.
FILE* CreateNewFile(const std::string& path);
// The process id, to make temporary names unique between processes.
unsigned long CurrentProcessId();
// Writes the file's buffered bytes through to the disk where the platform needs it (Windows).
bool SyncFile(FILE* file);
// Moves from over to, replacing it, in one step.
bool MoveFileOver(const std::string& from, const std::string& to);

}  // namespace tdv
