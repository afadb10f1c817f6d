// host/market/CodePage.cpp
#include "CodePage.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace tessel {

// Checks UTF-8 by hand and converts text between UTF-8 and a code page, refusing any input that
// would lose or replace a character. The public conversions answer ASCII and UTF-8 targets
// themselves and pass the rest to a Convert that each platform defines in its own way. On Windows
// the text goes through UTF-16 in two strict steps. Elsewhere it goes through iconv, with one
// descriptor per thread kept for each direction of the GBK pair and a temporary one for other
// pairs.
bool IsValidUtf8(std::string_view text, size_t* badOffset) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      // A set top bit in any of the eight bytes means non-ASCII, so the block is left to the
      // byte-wise code below.
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // C0 and C1 could only start overlong two-byte forms, so leaving them out here means the later
    // overlong test needs just lengths 3 and 4.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      if (badOffset) *badOffset = i;
      return false;
    }
    // A sequence cut off by the end of the text is bad at its lead byte, and the test keeps the
    // loop below within the buffer.
    if (i + len > n) {
      if (badOffset) *badOffset = i;
      return false;
    }
    for (size_t k = 1; k < len; ++k) {
      unsigned char t = s[i + k];
      if ((t & 0xC0) != 0x80) {
        if (badOffset) *badOffset = i;
        return false;
      }
      cp = (cp << 6) | (t & 0x3F);
    }
    // E0 80 80 decodes to 0 in three bytes; anything below 0x800 would have fitted in two.
    bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (overlong || surrogate || cp > 0x10FFFF) {
      if (badOffset) *badOffset = i;
      return false;
    }
    i += len;
  }
  return true;
}

namespace {

constexpr unsigned kUtf8 = 65001;

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

#ifdef _WIN32

// The first call only measures, the second fills. Invalid bytes make the measuring call return 0,
// which is why empty input is answered beforehand.
bool ToWide(std::string_view in, unsigned codePage, std::wstring& wide) {
  wide.clear();
  if (in.empty()) return true;
  int n =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), (int)in.size(), nullptr, 0);
  if (n <= 0) return false;
  wide.resize((size_t)n);
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), (int)in.size(), &wide[0],
                             n) == n;
}

// Strict counterpart of ToWide: a character the code page lacks sets usedDefault, and that counts
// as failure even though the call itself succeeds.
bool FromWide(const std::wstring& wide, unsigned codePage, std::string& out) {
  out.clear();
  if (wide.empty()) return true;
  // UTF-8 takes neither the flags nor the default-character check.
  bool utf8 = codePage == CP_UTF8;
  BOOL usedDefault = FALSE;
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(codePage, flags, wide.data(), (int)wide.size(), nullptr, 0, nullptr,
                              utf8 ? nullptr : &usedDefault);
  if (n <= 0 || usedDefault) return false;
  out.resize((size_t)n);
  n = WideCharToMultiByte(codePage, flags, wide.data(), (int)wide.size(), &out[0], n, nullptr,
                          utf8 ? nullptr : &usedDefault);
  return n == (int)out.size() && !usedDefault;
}

bool Convert(std::string_view in, unsigned from, unsigned to, std::string& out) {
  std::wstring wide;
  return ToWide(in, from, wide) && FromWide(wide, to, out);
}

#else

std::string IconvName(unsigned codePage) {
  switch (codePage) {
    case 936:
      return "GBK";
    case 65001:
      return "UTF-8";
    default:
      return "CP" + std::to_string(codePage);
  }
}

// One descriptor per direction and thread, opened on first use and kept: opening one loads the
// converter and costs more than converting a name, and the host converts thousands at start.
class Converter {
 public:
  Converter(unsigned from, unsigned to)
      : m_cd(iconv_open(IconvName(to).c_str(), IconvName(from).c_str())) {}
  ~Converter() {
    // iconv_open reports failure as -1, not null, and such a descriptor must not be closed.
    if (m_cd != (iconv_t)-1) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

// Gives the calling thread's kept descriptor for the GBK pair, or -1 for other pairs, which
// Convert then opens itself. A descriptor carries conversion state, so threads must not share one.
iconv_t Descriptor(unsigned from, unsigned to) {
  if (from == kUtf8 && to == kCodePageGbk) {
    thread_local Converter toGbk(from, to);
    return toGbk.get();
  }
  if (from == kCodePageGbk && to == kUtf8) {
    thread_local Converter fromGbk(from, to);
    return fromGbk.get();
  }
  return (iconv_t)-1;
}

bool ConvertWith(iconv_t cd, std::string_view in, std::string& out) {
  // Back to the initial state: a conversion that failed half way may have left one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // A first guess at the size; the loop doubles it when iconv reports E2BIG.
  out.assign(in.size() * 2 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = &out[0];
  size_t dstLeft = out.size();
  bool ok = true;
  while (srcLeft > 0) {
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (r != (size_t)-1) {
      if (r != 0) ok = false;  // an irreversible (substituted) conversion
      break;
    }
    if (errno != E2BIG) {
      ok = false;
      break;
    }
    // Resizing may move the buffer, so dst is rebuilt from the count of bytes already written.
    size_t used = out.size() - dstLeft;
    out.resize(out.size() * 2);
    dst = &out[used];
    dstLeft = out.size() - used;
  }
  if (ok) {
    // Flush any shift state (none for these code pages, but harmless).
    if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == (size_t)-1) ok = false;
  }
  if (!ok) return false;
  // Cuts off the unused tail of the buffer.
  out.resize(out.size() - dstLeft);
  return true;
}

bool Convert(std::string_view in, unsigned from, unsigned to, std::string& out) {
  if (iconv_t cd = Descriptor(from, to); cd != (iconv_t)-1) return ConvertWith(cd, in, out);
  // Any other pair: a descriptor for this conversion alone.
  Converter once(from, to);
  if (once.get() == (iconv_t)-1) return false;
  return ConvertWith(once.get(), in, out);
}

#endif

}  // namespace

bool Utf8ToCodePage(std::string_view utf8, unsigned codePage, std::string& out) {
  if (!IsValidUtf8(utf8)) return false;
  // Every code page the host deals with keeps ASCII as it is.
  if (IsAscii(utf8) || codePage == kUtf8) {
    // The text was validated above, so a UTF-8 target needs only a copy.
    out.assign(utf8.data(), utf8.size());
    return true;
  }
  return Convert(utf8, kUtf8, codePage, out);
}

bool CodePageToUtf8(std::string_view bytes, unsigned codePage, std::string& out) {
  if (IsAscii(bytes)) {
    out.assign(bytes.data(), bytes.size());
    return true;
  }
  if (codePage == kUtf8) {
    if (!IsValidUtf8(bytes)) return false;
    out.assign(bytes.data(), bytes.size());
    return true;
  }
  return Convert(bytes, codePage, kUtf8, out);
}

bool IsRepresentable(std::string_view utf8, unsigned codePage) {
  std::string scratch;
  return Utf8ToCodePage(utf8, codePage, scratch);
}

}  // namespace tessel
