// host/market/ForeignTable.h
// A table file as data libraries and terminals' export menus write one: UTF-8 (with or without a
// byte-order mark) or GBK, decoded whole to UTF-8 and read with the lenient CSV dialect (comma,
// tab or semicolon separated, CR LF, LF or CR line ends). Places are reported as
// file:line:column (1-based, columns in characters).
#pragma once

#include <cstdint>
#include <string>

#include "Csv.h"

namespace tessel {

enum class TextEncoding { kAuto, kUtf8, kGbk };

// The most bytes a table file may hold.
constexpr uint64_t kMaxTableFileBytes = uint64_t{4} << 30;

// Reads path (FileRead.h) and decodes it: with kAuto, UTF-8 when the bytes are UTF-8 (a
// byte-order mark is skipped), else GBK. *encodingName gets "UTF-8" or "GBK". Throws a
// Refusal when the file cannot be read or decoded; the place of a bad byte is its own.
CsvReader OpenForeignTable(const std::string& path, TextEncoding encoding,
                           const char** encodingName);

}  // namespace tessel
