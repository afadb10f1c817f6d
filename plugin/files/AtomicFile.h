// plugin/files/AtomicFile.h
// A file replaced only when complete: the bytes go to a new file beside the target, which is
// flushed to the disk and then moved over the target in one step. Until then, and after any
// failure, the target keeps what it held and the new file is removed. Paths are 8-bit text in
// code page 936, taken as they are by the platform's file calls. A link is followed to the file
// it names. A character device (the null device, a terminal) cannot be replaced and is written
// in place; a pipe, a socket or a block device is refused before anything is opened that could
// wait.
//
// The new file is created exclusively (never through a link or over another file) under a name
// nobody can guess, "<target>.tdv-<12 random letters and digits>.tmp", and is held while it is
// open: a lock on POSIX, the open handle (which keeps it from being deleted) on Windows. Opening
// a file first removes the temporary files beside it that no live writer holds any more, which
// is what a killed process leaves.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace tdv {

class CAtomicFile {
 public:
  CAtomicFile() = default;
  // Abandons a file not yet committed.
  ~CAtomicFile() { Abandon(); }
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;

  // Creates the new file beside path (same folder, a name of its own); false when it cannot be
  // created or path names what cannot be written (a pipe, a socket, a block device). The target
  // is not touched.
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
  // Why the last Open, Write or Commit failed, as the system says it (code page 936); empty
  // when nothing failed or the system gave no reason.
  const std::string& ErrorText() const { return m_strError; }
  // The new file's name while it is open (for tests).
  const std::string& TempPath() const { return m_strTemp; }

 private:
  FILE* m_pFile = nullptr;
  bool m_bFailed = false;
  bool m_bInPlace = false;  // writing straight into a character device
  std::string m_strPath, m_strTemp;
  std::string m_strError;
};

// What writing to a path meets.
enum class ETarget { kFile, kDevice, kRefused };

// A file created exclusively for writing beside path, under "<path>.tdv-<tag><suffix>" with a
// tag nobody can guess, and held for as long as it is open (see above). Null when no name
// could be had or the folder takes no file; temp is then empty.
FILE* CreateTempBeside(const std::string& path, const char* suffix, std::string& temp);
// Removes the files "<name>.tdv-<tag><suffix>" in folder that no live writer holds. Only
// regular files whose name has exactly that form are touched; links are not followed.
void RemoveLeftovers(const std::string& folder, const char* suffix);
// The folder part of a path ("." when it has none); either separator is taken.
std::string FolderOf(const std::string& path);
// True when name is "<something>.tdv-<tag><suffix>" (the tag 12 letters a-z or digits).
bool IsTempName(const std::string& name, const char* suffix);

// The platform's half (AtomicFile_win.cpp / AtomicFile_posix.cpp).
// The file that writing to path replaces (a link's final target) and what it is.
std::string ReplacedFile(const std::string& path, ETarget* kind);
// Opens a character device for writing without waiting on it; null when path is no such device.
FILE* OpenDevice(const std::string& path);
// Creates path exclusively for writing in binary mode and holds it; null when it exists or
// cannot be made.
FILE* CreateNewFile(const std::string& path);
// The system's text (code page 936) for the error of the file call that just failed.
std::string LastErrorText();
// Removes the file path (a temporary file of this writer).
void RemoveFile(const std::string& path);
// Fills out with 12 random letters a-z and digits from the system's random source.
bool RandomTag(char out[12]);
// The names in folder (not "." and ".."); empty when it cannot be listed.
std::vector<std::string> ListFolder(const std::string& folder);
// Removes path when it is a regular file no live writer holds.
void RemoveIfAbandoned(const std::string& path);
// Takes a lock on folder that other processes' locks on it wait for or are refused, held until
// UnlockFolder; a process that dies lets go of it. -1 when another holds it (busy set) or it
// cannot be taken.
intptr_t LockFolder(const std::string& folder, bool* busy);
void UnlockFolder(intptr_t lock);
// Flushes the file, moves from over to in one step and closes the file (in the order the
// platform allows: while still held on POSIX). False when a byte was lost or the move failed;
// from is then removed. file is closed either way.
bool FinishNewFile(FILE* file, const std::string& from, const std::string& to);

}  // namespace tdv
