// host/HostRun.cpp
#include "HostRun.h"

#include "HostMarket.h"
#if defined(_WIN32)
#include "win/CommandMenu.h"
#endif

namespace tessel {

HostRun::~HostRun() {
#if defined(_WIN32)
  // The menu was attached with a reference to the session, so it goes while the session still
  // exists. Resetting the session next takes the plug-in down before the window, the services and
  // the market, which are destroyed after this body.
  DetachCommandMenu(m_ui.MainWindow());
#endif
  m_session.reset();
}

bool HostRun::Start(const HostPlaces& places, std::string& error, int& status) {
  // status follows the steps: 2 while the module and market are opened, 1 once the run itself is
  // being set up, and 0 only at the end. Each early return thus leaves the right exit status.
  status = 2;
  // The module first: a file that is no module is found out before any market is generated.
  m_session = std::make_unique<PluginSession>();
  if (!m_session->Load(places.modulePath, error)) return false;
  if (!OpenMarket(places.storePath, m_market, m_records, m_err, error)) return false;
  try {
    // m_records decides the source: with a store m_market is empty, and the services must read
    // through the record source.
    m_services = m_records ? std::make_unique<HostServices>(*m_records, places.hostDir)
                           : std::make_unique<HostServices>(m_market, places.hostDir);
  } catch (const std::exception& e) {
    error = std::string("the market cannot be handed to the plug-in: ") + e.what();
    return false;
  }
  status = 1;
  if (!m_ui.Create(error)) return false;
  // The services learn the window before Begin hands them to the plug-in.
  m_services->SetMainWindow(m_ui.MainWindow());
  if (!m_session->Begin(*m_services, error)) return false;
#if defined(_WIN32)
  // The plug-in's commands in the main window's menu, greyed as the plug-in says.
  AttachCommandMenu(m_ui.MainWindow(), *m_session);
#endif
  status = 0;
  return true;
}

bool HostRun::Finish() {
  // Stop comes before the counters are read, so that what the plug-in gives back while stopping is
  // not reported as kept. Both null checks let Finish run after a Start that failed early.
  if (m_session) m_session->Stop();
  if (!m_services) return true;
  const std::string failure = m_services->ReadFailure();
  if (!failure.empty())
    m_err << "tessel-host: " << failure
          << "\ntessel-host: the plug-in was given no data for that goods; its results are "
             "incomplete\n";
  ReportKept();
  return failure.empty();
}

void HostRun::ReportKept() {
  HostCounters c = m_services->Counters();
  if (c.Balanced()) return;
  m_err << "warning: the plug-in did not hand back what it obtained for one use:";
  // Each figure is the difference of two counters: 5 series created and 3 released print as 2
  // kept. This is only a warning and does not change what Finish returns.
  if (c.seriesCreated != c.seriesReleased)
    m_err << " " << c.seriesCreated - c.seriesReleased << " day series kept;";
  if (c.listsGiven != c.listsFreed)
    m_err << " " << c.listsGiven - c.listsFreed << " goods lists kept;";
  if (c.listsFreedUnknown) m_err << " " << c.listsFreedUnknown << " unknown goods lists freed;";
  if (c.dataGiven != c.dataUnlocked)
    m_err << " " << c.dataGiven - c.dataUnlocked << " capital-flow objects kept locked;";
  m_err << "\n";
}

}  // namespace tessel
