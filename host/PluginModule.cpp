// host/PluginModule.cpp
#include "PluginModule.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "HostPaths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tessel {

const char kPluginEntryName[] = "DllGetPluginObject2017";

namespace {

#if defined(_WIN32)
// The system's text for the last error, as UTF-8, its "%1" naming path.
std::string LastErrorText(const std::string& path) {
  // Read before anything else, because later system calls can overwrite the last error.
  const DWORD code = GetLastError();
  wchar_t text[512] = {0};
  // No insert arguments are passed, so IGNORE_INSERTS leaves "%1" standing in the text for the
  // loop below to fill with the path.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text / sizeof text[0], nullptr);
  // System messages usually end with a line break, which would split the host's own message. If
  // nothing is left after trimming, the error number is given.
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' '))
    text[--n] = 0;
  if (n == 0) return "error " + std::to_string(code);
  // The first call only measures and the second converts. n does not count the terminator, so the
  // string gets no stray zero at its end.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), &utf8[0], size, nullptr, nullptr);
  const std::string shown = PathForTerminal(path);
  // Searching on behind the inserted path keeps a "%1" within the path itself from being replaced
  // again.
  for (size_t at = utf8.find("%1"); at != std::string::npos;
       at = utf8.find("%1", at + shown.size()))
    utf8.replace(at, 2, shown);
  return utf8;
}

// The width a module file was built for (32 or 64), from its PE header; 0 when unknown.
int ModuleWidth(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  unsigned char dos[64] = {0}, pe[6] = {0};
  int width = 0;
  if (std::fread(dos, 1, sizeof dos, f) == sizeof dos && dos[0] == 'M' && dos[1] == 'Z') {
    // Bytes 60 to 63 hold the position of the PE header, lowest byte first: 80 00 00 00 in hex
    // gives 128. On Windows, where long has 32 bits, a value with the top bit set turns negative
    // and is refused by at > 0.
    const long at =
        static_cast<long>(dos[60] | dos[61] << 8 | dos[62] << 16 | uint32_t(dos[63]) << 24);
    if (at > 0 && std::fseek(f, at, SEEK_SET) == 0 &&
        std::fread(pe, 1, sizeof pe, f) == sizeof pe && pe[0] == 'P' && pe[1] == 'E' &&
        pe[2] == 0 && pe[3] == 0) {
      // The machine type follows the four signature bytes, again lowest byte first: 4C 01 gives
      // 0x14c, a 32-bit module. Other machine types leave the width unknown.
      const unsigned machine = pe[4] | pe[5] << 8;
      width = machine == 0x14c ? 32 : machine == 0x8664 ? 64 : 0;
    }
  }
  std::fclose(f);
  return width;
}
#endif

}  // namespace

bool PluginModule::Load(const std::string& path, std::string& error) {
  // The previous module goes first, even if the new one then fails to load. The handle and entry
  // are stored only after every check has passed, so a failed Load leaves no module loaded.
  Unload();
  struct stat st;
  // Checking the path before the loader sees it gives a missing file and a folder their own plain
  // messages.
  if (stat(path.c_str(), &st) != 0) {
    error = "module file not found: " + PathForTerminal(path);
    return false;
  }
  if ((st.st_mode & S_IFMT) == S_IFDIR) {
    error = "module path is a folder, not a module file: " + PathForTerminal(path);
    return false;
  }
#if defined(_WIN32)
  HMODULE handle = LoadLibraryA(path.c_str());
  if (!handle) {
    // The code is kept and set again below, since ModuleWidth opens the file and can change the
    // last error that LastErrorText reads.
    const DWORD code = GetLastError();
    const int host = static_cast<int>(sizeof(void*) * 8);
    const int module = code == ERROR_BAD_EXE_FORMAT ? ModuleWidth(path) : 0;
    SetLastError(code);
    // The width message needs a known width that differs from the host's. The same load error can
    // come from a library the module depends on; the widths then match and the system's text is
    // used.
    if (module && module != host)
      error = "cannot load module " + PathForTerminal(path) + ": " + std::to_string(host) +
              "-bit host, " + std::to_string(module) + "-bit module (use the " +
              std::to_string(module) + "-bit tessel-host.exe, or the " + std::to_string(host) +
              "-bit module)";
    else
      error = "cannot load module " + PathForTerminal(path) + ": " + LastErrorText(path);
    return false;
  }
  FARPROC entry = GetProcAddress(handle, kPluginEntryName);
  if (!entry) {
    // The handle is not in m_handle yet, so Unload would not release it.
    FreeLibrary(handle);
    error = "module " + PathForTerminal(path) + " has no entry point " + kPluginEntryName;
    return false;
  }
  m_handle = handle;
  m_entry = reinterpret_cast<PFN_DllGetPluginObject2017>(reinterpret_cast<void*>(entry));
#else
  // A path without a slash would be searched for on the library path: make it explicit.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // Clears any older error, so that the text fetched after a failure belongs to this dlopen.
  dlerror();
  // RTLD_NOW resolves the module's functions at once, so a missing one fails here with a message
  // and not in the middle of a run. RTLD_LOCAL keeps its symbols out of the lookup for libraries
  // loaded later.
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

void PluginModule::Unload() {
  // Without a module this does nothing, so Load can call it every time and repeated calls are
  // harmless.
  if (!m_handle) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(m_handle));
#else
  dlclose(m_handle);
#endif
  m_handle = nullptr;
  // The entry points into the unloaded module, so it must be cleared together with the handle.
  m_entry = nullptr;
}

}  // namespace tessel
