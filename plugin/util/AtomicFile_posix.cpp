// plugin/util/AtomicFile_posix.cpp
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "util/AtomicFile.h"

namespace tdv {

std::string ReplacedFile(const std::string& path, bool* inPlace) {
  *inPlace = false;
  std::string target = path;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A link that leads nowhere is replaced itself.
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      free(real);
    }
  }
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) *inPlace = true;
  return target;
}

FILE* CreateNewFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  if (!f) close(fd);
  return f;
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

// The bytes are flushed to the system before the rename, which is what keeps the old file
// through a full disk, a failed write or a killed process. No fsync: on a busy disk it made an
// export several times slower and its length erratic, while the POSIX build serves the stand-in
// host; the file systems it runs on commit a file replaced by rename before the rename itself.
bool SyncFile(FILE* file) {
  (void)file;
  return true;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace tdv
