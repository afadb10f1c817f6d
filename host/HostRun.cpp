// host/HostRun.cpp
#include "HostRun.h"

#include "HostMarket.h"
#include "HostPaths.h"

namespace tessel {

bool HostRun::Start(const HostPlaces& places, std::string& error, int& status) {
  status = 2;
  // Before the market, which may first have to be generated.
  if (!IsFile(places.modulePath)) {
    error = "module file not found: " + places.modulePath;
    return false;
  }
  if (!OpenMarket(places.storePath, m_market, m_err, error)) return false;
  try {
    m_services = std::make_unique<HostServices>(m_market, places.hostDir);
  } catch (const std::exception& e) {
    error = std::string("the market cannot be handed to the plug-in: ") + e.what();
    return false;
  }
  status = 1;
  if (!m_ui.Create(error)) return false;
  m_services->SetMainWindow(m_ui.MainWindow());
  m_session = std::make_unique<PluginSession>(*m_services);
  if (!m_session->Start(places.modulePath, error)) {
    // A file that is not a usable module is bad input; a plug-in that fails is a failed run.
    status = m_session->ModuleRejected() ? 2 : 1;
    return false;
  }
  status = 0;
  return true;
}

}  // namespace tessel
