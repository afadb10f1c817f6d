// host/PluginSession.cpp
#include "PluginSession.h"

#include <algorithm>
#include <cstring>

namespace tessel {

namespace {

// The plug-in's lists end with a null entry or a zero; a list without an end is cut here.
constexpr size_t kMaxListEntries = 4096;
// A module name with no zero byte within this length is cut here.
constexpr size_t kMaxNameBytes = 4096;

}  // namespace

// Stop() comes first, so an earlier plug-in object is released before its module is replaced. The
// rejected flag is raised only here; a failure in Begin() leaves it false, which is how a caller
// tells the two apart.
bool PluginSession::Load(const std::string& modulePath, std::string& error) {
  Stop();
  m_moduleRejected = false;
  if (!m_module.Load(modulePath, error)) {
    m_moduleRejected = true;
    return false;
  }
  return true;
}

bool PluginSession::Begin(HostServices& services, std::string& error) {
  const std::string& modulePath = m_module.Path();
  if (!m_module.IsLoaded()) {
    error = "no module loaded";
    return false;
  }
  m_services = &services;
  // The services may already hold commands. With 3 of them present, index 3 is the first that
  // Commands() returns.
  m_firstCommand = services.Commands().size();

  IGeneric* object = nullptr;
  try {
    // An exception from the entry point counts as no object.
    object = m_module.Entry()(1, 0);
  } catch (...) {
    object = nullptr;
  }
  if (!object) {
    error = "module " + modulePath + " gave no plug-in object (" + kPluginEntryName + "(1, 0))";
    m_module.Unload();
    return false;
  }
  // Interface numbers 0 and 1 give IPlugin, which is also the object's IGeneric.
  m_plugin = static_cast<IPlugin*>(object);

  try {
    // Both lists are copied into the session's own vectors, so they stay readable after the module
    // is unloaded. A null list counts as empty.
    m_requiredModules.clear();
    if (const char* const* names = m_plugin->GetRequiredModules()) {
      for (size_t i = 0; i < kMaxListEntries && names[i]; ++i)
        m_requiredModules.emplace_back(names[i], strnlen(names[i], kMaxNameBytes));
    }
    m_events.clear();
    if (const int32_t* events = m_plugin->GetEventList()) {
      for (size_t i = 0; i < kMaxListEntries && events[i] != 0; ++i) m_events.push_back(events[i]);
    }
    // Zero means failure. The error text is made first, then Stop() releases the object and
    // unloads the module.
    if (m_plugin->Initialize(services.Host()) == 0) {
      error = "the plug-in of " + modulePath + " failed to initialise";
      Stop();
      return false;
    }
    // The order is fixed here, whatever order the plug-in listed its events in; an event it did
    // not list is not sent.
    for (int32_t event : {kEventStartup, kEventAddCommands}) {
      if (std::find(m_events.begin(), m_events.end(), event) != m_events.end())
        m_plugin->OnEvent(event);
    }
  } catch (...) {
    error = "the plug-in of " + modulePath + " failed while starting";
    Stop();
    return false;
  }
  return true;
}

// The object goes before the module, because Release() runs code inside the module. An exception
// from it is swallowed so that the unload still happens.
void PluginSession::Stop() {
  if (m_plugin) {
    try {
      m_plugin->Release();
    } catch (...) {
    }
    m_plugin = nullptr;
  }
  m_module.Unload();
}

std::vector<HostCommandItem*> PluginSession::Commands() const {
  if (!m_services) return {};
  std::vector<HostCommandItem*> all = m_services->Commands();
  if (m_firstCommand >= all.size()) return {};
  return std::vector<HostCommandItem*>(all.begin() + static_cast<std::ptrdiff_t>(m_firstCommand),
                                       all.end());
}

// Searching from the back makes the later item win when a number was added twice.
HostCommandItem* PluginSession::FindCommand(int32_t commandId) const {
  std::vector<HostCommandItem*> items = Commands();
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if ((*it)->GetCommandId() == commandId) return *it;
  return nullptr;
}

// If the provider throws, the answer is whatever enabled state the item holds at that point.
bool PluginSession::UpdateCommandState(HostCommandItem* item) {
  if (!item || !m_plugin || !item->Provider()) return false;
  try {
    item->Provider()->UpdateCommandState(item);
  } catch (...) {
  }
  // A command the plug-in never greys is usable.
  return item->Enabled() != 0;
}

void PluginSession::ExecuteCommand(HostCommandItem* item) {
  if (!item || !m_plugin || !item->Provider()) return;
  try {
    item->Provider()->ExecuteCommand(item);
  } catch (...) {
  }
}

}  // namespace tessel
