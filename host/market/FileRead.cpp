// host/market/FileRead.cpp
#include "FileRead.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessel {

namespace {

namespace fs = std::filesystem;

// An empty string means there is no kind to report: nothing is there, or the type is regular.
// Types without a case of their own, such as unknown, fall to "not a file".
std::string KindOf(fs::file_type t) {
  switch (t) {
    case fs::file_type::regular:
    case fs::file_type::not_found:
    case fs::file_type::none:
      return std::string();
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::fifo:
      return "a pipe";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::character:
    case fs::file_type::block:
      return "a device";
    default:
      return "not a file";
  }
}

std::string TooLarge(uint64_t size, uint64_t maxBytes, const char* what) {
  return "the file holds " + std::to_string(size) + " bytes; " + what + " may hold " +
         std::to_string(maxBytes) + " at most";
}

}  // namespace

// fs::status follows links, so a link to a folder gives "a folder". A status that cannot be read
// also gives the empty string, so an empty result does not prove that the path can be opened.
std::string NonRegularKind(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return std::string();
  return KindOf(status.type());
}

std::FILE* OpenRegularFile(const std::string& path, uint64_t maxBytes, const char* what,
                           std::string& why, uint64_t* size) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Tested before ec, because a missing path may set ec as well and would then miss its own
  // message.
  if (status.type() == fs::file_type::not_found) {
    why = "missing file";
    return nullptr;
  }
  // When the status itself failed, for instance for lack of permission, the code goes on to the
  // open, whose errno gives the user the reason.
  if (!ec && status.type() != fs::file_type::regular) {
    why = "not a regular file (" + KindOf(status.type()) + ")";
    return nullptr;
  }
#ifdef _WIN32
  std::error_code sizeError;
  const uintmax_t bytes = fs::file_size(path, sizeError);
  if (!sizeError && bytes > maxBytes) {
    why = TooLarge(bytes, maxBytes, what);
    return nullptr;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    // Copied at once, since building the message strings may change errno.
    const int e = errno;
    why =
        e == ENOENT ? std::string("missing file") : std::string("cannot open: ") + std::strerror(e);
    return nullptr;
  }
  // When the size could not be read, the caller gets 0 and the open still succeeds, so the value
  // is a hint and not a promise.
  if (size) *size = sizeError ? 0 : (uint64_t)bytes;
  return f;
#else
  // Opened without blocking (a pipe put in the file's place would wait for a writer), then
  // checked again on what was opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    why =
        e == ENOENT ? std::string("missing file") : std::string("cannot open: ") + std::strerror(e);
    return nullptr;
  }
  struct stat st;
  // Asks about the open descriptor, not the path, so the kind and size below belong to the very
  // file that will be read.
  if (::fstat(fd, &st) != 0) {
    why = std::string("cannot open: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    // A folder can be opened read-only on POSIX systems, so a successful open proves nothing about
    // the kind.
    const fs::file_type t = S_ISDIR(st.st_mode)                          ? fs::file_type::directory
                            : S_ISFIFO(st.st_mode)                       ? fs::file_type::fifo
                            : S_ISSOCK(st.st_mode)                       ? fs::file_type::socket
                            : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? fs::file_type::character
                                                                         : fs::file_type::unknown;
    why = "not a regular file (" + KindOf(t) + ")";
    ::close(fd);
    return nullptr;
  }
  if ((uint64_t)st.st_size > maxBytes) {
    why = TooLarge((uint64_t)st.st_size, maxBytes, what);
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // From here the stream owns fd and fclose closes it; when fdopen fails, fd is still ours to
  // close.
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    why = std::string("cannot open: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  if (size) *size = (uint64_t)st.st_size;
  return f;
#endif
}

bool ReadRegularFile(const std::string& path, uint64_t maxBytes, const char* what,
                     std::string& data, std::string& why, size_t* nulAt) {
  data.clear();
  if (nulAt) *nulAt = std::string::npos;
  uint64_t expected = 0;
  std::FILE* f = OpenRegularFile(path, maxBytes, what, why, &expected);
  if (!f) return false;
  data.reserve((size_t)expected);
  char buf[1 << 16];
  size_t got;
  bool tooLong = false;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // Checked before the append, so data stays within maxBytes. With a limit of 100000, a chunk of
    // 65536 and then one of 40000 make 105536, and the second is refused; a file of exactly 100000
    // bytes passes.
    if (data.size() + got > maxBytes) {
      tooLong = true;
      break;
    }
    if (nulAt) {
      if (const void* nul = std::memchr(buf, 0, got)) {
        // Cuts the chunk at the NUL. One found at index 10 of the second full chunk gives the
        // offset 65536 + 10 = 65546, which is also the final length of data.
        got = (size_t)(static_cast<const char*>(nul) - buf);
        *nulAt = data.size() + got;
        data.append(buf, got);
        break;
      }
    }
    data.append(buf, got);
  }
  // Read before fclose, after which the stream may no longer be asked. fread returns 0 both at the
  // end of the file and on an error, and this tells them apart.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (tooLong) {
    why = "the file holds more than " + std::to_string(maxBytes) + " bytes, the most " + what +
          " may hold";
    data.clear();
    return false;
  }
  if (failed) {
    why = "read error";
    data.clear();
    return false;
  }
  return true;
}

}  // namespace tessel
