// host/market/Bundle.cpp
#include "Bundle.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CodePage.h"
#include "Dates.h"
#include "FileRead.h"
#include "FileSet.h"

namespace tessel {

// Reads a folder of seven CSV files into a Market and writes a Market back in the same form. Goods
// are read first, because the rows of later files are attached to them through an index from code
// to position. Each reader checks the header, parses and checks every field, and reports the first
// problem with its place in the file by an exception that ReadBundle turns into an error. Dated
// rows may come in any order and are sorted per goods afterwards, with duplicates refused. Writing
// prepares all the files as one set and commits them together at the end.
const char* const kBundleFiles[7] = {"goods.csv",        "items.csv", "categories.csv",
                                     "trading_days.csv", "bars.csv",  "item_values.csv",
                                     "capital_flow.csv"};

namespace {

// Entry k names the column held in FlowRecord::a[k]. The reader and the writer both build their
// header from this array, so reordering it changes the file and the meaning of the slots together.
const char* const kFlowColumns[12] = {"a26",  "a46",  "a66",  "a86",  "a106", "a126",
                                      "a146", "a166", "a266", "a286", "a306", "a326"};
// Entry k names the column held in Bar::v[k], for error messages. The order must match the header
// lists in ReadBars and WriteBundle, which are spelled out separately.
const char* const kBarColumns[8] = {"open",   "high",   "low",    "close",
                                    "change", "volume", "amount", "float_shares"};

// Adds a slash only when dir does not already end in a separator of either kind. An empty dir
// gives the bare name, so the file is looked up in the current folder.
std::string JoinPath(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  char last = dir.back();
  if (last == '/' || last == '\\') return dir + name;
  return dir + "/" + name;
}

// Loads the whole file before any row is parsed. The text is checked as UTF-8 once here, so the
// row readers need not check it per field.
CsvReader OpenCsv(const std::string& dir, const char* name) {
  std::string path = JoinPath(dir, name);
  std::string data, why;
  if (!ReadRegularFile(path, kMaxBundleFileBytes, "a bundle file", data, why))
    Refuse(BundleError{path, 1, 1, why});
  // The mark has to go before parsing, or it would become part of the first column's name and the
  // header check would refuse it.
  StripByteOrderMark(data);
  CsvReader csv(path, std::move(data), CsvDialect::kStrict);
  size_t bad = 0;
  if (!IsValidUtf8(csv.Text(), &bad)) csv.Fail(bad, "invalid UTF-8");
  return csv;
}

// The header line: for each expected column, the index of its field in a row.
std::vector<size_t> ReadHeader(CsvReader& csv, const std::vector<const char*>& expected) {
  // Columns may stand in any order. With code and name expected, the header "name,code" gives {1,
  // 0}, so col[0] finds the code in field 1 of each row.
  std::vector<CsvField> fields;
  if (!csv.Next(fields)) csv.Fail(0, "empty file: the header line is missing");
  // SIZE_MAX marks a column not seen yet; the checks below use it for both duplicate and missing
  // columns.
  std::vector<size_t> index(expected.size(), SIZE_MAX);
  for (size_t i = 0; i < fields.size(); ++i) {
    size_t k = 0;
    while (k < expected.size() && fields[i].text != expected[k]) ++k;
    if (k == expected.size()) {
      std::string all;
      for (const char* e : expected) all += (all.empty() ? "" : ",") + std::string(e);
      csv.Fail(fields[i].offset,
               "unexpected column " + Shown(fields[i].text) + " (the columns are " + all + ")");
    }
    if (index[k] != SIZE_MAX)
      csv.Fail(fields[i].offset, "duplicate column " + Shown(fields[i].text));
    index[k] = i;
  }
  for (size_t k = 0; k < expected.size(); ++k)
    if (index[k] == SIZE_MAX) csv.Fail(0, std::string("missing column \"") + expected[k] + "\"");
  return index;
}

// Reads the next data row, checking its field count; false at the end of the file.
bool NextRow(CsvReader& csv, std::vector<CsvField>& fields, size_t columns) {
  // Taken before the row is read, so a wrong field count is reported at the start of the row.
  size_t start = csv.Pos();
  // Blank lines at the end of the file end the data here instead of failing as rows with too few
  // fields.
  if (csv.OnlyBlankLeft() || !csv.Next(fields)) return false;
  if (fields.size() != columns)
    csv.Fail(start, "expected " + std::to_string(columns) + " fields, found " +
                        std::to_string(fields.size()));
  return true;
}

// Accepts exactly eight ASCII digits that form a valid date. Eight digits are at most 99999999, so
// the sum cannot overflow uint32_t.
uint32_t ParseDate(const CsvReader& csv, const CsvField& f, const char* column) {
  bool ok = f.text.size() == 8;
  uint32_t v = 0;
  for (size_t i = 0; ok && i < 8; ++i) {
    char c = f.text[i];
    if (c < '0' || c > '9')
      ok = false;
    else
      v = v * 10 + (uint32_t)(c - '0');
  }
  if (ok) ok = IsValidDate(v);
  if (!ok)
    csv.Fail(f.offset, "malformed date " + Shown(f.text) + " in column " + column + " (yyyymmdd)");
  return v;
}

// The whole field must be one finite number: leading blanks, a plus sign and trailing text are
// refused. from_chars also accepts "inf" and "nan", which the isfinite test turns away.
double ParseNumber(const CsvReader& csv, const CsvField& f, const char* column) {
  double v = 0;
  const char* b = f.text.data();
  const char* e = b + f.text.size();
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (f.text.empty() || r.ec == std::errc::invalid_argument || r.ptr != e || !std::isfinite(v))
    csv.Fail(f.offset, "malformed number " + Shown(f.text) + " in column " + column);
  // On a range error from_chars leaves v at 0 and still consumes the digits, so a field such as
  // 1e999 passes the test above and gets its own message here.
  if (r.ec == std::errc::result_out_of_range)
    csv.Fail(f.offset, "number " + Shown(f.text) + " in column " + column +
                           " is out of the range of a double");
  return v;
}

// Decimal only, and the whole field must be used up: "12.0" and "+5" are malformed. A value too
// large for Int is reported separately; 3000000000 is out of range for int32_t but fits int64_t.
template <class Int>
Int ParseInteger(const CsvReader& csv, const CsvField& f, const char* column) {
  Int v = 0;
  const char* b = f.text.data();
  const char* e = b + f.text.size();
  auto r = std::from_chars(b, e, v, 10);
  if (f.text.empty() || r.ec == std::errc::invalid_argument || r.ptr != e)
    csv.Fail(f.offset, "malformed integer " + Shown(f.text) + " in column " + column);
  if (r.ec == std::errc::result_out_of_range)
    csv.Fail(f.offset, "integer " + Shown(f.text) + " in column " + column + " is out of range");
  return v;
}

// Names and codes end up in the cells of tab-separated tables and in the lines of the export
// files: a tab, a line end or another control character would split them, a NUL cut them.
void CheckNoControl(const CsvReader& csv, const CsvField& f, const char* column) {
  for (char c : f.text) {
    // Without the cast, the bytes of a multi-byte UTF-8 character would be negative where char is
    // signed, and such names would be refused as control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F)
      csv.Fail(f.offset, "text " + Shown(f.text) + " in column " + column +
                             " holds a control character (tab, line end or other); names and "
                             "codes may not");
  }
}

// Refuses text that code page 936 cannot hold, so that it fails here with its place in the file
// instead of at a later conversion.
void CheckText(const CsvReader& csv, const CsvField& f, const char* column) {
  if (!IsRepresentable(f.text, kCodePageGbk))
    csv.Fail(f.offset, "text " + Shown(f.text) + " in column " + column +
                           " cannot be represented in code page 936");
}

// Goods codes to their index in the market, with a one-entry cache for rows grouped by code.
class CodeIndex {
 public:
  // Build this only after all goods are read. It copies the codes and stores positions, so goods
  // may gain bars and values later, but must not be added, removed or reordered.
  explicit CodeIndex(const Market& m) {
    map_.reserve(m.goods.size() * 2);
    for (size_t i = 0; i < m.goods.size(); ++i) map_.emplace(m.goods[i].code, i);
  }
  size_t Find(const CsvReader& csv, const CsvField& f) {
    // The SIZE_MAX test keeps an empty code from matching the empty lastCode_ before the first
    // successful lookup.
    if (last_ != SIZE_MAX && f.text == lastCode_) return last_;
    // Reuses the buffer of key_, so a lookup does not build a new string for each change of code.
    key_.assign(f.text.data(), f.text.size());
    auto it = map_.find(key_);
    if (it == map_.end()) csv.Fail(f.offset, "code " + Shown(f.text) + " is not in goods.csv");
    lastCode_ = key_;
    last_ = it->second;
    return last_;
  }

 private:
  std::unordered_map<std::string, size_t> map_;
  std::string key_, lastCode_;
  size_t last_ = SIZE_MAX;
};

// Rows of one goods in one file: their file offsets, and whether they came in ascending key
// order (the usual case, which needs no sort).
struct PendingRows {
  // offsets[i] belongs to row i of the goods' vector, so Add must be called once for each row
  // pushed. SortRows moves the rows but not the offsets, so the pairing ends there.
  std::vector<size_t> offsets;
  uint64_t lastKey = 0;
  bool sorted = true;
  void Add(uint64_t key, size_t offset) {
    // An equal key also clears sorted. That is why SortRows may skip sorted rows entirely:
    // strictly ascending keys cannot hold a duplicate.
    if (!offsets.empty() && key <= lastKey) sorted = false;
    lastKey = key;
    offsets.push_back(offset);
  }
};

// The same object is passed through the sorts of all goods in a file, so it ends up with the
// earliest repeated row of the whole file. An offset of SIZE_MAX means that none was found.
struct Duplicate {
  size_t offset = SIZE_MAX;  // the later row
  size_t firstOffset = 0;
  size_t goods = 0;
  // The date, or for item values the date in the upper 32 bits and the item number in the lower.
  uint64_t key = 0;
};

// Sorts rows into ascending key order, remembering the duplicate that comes first in the file.
template <class Row, class KeyFn>
void SortRows(std::vector<Row>& rows, PendingRows& pending, size_t goods, KeyFn key,
              Duplicate& dup) {
  if (pending.sorted) return;
  // Indices are sorted instead of the rows, because the original position is needed to look up
  // each row's offset.
  std::vector<uint32_t> idx(rows.size());
  std::iota(idx.begin(), idx.end(), 0u);
  // Stability keeps rows with equal keys in file order, so the earlier of two neighbours is also
  // the earlier in the file.
  std::stable_sort(idx.begin(), idx.end(),
                   [&](uint32_t a, uint32_t b) { return key(rows[a]) < key(rows[b]); });
  for (size_t k = 1; k < idx.size(); ++k) {
    // Keeps the smallest offset: if one goods repeats a date at offset 500 and another at 300, the
    // one at 300 is reported, whatever the order of the goods.
    if (key(rows[idx[k]]) == key(rows[idx[k - 1]]) && pending.offsets[idx[k]] < dup.offset) {
      dup.offset = pending.offsets[idx[k]];
      dup.firstOffset = pending.offsets[idx[k - 1]];
      dup.goods = goods;
      dup.key = key(rows[idx[k]]);
    }
  }
  std::vector<Row> sorted;
  sorted.reserve(rows.size());
  for (uint32_t i : idx) sorted.push_back(rows[i]);
  rows.swap(sorted);
}

std::string DateText(uint32_t d) { return std::to_string(d); }

// The error points at the later row, and the message names the line of the earlier one.
[[noreturn]] void ReportDuplicate(const CsvReader& csv, const Duplicate& dup,
                                  const std::string& what) {
  size_t line, column;
  csv.Locate(dup.firstOffset, line, column);
  csv.Fail(dup.offset, "duplicate " + what + " (first at line " + std::to_string(line) + ")");
}

// One progress stage; it ends on every path, and shows completion only when Complete was called.
class ProgressScope {
 public:
  // A null Progress is allowed and turns every call into nothing. The destructor ends the stage
  // when a reader throws or the writer returns early.
  ProgressScope(Progress* p, const std::string& label, uint64_t total) : p_(p), total_(total) {
    if (p_) p_->Begin(label, total);
  }
  void Step(uint64_t done) {
    if (p_) p_->Step(done);
  }
  void Complete() { Step(total_); }
  ~ProgressScope() {
    if (p_) p_->End();
  }

 private:
  Progress* p_;
  uint64_t total_;
};

// The order of the file becomes the order of m.goods, which the later readers refer to by index. A
// name may be empty or repeated; a code may be neither.
void ReadGoods(const std::string& dir, Market& m) {
  CsvReader csv = OpenCsv(dir, "goods.csv");
  auto col = ReadHeader(csv, {"code", "name"});
  std::vector<CsvField> f;
  std::unordered_map<std::string, size_t> seen;
  while (NextRow(csv, f, 2)) {
    const CsvField& code = f[col[0]];
    const CsvField& name = f[col[1]];
    if (code.text.empty()) csv.Fail(code.offset, "empty goods code");
    CheckText(csv, code, "code");
    CheckNoControl(csv, code, "code");
    CheckText(csv, name, "name");
    CheckNoControl(csv, name, "name");
    auto ins = seen.emplace(std::string(code.text), code.offset);
    if (!ins.second) {
      size_t line, column;
      csv.Locate(ins.first->second, line, column);
      csv.Fail(code.offset, "duplicate goods code " + Shown(code.text) + " (first at line " +
                                std::to_string(line) + ")");
    }
    Goods g;
    g.code.assign(code.text);
    g.name.assign(name.text);
    m.goods.push_back(std::move(g));
  }
}

// Must run before ReadItemValues, which accepts only the item numbers listed here. Both names and
// numbers have to be unique, and numbers start at 8.
void ReadItems(const std::string& dir, Market& m) {
  CsvReader csv = OpenCsv(dir, "items.csv");
  auto col = ReadHeader(csv, {"name", "item"});
  std::vector<CsvField> f;
  std::unordered_set<std::string> names;
  std::unordered_set<int32_t> numbers;
  while (NextRow(csv, f, 2)) {
    const CsvField& name = f[col[0]];
    const CsvField& item = f[col[1]];
    if (name.text.empty()) csv.Fail(name.offset, "empty item name");
    CheckText(csv, name, "name");
    CheckNoControl(csv, name, "name");
    int32_t n = ParseInteger<int32_t>(csv, item, "item");
    if (n < 8)
      csv.Fail(item.offset,
               "item number " + std::to_string(n) + " is below 8 (0 to 7 are the bar values)");
    if (!names.emplace(name.text).second)
      csv.Fail(name.offset, "duplicate item name " + Shown(name.text));
    if (!numbers.insert(n).second)
      csv.Fail(item.offset, "duplicate item number " + std::to_string(n));
    m.items.push_back(DataItem{std::string(name.text), n});
  }
}

// Rows of one path need not stand together. Categories keep the order in which their paths first
// appear, and their codes are ordered by position.
void ReadCategories(const std::string& dir, Market& m, CodeIndex& codes) {
  CsvReader csv = OpenCsv(dir, "categories.csv");
  auto col = ReadHeader(csv, {"path", "position", "code"});
  std::vector<CsvField> f;
  std::unordered_map<std::string, size_t> byPath;
  // Parallel to m.categories: entries[i] collects the rows of category i until they are sorted.
  std::vector<std::vector<std::pair<int64_t, std::string>>> entries;
  while (NextRow(csv, f, 3)) {
    const CsvField& path = f[col[0]];
    const CsvField& pos = f[col[1]];
    const CsvField& code = f[col[2]];
    if (path.text.empty()) csv.Fail(path.offset, "empty category path");
    CheckText(csv, path, "path");
    CheckNoControl(csv, path, "path");
    int64_t position = ParseInteger<int64_t>(csv, pos, "position");
    // An empty code is allowed and kept as an entry of its own; any other must be in goods.csv.
    if (!code.text.empty()) codes.Find(csv, code);
    // emplace changes nothing when the path is known, so ins.first->second is the category's index
    // in both cases.
    auto ins = byPath.emplace(std::string(path.text), m.categories.size());
    if (ins.second) {
      Category c;
      c.path.assign(path.text);
      m.categories.push_back(std::move(c));
      entries.emplace_back();
    }
    entries[ins.first->second].emplace_back(position, std::string(code.text));
  }
  for (size_t i = 0; i < m.categories.size(); ++i) {
    auto& e = entries[i];
    // Positions may have gaps or repeat; rows with the same position stay in file order.
    std::stable_sort(e.begin(), e.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Category& c = m.categories[i];
    c.positions.reserve(e.size());
    c.codes.reserve(e.size());
    for (auto& p : e) {
      c.positions.push_back(p.first);
      c.codes.push_back(std::move(p.second));
    }
  }
}

// Days are kept as they stand in the file, neither sorted nor checked for duplicates, so code that
// searches them must sort a copy, as BarsOffTradingDays does.
void ReadTradingDays(const std::string& dir, Market& m) {
  CsvReader csv = OpenCsv(dir, "trading_days.csv");
  auto col = ReadHeader(csv, {"date"});
  std::vector<CsvField> f;
  while (NextRow(csv, f, 1)) m.tradingDays.push_back(ParseDate(csv, f[col[0]], "date"));
}

// Rows go straight to their goods in file order. Sorting and the duplicate check wait until the
// whole file is read, so a malformed row is reported before a duplicate, even one further up.
void ReadBars(const std::string& dir, Market& m, CodeIndex& codes, Progress* progress) {
  CsvReader csv = OpenCsv(dir, "bars.csv");
  auto col = ReadHeader(csv, {"code", "date", "open", "high", "low", "close", "change", "volume",
                              "amount", "float_shares"});
  std::vector<CsvField> f;
  std::vector<PendingRows> pending(m.goods.size());
  ProgressScope ps(progress, "Reading bars.csv", csv.Size());
  for (uint64_t rows = 0;; ++rows) {
    size_t start = csv.Pos();
    if (!NextRow(csv, f, 10)) break;
    // Progress is measured in bytes of the file, and reported at row 0, 65536, 131072 and so on,
    // to keep its cost out of the row loop.
    if ((rows & 0xFFFF) == 0) ps.Step(start);
    size_t g = codes.Find(csv, f[col[0]]);
    Bar b;
    b.date = ParseDate(csv, f[col[1]], "date");
    for (int k = 0; k < 8; ++k) b.v[k] = ParseNumber(csv, f[col[2 + k]], kBarColumns[k]);
    m.goods[g].bars.push_back(b);
    pending[g].Add(b.date, start);
  }
  Duplicate dup;
  for (size_t g = 0; g < m.goods.size(); ++g)
    SortRows(
        m.goods[g].bars, pending[g], g, [](const Bar& b) { return b.date; }, dup);
  if (dup.offset != SIZE_MAX)
    ReportDuplicate(
        csv, dup,
        "bar for " + Shown(m.goods[dup.goods].code) + " on " + DateText((uint32_t)dup.key));
  // Reached only when no duplicate was found, so a refused file never shows as complete.
  ps.Complete();
}

// Works like ReadBars, but a goods may have many rows on one date, so the item number is part of
// the key.
void ReadItemValues(const std::string& dir, Market& m, CodeIndex& codes, Progress* progress) {
  CsvReader csv = OpenCsv(dir, "item_values.csv");
  auto col = ReadHeader(csv, {"code", "date", "item", "value"});
  std::vector<CsvField> f;
  std::vector<PendingRows> pending(m.goods.size());
  ProgressScope ps(progress, "Reading item_values.csv", csv.Size());
  std::unordered_set<int32_t> itemNumbers;
  for (const DataItem& d : m.items) itemNumbers.insert(d.item);
  for (uint64_t rows = 0;; ++rows) {
    size_t start = csv.Pos();
    if (!NextRow(csv, f, 4)) break;
    if ((rows & 0xFFFF) == 0) ps.Step(start);
    size_t g = codes.Find(csv, f[col[0]]);
    ItemValue v;
    v.date = ParseDate(csv, f[col[1]], "date");
    v.item = ParseInteger<int32_t>(csv, f[col[2]], "item");
    if (!itemNumbers.count(v.item))
      csv.Fail(f[col[2]].offset, "item " + std::to_string(v.item) + " is not in items.csv");
    v.value = ParseNumber(csv, f[col[3]], "value");
    m.goods[g].items.push_back(v);
    // The date in the upper half makes rows sort by date first, then by item. Item 9 on 20240102
    // thus comes after item 8 of that day and before item 8 on 20240103. The key must be built the
    // same way in the SortRows call below.
    pending[g].Add((uint64_t)v.date << 32 | (uint32_t)v.item, start);
  }
  Duplicate dup;
  for (size_t g = 0; g < m.goods.size(); ++g)
    SortRows(
        m.goods[g].items, pending[g], g,
        [](const ItemValue& v) { return (uint64_t)v.date << 32 | (uint32_t)v.item; }, dup);
  if (dup.offset != SIZE_MAX)
    ReportDuplicate(csv, dup,
                    "value of item " + std::to_string((uint32_t)dup.key) + " for " +
                        Shown(m.goods[dup.goods].code) + " on " +
                        DateText((uint32_t)(dup.key >> 32)));
  ps.Complete();
}

// Works like ReadBars with one record per goods and date, but the twelve values are 64-bit
// integers, so a decimal point in them is refused.
void ReadCapitalFlow(const std::string& dir, Market& m, CodeIndex& codes, Progress* progress) {
  CsvReader csv = OpenCsv(dir, "capital_flow.csv");
  std::vector<const char*> names = {"code", "date"};
  names.insert(names.end(), std::begin(kFlowColumns), std::end(kFlowColumns));
  auto col = ReadHeader(csv, names);
  std::vector<CsvField> f;
  std::vector<PendingRows> pending(m.goods.size());
  ProgressScope ps(progress, "Reading capital_flow.csv", csv.Size());
  for (uint64_t rows = 0;; ++rows) {
    size_t start = csv.Pos();
    if (!NextRow(csv, f, 14)) break;
    if ((rows & 0xFFFF) == 0) ps.Step(start);
    size_t g = codes.Find(csv, f[col[0]]);
    FlowRecord r;
    r.date = ParseDate(csv, f[col[1]], "date");
    for (int k = 0; k < 12; ++k)
      r.a[k] = ParseInteger<int64_t>(csv, f[col[2 + k]], kFlowColumns[k]);
    m.goods[g].flow.push_back(r);
    pending[g].Add(r.date, start);
  }
  Duplicate dup;
  for (size_t g = 0; g < m.goods.size(); ++g)
    SortRows(
        m.goods[g].flow, pending[g], g, [](const FlowRecord& r) { return r.date; }, dup);
  if (dup.offset != SIZE_MAX)
    ReportDuplicate(csv, dup,
                    "capital-flow record for " + Shown(m.goods[dup.goods].code) + " on " +
                        DateText((uint32_t)dup.key));
  ps.Complete();
}

// Buffered output to one bundle file of the set being written (FileSet).
class OutFile {
 public:
  // A failure to add the file is kept in error_ and comes out at Finish, so callers can fill the
  // buffer without checking anything.
  OutFile(FileSet& set, const char* name) : set_(set) {
    set.Add(name, member_, error_);
    buf_.reserve(1 << 20);
  }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  std::string& Buf() { return buf_; }
  // Call this between rows. It hands the text on once 1 MiB has gathered; without it the whole
  // file stays in memory until Finish.
  void MaybeFlush() {
    if (buf_.size() >= (1 << 20)) Flush();
  }
  // Writes what is left and closes the file; false with a message naming the file.
  bool Finish(std::string& error) {
    Flush();
    if (error_.empty()) set_.Finish(member_, error_);
    if (error_.empty()) return true;
    error = error_;
    return false;
  }

 private:
  void Flush() {
    // After the first error nothing more is appended, but the buffer is still emptied, so a failed
    // file does not go on growing in memory.
    if (error_.empty() && !buf_.empty()) set_.Append(member_, buf_, error_);
    buf_.clear();
  }
  FileSet& set_;
  size_t member_ = 0;
  std::string buf_;
  std::string error_;  // with the file's name
};

// Quotes a field only when it holds a comma, a quote or a line end, and doubles the quotes inside:
// a"b,c is written as "a""b,c".
void AppendText(std::string& out, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

template <class Int>
void AppendInteger(std::string& out, Int v) {
  // The longest value, the smallest int64_t, takes 20 characters, so to_chars cannot run out of
  // room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

// Writes the shortest text that reads back as the same double. Zero and sizes from 1e-6 up to
// below 1e21 are written without an exponent, others with one: 0.000001 and 1500000 stay plain,
// 1e-7 becomes 1e-07.
void AppendNumber(std::string& out, double v) {
  char buf[512];
  double a = std::fabs(v);
  auto fmt = (a == 0 || (a >= 1e-6 && a < 1e21)) ? std::chars_format::fixed
                                                 : std::chars_format::scientific;
  auto r = std::to_chars(buf, buf + sizeof buf, v, fmt);
  out.append(buf, r.ptr);
}

// Counts bars, not dates: one missing day on which three goods have a bar counts as 3. With no
// trading days at all, every bar is counted.
uint64_t BarsOffTradingDays(const Market& market) {
  std::vector<uint32_t> days(market.tradingDays);
  std::sort(days.begin(), days.end());
  uint64_t n = 0;
  for (const Goods& g : market.goods)
    for (const Bar& b : g.bars) n += !std::binary_search(days.begin(), days.end(), b.date);
  return n;
}

// On failure market is left empty, not with its former content, and error tells the place. On
// success error is not touched.
bool ReadBundle(const std::string& dir, Market& market, BundleError& error, Progress* progress) {
  market = Market();
  try {
    // Filled apart from market and moved over only when every file has passed, so a partly read
    // bundle cannot reach the caller.
    Market m;
    ReadGoods(dir, m);
    CodeIndex codes(m);
    ReadItems(dir, m);
    ReadCategories(dir, m, codes);
    ReadTradingDays(dir, m);
    ReadBars(dir, m, codes, progress);
    ReadItemValues(dir, m, codes, progress);
    ReadCapitalFlow(dir, m, codes, progress);
    market = std::move(m);
    return true;
  } catch (Refusal& r) {
    error = std::move(r.error);
    return false;
  } catch (const std::bad_alloc&) {
    error = BundleError{dir, 1, 1, "out of memory while reading the bundle"};
    return false;
  }
}

// Returns false with error set at the first failure. Commit is called only after all seven files
// have finished without error.
bool WriteBundle(const Market& m, const std::string& dir, std::string& error, Progress* progress,
                 FileWriter* writer) {
  std::error_code ec;
  // An existing folder is no error here; missing parent folders are created too.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = dir + ": cannot create the folder: " + ec.message();
    return false;
  }
  FileSet set(writer ? *writer : SystemFileWriter());
  if (!set.Begin(dir, error)) return false;
  uint64_t totalRows = 0;
  // Only bars, item values and flow records count towards progress; the four small files before
  // them do not move it.
  for (const Goods& g : m.goods) totalRows += g.bars.size() + g.items.size() + g.flow.size();
  ProgressScope ps(progress, "Writing bundle", totalRows);
  uint64_t done = 0;
  // Every file is finished before any goes into place; then they go together.
  std::vector<std::unique_ptr<OutFile>> files;
  // The files are held by pointer, so the reference returned here stays valid when the vector
  // grows.
  auto Open = [&](const char* name) -> OutFile& {
    files.push_back(std::make_unique<OutFile>(set, name));
    return *files.back();
  };

  {
    OutFile& f = Open("goods.csv");
    std::string& b = f.Buf();
    b += "code,name\n";
    for (const Goods& g : m.goods) {
      AppendText(b, g.code);
      b += ',';
      AppendText(b, g.name);
      b += '\n';
      f.MaybeFlush();
    }
    if (!f.Finish(error)) return false;
  }
  {
    OutFile& f = Open("items.csv");
    // This reference stays good across flushes, since Flush clears the string but does not replace
    // it.
    std::string& b = f.Buf();
    b += "name,item\n";
    for (const DataItem& d : m.items) {
      AppendText(b, d.name);
      b += ',';
      AppendInteger(b, d.item);
      b += '\n';
    }
    if (!f.Finish(error)) return false;
  }
  {
    OutFile& f = Open("categories.csv");
    std::string& b = f.Buf();
    b += "path,position,code\n";
    for (const Category& c : m.categories) {
      // Each entry is a row, so a category without entries is not written and will be absent when
      // the bundle is read back.
      for (size_t i = 0; i < c.codes.size(); ++i) {
        AppendText(b, c.path);
        b += ',';
        AppendInteger(b, c.positions[i]);
        b += ',';
        AppendText(b, c.codes[i]);
        b += '\n';
        f.MaybeFlush();
      }
    }
    if (!f.Finish(error)) return false;
  }
  {
    OutFile& f = Open("trading_days.csv");
    std::string& b = f.Buf();
    b += "date\n";
    for (uint32_t d : m.tradingDays) {
      AppendInteger(b, d);
      b += '\n';
    }
    if (!f.Finish(error)) return false;
  }
  {
    OutFile& f = Open("bars.csv");
    std::string& b = f.Buf();
    b += "code,date,open,high,low,close,change,volume,amount,float_shares\n";
    for (const Goods& g : m.goods) {
      for (const Bar& bar : g.bars) {
        AppendText(b, g.code);
        b += ',';
        AppendInteger(b, bar.date);
        for (double v : bar.v) {
          b += ',';
          AppendNumber(b, v);
        }
        b += '\n';
        f.MaybeFlush();
      }
      // Progress moves once per goods, and done carries on through the next two files towards the
      // shared total.
      done += g.bars.size();
      ps.Step(done);
    }
    if (!f.Finish(error)) return false;
  }
  {
    OutFile& f = Open("item_values.csv");
    std::string& b = f.Buf();
    b += "code,date,item,value\n";
    for (const Goods& g : m.goods) {
      for (const ItemValue& v : g.items) {
        AppendText(b, g.code);
        b += ',';
        AppendInteger(b, v.date);
        b += ',';
        AppendInteger(b, v.item);
        b += ',';
        AppendNumber(b, v.value);
        b += '\n';
        f.MaybeFlush();
      }
      done += g.items.size();
      ps.Step(done);
    }
    if (!f.Finish(error)) return false;
  }
  {
    OutFile& f = Open("capital_flow.csv");
    std::string& b = f.Buf();
    b += "code,date";
    for (const char* c : kFlowColumns) {
      b += ',';
      b += c;
    }
    b += '\n';
    for (const Goods& g : m.goods) {
      for (const FlowRecord& r : g.flow) {
        AppendText(b, g.code);
        b += ',';
        AppendInteger(b, r.date);
        for (int64_t a : r.a) {
          b += ',';
          AppendInteger(b, a);
        }
        b += '\n';
        f.MaybeFlush();
      }
      done += g.flow.size();
      ps.Step(done);
    }
    if (!f.Finish(error)) return false;
  }
  if (!set.Commit(error)) return false;
  ps.Complete();
  return true;
}

}  // namespace tessel
