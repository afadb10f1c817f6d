// tests/common/Gbk.h: test sources are UTF-8; the plug-in speaks code page 936.
#pragma once

#include <iconv.h>

#include <stdexcept>
#include <string>

namespace tdvtest {

inline std::string Convert(const std::string& in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) throw std::runtime_error("iconv_open");
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = &out[0];
  size_t dstLeft = out.size();
  size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == (size_t)-1) throw std::runtime_error("text not convertible: " + in);
  out.resize(out.size() - dstLeft);
  return out;
}

// UTF-8 text as code page 936 bytes, and back.
inline std::string Gbk(const std::string& utf8) { return Convert(utf8, "GBK", "UTF-8"); }
inline std::string Utf8(const std::string& gbk) { return Convert(gbk, "UTF-8", "GBK"); }

}  // namespace tdvtest
