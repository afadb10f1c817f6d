// host/WholeFile.h
// A file the host itself writes (the analysis report), replaced only once complete.
#pragma once

#include <string>

namespace tessel {

// Writes bytes as the file path (UTF-8, as the command line gives it) completely or not at all:
// a temporary file in the same folder, renamed over the target once complete. False with error.
bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace tessel
