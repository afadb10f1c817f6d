// plugin/export/OutputFile.h
// An export file, written in text mode as the export writer's stream does it on every build:
// each line feed of the text becomes carriage return and line feed (so one inside a name is a
// line end of the file too). The file replaces an earlier one only when complete.
#pragma once

#include <string>

#include "files/AtomicFile.h"

class COutputFile {
 public:
  COutputFile() = default;
  // A file never closed is incomplete: it is given up and path keeps what it held.
  ~COutputFile() = default;
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  // Starts the new file for path; false when it cannot be created.
  bool Open(const std::string& path);
  // Writes the text; a short write marks the file as failed.
  void Write(const std::string& text);
  // Finishes the file: true when it was opened and every byte reached path. On failure path
  // keeps what it held before.
  bool Close();
  bool IsOpen() const { return m_file.IsOpen(); }
  bool Failed() const { return m_bFailed; }
  // Why the file failed, as the system said it; empty when it did not say.
  const std::string& ErrorText() const { return m_file.ErrorText(); }

 private:
  tdv::CAtomicFile m_file;
  bool m_bOpened = false;
  bool m_bFailed = false;
  std::string m_strBuffer;
};
