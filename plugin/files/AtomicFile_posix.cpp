// plugin/files/AtomicFile_posix.cpp
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/AtomicFile.h"

namespace tdv {

std::string ReplacedFile(const std::string& path, ETarget* kind) {
  *kind = ETarget::kFile;
  std::string target = path;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A link that leads nowhere is replaced itself.
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      free(real);
    }
  }
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    *kind = S_ISCHR(st.st_mode) ? ETarget::kDevice : ETarget::kRefused;
  return target;
}

FILE* OpenDevice(const std::string& path) {
  // Not waiting: a pipe put in the device's place meanwhile opens at once (or fails) and is
  // then refused below.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) close(fd);
  return f;
}

// The lock on a temporary file says its writer lives (flock: released when the process dies, by
// any means). A sweep may take a new file's lock in the moment between its creation and its
// lock and remove it; the creator then finds its name gone and tries another.
FILE* CreateNewFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat held, named;
  if (flock(fd, LOCK_EX) != 0 || fstat(fd, &held) != 0 || lstat(path.c_str(), &named) != 0 ||
      held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    unlink(path.c_str());
    close(fd);
  }
  return f;
}

void RemoveFile(const std::string& path) { remove(path.c_str()); }

std::string LastErrorText() { return errno ? strerror(errno) : std::string(); }

bool RandomTag(char out[12]) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[12];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += (size_t)n;
  }
  // Modulo 36: the slight bias (256 is no multiple of 36) still leaves some 61 bits.
  for (int i = 0; i < 12; ++i) out[i] = kChars[bytes[i] % 36];
  return true;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

void RemoveIfAbandoned(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held, named;
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
      held.st_dev == named.st_dev)
    unlink(path.c_str());
  close(fd);
}

// flock on the folder itself: no file is added to it, and the lock goes with the process.
intptr_t LockFolder(const std::string& folder, bool* busy) {
  *busy = false;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *busy = errno == EWOULDBLOCK;
    close(fd);
    return -1;
  }
  return fd;
}

void UnlockFolder(intptr_t lock) {
  if (lock >= 0) close((int)lock);
}

// The bytes are flushed to the system before the rename, which is what keeps the old file
// through a full disk, a failed write or a killed process. No fsync: on a busy disk it made an
// export several times slower and its length erratic, while the POSIX build serves the stand-in
// host; the file systems it runs on commit a file replaced by rename before the rename itself.
// The rename comes while the file is still held, so no sweep takes it for a leftover.
bool FinishNewFile(FILE* file, const std::string& from, const std::string& to) {
  bool ok = fflush(file) == 0 && !ferror(file);
  if (ok) ok = rename(from.c_str(), to.c_str()) == 0;
  // The reason is the move's (or the flush's), not the clean-up's.
  const int error = errno;
  if (!ok) unlink(from.c_str());
  if (fclose(file) != 0) {
    ok = false;
  } else if (!ok) {
    errno = error;
  }
  return ok;
}

}  // namespace tdv
