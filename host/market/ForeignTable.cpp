// host/market/ForeignTable.cpp
#include "ForeignTable.h"

#include "CodePage.h"
#include "FileRead.h"

namespace tessel {

namespace {

// Line and column (in characters) of offset in text; lead bytes of GBK or UTF-8 counted once
// per character.
void LocateRaw(std::string_view text, size_t offset, bool gbk, size_t& line, size_t& column) {
  line = 1;
  column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c == '\n') {
      ++line;
      column = 1;
    } else if (gbk) {
      // A GBK lead byte takes its trail byte with it, so the pair counts as one column.
      if (c >= 0x81 && c <= 0xFE) ++i;
      ++column;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
}

// The first byte that does not start a GBK character the code page maps: a malformed pair, or
// a well-formed one without a character (found line by line, then character by character; a
// line feed is never part of a GBK pair).
size_t FirstBadGbk(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) continue;
    if (c == 0x80 || c == 0xFF || i + 1 >= s.size()) return i;
    unsigned char t = (unsigned char)s[i + 1];
    if (t < 0x40 || t == 0x7F || t == 0xFF) return i;
    ++i;
  }
  std::string out;
  for (size_t start = 0; start < s.size();) {
    size_t end = s.find('\n', start);
    end = end == std::string_view::npos ? s.size() : end + 1;
    if (!CodePageToUtf8(s.substr(start, end - start), kCodePageGbk, out)) {
      for (size_t i = start; i < end; ++i) {
        if ((unsigned char)s[i] < 0x80) continue;
        if (!CodePageToUtf8(s.substr(i, 2), kCodePageGbk, out)) return i;
        ++i;
      }
    }
    start = end;
  }
  return 0;
}

}  // namespace

CsvReader OpenForeignTable(const std::string& path, TextEncoding encoding,
                           const char** encodingName) {
  std::string raw, why;
  auto fail = [&](size_t offset, bool gbk, const std::string& message) {
    BundleError e{path, 1, 1, message};
    LocateRaw(raw, offset, gbk, e.line, e.column);
    Refuse(e);
  };
  size_t nul = std::string::npos;
  if (!ReadRegularFile(path, kMaxTableFileBytes, "a table file", raw, why, &nul))
    fail(0, false, why);
  if (nul != std::string::npos) {
    // UTF-16 (with its byte-order mark, or ASCII text every other byte) or no text at all.
    const bool utf16 = raw.compare(0, 2, "\xFF\xFE") == 0 || raw.compare(0, 2, "\xFE\xFF") == 0 ||
                       (nul == 1 && (unsigned char)raw[0] >= 0x20 && (unsigned char)raw[0] < 0x7F);
    fail(nul, false,
         utf16 ? "UTF-16 text: save the file as UTF-8 or GBK" : "a NUL byte: not a text file");
  }
  const bool bom = StripByteOrderMark(raw);
  size_t bad = 0;
  const bool utf8 = IsValidUtf8(raw, &bad);
  if (encoding == TextEncoding::kUtf8 || (encoding == TextEncoding::kAuto && (utf8 || bom))) {
    if (!utf8) fail(bad, false, "invalid UTF-8");
    if (encodingName) *encodingName = "UTF-8";
    return CsvReader(path, std::move(raw), CsvDialect::kLenient);
  }
  std::string text;
  if (!CodePageToUtf8(raw, kCodePageGbk, text)) {
    size_t at = FirstBadGbk(raw);
    fail(at, true, encoding == TextEncoding::kGbk ? "invalid GBK" : "neither UTF-8 nor GBK text");
  }
  if (encodingName) *encodingName = "GBK";
  return CsvReader(path, std::move(text), CsvDialect::kLenient);
}

}  // namespace tessel
