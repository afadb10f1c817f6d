// host/market/Csv.cpp
#include "Csv.h"

#include <cstdio>

#include "CodePage.h"

namespace tessel {

std::string BundleError::Text() const {
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

void Refuse(BundleError error) { throw Refusal{std::move(error)}; }

std::string Shown(std::string_view text) {
  std::string out = "\"";
  size_t chars = 0;
  for (size_t i = 0; i < text.size();) {
    // The limit counts what is shown, so a byte written as \xNN uses up one of the 40 places just
    // as a Chinese character of three bytes does.
    if (chars == 40) {
      out += "...";
      break;
    }
    unsigned char c = (unsigned char)text[i];
    // The length comes from the lead byte alone. A stray continuation byte gets 2, fails the UTF-8
    // check below and is shown in hex; the loop then moves on by one byte, so a valid character
    // after it is still found.
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (c < 0x20 || c == 0x7F || i + len > text.size() || !IsValidUtf8(text.substr(i, len))) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      i += 1;
    } else {
      out.append(text.data() + i, len);
      i += len;
    }
    ++chars;
  }
  return out + "\"";
}

bool StripByteOrderMark(std::string& data) {
  if (data.compare(0, 3, "\xEF\xBB\xBF") != 0) return false;
  data.erase(0, 3);
  return true;
}

CsvReader::CsvReader(std::string path, std::string text, CsvDialect dialect, char separator)
    : path_(std::move(path)),
      text_(std::move(text)),
      strict_(dialect == CsvDialect::kStrict),
      separator_(separator) {}

// Separators inside quotes are counted too. A tab needs more hits than the comma but wins a tie
// with the semicolon.
char CsvReader::FindSeparator(size_t pos) const {
  size_t comma = 0, tab = 0, semicolon = 0;
  for (size_t i = pos; i < text_.size() && text_[i] != '\n' && text_[i] != '\r'; ++i) {
    char c = text_[i];
    comma += c == ',';
    tab += c == '\t';
    semicolon += c == ';';
  }
  if (tab > comma && tab >= semicolon) return '\t';
  if (semicolon > comma && semicolon > tab) return ';';
  return ',';
}

bool CsvReader::OnlyBlankLeft() const {
  for (size_t i = pos_; i < text_.size(); ++i) {
    char c = text_[i];
    if (c == '\n' || c == '\r' || (!strict_ && (c == ' ' || c == '\t'))) continue;
    return false;
  }
  return true;
}

// Counting from the start of the current record keeps refusals cheap late in a large text. An
// offset before that record is counted from the first byte.
void CsvReader::Locate(size_t offset, size_t& line, size_t& column) const {
  if (offset > text_.size()) offset = text_.size();
  // From the current record when the offset lies in it (its line is known), else from the start.
  size_t i = 0;
  line = 1;
  if (offset >= recordStart_) {
    i = recordStart_;
    line = recordLine_;
  }
  column = 1;
  for (; i < offset; ++i) {
    unsigned char c = (unsigned char)text_[i];
    if (c == '\n') {
      ++line;
      column = 1;
    } else if (c == '\r' && !strict_) {
      // A lone CR ends a line; the CR of CR LF takes no column.
      if (i + 1 >= text_.size() || text_[i + 1] != '\n') {
        ++line;
        column = 1;
      }
    } else if ((c & 0xC0) != 0x80) {
      // UTF-8 continuation bytes (10xxxxxx) are passed over, so a character of several bytes takes
      // one column.
      ++column;
    }
  }
}

BundleError CsvReader::At(size_t offset, std::string message) const {
  BundleError e{path_, 1, 1, std::move(message)};
  Locate(offset, e.line, e.column);
  return e;
}

void CsvReader::Fail(size_t offset, std::string message) const {
  Refuse(At(offset, std::move(message)));
}

bool CsvReader::Next(std::vector<CsvField>& fields) {
  fields.clear();
  const size_t n = text_.size();
  if (pos_ >= n) return false;
  const char* d = text_.data();
  const char sep = separator_;
  // Set before any field is read, so that a Fail in the middle of this record can count its line
  // from here.
  recordStart_ = pos_;
  recordLine_ = line_;
  for (;;) {
    size_t start = pos_;
    std::string_view text;
    if (pos_ < n && d[pos_] == '"') {
      size_t i = pos_ + 1;
      bool escaped = false;
      for (;;) {
        // The place reported is the opening quote, since the end of the text would not show which
        // field was left open.
        if (i >= n) Fail(start, "unterminated quoted field");
        const char c = d[i];
        if (c == '"') {
          if (i + 1 < n && d[i + 1] == '"') {
            escaped = true;
            i += 2;
            continue;
          }
          break;
        }
        // A quoted field may span lines, and line_ must follow them or the later records would
        // report wrong lines. CR LF counts once, at its LF.
        if (c == '\n' || (c == '\r' && !strict_ && (i + 1 >= n || d[i + 1] != '\n'))) ++line_;
        ++i;
      }
      text = std::string_view(d + pos_ + 1, i - pos_ - 1);
      if (escaped) {
        // One slot per field index, so a later field of the record does not overwrite an earlier
        // one. Growing a deque at its end leaves the existing strings in place, and the views into
        // them stay valid.
        if (scratch_.size() <= fields.size()) scratch_.resize(fields.size() + 1);
        std::string& s = scratch_[fields.size()];
        s.clear();
        for (size_t k = 0; k < text.size(); ++k) {
          s += text[k];
          if (text[k] == '"') ++k;  // the second quote of a pair
        }
        text = s;
      }
      pos_ = i + 1;
      if (!strict_)
        while (pos_ < n && d[pos_] == ' ') ++pos_;
      if (pos_ < n && d[pos_] != sep && d[pos_] != '\n' && d[pos_] != '\r')
        Fail(pos_, "unexpected character after a closing quote");
    } else {
      size_t i = pos_;
      while (i < n) {
        const char c = d[i];
        if (c == sep || c == '\n' || c == '\r') break;
        if (c == '"' && strict_) Fail(i, "quote inside an unquoted field (quote the whole field)");
        ++i;
      }
      text = std::string_view(d + pos_, i - pos_);
      pos_ = i;
    }
    fields.push_back({text, start});
    // A text without a last line end still yields its last record; the next call then finds pos_
    // at the end and returns false.
    if (pos_ >= n) return true;
    const char c = d[pos_];
    if (c == sep) {
      ++pos_;
      continue;  // at the very end, an empty last field follows
    }
    if (c == '\r') {
      if (pos_ + 1 < n && d[pos_ + 1] == '\n') {
        pos_ += 2;
      } else {
        if (strict_) Fail(pos_, "carriage return without a line feed");
        ++pos_;
      }
    } else {
      ++pos_;  // '\n'
    }
    ++line_;
    return true;
  }
}

}  // namespace tessel
