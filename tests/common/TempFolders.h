// tests/common/TempFolders.h
// Folders a test makes under the temporary folder, removed when the test's process ends (under
// ctest each test is a process of its own), so that runs leave nothing behind. A child the test
// forks removes nothing of its parent's.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace tdvtest {

class TempFolders {
 public:
  static void RemoveAtExit(const std::string& folder) {
    TempFolders& all = Instance();
    std::lock_guard<std::mutex> lock(all.m_mutex);
    all.m_folders.push_back(folder);
  }

 private:
  TempFolders() : m_owner(::getpid()) {}
  ~TempFolders() {
    if (::getpid() != m_owner) return;
    for (const std::string& folder : m_folders) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  }
  static TempFolders& Instance() {
    static TempFolders folders;
    return folders;
  }

  const pid_t m_owner;
  std::mutex m_mutex;
  std::vector<std::string> m_folders;
};

}  // namespace tdvtest
