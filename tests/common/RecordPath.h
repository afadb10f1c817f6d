// tests/common/RecordPath.h
// The host's services over a test's market on one of the two record paths: the store the host
// ships (the market saved into a store of its own, read on demand and ahead by StoreReader) or
// the market in memory (InMemoryRecords). Both answer through the same RecordSource. A program
// runs on the path TDV_RECORD_PATH names ("store", the default, or "memory"); ctest runs the
// suites that use this once per path, each test's name ending in its path
// (tdv_discover_tests_on_record_paths). Windows builds have no store: memory only.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "market/Market.h"
#include "market/RecordSource.h"
#include "services/HostServices.h"
#if !defined(_WIN32)
#include <unistd.h>

#include "market/Store.h"
#endif

namespace tdvtest {

enum class RecordPath { kStore, kMemory };

inline RecordPath RecordPathOfRun() {
#if defined(_WIN32)
  return RecordPath::kMemory;
#else
  const char* path = std::getenv("TDV_RECORD_PATH");
  return path && std::strcmp(path, "memory") == 0 ? RecordPath::kMemory : RecordPath::kStore;
#endif
}

inline const char* RecordPathName(RecordPath path) {
  return path == RecordPath::kStore ? "store" : "memory";
}

// The services over market on path; the market, and the store made from it, live as long as
// this object. Throws std::runtime_error when the store cannot be made or opened.
class ServicesOnPath {
 public:
  ServicesOnPath() = default;
  ServicesOnPath(const tessel::Market& market, const std::string& hostDir,
                 RecordPath path = RecordPathOfRun()) {
    Reset(market, hostDir, path);
  }
  ~ServicesOnPath() { Clear(); }
  ServicesOnPath(const ServicesOnPath&) = delete;
  ServicesOnPath& operator=(const ServicesOnPath&) = delete;

  void Reset(const tessel::Market& market, const std::string& hostDir,
             RecordPath path = RecordPathOfRun()) {
    Clear();
    m_market = market;
    m_path = path;
#if !defined(_WIN32)
    if (path == RecordPath::kStore) {
      std::string dir = (std::filesystem::temp_directory_path() / "tdv_records_XXXXXX").string();
      if (!::mkdtemp(&dir[0])) throw std::runtime_error("no folder for the test's store");
      m_storeDir = dir;
      const std::string file = dir + "/market.db";
      std::string error;
      if (!tessel::SaveStore(m_market, file, error)) throw std::runtime_error(error);
      std::unique_ptr<tessel::StoreReader> reader = tessel::StoreReader::Open(file, error);
      if (!reader) throw std::runtime_error(error);
      m_records = std::move(reader);
    }
#endif
    if (!m_records) m_records = std::make_unique<tessel::InMemoryRecords>(m_market);
    m_services = std::make_unique<tessel::HostServices>(*m_records, hostDir);
  }
  void Clear() {
    m_services.reset();
    m_records.reset();
    if (!m_storeDir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(m_storeDir, ec);
      m_storeDir.clear();
    }
  }

  RecordPath Path() const { return m_path; }
  tessel::HostServices* get() const { return m_services.get(); }
  tessel::HostServices* operator->() const { return m_services.get(); }
  tessel::HostServices& operator*() const { return *m_services; }
  explicit operator bool() const { return m_services != nullptr; }

 private:
  tessel::Market m_market;
  RecordPath m_path = RecordPath::kStore;
  std::string m_storeDir;
  std::unique_ptr<tessel::RecordSource> m_records;
  std::unique_ptr<tessel::HostServices> m_services;
};

}  // namespace tdvtest
