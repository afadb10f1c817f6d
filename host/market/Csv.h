// host/market/Csv.h
// The host's one CSV reader: a text held whole (UTF-8), read record by record in a dialect, with
// every refusal placed at file:line:column (1-based, columns in characters). Both the bundle
// reader and the daily-bar import read through it; FileRead.h opens the files.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

// A refusal's place and message.
struct BundleError {
  std::string file;   // path of the file as opened
  size_t line = 0;    // 1-based
  size_t column = 0;  // 1-based, in characters of the line
  std::string message;
  // "file:line:column: message"
  std::string Text() const;
};

// A refusal on its way out of a reader; the reader's caller catches it and hands it back.
struct Refusal {
  BundleError error;
};
[[noreturn]] void Refuse(BundleError error);

// A field text for a message, in quotes: at most 40 characters, control characters and bytes
// that are not UTF-8 shown as \xNN.
std::string Shown(std::string_view text);

// Removes a UTF-8 byte-order mark, as spreadsheets write one, from the start of data: it is not
// part of the first field, and lines and columns are counted without it. True when there was one.
bool StripByteOrderMark(std::string& data);

struct CsvField {
  std::string_view text;  // unquoted; valid until the next record is read
  size_t offset;          // byte offset of the field's first character in the text
};

enum class CsvDialect {
  // The host's own files: LF or CR LF line ends, quotes only around a whole field (RFC 4180) and
  // only a separator or a line end after the closing one.
  kStrict,
  // Files other programs write: CR LF, LF or a lone CR ends a line, a quote inside an unquoted
  // field is text, spaces after a closing quote are ignored.
  kLenient,
};

class CsvReader {
 public:
  CsvReader(std::string path, std::string text, CsvDialect dialect, char separator = ',');

  const std::string& Path() const { return path_; }
  const std::string& Text() const { return text_; }
  size_t Size() const { return text_.size(); }
  size_t Pos() const { return pos_; }

  char Separator() const { return separator_; }
  void SetSeparator(char separator) { separator_ = separator; }
  // Of comma, tab and semicolon, the one that occurs most often on the line starting at pos
  // (comma on a tie or when there is none). For files whose lines differ (a tab header over
  // comma rows), the caller finds it per line.
  char FindSeparator(size_t pos) const;

  // The next record's fields; false at the end of the text. Throws a Refusal for a malformed
  // quote or (strict) line end. RecordLine() is the line the record starts on.
  bool Next(std::vector<CsvField>& fields);
  size_t RecordLine() const { return recordLine_; }

  // True when nothing but line ends is left (lenient: spaces and tabs too).
  bool OnlyBlankLeft() const;

  // The line and column of a byte offset in the text.
  void Locate(size_t offset, size_t& line, size_t& column) const;
  BundleError At(size_t offset, std::string message) const;
  [[noreturn]] void Fail(size_t offset, std::string message) const;

 private:
  std::string path_;
  std::string text_;
  bool strict_;
  char separator_;
  size_t pos_ = 0;
  size_t line_ = 1;  // the line pos_ is on
  size_t recordStart_ = 0, recordLine_ = 1;
  std::deque<std::string> scratch_;  // unescaped quoted fields; a deque keeps them in place
};

}  // namespace tessel
