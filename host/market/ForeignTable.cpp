// host/market/ForeignTable.cpp
#include "ForeignTable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CodePage.h"

namespace tessel {

namespace {

// Loads a delimited text file whole, decodes it to UTF-8 and hands it out one record at a time.
// Open reads the bytes and settles the encoding; DetectDelimiter and Next then work on the decoded
// text. Next moves the read position and the line count forward together and remembers where the
// current record starts, so that ErrorAt can count a place from there. Fields are views into the
// decoded text or into scratch strings, so neither may change while a record is in use. Once a
// quoted field proves malformed, further calls of Next return false.
bool ReadWholeFile(const std::string& path, std::string& data, std::string& why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    why = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  char buf[1 << 16];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, got);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) why = "read error";
  return !failed;
}

// Line and column (in characters) of offset in text; lead bytes of lead, trail bytes of GBK or
// UTF-8 counted once per character.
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

// The first byte that does not start a well-formed GBK character.
size_t FirstBadGbk(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) continue;
    // 0x80 and 0xFF cannot lead a character, and a lead byte at the very end has no trail byte.
    if (c == 0x80 || c == 0xFF || i + 1 >= s.size()) return i;
    unsigned char t = (unsigned char)s[i + 1];
    if (t < 0x40 || t == 0x7F || t == 0xFF) return i;
    ++i;
  }
  // No pair failed the range checks, so there is no byte to point at and the place falls back to
  // the start of the file.
  return 0;
}

}  // namespace

bool ForeignTable::Open(const std::string& path, TextEncoding encoding, BundleError& error) {
  path_ = path;
  std::string raw, why;
  auto fail = [&](size_t offset, bool gbk, const std::string& message) {
    error = BundleError{path, 1, 1, message};
    // Places are counted in raw, so fail must be called before raw is moved into text_.
    LocateRaw(raw, offset, gbk, error.line, error.column);
    return false;
  };
  if (!ReadWholeFile(path, raw, why)) return fail(0, false, why);
  bool bom = raw.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (bom) raw.erase(0, 3);
  size_t bad = 0;
  bool utf8 = IsValidUtf8(raw, &bad);
  // A byte-order mark settles the automatic choice: with one, bytes that are not UTF-8 are refused
  // instead of being tried as GBK.
  if (encoding == TextEncoding::kUtf8 || (encoding == TextEncoding::kAuto && (utf8 || bom))) {
    if (!utf8) return fail(bad, false, "invalid UTF-8");
    text_ = std::move(raw);
    encodingName_ = "UTF-8";
    return true;
  }
  if (!CodePageToUtf8(raw, kCodePageGbk, text_)) {
    size_t at = FirstBadGbk(raw);
    return fail(at, true,
                encoding == TextEncoding::kGbk ? "invalid GBK" : "neither UTF-8 nor GBK text");
  }
  encodingName_ = "GBK";
  return true;
}

char ForeignTable::DetectDelimiter(size_t pos) const {
  size_t comma = 0, tab = 0, semicolon = 0;
  for (size_t i = pos; i < text_.size() && text_[i] != '\n' && text_[i] != '\r'; ++i) {
    char c = text_[i];
    comma += c == ',';
    tab += c == '\t';
    semicolon += c == ';';
  }
  // Tab wins a tie with semicolon but not one with comma: 3 tabs, 3 semicolons and 1 comma give
  // tab.
  if (tab > comma && tab >= semicolon) return '\t';
  if (semicolon > comma && semicolon > tab) return ';';
  return ',';
}

bool ForeignTable::AtEnd() const {
  for (size_t i = pos_; i < text_.size(); ++i)
    if (text_[i] != '\n' && text_[i] != '\r' && text_[i] != ' ' && text_[i] != '\t') return false;
  return true;
}

BundleError ForeignTable::ErrorAt(size_t offset, std::string message) const {
  BundleError e{path_, recordLine_, 1, std::move(message)};
  size_t start = recordStart_;
  // recordLine_ fits only offsets from recordStart_ on, so an earlier one is counted from the top
  // of the file.
  if (offset < start) {
    start = 0;
    e.line = 1;
  }
  for (size_t i = start; i < offset && i < text_.size(); ++i) {
    unsigned char c = (unsigned char)text_[i];
    // CR LF counts once, at its LF; a CR without LF ends a line by itself.
    if (c == '\n' || (c == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) {
      ++e.line;
      e.column = 1;
    } else if (c != '\r' && (c & 0xC0) != 0x80) {
      ++e.column;
    }
  }
  return e;
}

bool ForeignTable::Next(std::vector<TableField>& fields) {
  fields.clear();
  const size_t n = text_.size();
  if (failed_ || pos_ >= n) return false;
  const char* d = text_.data();
  recordStart_ = pos_;
  recordLine_ = line_;
  size_t quoted = 0;
  for (;;) {
    size_t start = pos_;
    std::string_view text;
    if (pos_ < n && d[pos_] == '"') {
      size_t i = pos_ + 1;
      bool escaped = false;
      for (;;) {
        if (i >= n) {
          error_ = ErrorAt(start, "unterminated quoted field");
          failed_ = true;
          return false;
        }
        if (d[i] == '"') {
          if (i + 1 < n && d[i + 1] == '"') {
            escaped = true;
            i += 2;
            continue;
          }
          break;
        }
        // A line feed inside quotes belongs to the field but still moves line_, or later records
        // would report too low a line.
        if (d[i] == '\n') ++line_;
        ++i;
      }
      text = std::string_view(d + pos_ + 1, i - pos_ - 1);
      if (escaped) {
        if (scratch_.size() <= quoted) scratch_.resize(quoted + 1);
        // quoted counts the strings this record has taken, so each escaped field has its own and
        // the next record reuses them.
        std::string& s = scratch_[quoted++];
        s.clear();
        for (size_t k = 0; k < text.size(); ++k) {
          s += text[k];
          // Keeps the first of two doubled quotes and skips the second.
          if (text[k] == '"') ++k;
        }
        text = s;
      }
      pos_ = i + 1;
      // Spaces after a closing quote are tolerated; anything else is not.
      while (pos_ < n && d[pos_] == ' ') ++pos_;
      if (pos_ < n && d[pos_] != delimiter_ && d[pos_] != '\n' && d[pos_] != '\r') {
        error_ = ErrorAt(pos_, "unexpected character after a closing quote");
        failed_ = true;
        return false;
      }
    } else {
      size_t i = pos_;
      while (i < n && d[i] != delimiter_ && d[i] != '\n' && d[i] != '\r') ++i;
      text = std::string_view(d + pos_, i - pos_);
      pos_ = i;
    }
    fields.push_back({text, start});
    if (pos_ >= n) return true;
    char c = d[pos_];
    if (c == delimiter_) {
      ++pos_;
      // A field always follows a separator, so a separator as the last byte yields an empty last
      // field.
      continue;
    }
    pos_ += (c == '\r' && pos_ + 1 < n && d[pos_ + 1] == '\n') ? 2 : 1;
    ++line_;
    return true;
  }
}

}  // namespace tessel
