// host/services/TextCodec.cpp
#include "services/TextCodec.h"

#include <stdexcept>

#include "market/CodePage.h"
#include "util/Gbk.h"

namespace tessel {

// Converts text between UTF-8 and code page 936 in two manners: the strict pair throws on input
// that does not convert, while the lossy function tries the whole text first and goes piece by
// piece only when that fails.
std::string Utf8ToGbk(const std::string& utf8) {
  std::string out;
  if (!Utf8ToCodePage(utf8, kCodePageGbk, out))
    throw std::runtime_error("text has no code page 936 form: " + utf8);
  return out;
}

std::string GbkToUtf8(const std::string& gbk) {
  std::string out;
  if (!CodePageToUtf8(gbk, kCodePageGbk, out))
    throw std::runtime_error("text is not code page 936");
  return out;
}

std::string GbkToUtf8Lossy(const std::string& gbk) {
  std::string out;
  if (CodePageToUtf8(gbk, kCodePageGbk, out)) return out;
  // Character by character: ASCII as is, a double-byte pair when it converts, else '?'.
  out.clear();
  std::string piece;
  for (size_t i = 0; i < gbk.size();) {
    unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (tdv::GbkCharSize(gbk.data(), gbk.size(), i) == 2 &&
               CodePageToUtf8(std::string_view(gbk).substr(i, 2), kCodePageGbk, piece)) {
      out += piece;
      i += 2;
    } else {
      // A pair that fails to convert advances by one byte, not two, so its second byte is judged
      // again as a possible character start.
      out += '?';
      ++i;
    }
  }
  return out;
}

}  // namespace tessel
