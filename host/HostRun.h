// host/HostRun.h
// Everything a plug-in command runs in: the market, the host services over it, the
// user-interface thread's main window and pump, and the plug-in session. Built and used on the
// user-interface thread; torn down in the right order (plug-in first, market last).
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "HostUi.h"
#include "PluginSession.h"
#include "market/Market.h"
#include "services/HostServices.h"

namespace tessel {

struct HostPlaces {
  std::string hostDir;  // ends with the separator
  std::string storePath;
  std::string modulePath;
};

class HostRun {
 public:
  explicit HostRun(std::ostream& err) : m_err(err), m_ui(err) {}
  ~HostRun();

  // Opens (or first generates) the market, builds the services, the main window and starts the
  // plug-in. On failure error says why and status is the exit status to give (2 input, 1 run).
  bool Start(const HostPlaces& places, std::string& error, int& status);

  // Releases the plug-in and unloads the module; then says on err what the plug-in obtained for
  // one use and never handed back (day series, goods lists, capital-flow objects), if anything.
  // False, with the message on err, when a goods' records could not be read from the store
  // during the run (the plug-in was answered none for that goods).
  bool Finish();

  HostServices& Services() { return *m_services; }
  HostUi& Ui() { return m_ui; }
  PluginSession& Session() { return *m_session; }
  // The market; with a store, the reader's catalog without the goods' records, which Records()
  // reads on demand.
  const Market& MarketData() const { return m_records ? m_records->Catalog() : m_market; }
  RecordSource* Records() const { return m_records.get(); }

 private:
  std::ostream& m_err;
  Market m_market;                          // a bundle's whole market; empty with a store
  std::unique_ptr<RecordSource> m_records;  // none: m_market holds every record
  std::unique_ptr<HostServices> m_services;
  HostUi m_ui;
  std::unique_ptr<PluginSession> m_session;

  void ReportKept();
};

}  // namespace tessel
