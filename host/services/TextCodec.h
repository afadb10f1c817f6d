// host/services/TextCodec.h
// Conversion between the market's UTF-8 and code page 936, the plug-in's text, at the host's
// edges: once when the services are built, and for terminal output.
#pragma once

#include <string>

namespace tessel {

// Throw std::runtime_error naming the text when it has no form in the other encoding.
std::string Utf8ToGbk(const std::string& utf8);
std::string GbkToUtf8(const std::string& gbk);

// The same, but a text that cannot be converted keeps its convertible part and each bad byte
// becomes '?'. For terminal output, where a message must still be shown.
std::string GbkToUtf8Lossy(const std::string& gbk);

}  // namespace tessel
