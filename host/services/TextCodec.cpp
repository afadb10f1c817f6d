// host/services/TextCodec.cpp
#include "services/TextCodec.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace tessel {

namespace {

#if defined(_WIN32)
bool Convert(const std::string& in, unsigned fromPage, unsigned toPage, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  int wide = MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, in.data(),
                                 static_cast<int>(in.size()), nullptr, 0);
  if (wide <= 0) return false;
  std::wstring w(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), &w[0],
                      wide);
  BOOL lost = FALSE;
  BOOL* lostFlag = toPage == CP_UTF8 ? nullptr : &lost;
  int bytes = WideCharToMultiByte(toPage, 0, w.data(), wide, nullptr, 0, nullptr, lostFlag);
  if (bytes <= 0 || lost) return false;
  out.assign(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(toPage, 0, w.data(), wide, &out[0], bytes, nullptr, lostFlag);
  return !lost;
}
bool ToGbk(const std::string& in, std::string& out) { return Convert(in, CP_UTF8, 936, out); }
bool ToUtf8(const std::string& in, std::string& out) { return Convert(in, 936, CP_UTF8, out); }
#else
// Code page 936 as the system's converter names it.
const char kCodePage936[] = "CP936";

bool Convert(const std::string& in, const char* to, const char* from, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = &out[0];
  size_t dstLeft = out.size();
  size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || srcLeft != 0) return false;
  out.resize(out.size() - dstLeft);
  return true;
}
bool ToGbk(const std::string& in, std::string& out) {
  return Convert(in, kCodePage936, "UTF-8", out);
}
bool ToUtf8(const std::string& in, std::string& out) {
  return Convert(in, "UTF-8", kCodePage936, out);
}
#endif

}  // namespace

std::string Utf8ToGbk(const std::string& utf8) {
  std::string out;
  if (!ToGbk(utf8, out)) throw std::runtime_error("text has no code page 936 form: " + utf8);
  return out;
}

std::string GbkToUtf8(const std::string& gbk) {
  std::string out;
  if (!ToUtf8(gbk, out)) throw std::runtime_error("text is not code page 936");
  return out;
}

std::string GbkToUtf8Lossy(const std::string& gbk) {
  std::string out;
  if (ToUtf8(gbk, out)) return out;
  // Convert character by character: ASCII as is, a double-byte pair when it converts, else '?'.
  out.clear();
  std::string piece;
  for (size_t i = 0; i < gbk.size();) {
    unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size() && ToUtf8(gbk.substr(i, 2), piece)) {
      out += piece;
      i += 2;
      continue;
    }
    out += '?';
    ++i;
  }
  return out;
}

}  // namespace tessel
