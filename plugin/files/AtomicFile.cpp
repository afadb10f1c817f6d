// plugin/files/AtomicFile.cpp
#include "files/AtomicFile.h"

#include <string.h>

namespace tdv {

namespace {

// Writes a file through a temporary one beside it. Open resolves the target, sweeps leftovers from
// its folder and creates the temporary; Write appends to it, and Commit moves it over the target
// or Abandon deletes it. A device skips the temporary and takes the bytes directly. A failure
// stays marked in m_bFailed until the next Open, so Commit refuses a file with a missing piece.
const char kTempMark[] = ".tdv-";
const size_t kTagChars = 12;

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  // "/a" gives "/", not an empty string; "dir/a" gives "dir".
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

bool IsTempName(const std::string& name, const char* suffix) {
  const size_t mark = strlen(kTempMark), tail = strlen(suffix);
  // With ".tmp" the shortest match is 1 + 5 + 12 + 4 = 22 characters. This also keeps the unsigned
  // subtractions below from wrapping: at 22 the tag starts at 6 and the mark at 1.
  if (name.size() < 1 + mark + kTagChars + tail) return false;
  const size_t tag = name.size() - tail - kTagChars;
  if (name.compare(tag - mark, mark, kTempMark) != 0 ||
      name.compare(name.size() - tail, tail, suffix) != 0)
    return false;
  for (size_t i = tag; i < tag + kTagChars; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

FILE* CreateTempBeside(const std::string& path, const char* suffix, std::string& temp) {
  temp.clear();
  // A name in use (another process's, a random clash) is passed over; a folder that takes no
  // file fails every time, so the tries are few.
  for (int attempt = 0; attempt < 8; ++attempt) {
    char tag[kTagChars];
    if (!RandomTag(tag)) return nullptr;
    // The tag has no terminating null, so its length is passed.
    std::string name = path + kTempMark + std::string(tag, kTagChars) + suffix;
    if (FILE* f = CreateNewFile(name)) {
      temp = std::move(name);
      return f;
    }
  }
  return nullptr;
}

void RemoveLeftovers(const std::string& folder, const char* suffix) {
  const std::string base =
      folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
  for (const std::string& name : ListFolder(folder))
    if (IsTempName(name, suffix)) RemoveIfAbandoned(base + name);
}

bool CAtomicFile::Open(const std::string& path) {
  // Abandon marks a dropped file as failed, so the flags are reset after it.
  Abandon();
  m_bFailed = false;
  m_strError.clear();
  ETarget kind;
  m_strPath = ReplacedFile(path, &kind);
  m_bInPlace = kind == ETarget::kDevice;
  if (kind == ETarget::kRefused) {
    m_bFailed = true;
    m_strError = "\xB2\xBB\xCA\xC7\xCE\xC4\xBC\xFE";  // "不是文件" (a pipe or a socket)
    return false;
  }
  if (m_bInPlace) {
    m_pFile = OpenDevice(m_strPath);
  } else {
    RemoveLeftovers(FolderOf(m_strPath), ".tmp");
    m_pFile = CreateTempBeside(m_strPath, ".tmp", m_strTemp);
  }
  m_bFailed = m_pFile == nullptr;
  if (m_bFailed) m_strError = LastErrorText();
  return !m_bFailed;
}

bool CAtomicFile::Write(const char* data, size_t size) {
  if (!m_pFile || m_bFailed) {
    m_bFailed = true;
    return false;
  }
  if (size != 0 && fwrite(data, 1, size, m_pFile) != size) {
    m_bFailed = true;
    m_strError = LastErrorText();
  }
  return !m_bFailed;
}

bool CAtomicFile::Commit() {
  if (!m_pFile) return false;
  FILE* file = m_pFile;
  // Cleared first, so a later Abandon or the destructor does not close the file again.
  m_pFile = nullptr;
  if (m_bInPlace) {
    if (fflush(file) != 0 || ferror(file) || fclose(file) != 0) {
      m_bFailed = true;
      // An earlier Write's reason is kept.
      if (m_strError.empty()) m_strError = LastErrorText();
    }
    return !m_bFailed;
  }
  if (m_bFailed) {
    fclose(file);
    RemoveFile(m_strTemp);
  } else if (!FinishNewFile(file, m_strTemp, m_strPath)) {
    m_bFailed = true;
    m_strError = LastErrorText();
  }
  m_strTemp.clear();
  return !m_bFailed;
}

void CAtomicFile::Abandon() {
  // After Commit there is nothing left to drop, so the destructor leaves a committed file alone.
  if (!m_pFile) return;
  fclose(m_pFile);
  m_pFile = nullptr;
  if (!m_bInPlace) RemoveFile(m_strTemp);
  m_strTemp.clear();
  m_bFailed = true;
}

}  // namespace tdv
