// host/PluginModule.h
// One plug-in module file loaded with the platform's loader (dlopen / LoadLibrary), and its
// entry point DllGetPluginObject2017 resolved by name.
#pragma once

#include <string>

#include "shell/PluginApi.h"

namespace tessel {

class PluginModule {
 public:
  PluginModule() = default;
  ~PluginModule() { Unload(); }
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // Loads path and resolves the entry point. On failure nothing stays loaded and error names
  // the file and what is wrong with it (missing, not loadable, no entry point).
  bool Load(const std::string& path, std::string& error);
  // Unloads the module; the entry point and everything obtained through it become invalid.
  void Unload();

  bool IsLoaded() const { return m_handle != nullptr; }
  PFN_DllGetPluginObject2017 Entry() const { return m_entry; }
  const std::string& Path() const { return m_path; }

 private:
  void* m_handle = nullptr;
  PFN_DllGetPluginObject2017 m_entry = nullptr;
  std::string m_path;
};

// The name the entry point is resolved by.
extern const char kPluginEntryName[];

}  // namespace tessel
