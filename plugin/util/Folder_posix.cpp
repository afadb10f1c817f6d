// plugin/util/Folder_posix.cpp
#include <dirent.h>
#include <sys/stat.h>

#include <string>

namespace tdv {

// A folder that can be opened always lists its own "." entry.
bool SearchFindsEntry(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  bool any = readdir(d) != nullptr;
  closedir(d);
  return any;
}

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

}  // namespace tdv
