// host/HostPaths.h
// Where the host keeps its things: the per-user host folder, the executable's own folder (the
// module is looked for beside it) and folder creation. Paths are the file system's bytes: on
// Windows code page 936 (the ANSI code page, which tessel-host.exe's narrow file calls take),
// on POSIX as given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "util/PathSep.h"

namespace tessel {

// A path from the command line (UTF-8) as the host's and the plug-in's file system takes it:
// the same bytes on POSIX, code page 936 on Windows (throws when the code page has no form).
std::string PathFromCommandLine(const std::string& path);
// The reverse, for the terminal: such a path as UTF-8.
std::string PathForTerminal(const std::string& path);

// The per-user data folder of the host, ending with the separator: $XDG_DATA_HOME/tessel-host/,
// else ~/.local/share/tessel-host/ (%LOCALAPPDATA%\tessel-host\ on Windows). Empty with error set
// when neither can be found out.
std::string DefaultHostDir(std::string& error);

// The folder of the running executable, ending with the separator; empty when unknown.
std::string ExecutableDir();

// The module file built beside the executable.
std::string DefaultModulePath();

// path with one trailing separator.
std::string WithTrailingSeparator(const std::string& path);

// Creates path and its missing parents. False with error set when that fails or path exists
// and is not a folder.
bool MakeFolders(const std::string& path, std::string& error);
// True when a file can be created in the folder path (a trial file, removed at once); else false
// with a message naming the folder.
bool FolderTakesFiles(const std::string& path, std::string& error);

// A file's state, to tell whether something wrote it between two looks. The path is in the
// plug-in's form: bytes on POSIX, code page 936 on Windows.
struct FileStamp {
  bool exists = false;
  uint64_t time = 0;  // last write, in the platform's own ticks
  uint64_t size = 0;
  // True when the file exists now and was created or changed since before was taken.
  bool WrittenSince(const FileStamp& before) const {
    return exists && (!before.exists || time != before.time || size != before.size);
  }
};
FileStamp Stamp(const std::string& path);

}  // namespace tessel
