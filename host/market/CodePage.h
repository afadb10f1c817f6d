// host/market/CodePage.h
// Text conversion between UTF-8 and a named Windows code page (936 is the plug-in's GBK). The
// code page is always an explicit argument. iconv on POSIX, the Win32 conversion functions on
// Windows. Safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessel {

constexpr unsigned kCodePageGbk = 936;

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
// On failure *badOffset, when given, is the byte offset of the first bad sequence.
bool IsValidUtf8(std::string_view text, size_t* badOffset = nullptr);

// UTF-8 text as bytes of codePage. False (out unspecified) when text is not valid UTF-8 or a
// character has no representation in the code page; no character is ever replaced.
bool Utf8ToCodePage(std::string_view utf8, unsigned codePage, std::string& out);

// Bytes of codePage as UTF-8. False when the bytes are not valid in the code page.
bool CodePageToUtf8(std::string_view bytes, unsigned codePage, std::string& out);

// True when the UTF-8 text can be represented in codePage.
bool IsRepresentable(std::string_view utf8, unsigned codePage);

}  // namespace tessel
