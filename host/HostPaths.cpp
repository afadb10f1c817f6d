// host/HostPaths.cpp
#include "HostPaths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>

#include "services/TextCodec.h"
#else
#include <unistd.h>
#endif

namespace tessel {

namespace fs = std::filesystem;

std::string PathFromCommandLine(const std::string& path) {
#if defined(_WIN32)
  return Utf8ToGbk(path);
#else
  return path;
#endif
}

std::string PathForTerminal(const std::string& path) {
#if defined(_WIN32)
  return GbkToUtf8Lossy(path);
#else
  return path;
#endif
}

std::string WithTrailingSeparator(const std::string& path) {
  // An empty path stays empty: a separator alone would turn it into the root folder.
  if (path.empty()) return path;
  char last = path.back();
  // A forward slash also counts as an ending on Windows, so "C:/data/" gets no second separator.
  if (last == TDV_PATH_SEP || last == '/') return path;
  return path + TDV_PATH_SEP;
}

std::string DefaultHostDir(std::string& error) {
#if defined(_WIN32)
  const char* base = std::getenv("LOCALAPPDATA");
  // A variable that is set but empty is treated like a missing one. Otherwise the result would be
  // "tessel-host\\" relative to the current folder.
  if (!base || !*base) base = std::getenv("APPDATA");
  if (!base || !*base) {
    error = "cannot find the per-user data folder (LOCALAPPDATA is not set); use --host-dir DIR";
    return std::string();
  }
  return WithTrailingSeparator(std::string(base)) + "tessel-host\\";
#else
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Relative values are to be ignored, as the base-directory convention says.
  if (xdg && xdg[0] == '/') return WithTrailingSeparator(std::string(xdg)) + "tessel-host/";
  const char* home = std::getenv("HOME");
  // A relative HOME is refused, as the host folder would then move with the current directory.
  if (!home || home[0] != '/') {
    error =
        "cannot find the per-user data folder (neither XDG_DATA_HOME nor HOME is set to an "
        "absolute path); use --host-dir DIR";
    return std::string();
  }
  return WithTrailingSeparator(std::string(home)) + ".local/share/tessel-host/";
#endif
}

std::string ExecutableDir() {
#if defined(_WIN32)
  char buffer[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // When the path does not fit, the call returns the buffer size, so n >= sizeof buffer catches a
  // cut-off path.
  if (n == 0 || n >= sizeof buffer) return std::string();
  std::string path(buffer, n);
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
#else
  std::error_code ec;
  // On Linux this link names the running executable, whatever the current directory or the name it
  // was started by.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  return WithTrailingSeparator(exe.parent_path().string());
#endif
}

// With an unknown executable folder this is the bare file name, which PluginModule::Load on POSIX
// turns into a path in the current directory.
std::string DefaultModulePath() { return ExecutableDir() + "TesselDataVevivud.eve"; }

bool MakeFolders(const std::string& path, std::string& error) {
  std::error_code ec;
  fs::path p(path);
  // An existing folder is a success, so calling this again for the same path does no harm.
  if (fs::is_directory(p, ec)) return true;
  if (fs::exists(p, ec)) {
    error = "not a folder: " + PathForTerminal(path);
    return false;
  }
  fs::create_directories(p, ec);
  // The return value of create_directories is no test, since it is also false when there was
  // nothing to create. The error code and a second look at the path decide.
  if (ec || !fs::is_directory(p)) {
    error = "cannot create folder " + PathForTerminal(path) + ": " +
            (ec ? ec.message() : "unknown error");
    return false;
  }
  return true;
}

bool FolderTakesFiles(const std::string& path, std::string& error) {
#if defined(_WIN32)
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  // The process id in the name keeps two hosts that run at once from creating and removing each
  // other's trial file.
  const std::string trial =
      WithTrailingSeparator(path) + ".tessel-host-write-test-" + std::to_string(pid);
  std::FILE* f = std::fopen(trial.c_str(), "wb");
  if (!f) {
    error = "the host folder cannot be written: " + PathForTerminal(path) + " (" +
            std::strerror(errno) + ")";
    return false;
  }
  std::fclose(f);
  std::remove(trial.c_str());
  return true;
}

// A missing path or a folder gives the default stamp with exists false. A file that appears later
// therefore counts as written in WrittenSince, whatever its time and size.
FileStamp Stamp(const std::string& path) {
  FileStamp stamp;
#if defined(_WIN32)
  // The ANSI call takes the code page's bytes as they are.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return stamp;
  stamp.exists = true;
  // The system gives time and size as two 32-bit halves. The high one is widened before the shift:
  // high 1 and low 0 make 4294967296.
  stamp.time =
      (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  stamp.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
#else
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(path), ec)) return stamp;
  stamp.exists = true;
  stamp.time =
      static_cast<uint64_t>(fs::last_write_time(fs::path(path), ec).time_since_epoch().count());
  stamp.size = fs::file_size(fs::path(path), ec);
#endif
  return stamp;
}

}  // namespace tessel
