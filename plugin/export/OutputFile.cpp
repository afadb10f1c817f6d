// plugin/export/OutputFile.cpp
#include "export/OutputFile.h"

bool COutputFile::Open(const std::string& path) {
  Close();
  m_bFailed = false;
  m_pFile = fopen(path.c_str(), "wb");
  if (!m_pFile) m_bFailed = true;
  return m_pFile != nullptr;
}

void COutputFile::Write(const std::string& text) {
  if (!m_pFile) {
    m_bFailed = true;
    return;
  }
  if (m_bFailed || text.empty()) return;
  if (fwrite(text.data(), 1, text.size(), m_pFile) != text.size()) m_bFailed = true;
}

bool COutputFile::Close() {
  if (!m_pFile) return false;
  if (fflush(m_pFile) != 0 || ferror(m_pFile)) m_bFailed = true;
  if (fclose(m_pFile) != 0) m_bFailed = true;
  m_pFile = nullptr;
  return !m_bFailed;
}
