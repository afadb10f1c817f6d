// plugin/export/OutputFile.cpp
#include "export/OutputFile.h"

#include <cstring>

bool COutputFile::Open(const std::string& path) {
  // An earlier file still open is committed here, or abandoned if a write to it failed.
  Close();
  m_bOpened = m_file.Open(path);
  m_bFailed = !m_bOpened;
  return m_bOpened;
}

void COutputFile::Write(const std::string& text) {
  if (!m_file.IsOpen()) {
    m_bFailed = true;
    return;
  }
  // After one failed write the rest are dropped; only the next Open can clear the flag.
  if (m_bFailed || text.empty()) return;
  m_strBuffer.clear();
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!lf) {
      m_strBuffer.append(p, end);
      break;
    }
    m_strBuffer.append(p, lf);
    // A carriage return already in the text stays, so "a\r\n" becomes "a\r\r\n".
    m_strBuffer += "\r\n";
    p = lf + 1;
  }
  if (!m_file.Write(m_strBuffer.data(), m_strBuffer.size())) m_bFailed = true;
}

bool COutputFile::Close() {
  if (!m_bOpened) return false;
  // Cleared first, so a second Close returns false and commits nothing.
  m_bOpened = false;
  if (m_bFailed) {
    m_file.Abandon();
    return false;
  }
  if (!m_file.Commit()) m_bFailed = true;
  return !m_bFailed;
}
