// host/PluginSession.h
// One plug-in's life in the host: load the module, obtain the plug-in object, read its lists,
// Initialize it with the host's services, send the startup and command events, query and run its
// commands, and at the end Release it and unload the module. Everything here runs on the host's
// user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PluginModule.h"
#include "services/HostServices.h"

namespace tessel {

class PluginSession {
 public:
  PluginSession() = default;
  ~PluginSession() { Stop(); }
  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  // Loads the module file and resolves its entry point, nothing more: a file that is no usable
  // module is found out before the host builds anything for it.
  bool Load(const std::string& modulePath, std::string& error);
  // With the module loaded: obtain the plug-in object, read its lists, Initialize it with the
  // services and send the events it asked for among 26000 and 80000, in that order. On failure
  // the plug-in (if any) is released, the module unloaded, error says why. The services must
  // outlive the session.
  bool Begin(HostServices& services, std::string& error);
  // Release the plug-in object, then unload the module. Safe to call twice.
  void Stop();

  bool IsRunning() const { return m_plugin != nullptr; }
  // After a failed Start: true when the file itself was the problem (missing, not a loadable
  // module, no entry point), false when the plug-in in it failed.
  bool ModuleRejected() const { return m_moduleRejected; }
  // The plug-in's lists as read at Start: required host module file names (code page 936 bytes)
  // and event numbers.
  const std::vector<std::string>& RequiredModules() const { return m_requiredModules; }
  const std::vector<int32_t>& Events() const { return m_events; }

  // The command items the plug-in added during this session, in the order it added them.
  std::vector<HostCommandItem*> Commands() const;
  // The latest item added for a command number, or none.
  HostCommandItem* FindCommand(int32_t commandId) const;
  // Asks the item's provider for its state: true when the command is usable (the plug-in did not
  // grey it).
  bool UpdateCommandState(HostCommandItem* item);
  // Runs the command through its provider.
  void ExecuteCommand(HostCommandItem* item);

 private:
  HostServices* m_services = nullptr;
  PluginModule m_module;
  IPlugin* m_plugin = nullptr;
  bool m_moduleRejected = false;
  size_t m_firstCommand = 0;  // registry entries before this session are not ours
  std::vector<std::string> m_requiredModules;
  std::vector<int32_t> m_events;
};

}  // namespace tessel
