// host/market/FileRead.h
// The one way the host reads a file it is given: regular files only (a link counts as what it
// leads to), so that a pipe cannot block a command and a device cannot fill memory, and at most
// a given number of bytes, checked before reading and again while reading (a file may grow).
// The kind of a path is checked before it is opened, and again on the open file, so that
// nothing blocks on a path replaced in between.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tessel {

// What path is when it is something other than a regular file: "a folder", "a pipe", "a
// socket", "a device" or "not a file"; empty for a regular file or when nothing is at path.
std::string NonRegularKind(const std::string& path);

// Opens the regular file at path for reading in binary mode. what names the file in the size
// message ("a bundle file"). Null with why set when path is missing ("missing file"), is no
// regular file ("not a regular file (a pipe)"), holds more than maxBytes ("the file holds N
// bytes; a bundle file may hold M at most") or cannot be opened ("cannot open: ..."); *size
// gets the file's size when not null.
std::FILE* OpenRegularFile(const std::string& path, uint64_t maxBytes, const char* what,
                           std::string& why, uint64_t* size = nullptr);

// Reads the whole regular file at path into data (replacing it), as OpenRegularFile opens it;
// also false when the file grows past maxBytes while it is read or a read fails. With nulAt,
// for text: reading stops at the first NUL byte, which no text file of ours holds (so that a
// sparse or binary file is not read whole), data keeps the bytes before it and *nulAt gets its
// offset (std::string::npos when there is none).
bool ReadRegularFile(const std::string& path, uint64_t maxBytes, const char* what,
                     std::string& data, std::string& why, size_t* nulAt = nullptr);

}  // namespace tessel
