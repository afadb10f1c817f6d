// plugin/export/OutputFile.h
// A file created or truncated for writing in binary mode, so that the "\r\n" line ends are the
// same bytes on every platform. Remembers whether opening or any write failed.
#pragma once

#include <stdio.h>

#include <string>

class COutputFile {
 public:
  COutputFile() = default;
  ~COutputFile() { Close(); }
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  // Creates or truncates path; false when it cannot be created.
  bool Open(const std::string& path);
  // Writes the bytes; a short write marks the file as failed.
  void Write(const std::string& text);
  // Closes the file; a failed flush marks it as failed. Returns true when the file was opened and
  // every byte reached it.
  bool Close();
  bool IsOpen() const { return m_pFile != nullptr; }
  bool Failed() const { return m_bFailed; }

 private:
  FILE* m_pFile = nullptr;
  bool m_bFailed = false;
};
