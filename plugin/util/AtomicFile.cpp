// plugin/util/AtomicFile.cpp
#include "util/AtomicFile.h"

#include <atomic>

#include "util/Format.h"

namespace tdv {

namespace {

// Names taken in this process; the process id keeps other processes' names apart.
std::atomic<unsigned> g_nTempSerial{0};

}  // namespace

bool CAtomicFile::Open(const std::string& path) {
  Abandon();
  m_bFailed = false;
  m_strPath = ReplacedFile(path, &m_bInPlace);
  if (m_bInPlace) {
    m_pFile = fopen(m_strPath.c_str(), "wb");
    m_bFailed = m_pFile == nullptr;
    return !m_bFailed;
  }
  // A name in use (a run of another process, a file left by a killed one) is passed over.
  for (int attempt = 0; attempt < 100 && !m_pFile; ++attempt) {
    m_strTemp = m_strPath + Format(".%u-%u.tmp", static_cast<unsigned>(CurrentProcessId()),
                                   g_nTempSerial.fetch_add(1));
    m_pFile = CreateNewFile(m_strTemp);
    if (!m_pFile && attempt == 0) {
      // Only a name in use is worth another try; a folder that takes no file fails at once.
      FILE* probe = fopen(m_strTemp.c_str(), "rb");
      if (!probe) break;
      fclose(probe);
    }
  }
  if (!m_pFile) {
    m_bFailed = true;
    m_strTemp.clear();
    return false;
  }
  return true;
}

bool CAtomicFile::Write(const char* data, size_t size) {
  if (!m_pFile || m_bFailed) {
    m_bFailed = true;
    return false;
  }
  if (size != 0 && fwrite(data, 1, size, m_pFile) != size) m_bFailed = true;
  return !m_bFailed;
}

bool CAtomicFile::Commit() {
  if (!m_pFile) return false;
  if (fflush(m_pFile) != 0 || ferror(m_pFile) || (!m_bInPlace && !SyncFile(m_pFile)))
    m_bFailed = true;
  if (fclose(m_pFile) != 0) m_bFailed = true;
  m_pFile = nullptr;
  if (m_bInPlace) return !m_bFailed;
  if (!m_bFailed && !MoveFileOver(m_strTemp, m_strPath)) m_bFailed = true;
  if (m_bFailed) remove(m_strTemp.c_str());
  m_strTemp.clear();
  return !m_bFailed;
}

void CAtomicFile::Abandon() {
  if (!m_pFile) return;
  fclose(m_pFile);
  m_pFile = nullptr;
  if (!m_bInPlace) remove(m_strTemp.c_str());
  m_strTemp.clear();
  m_bFailed = true;
}

}  // namespace tdv
