// host/WholeFile.cpp
#include "WholeFile.h"

#include <exception>

#include "HostPaths.h"
#include "files/AtomicFile.h"

namespace tessel {

// Converts the name first, because one without a code page 936 form throws; only then does it
// open, write and commit, in that order. The first step to fail sets error and ends the call.
bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string& error) {
  std::string target;
  try {
    target = PathFromCommandLine(path);
  } catch (const std::exception&) {
    error = "the name " + path + " has no form in code page 936";
    return false;
  }
  tdv::CAtomicFile file;
  if (!file.Open(target)) {
    error = "cannot create a file beside " + path;
    return false;
  }
  if (!file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace tessel
