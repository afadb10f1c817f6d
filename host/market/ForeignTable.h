// host/market/ForeignTable.h
// A table file as data libraries and terminals' export menus write one: UTF-8 (with or without a
// byte-order mark) or GBK, comma, tab or semicolon separated, fields quoted RFC 4180 style where
// needed, CR LF, LF or CR line ends. The file is held whole as UTF-8 and read record by record;
// places are reported as file:line:column (1-based, columns in characters).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "Bundle.h"

namespace tessel {

enum class TextEncoding { kAuto, kUtf8, kGbk };

struct TableField {
  std::string_view text;  // unquoted; valid until the next record is read
  size_t offset;          // byte offset of the field in the decoded text
};

class ForeignTable {
 public:
  // Reads and decodes path: with kAuto, UTF-8 when the bytes are UTF-8 (a byte-order mark is
  // skipped), else GBK. False with error set when the file cannot be read or decoded.
  bool Open(const std::string& path, TextEncoding encoding, BundleError& error);

  const std::string& Path() const { return path_; }
  const char* EncodingName() const { return encodingName_; }
  size_t Size() const { return text_.size(); }

  // The separator that occurs most often on the line starting at pos (comma on a tie or none).
  char DetectDelimiter(size_t pos) const;
  void SetDelimiter(char delimiter) { delimiter_ = delimiter; }
  char Delimiter() const { return delimiter_; }

  // The next record's fields; false at the end of the text. A malformed quoted field sets error
  // and returns false with Failed() true. RecordLine() is the line the record starts on.
  bool Next(std::vector<TableField>& fields);
  bool Failed() const { return failed_; }
  const BundleError& Error() const { return error_; }
  size_t Pos() const { return pos_; }
  size_t RecordLine() const { return recordLine_; }
  // True when nothing but line ends and spaces is left.
  bool AtEnd() const;

  // A place in the current record (or the start of the file for offset 0 before any record).
  BundleError ErrorAt(size_t offset, std::string message) const;

 private:
  std::string path_;
  std::string text_;
  const char* encodingName_ = "UTF-8";
  char delimiter_ = ',';
  size_t pos_ = 0;
  size_t line_ = 1;  // line of pos_
  size_t recordStart_ = 0, recordLine_ = 1;
  bool failed_ = false;
  BundleError error_;
  std::deque<std::string> scratch_;  // unescaped quoted fields; a deque keeps them in place
};

}  // namespace tessel
