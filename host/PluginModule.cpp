// host/PluginModule.cpp
#include "PluginModule.h"

#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tessel {

const char kPluginEntryName[] = "DllGetPluginObject2017";

namespace {

#if defined(_WIN32)
// GetLastError() is read before anything else can replace it. The line break and blanks a system
// message ends with are cut, so the text fits inside one error line. When the system has no
// message for the code, the number stands in, as in "error 193".
std::string LastErrorText() {
  DWORD code = GetLastError();
  char text[512] = {0};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = 0;
  return n ? std::string(text) : "error " + std::to_string(code);
}
#endif

}  // namespace

// Whatever was loaded before is dropped before the new path is even checked. The handle, entry
// point and path are stored only once the entry point is found, so each early return leaves the
// object unloaded.
bool PluginModule::Load(const std::string& path, std::string& error) {
  Unload();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = "module file not found: " + path;
    return false;
  }
  if ((st.st_mode & S_IFMT) == S_IFDIR) {
    error = "module path is a folder, not a module file: " + path;
    return false;
  }
#if defined(_WIN32)
  HMODULE handle = LoadLibraryA(path.c_str());
  if (!handle) {
    error = "cannot load module " + path + ": " + LastErrorText();
    return false;
  }
  FARPROC entry = GetProcAddress(handle, kPluginEntryName);
  if (!entry) {
    FreeLibrary(handle);
    error = "module " + path + " has no entry point " + kPluginEntryName;
    return false;
  }
  m_handle = handle;
  m_entry = reinterpret_cast<PFN_DllGetPluginObject2017>(reinterpret_cast<void*>(entry));
#else
  // A path without a slash would be searched for on the library path: make it explicit.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // Clears any older error, so that the dlerror() below speaks of this dlopen.
  dlerror();
  // RTLD_NOW makes unresolved functions fail here, where the error can be reported, not at a later
  // call. RTLD_LOCAL keeps the module's symbols from resolving those of modules loaded later.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = "cannot load module " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  dlerror();
  void* entry = dlsym(handle, kPluginEntryName);
  if (!entry) {
    dlclose(handle);
    error = "module " + path + " has no entry point " + kPluginEntryName;
    return false;
  }
  m_handle = handle;
  m_entry = reinterpret_cast<PFN_DllGetPluginObject2017>(entry);
#endif
  m_path = path;
  return true;
}

// A second call finds no handle and does nothing.
void PluginModule::Unload() {
  if (!m_handle) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(m_handle));
#else
  dlclose(m_handle);
#endif
  m_handle = nullptr;
  m_entry = nullptr;
}

}  // namespace tessel
