// host/market/DailyBarImport.cpp
#include "DailyBarImport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "CodeForms.h"
#include "CodePage.h"
#include "Dates.h"
#include "FileRead.h"
#include "MarketMerge.h"

namespace tessel {

namespace {

namespace fs = std::filesystem;

// The values index col, rank, v and kColumnWhat, so a new column goes before kColumns and gets its
// word at the same position in kColumnWhat.
enum Column {
  kDate,
  kOpen,
  kHigh,
  kLow,
  kClose,
  kVolume,
  kAmount,
  kChange,
  kPreClose,
  kFloat,
  kCode,
  kName,
  kIndustry,
  kColumns
};

const char* const kColumnWhat[kColumns] = {
    "date",   "open",      "high",         "low",  "close", "volume",  "amount",
    "change", "pre-close", "float shares", "code", "name",  "industry"};

// Header spellings, lower case for the Latin ones; for the code, the earlier spelling wins
// when a file has several (ts_code carries the exchange, symbol does not).
struct Spelling {
  const char* text;
  Column column;
};
// The position in this table is the rank ColumnOf returns. Latin spellings must be written in
// lower case here, because the header is lowered before the comparison and an upper-case entry
// would not match.
const Spelling kSpellings[] = {
    {"date", kDate},
    {"trade_date", kDate},
    {"日期", kDate},
    {"交易日期", kDate},
    {"时间", kDate},
    {"trade_dt", kDate},
    {"open", kOpen},
    {"开盘", kOpen},
    {"开盘价", kOpen},
    {"今开", kOpen},
    {"s_dq_open", kOpen},
    {"high", kHigh},
    {"最高", kHigh},
    {"最高价", kHigh},
    {"s_dq_high", kHigh},
    {"low", kLow},
    {"最低", kLow},
    {"最低价", kLow},
    {"s_dq_low", kLow},
    {"close", kClose},
    {"收盘", kClose},
    {"收盘价", kClose},
    {"s_dq_close", kClose},
    {"volume", kVolume},
    {"vol", kVolume},
    {"成交量", kVolume},
    {"s_dq_volume", kVolume},
    {"amount", kAmount},
    {"成交额", kAmount},
    {"成交金额", kAmount},
    {"s_dq_amount", kAmount},
    {"pct_chg", kChange},
    {"pctchg", kChange},
    {"pct_change", kChange},
    {"p_change", kChange},
    {"涨跌幅", kChange},
    {"s_dq_pctchange", kChange},
    {"pre_close", kPreClose},
    {"preclose", kPreClose},
    {"昨收", kPreClose},
    {"昨收盘", kPreClose},
    {"前收盘", kPreClose},
    {"前收盘价", kPreClose},
    {"s_dq_preclose", kPreClose},
    {"outstanding_share", kFloat},
    {"float_shares", kFloat},
    {"流通股本", kFloat},
    {"流通股", kFloat},
    {"ts_code", kCode},
    {"code", kCode},
    {"证券代码", kCode},
    {"股票代码", kCode},
    {"代码", kCode},
    {"s_info_windcode", kCode},
    {"symbol", kCode},
    {"name", kName},
    {"名称", kName},
    {"股票名称", kName},
    {"证券名称", kName},
    {"股票简称", kName},
    {"证券简称", kName},
    {"简称", kName},
    {"code_name", kName},
    {"industry", kIndustry},
    {"行业", kIndustry},
    {"所属行业", kIndustry},
    {"行业名称", kIndustry},
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Changes only the ASCII letters A to Z, which leaves the bytes of Chinese header names as they
// are.
std::string Lower(std::string_view s) {
  std::string key(s);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return key;
}

// The column a header name stands for, and its rank among the spellings; false when unknown.
bool ColumnOf(std::string_view header, Column& column, size_t& rank) {
  const std::string key = Lower(Trim(header));
  for (size_t i = 0; i < sizeof kSpellings / sizeof kSpellings[0]; ++i) {
    if (key == kSpellings[i].text) {
      column = kSpellings[i].column;
      rank = i;
      return true;
    }
  }
  return false;
}

// The header names of a column as a list for a message: "low, 最低, 最低价 or s_dq_low".
std::string SpellingsOf(Column column) {
  std::vector<const char*> names;
  for (const Spelling& s : kSpellings)
    if (s.column == column) names.push_back(s.text);
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + std::string(names[i]);
  return out;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A name or industry the host can keep: code page 936 text without control characters.
bool IsGoodText(std::string_view text) {
  for (char c : text)
    if ((unsigned char)c < 0x20 || c == 0x7F) return false;
  return IsRepresentable(text, kCodePageGbk);
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Expects text that AllDigits accepted. The longest run passed in has eight digits, at most
// 99999999, which fits 32 bits.
uint32_t Digits(std::string_view s) {
  uint32_t v = 0;
  for (char c : s) v = v * 10 + (uint32_t)(c - '0');
  return v;
}

// yyyymmdd, yyyy-mm-dd or yyyy/mm/dd (month and day may have one digit), optionally followed by
// a time of day; 0 when text is none of these or no calendar day.
uint32_t ParseDate(std::string_view text) {
  text = Trim(text);
  // The time is checked for digits, colons and dots and then dropped: "2024-01-02 15:00:00" goes
  // on as "2024-01-02".
  size_t cut = text.find_first_of(" T");
  if (cut != std::string_view::npos) {
    std::string_view time = text.substr(cut + 1);
    for (char c : time)
      if ((c < '0' || c > '9') && c != ':' && c != '.') return 0;
    text = text.substr(0, cut);
  }
  uint32_t date = 0;
  if (text.size() == 8 && AllDigits(text)) {
    date = Digits(text);
  } else {
    // The first separator must follow a four-digit year, and the second must be the same
    // character, so 2024-01/02 is refused. 2024/1/2 gives 2024 * 10000 + 1 * 100 + 2 = 20240102.
    // An empty month or day fails in AllDigits.
    size_t a = text.find_first_of("-/");
    if (a != 4) return 0;
    size_t b = text.find(text[a], a + 1);
    if (b == std::string_view::npos) return 0;
    std::string_view y = text.substr(0, 4), m = text.substr(5, b - 5), d = text.substr(b + 1);
    if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d) || m.size() > 2 || d.size() > 2) return 0;
    date = Digits(y) * 10000 + Digits(m) * 100 + Digits(d);
  }
  return IsValidDate(date) ? date : 0;
}

// A field that says "no value": empty, or as libraries write a missing number.
bool IsNoValue(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text == "--" || text == "-") return true;
  const std::string key = Lower(text);
  return key == "null" || key == "nan" || key == "none";
}

// kEmpty is kept apart from kBad because the caller accepts a missing volume or change but not a
// malformed one.
enum class NumberRead { kOk, kEmpty, kBad };

NumberRead ParseNumber(std::string_view text, bool percent, double& v) {
  text = Trim(text);
  if (IsNoValue(text)) return NumberRead::kEmpty;
  // Reading back() needs a non-empty text, which the IsNoValue test above ensures. A lone "%"
  // becomes empty here and is refused further down.
  if (percent && text.back() == '%') text.remove_suffix(1);
  // from_chars takes no leading plus sign, so it is removed first. The second test stops "+-5"
  // from being read as -5 once the plus is gone.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return NumberRead::kBad;
  }
  const char* b = text.data();
  const char* e = b + text.size();
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  // r.ptr must reach the end, so "12abc" is bad rather than 12. from_chars also accepts "inf",
  // which the isfinite test turns away.
  if (text.empty() || r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
    return NumberRead::kBad;
  return NumberRead::kOk;
}

bool HasTableExtension(const fs::path& p) {
  std::string ext = Lower(p.extension().string());
  return ext == ".csv" || ext == ".txt" || ext == ".tsv";
}

const char* SeparatorName(char c) {
  return c == '\t' ? "tabs" : c == ';' ? "semicolons" : "commas";
}

// The number of fields the line at pos splits into with separator (quotes respected).
size_t FieldsOnLine(const std::string& text, size_t pos, char separator) {
  // A doubled quote inside a quoted field flips the flag twice and so changes nothing. Line ends
  // inside quotes do not end the count.
  size_t n = 1;
  bool quoted = false;
  for (size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '\n' || c == '\r')) break;
    if (!quoted && c == separator) ++n;
  }
  return n;
}

// The start of the next line that holds more than spaces, from pos; text.size() when none.
size_t NextContentLine(const std::string& text, size_t pos) {
  // When pos stands in the middle of a line that holds text, pos itself is returned; otherwise
  // lineStart moves past each line end until a character other than a space or tab turns up.
  size_t lineStart = pos;
  for (size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      lineStart = i + 1;
    } else if (c != ' ' && c != '\t') {
      return lineStart;
    }
  }
  return text.size();
}

// A place is two small numbers instead of a path and a line, as one is kept for each bar; file
// indexes Importer::paths_.
struct Place {
  uint32_t file = 0;
  uint32_t line = 0;
};

// One goods as the files give it, before the market is built.
struct Pending {
  std::string code;     // host code; empty for a group known only by name (a board's file)
  std::string keyName;  // that name
  CodeKind kind = CodeKind::kStock;
  std::string name;  // from a name column: the newest row's
  uint32_t nameDate = 0;
  std::string titleName;  // from a title line
  std::vector<Bar> bars;
  std::vector<Place> places;
  bool sorted = true;
  BundleError first;                               // where the goods first appears
  size_t changeGiven = 0, changeFromPreClose = 0;  // bars whose change a file gave
};

struct NameEntry {
  std::string name, industry;
  uint32_t line = 0;  // in the names file
};

// Volume and amount units of one file, and what its numbers say about them.
struct UnitCheck {
  std::vector<double> ratios;  // amount / (volume x close) of a stock's rows, as stored
};

struct FileJob {
  std::string path;
  // Index into the options' paths, by which OptionsOf finds the units and columns of this path.
  // The names file carries SIZE_MAX and so gets the fallback options.
  size_t pathIndex = 0;
  bool inFolder = false;  // found in a folder rather than named
};

// Where goods' names came from, for the summary.
struct NameSources {
  size_t namesFile = 0, column = 0, title = 0, code = 0;
};

// Holds the state of one import. Run gathers the files, reads them into pending_ and names_, and
// lets Build turn these into a market. PlaceOf and Summary read what Run left behind, so they are
// of use only after it. A refusal leaves as an exception from any of the steps, and the object is
// then not used again.
class Importer {
 public:
  Importer(const DailyBarOptions& o, const Market* base, Progress* p)
      : o_(o), base_(base), progress_(p) {}

  void Run(Market& m) {
    std::vector<FileJob> files;
    // All paths are gathered before a bar file is opened, so a wrong path is refused early and the
    // progress has its total.
    for (size_t i = 0; i < o_.paths.size(); ++i) Collect(o_.paths[i], i, files);
    // The names file comes before the bar files. names_ keeps the first entry of a code, so this
    // file wins over a table of names found among the paths.
    if (!o_.namesFile.empty()) ReadFile(FileJob{o_.namesFile, SIZE_MAX, false}, true);
    if (progress_) progress_->Begin("Reading daily bars", files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      ReadFile(files[i], false);
      if (progress_) progress_->Step(i + 1);
    }
    if (progress_) progress_->End();
    Build(m);
    size_t bars = 0;
    // Counted on the built market and not while reading, because Build may still drop duplicate
    // bars and whole groups whose name is no code.
    for (const Goods& g : m.goods) bars += g.bars.size();
    if (bars == 0) {
      std::string why = "no bar to import";
      if (badRows_) why += " (" + Plural(badRows_, "bad row", "bad rows") + " skipped)";
      Refuse(BundleError{o_.paths.empty() ? o_.namesFile : o_.paths[0], 1, 1,
                         why + "; the store is left as it was"});
    }
  }

  // The summary; result is what will be stored (with --merge, the merged market).
  std::vector<std::string> Summary(const Market& imported, const Market& result) const;

  // Where the bar of code on date was read; false when it was not imported.
  bool PlaceOf(const std::string& code, uint32_t date, BundleError& where) const {
    auto it = placesByCode_.find(code);
    if (it == placesByCode_.end()) return false;
    const auto& v = it->second;
    // The binary search needs places in ascending date; Build fills them from bars it has already
    // sorted and freed of duplicates.
    auto at = std::lower_bound(
        v.begin(), v.end(), date,
        [](const std::pair<uint32_t, Place>& x, uint32_t d) { return x.first < d; });
    if (at == v.end() || at->first != date) return false;
    where = BundleError{paths_[at->second.file], at->second.line, 1, ""};
    return true;
  }

 private:
  // A path without options of its own gets the general units and no given columns, so its header
  // is read.
  DailyBarPathOptions OptionsOf(size_t pathIndex) const {
    if (pathIndex < o_.pathOptions.size()) return o_.pathOptions[pathIndex];
    DailyBarPathOptions fallback;
    fallback.volumeInLots = o_.volumeInLots;
    fallback.amountInThousands = o_.amountInThousands;
    return fallback;
  }

  // Turns one path into files to read. A folder gives its table files in name order, a regular
  // file gives itself, and anything else is refused. Subfolders are not searched.
  void Collect(const std::string& path, size_t pathIndex, std::vector<FileJob>& files) {
    std::error_code ec;
    fs::path p(path);
    if (fs::is_directory(p, ec)) {
      if (fs::exists(p / "goods.csv", ec))
        Refuse(BundleError{path, 1, 1,
                           "a market bundle (it holds goods.csv): import a bundle on its own"});
      // A bundle that lacks its goods.csv is still a bundle, not a folder of daily bars.
      int bundleFiles = 0;
      for (const char* name : kBundleFiles) bundleFiles += fs::exists(p / name, ec) ? 1 : 0;
      // Two or more of the bundle's seven file names mark the folder as a bundle. A single one,
      // say a bars.csv, may well be a table of daily bars and is let through.
      if (bundleFiles >= 2) Refuse(BundleError{(p / "goods.csv").string(), 1, 1, "missing file"});
      std::vector<std::string> found;
      // notRegular_ is shared by all paths. The old size marks where this folder's entries begin,
      // both for the sort and for the message about a folder with nothing to read.
      const size_t notRegularBefore = notRegular_.size();
      for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
        // The file test has its own error code, because an error put into ec would end the loop
        // over the folder.
        std::error_code fe;
        if (!HasTableExtension(it->path())) {
          ++otherEntries_;
        } else if (it->is_regular_file(fe)) {
          found.push_back(it->path().string());
        } else {
          // A pipe or device under a table file's name is never opened (it could block).
          const std::string kind = NonRegularKind(it->path().string());
          notRegular_.push_back(it->path().string() + " (" + (kind.empty() ? "gone" : kind) + ")");
        }
      }
      // An error while walking the folder ends the loop quietly, so it must be looked at here;
      // otherwise a half-read folder would pass for a complete one.
      if (ec) Refuse(BundleError{path, 1, 1, "cannot read the folder: " + ec.message()});
      std::sort(notRegular_.begin() + (std::ptrdiff_t)notRegularBefore, notRegular_.end());
      if (found.empty())
        Refuse(
            BundleError{path, 1, 1,
                        notRegular_.size() == notRegularBefore
                            ? std::string("no .csv, .txt or .tsv files in the folder")
                            : "no .csv, .txt or .tsv files in the folder, only entries that "
                              "are no regular files: " +
                                  notRegular_[notRegularBefore] +
                                  (notRegular_.size() > notRegularBefore + 1 ? " and more" : "")});
      // A directory iterator gives entries in no fixed order. Sorting makes the reading order the
      // same on each run, and with it which of two duplicate bars is kept and which bad rows are
      // shown first.
      std::sort(found.begin(), found.end());
      for (std::string& f : found) files.push_back(FileJob{std::move(f), pathIndex, true});
    } else if (fs::is_regular_file(p, ec)) {
      files.push_back(FileJob{path, pathIndex, false});
    } else {
      const std::string kind = NonRegularKind(path);
      Refuse(BundleError{path, 1, 1,
                         kind.empty() ? std::string("no such file or folder")
                                      : "not a regular file (" + kind + ")"});
    }
  }

  // The one place that decides between refusing and skipping. Without skipBadRows it throws and
  // does not return; with it the caller goes on and must leave the row out itself. The rows are
  // all counted, but only the first five errors are kept for the summary.
  void Bad(const BundleError& e, size_t rows = 1) {
    if (!o_.skipBadRows) Refuse(e);
    badRows_ += rows;
    if (firstBad_.size() < 5) firstBad_.push_back(e);
  }

  // Returns an index and not a reference, because pending_ grows while files are read and its
  // elements may move.
  size_t GoodsByCode(const std::string& code, CodeKind kind, const BundleError& where) {
    auto it = byCode_.find(code);
    if (it != byCode_.end()) return it->second;
    Pending p;
    p.code = code;
    p.kind = kind;
    p.first = where;
    pending_.push_back(std::move(p));
    byCode_.emplace(code, pending_.size() - 1);
    return pending_.size() - 1;
  }

  // Starts a group for a text that is no code, such as a file named after an industry. Its code
  // stays empty until Build either finds the industry and gives it a board code or reports the
  // group as bad.
  size_t GoodsByName(const std::string& name, const BundleError& where) {
    auto it = byName_.find(name);
    if (it != byName_.end()) return it->second;
    Pending p;
    p.keyName = name;
    p.kind = CodeKind::kBoard;
    p.first = where;
    pending_.push_back(std::move(p));
    byName_.emplace(name, pending_.size() - 1);
    return pending_.size() - 1;
  }

  // Both marks lie at the top of size_t, where no index into pending_ can reach. Callers must test
  // for them before using the result as an index.
  static constexpr size_t kOtherMarket = SIZE_MAX, kNoCode = SIZE_MAX - 1;

  // The goods a code text stands for: its index, kOtherMarket for another market's code
  // (counted), kNoCode when the text is no code.
  size_t Resolve(std::string_view text, const BundleError& where, bool byNameToo) {
    CodeForm form;
    if (!ParseCodeForm(text, form)) {
      // With byNameToo a text that is no code may still name an industry's board. That can be
      // settled only when all names are read, so it is kept by name and judged in Build.
      if (!byNameToo || Trim(text).empty()) return kNoCode;
      return GoodsByName(std::string(Trim(text)), where);
    }
    CodeMeaning meaning = ClassifyCode(form);
    if (meaning.kind == CodeKind::kOther) {
      // A set of digits, so a code that fills thousands of rows is counted once in the summary.
      skipped_[meaning.other].insert(form.digits);
      return kOtherMarket;
    }
    return GoodsByCode(meaning.hostCode, meaning.kind, where);
  }

  void ReadFile(const FileJob& job, bool namesOnly);
  void ReadNames(CsvReader& t, const size_t* col, size_t headerCount);
  void Build(Market& m);
  void CheckUnits(const std::string& path, const DailyBarPathOptions& units,
                  std::vector<double>& ratios);
  // A name column's text for p, from a row of date: the newest row's name is kept.
  void TakeName(CsvReader& t, const CsvField& f, Pending& p, uint32_t date) {
    std::string_view name = Trim(f.text);
    // Rows may come in any date order. After a name from 20240103, one from 20240102 is passed
    // over; on an equal date the row read later wins.
    if (name.empty() || date < p.nameDate) return;
    if (!IsGoodText(name)) {
      BundleError e = t.At(f.offset, "name " + Shown(name) +
                                         " holds a control character or cannot be represented "
                                         "in code page 936");
      if (!o_.skipBadRows) Refuse(e);
      // The bar is kept; only the name is not taken.
      if (badNames_++ == 0) firstBadName_ = e;
      return;
    }
    p.name.assign(name);
    p.nameDate = date;
  }

  // Held by reference: the options must outlive the importer.
  const DailyBarOptions& o_;
  const Market* base_;
  Progress* progress_;
  std::vector<std::string> paths_;  // files read, for places
  std::vector<Pending> pending_;
  // Both maps give indexes into pending_, byCode_ by host code and byName_ by the text of a group
  // without one. Elements of pending_ are therefore not removed or reordered; Build marks the
  // dropped ones and sorts a list of indexes instead.
  std::unordered_map<std::string, size_t> byCode_, byName_;
  std::unordered_map<std::string, NameEntry> names_;
  // Each industry once, in the order of first appearance. This order decides the order of the
  // boards and which new board code each gets.
  std::vector<std::string> industryOrder_;
  std::map<std::string, std::unordered_set<std::string>> skipped_;  // why -> codes
  std::map<std::string, size_t> ignoredColumns_;                    // header -> files
  std::map<std::string, size_t> encodings_;
  std::map<std::string, size_t> emptyAsZero_;  // column -> values
  std::map<std::string, size_t> unitFiles_;    // "volume in ..., amount in ..." -> files
  std::vector<BundleError> firstBad_;
  BundleError firstBadName_;
  std::vector<std::string> strayFiles_, unitWarnings_, notRegular_;
  std::unordered_map<std::string, std::vector<std::pair<uint32_t, Place>>> placesByCode_;
  NameSources nameSources_;
  std::vector<std::string> categoriesMade_;
  size_t badRows_ = 0, badNames_ = 0, otherEntries_ = 0, perStockFiles_ = 0, longTables_ = 0;
  size_t nameFiles_ = 0, titleLines_ = 0, trailerLines_ = 0, skippedFiles_ = 0;
  size_t noTradingRows_ = 0, emptyRows_ = 0, headerRows_ = 0, unitWarningFiles_ = 0;
  size_t changeGiven_ = 0, changeFromPreClose_ = 0, changeDerived_ = 0;  // bars
  bool anyVolume_ = false, anyAmount_ = false, anyFloat_ = false, emptyBoardList_ = false;
  std::string namesFileShown_;
};

// The text also serves as the key of unitFiles_, so files read with the same units fall under one
// line of the summary.
std::string UnitsText(const DailyBarPathOptions& u) {
  return std::string("volume in ") +
         (u.volumeInLots ? "lots of 100 shares (multiplied by 100)" : "shares") + ", amount in " +
         (u.amountInThousands ? "thousands of yuan (multiplied by 1000)" : "yuan");
}

// Reads one table in stages: find the columns, decide whether it holds bars, names or neither,
// settle which goods a file without a code column belongs to, find the rows' separator, then take
// the rows into pending_. Problems of the file as a whole are refused outright, while problems of
// a row go through Bad and can be skipped.
void Importer::ReadFile(const FileJob& job, bool namesOnly) {
  const std::string& path = job.path;
  const DailyBarPathOptions opts = OptionsOf(job.pathIndex);
  const char* encodingName = "";
  CsvReader t = OpenForeignTable(path, o_.encoding, &encodingName);
  // The index is taken before the path is added and is stored in each bar's Place, so paths_ must
  // keep its order once bars refer to it.
  const uint32_t fileIndex = (uint32_t)paths_.size();
  paths_.push_back(path);

  std::vector<CsvField> f;
  size_t col[kColumns];
  size_t rank[kColumns];
  // SIZE_MAX stands for a column the file does not have; it must be tested before col is used as
  // an index into a row.
  std::fill(col, col + kColumns, SIZE_MAX);
  std::string titleCode, titleName;
  size_t titleLine = 1;
  size_t headerCount = 0;
  bool dateByPosition = false;
  const bool givenColumns = !opts.columns.empty() && !namesOnly;
  if (givenColumns) {
    // Every line is data; the columns are as given (checked by ParseColumnList).
    for (size_t i = 0; i < opts.columns.size(); ++i) {
      Column c;
      size_t r;
      if (opts.columns[i] != "-" && ColumnOf(opts.columns[i], c, r)) col[c] = i;
    }
    headerCount = opts.columns.size();
  } else {
    // The header is the first line, or the second after a title line ("600000 浦发银行 日线").
    for (int attempt = 0; attempt < 2; ++attempt) {
      while (!t.OnlyBlankLeft() && (t.Pos() < t.Size())) {
        size_t at = t.Pos();
        // The separator is sought again for each line, since a title line and the header below it
        // may use different ones.
        t.SetSeparator(t.FindSeparator(at));
        if (!t.Next(f)) break;
        if (!(f.size() == 1 && Trim(f[0].text).empty())) break;
      }
      if (f.empty()) Refuse(BundleError{path, 1, 1, "empty file: the header line is missing"});
      std::fill(col, col + kColumns, SIZE_MAX);
      for (size_t i = 0; i < f.size(); ++i) {
        Column c;
        size_t r;
        if (!ColumnOf(f[i].text, c, r)) continue;
        // With several spellings of one column the lower rank wins, wherever it stands. For the
        // header "symbol,ts_code" the code is first taken from field 0 and then from field 1,
        // because ts_code comes earlier in kSpellings.
        if (col[c] == SIZE_MAX || r < rank[c]) {
          col[c] = i;
          rank[c] = r;
        }
      }
      headerCount = f.size();
      // One known word is not enough for a header, or a title that happens to contain it would
      // pass. It takes a date, a code together with a name, or an open together with a close.
      bool header = col[kDate] != SIZE_MAX || (col[kCode] != SIZE_MAX && col[kName] != SIZE_MAX) ||
                    (col[kOpen] != SIZE_MAX && col[kClose] != SIZE_MAX);
      if (header || attempt == 1) break;
      // A title line: its words may give the code and the name.
      titleLine = t.RecordLine();
      // The fields are joined with spaces again, so a title that the separator had cut apart is
      // still split into the same words.
      std::string words;
      for (const CsvField& x : f) words += std::string(x.text) + " ";
      std::vector<std::string> parts;
      for (size_t i = 0; i < words.size();) {
        size_t j = words.find_first_of(" \t", i);
        if (j == std::string::npos) j = words.size();
        if (j > i) parts.push_back(words.substr(i, j - i));
        i = j + 1;
      }
      CodeForm form;
      for (size_t k = 0; k < parts.size(); ++k) {
        if (ParseCodeForm(parts[k], form)) {
          titleCode = parts[k];
          // The word after the code is taken as the name: "600000 浦发银行 日线" gives the code 600000
          // and the name 浦发银行. A word the host could not store is left out, and the code is used
          // all the same.
          if (k + 1 < parts.size() && IsGoodText(parts[k + 1])) titleName = parts[k + 1];
          break;
        }
      }
      ++titleLines_;
    }
    // A header with the prices but no date name ("Price,Close,High,Low,Open,Volume", the ticker
    // and "Date" on header lines below it): the dates are in the first column.
    Column c0;
    size_t r0;
    if (col[kDate] == SIZE_MAX && col[kOpen] != SIZE_MAX && col[kHigh] != SIZE_MAX &&
        col[kLow] != SIZE_MAX && col[kClose] != SIZE_MAX && !ColumnOf(f[0].text, c0, r0) &&
        (Trim(f[0].text).empty() || Lower(Trim(f[0].text)) == "price")) {
      // Further header lines below then count as rows with neither a date nor a price and are
      // skipped in the row loop.
      col[kDate] = 0;
      dateByPosition = true;
    }
  }

  const bool namesFile = col[kDate] == SIZE_MAX && col[kCode] != SIZE_MAX && col[kName] != SIZE_MAX;
  const bool prices = col[kOpen] != SIZE_MAX || col[kHigh] != SIZE_MAX || col[kLow] != SIZE_MAX ||
                      col[kClose] != SIZE_MAX;
  // Only files found in a folder are passed over like this. One that the user named goes on to the
  // refusal below, so a mistaken path does not go unnoticed.
  if (col[kDate] == SIZE_MAX && !namesFile && !prices && job.inFolder) {
    // A folder's list, note or sources file beside the bar files: neither bars nor names.
    paths_.pop_back();
    strayFiles_.push_back(path);
    return;
  }
  ++encodings_[encodingName];
  // Unknown columns are listed once; of several spellings of one column the others too.
  for (size_t i = 0; !givenColumns && i < f.size(); ++i) {
    Column c;
    size_t r;
    std::string_view name = Trim(f[i].text);
    if (name.empty() || (dateByPosition && i == 0)) continue;
    // A known name whose column was taken from another field is listed as ignored too, so the
    // summary shows which of two code columns was not used.
    if (!ColumnOf(name, c, r) || col[c] != i) ++ignoredColumns_[std::string(name)];
  }
  if (col[kDate] == SIZE_MAX) {
    if (namesFile) {
      ReadNames(t, col, headerCount);
      return;
    }
    Refuse(BundleError{path, 1, 1,
                       "no date column (" + SpellingsOf(kDate) +
                           "), and no code and name columns of a names file"});
  }
  if (namesOnly)
    Refuse(BundleError{path, 1, 1,
                       "a table of daily bars, not a names file (code, name and industry)"});
  const Column required[4] = {kOpen, kHigh, kLow, kClose};
  for (int k = 0; k < 4; ++k)
    if (col[required[k]] == SIZE_MAX)
      Refuse(BundleError{path, 1, 1,
                         std::string("missing column ") + kColumnWhat[required[k]] + " (" +
                             SpellingsOf(required[k]) + ")"});
  // These flags gather over all files: the summary calls volume, amount or float shares "not
  // given" only if no file of bars had the column.
  anyVolume_ = anyVolume_ || col[kVolume] != SIZE_MAX;
  anyAmount_ = anyAmount_ || col[kAmount] != SIZE_MAX;
  anyFloat_ = anyFloat_ || col[kFloat] != SIZE_MAX;

  // Without a code column the file is one goods: named by its file name or its title line.
  size_t fileGoods = kNoCode;
  if (col[kCode] == SIZE_MAX) {
    ++perStockFiles_;
    std::string stem = fs::path(path).stem().string();
    BundleError where{path, 1, 1, ""};
    CodeForm stemForm, titleForm;
    // If both the stem and the title hold a code, they must agree, or the bars could land under
    // the wrong goods.
    const bool stemIsCode = ParseCodeForm(stem, stemForm);
    if (stemIsCode && !titleCode.empty() && ParseCodeForm(titleCode, titleForm)) {
      // A title without an exchange ("000001 上证指数" over SH#000001.txt) names the digits.
      const bool same = titleForm.exchange == Exchange::kNone
                            ? titleForm.digits == stemForm.digits
                            : ClassifyCode(titleForm).hostCode == ClassifyCode(stemForm).hostCode;
      if (!same)
        Refuse(BundleError{path, titleLine, 1,
                           "the title line names " + titleCode + " but the file name " + stem +
                               ": rename the file or correct its title line"});
    }
    // The file name goes first. The title's code is used when the stem is no code, and a stem
    // without a titled code may still be the name of an industry's board.
    if (stemIsCode || titleCode.empty())
      fileGoods = Resolve(stem, where, true);
    else
      fileGoods = Resolve(titleCode, where, false);
    // Returning here leaves the rows unread. It also keeps the mark from being used as an index
    // into pending_ just below.
    if (fileGoods == kOtherMarket) {
      ++skippedFiles_;
      return;
    }
    if (!titleName.empty() && pending_[fileGoods].titleName.empty())
      pending_[fileGoods].titleName = titleName;
  } else {
    ++longTables_;
  }

  // The rows' separator: the header's, unless the rows use another throughout (a tab header
  // over comma rows), or with given columns the first data line's.
  const char headerSep = t.Separator();
  char rowSep = headerSep;
  const size_t firstRow = NextContentLine(t.Text(), t.Pos());
  if (firstRow < t.Size()) {
    // Example: a header of seven names split by tabs stands over rows split by commas. Split by
    // tabs, the first row gives one field, fewer than seven; split by commas it gives seven, so
    // the comma is taken. A row that merely has a field missing does not reach the header's count
    // with another separator and leaves the header's in force.
    const char found = t.FindSeparator(firstRow);
    if (givenColumns ||
        (found != headerSep && FieldsOnLine(t.Text(), firstRow, headerSep) < headerCount &&
         FieldsOnLine(t.Text(), firstRow, found) >= headerCount))
      rowSep = found;
  }
  t.SetSeparator(rowSep);

  const double volumeScale = opts.volumeInLots ? 100.0 : 1.0;
  const double amountScale = opts.amountInThousands ? 1000.0 : 1.0;
  // The counters run over all files. Their values at this point let the refusal at the end name
  // what this one file contained.
  const size_t badBefore = badRows_, noTradingBefore = noTradingRows_, emptyBefore = emptyRows_,
               headersBefore = headerRows_;
  size_t barsHere = 0, otherHere = 0;
  std::vector<double> ratios;
  std::string lastKey;
  size_t lastGoods = kNoCode;
  while (t.Next(f)) {
    if (f.size() == 1 && Trim(f[0].text).empty()) continue;
    const size_t rowStart = f[0].offset;
    if (f.size() != headerCount) {
      // Extra fields are accepted when they are all empty, as separators at the end of a line
      // produce them. A row with too few fields gets no such allowance, since col may point past
      // its end.
      bool extraEmpty = f.size() > headerCount;
      for (size_t i = headerCount; extraEmpty && i < f.size(); ++i)
        extraEmpty = Trim(f[i].text).empty();
      if (!extraEmpty) {
        const char other = t.FindSeparator(rowStart);
        if (other != rowSep && FieldsOnLine(t.Text(), rowStart, other) >= headerCount) {
          Bad(t.At(rowStart, std::string("a row with its fields separated by ") +
                                 SeparatorName(other) + ", while the file's rows use " +
                                 SeparatorName(rowSep)));
          continue;
        }
        // A note is taken as such only if it is a single field, nothing but blank lines follows
        // and it does not begin as a date. A data row cut off after its date therefore still
        // counts as bad.
        if (f.size() == 1 && headerCount > 1 && t.OnlyBlankLeft() && ParseDate(f[0].text) == 0) {
          ++trailerLines_;  // "数据来源: ..." under the table
          continue;
        }
        Bad(t.At(rowStart, "expected " + std::to_string(headerCount) +
                               " fields as in the header, found " + std::to_string(f.size())));
        continue;
      }
    }
    // Rows that hold no day's trading: every field empty (a holiday week in some libraries'
    // index histories), another header line (a ticker line under the header), or a date with no
    // price at all ("null" in every price field).
    const CsvField& df = f[col[kDate]];
    const uint32_t date = ParseDate(df.text);
    bool anyPrice = false, noPrice = true;
    // The four prices are looked at before the row is judged, to tell a row that holds no trading
    // from a damaged one. Malformed text counts neither as a price nor as empty, so a dated row
    // with a garbled price goes on and is reported below.
    for (Column c : required) {
      double x;
      NumberRead r = ParseNumber(f[col[c]].text, false, x);
      anyPrice = anyPrice || r == NumberRead::kOk;
      noPrice = noPrice && r == NumberRead::kEmpty;
    }
    // Without a date and without a single price the row is not an error. If a price is there, the
    // row goes on and is reported for its malformed date.
    if (date == 0 && !anyPrice) {
      bool allEmpty = true;
      for (const CsvField& x : f) allEmpty = allEmpty && Trim(x.text).empty();
      ++(allEmpty ? emptyRows_ : headerRows_);
      continue;
    }
    if (date != 0 && noPrice) {
      ++noTradingRows_;
      continue;
    }
    size_t g = fileGoods;
    if (col[kCode] != SIZE_MAX) {
      const CsvField& c = f[col[kCode]];
      // Long tables often hold one code for many rows in a row, so the last answer is used again,
      // another market's mark included. The key is a copy, because the field's view ends with the
      // next record.
      if (lastGoods != kNoCode && c.text == lastKey) {
        g = lastGoods;
      } else {
        g = Resolve(c.text, t.At(c.offset, ""), true);
        if (g == kNoCode) {
          Bad(t.At(c.offset,
                   "empty code: expected a code such as 600000, 600000.SH or "
                   "sh600000"));
          continue;
        }
        lastKey.assign(c.text);
        lastGoods = g;
      }
      if (g == kOtherMarket) {  // another market's goods, counted
        ++otherHere;
        continue;
      }
    }
    Bar b;
    b.date = date;
    if (b.date == 0) {
      Bad(t.At(df.offset, "malformed date " + Shown(df.text) +
                              ": expected yyyymmdd, yyyy-mm-dd or yyyy/mm/dd"));
      continue;
    }
    bool ok = true;
    // All values start at 0, which is what a column the file lacks leaves in the bar. A missing
    // change is handled apart, further down.
    double v[kColumns] = {};
    for (Column c : {kOpen, kHigh, kLow, kClose, kVolume, kAmount, kChange, kPreClose, kFloat}) {
      if (col[c] == SIZE_MAX) continue;
      const CsvField& nf = f[col[c]];
      NumberRead r = ParseNumber(nf.text, c == kChange, v[c]);
      if (r == NumberRead::kOk) continue;
      bool price = c == kOpen || c == kHigh || c == kLow || c == kClose;
      // An empty field is accepted outside the four prices. A row whose prices are all empty was
      // skipped above, so an empty price here stands beside one that is filled or malformed, and
      // the row is bad.
      if (r == NumberRead::kEmpty && !price) {
        ++emptyAsZero_[kColumnWhat[c]];
        // An empty change or pre-close must not become 0, which would read as a day without
        // change. The marker is what the isnan tests below recognise, and they then move on to the
        // next source.
        v[c] = c == kChange ? kChangeToDerive : 0;
        if (c == kPreClose) v[c] = kChangeToDerive;
        continue;
      }
      Bad(t.At(nf.offset, std::string(r == NumberRead::kEmpty ? "empty " : "malformed ") +
                              kColumnWhat[c] + " " + Shown(nf.text) + ": expected a number"));
      ok = false;
      break;
    }
    if (!ok) continue;
    // The order within a bar: open, high, low, close, change in %, volume, amount, float shares.
    // Slot 4 is filled last, as it may need the close.
    b.v[0] = v[kOpen];
    b.v[1] = v[kHigh];
    b.v[2] = v[kLow];
    b.v[3] = v[kClose];
    b.v[5] = v[kVolume] * volumeScale;
    b.v[6] = v[kAmount] * amountScale;
    b.v[7] = v[kFloat];
    // Units can take a finite number out of a double's range.
    if (!std::isfinite(b.v[5]) || !std::isfinite(b.v[6])) {
      const bool volume = !std::isfinite(b.v[5]);
      const CsvField& nf = f[col[volume ? kVolume : kAmount]];
      Bad(t.At(nf.offset, std::string(volume ? "volume " : "amount ") + Shown(nf.text) +
                              (volume ? " in lots is out of range once multiplied by 100"
                                      : " in thousands is out of range once multiplied by 1000")));
      continue;
    }
    // The change comes from the first source that has a value: the file's change column, then the
    // pre-close, then the closes of neighbouring bars, which are worked out after the import. The
    // choice is made per row, so one empty change field does not affect the other rows.
    if (col[kChange] != SIZE_MAX && !std::isnan(v[kChange])) {
      b.v[4] = v[kChange];
      ++pending_[g].changeGiven;
    } else if (col[kPreClose] != SIZE_MAX && !std::isnan(v[kPreClose])) {
      // A close of 10.5 after a pre-close of 10 gives (10.5 - 10) / 10 * 100 = 5. A pre-close of 0
      // cannot be divided by and gives 0. One very near 0 can give an infinite result, which the
      // next test catches.
      b.v[4] = v[kPreClose] != 0 ? (b.v[3] - v[kPreClose]) / v[kPreClose] * 100.0 : 0.0;
      if (!std::isfinite(b.v[4])) {
        const CsvField& nf = f[col[kPreClose]];
        Bad(t.At(nf.offset, "pre-close " + Shown(nf.text) +
                                " gives a change in % out of range for the close " +
                                Shown(f[col[kClose]].text)));
        continue;
      }
      ++pending_[g].changeFromPreClose;
    } else {
      b.v[4] = kChangeToDerive;
    }
    // The reference is taken after Resolve, which may add to pending_ and move its elements;
    // nothing from here to the end of the row adds to it.
    Pending& p = pending_[g];
    if (col[kName] != SIZE_MAX) TakeName(t, f[col[kName]], p, b.date);
    // An equal date clears the flag too, so the pass in Build that removes duplicates also runs
    // for a goods whose rows are in order but repeat a day.
    if (!p.bars.empty() && b.date <= p.bars.back().date) p.sorted = false;
    p.bars.push_back(b);
    p.places.push_back(Place{fileIndex, (uint32_t)t.RecordLine()});
    ++barsHere;
    // Only stocks take part, since an index level or board level is no price per share. Zero
    // values are left out because they give no usable ratio, and 4096 rows of a file are enough
    // for a median.
    if (p.kind == CodeKind::kStock && b.v[5] > 0 && b.v[3] > 0 && b.v[6] > 0 &&
        ratios.size() < 4096) {
      const double ratio = b.v[6] / (b.v[5] * b.v[3]);
      if (std::isfinite(ratio) && ratio > 0) ratios.push_back(ratio);
    }
  }
  // A file whose rows all belong to another market is accepted without a bar; those rows are
  // counted and shown in the summary.
  if (barsHere == 0 && otherHere == 0) {
    std::string why;
    auto add = [&](size_t n, const char* one, const char* many) {
      if (n) why += (why.empty() ? "" : ", ") + Plural(n, one, many);
    };
    add(badRows_ - badBefore, "bad row skipped", "bad rows skipped");
    add(noTradingRows_ - noTradingBefore, "row without prices", "rows without prices");
    add(emptyRows_ - emptyBefore, "empty row", "empty rows");
    add(headerRows_ - headersBefore, "further header line", "further header lines");
    Refuse(BundleError{path, 1, 1,
                       "no bar in the file (" + (why.empty() ? std::string("no rows") : why) +
                           "); a file of daily bars needs at least one"});
  }
  if (barsHere) {
    ++unitFiles_[UnitsText(opts)];
    CheckUnits(path, opts, ratios);
  }
}

// Volumes and amounts of a stock agree when amount / (volume x close) is near 1 (the day's
// average price lies between its low and high). A file whose numbers fit other units than the
// chosen ones gets a warning naming the units they fit.
void Importer::CheckUnits(const std::string& path, const DailyBarPathOptions& units,
                          std::vector<double>& ratios) {
  if (ratios.size() < 1) return;
  // The median keeps a few odd rows from deciding. nth_element puts it in place without a full
  // sort and leaves ratios in another order, which does no harm as the caller no longer needs
  // them.
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  const double ratio = ratios[ratios.size() / 2];
  if (ratio >= 0.5 && ratio <= 2) return;
  std::string fits;
  for (int lots = 0; lots < 2 && fits.empty(); ++lots) {
    for (int thousands = 0; thousands < 2 && fits.empty(); ++thousands) {
      // Takes the chosen units back out of the ratio and puts the tried ones in. If lots were read
      // as shares the ratio is about 100; trying lots gives 100 * 1 / 100 = 1, which fits, and the
      // warning proposes --volume-unit lots. The four pairs differ by factors of at least 10, so
      // no two of them can both fall between 0.5 and 2.
      const double r = ratio * (units.volumeInLots ? 100.0 : 1.0) / (lots ? 100.0 : 1.0) *
                       (thousands ? 1000.0 : 1.0) / (units.amountInThousands ? 1000.0 : 1.0);
      if (r < 0.5 || r > 2) continue;
      std::string give;
      if ((bool)lots != units.volumeInLots)
        give += std::string("--volume-unit ") + (lots ? "lots" : "shares");
      if ((bool)thousands != units.amountInThousands)
        give += std::string(give.empty() ? "" : " ") + "--amount-unit " +
                (thousands ? "thousand" : "yuan");
      fits = std::string("; they fit volume in ") + (lots ? "lots" : "shares") + " and amount in " +
             (thousands ? "thousands" : "yuan") + " (give " + give + " before the PATH)";
    }
  }
  // Files beyond the fifth are still counted, and the summary gives their number without a text
  // for each.
  ++unitWarningFiles_;
  if (unitWarnings_.size() >= 5) return;
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", ratio);
  unitWarnings_.push_back("warning: " + path + ": amount / (volume x close) is about " + text +
                          " with " + UnitsText(units) + ", 1 where the units are right" +
                          (fits.empty() ? std::string("; no units fit") : fits));
}

// Fills names_ from a table of codes, names and perhaps industries. Nothing of a row is stored
// until it has passed all the checks, so a skipped row leaves neither a name nor an industry
// behind.
void Importer::ReadNames(CsvReader& t, const size_t* col, size_t headerCount) {
  ++nameFiles_;
  if (!namesFileShown_.empty()) namesFileShown_ += ", ";
  namesFileShown_ += t.Path();
  std::vector<CsvField> f;
  while (t.Next(f)) {
    if (f.size() == 1 && Trim(f[0].text).empty()) continue;
    // Only too few fields are an error. The columns are found by position from the left, so extra
    // ones at the end do not matter.
    if (f.size() < headerCount) {
      Bad(t.At(f[0].offset, "expected " + std::to_string(headerCount) +
                                " fields as in the header, found " + std::to_string(f.size())));
      continue;
    }
    const CsvField& c = f[col[kCode]];
    CodeForm form;
    if (!ParseCodeForm(c.text, form)) {
      Bad(t.At(c.offset, "malformed code " + Shown(c.text) +
                             ": expected a code such as 600000, 600000.SH or sh600000"));
      continue;
    }
    CodeMeaning meaning = ClassifyCode(form);
    // Codes of markets the host does not keep are passed over without being counted, since a full
    // names list usually holds many of them.
    if (meaning.kind == CodeKind::kOther) continue;
    std::string_view name = Trim(f[col[kName]].text);
    std::string_view industry =
        col[kIndustry] != SIZE_MAX ? Trim(f[col[kIndustry]].text) : std::string_view();
    bool okText = true;
    // Checks the name and, if the file has one, the industry; SIZE_MAX marks the missing industry
    // column.
    for (size_t k : {col[kName], col[kIndustry]}) {
      if (k == SIZE_MAX || IsGoodText(Trim(f[k].text))) continue;
      Bad(t.At(f[k].offset, "text " + Shown(f[k].text) +
                                " holds a control character or cannot be represented in "
                                "code page 936"));
      okText = false;
      break;
    }
    if (!okText) continue;
    // Industry names become category paths: no backslash inside one.
    if (industry.find('\\') != std::string_view::npos) {
      Bad(t.At(f[col[kIndustry]].offset, "industry " + Shown(industry) + " contains a backslash"));
      continue;
    }
    auto found = names_.find(meaning.hostCode);
    if (found != names_.end()) {
      // The same row twice is harmless; two rows that disagree leave the name unclear.
      const NameEntry& e = found->second;
      // A repeat must agree in both name and industry. One that does not is reported with the line
      // of the first, and with skipping on the first entry stays.
      if (e.name == name && e.industry == industry) continue;
      Bad(t.At(c.offset, "code " + Shown(c.text) +
                             " again, with another name or industry (first at line " +
                             std::to_string(e.line) + ", which is kept)"));
      continue;
    }
    NameEntry& e = names_[meaning.hostCode];
    e.name.assign(name);
    e.line = (uint32_t)t.RecordLine();
    if (!industry.empty()) {
      e.industry.assign(industry);
      // Keeps the list free of repeats without changing its order.
      if (std::find(industryOrder_.begin(), industryOrder_.end(), e.industry) ==
          industryOrder_.end())
        industryOrder_.push_back(e.industry);
    }
  }
}

std::string PlaceText(const std::vector<std::string>& paths, const Place& p) {
  return paths[p.file] + ":" + std::to_string(p.line);
}

const char kAllStocks[] = "内地股市\\沪深A股";
// Build compares this path with the categories of the store, so it has to match theirs byte for
// byte.
const char kBoardList[] = "内地股市\\行业板块指数";

// Turns pending_ and names_ into the market. The order matters: industries get their boards and
// codes first, then name-only groups without an industry are dropped, then bars are sorted, and
// only then are goods sorted by code and moved into m, with the categories last. After this
// pending_ has lost its bars, so Build can run just once.
void Importer::Build(Market& m) {
  // Industries of the imported stocks, in the names file's order, each with its board.
  std::vector<std::string> industries;
  // An industry counts only if a stock of this import belongs to it. A names file for the whole
  // market beside one stock's bars therefore makes one board, and no industry ends up without
  // members.
  for (const std::string& ind : industryOrder_) {
    for (const Pending& p : pending_) {
      auto it = names_.find(p.code);
      if (p.kind == CodeKind::kStock && it != names_.end() && it->second.industry == ind) {
        industries.push_back(ind);
        break;
      }
    }
  }
  // New board codes skip every code of the import and, with --merge, of the store; a board the
  // store already lists under the industry's name keeps its code.
  std::unordered_set<std::string> usedCodes;
  std::unordered_map<std::string, std::string> storeBoards;  // name -> code
  for (const Pending& p : pending_)
    if (!p.code.empty()) usedCodes.insert(p.code);
  if (base_) {
    std::unordered_map<std::string, const Goods*> byCode;
    for (const Goods& g : base_->goods) {
      usedCodes.insert(g.code);
      byCode.emplace(g.code, &g);
    }
    for (const Category& c : base_->categories) {
      if (c.path != kBoardList) continue;
      for (const std::string& code : c.codes) {
        auto it = byCode.find(code);
        // A listed code counts only if the store also holds its goods, as the name is taken from
        // there. If two boards share a name, the first one listed is kept.
        if (it != byCode.end()) storeBoards.emplace(it->second->name, code);
      }
    }
  }
  std::vector<size_t> boardOf(industries.size(), SIZE_MAX);
  for (size_t k = 0; k < industries.size(); ++k) {
    // The first choice is a group read under the industry's own name, for example a file whose
    // stem is that name; its bars become the bars of the board.
    auto byName = byName_.find(industries[k]);
    if (byName != byName_.end()) {
      boardOf[k] = byName->second;
      continue;
    }
    for (size_t i = 0; i < pending_.size(); ++i) {
      const Pending& p = pending_[i];
      auto nm = names_.find(p.code);
      // Otherwise a board that came with a code is matched by its name. The names file goes before
      // the name column here, as it does when the goods are named below.
      std::string name = nm != names_.end() && !nm->second.name.empty() ? nm->second.name : p.name;
      if (p.kind == CodeKind::kBoard && !p.code.empty() && name == industries[k]) boardOf[k] = i;
    }
  }
  // Runs alongside pending_, index for index, so it must grow whenever a board is added below.
  std::vector<bool> dropped(pending_.size(), false);
  for (const auto& [name, index] : byName_) {
    // Groups that an industry took over are boards by now; the rest have neither a code nor an
    // industry.
    if (std::find(boardOf.begin(), boardOf.end(), index) != boardOf.end()) continue;
    BundleError e = pending_[index].first;
    e.message = Shown(name) + " is no code (such as 600000, 600000.SH or sh600000)" +
                (names_.empty() && o_.namesFile.empty()
                     ? std::string()
                     : std::string(" and no industry of the names file"));
    // With --skip-bad-rows, the rows of a code that is none are skipped like other bad rows.
    Bad(e, std::max<size_t>(pending_[index].bars.size(), 1));
    dropped[index] = true;
  }
  // New boards take the first free number from here up. If SHHQ880301 and SHHQ880302 are taken,
  // the next board gets SHHQ880303. The upper limit keeps the prefix 88, by which ClassifyCode
  // knows a board.
  uint32_t next = 880301;
  for (size_t k = 0; k < industries.size(); ++k) {
    if (boardOf[k] == SIZE_MAX) {
      Pending p;
      p.kind = CodeKind::kBoard;
      pending_.push_back(std::move(p));
      dropped.push_back(false);
      boardOf[k] = pending_.size() - 1;
    }
    // Taken after the push_back above, which may move the elements.
    Pending& board = pending_[boardOf[k]];
    // The board bears the industry's name exactly, since a later merge looks it up in the store by
    // that name.
    board.name = industries[k];
    if (board.code.empty()) {
      auto stored = storeBoards.find(industries[k]);
      // The stored code is not reused when this import has goods of its own under it, as two goods
      // would then share one code.
      if (stored != storeBoards.end() && !byCode_.count(stored->second)) {
        board.code = stored->second;
      } else {
        while (usedCodes.count("SHHQ" + std::to_string(next))) ++next;
        if (next > 889999)
          Refuse(BundleError{o_.namesFile, 1, 1,
                             "no board code SHHQ880301 to SHHQ889999 is free for the industry " +
                                 Shown(industries[k])});
        board.code = "SHHQ" + std::to_string(next++);
      }
      usedCodes.insert(board.code);
    }
  }

  // Bars in date order, one per date.
  for (Pending& p : pending_) {
    // The flag still being true means strictly rising dates, so there is neither anything to sort
    // nor a duplicate to find.
    if (p.sorted) continue;
    // Indexes are sorted instead of the bars, so that bars and places can be put into the same new
    // order and keep matching position by position.
    std::vector<uint32_t> idx(p.bars.size());
    std::iota(idx.begin(), idx.end(), 0u);
    std::stable_sort(idx.begin(), idx.end(),
                     [&](uint32_t a, uint32_t b) { return p.bars[a].date < p.bars[b].date; });
    std::vector<Bar> bars;
    std::vector<Place> places;
    bars.reserve(idx.size());
    uint32_t kept = 0;  // the row that bars.back() came from
    for (uint32_t i : idx) {
      const Bar& b = p.bars[i];
      if (!bars.empty() && bars.back().date == b.date) {
        // Of two rows for one date the earlier one read is kept; the stable sort put it first.
        Bad(BundleError{paths_[p.places[i].file], p.places[i].line, 1,
                        "duplicate bar for " + p.code + " on " + std::to_string(b.date) +
                            " (first at " + PlaceText(paths_, p.places[kept]) + ")"});
        continue;
      }
      bars.push_back(b);
      places.push_back(p.places[i]);
      // Remembers the source row of the bar just kept, so a message about a duplicate can name the
      // place of the first one.
      kept = i;
    }
    p.bars.swap(bars);
    p.places.swap(places);
  }

  std::vector<size_t> order;
  for (size_t i = 0; i < pending_.size(); ++i)
    if (!dropped[i]) order.push_back(i);
  // The goods go into the market in ascending code. Sorting the indexes leaves pending_ alone,
  // which boardOf still points into.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return pending_[a].code < pending_[b].code; });
  std::vector<std::string> all, sh, sz;
  std::set<uint32_t> days;
  for (size_t i : order) {
    Pending& p = pending_[i];
    Goods g;
    g.code = p.code;
    // The name is taken from the first source that has one: names file, name column or industry,
    // title line, and last the code itself, so no goods is left without a name. An empty name in
    // the names file falls through to the next source.
    auto nm = names_.find(p.code);
    if (nm != names_.end() && !nm->second.name.empty()) {
      g.name = nm->second.name;
      ++nameSources_.namesFile;
    } else if (!p.name.empty()) {
      g.name = p.name;
      // A board without a dated name got it from its industry, so it is counted under the names
      // file.
      ++(p.kind == CodeKind::kBoard && p.nameDate == 0 ? nameSources_.namesFile
                                                       : nameSources_.column);
    } else if (!p.titleName.empty()) {
      g.name = p.titleName;
      ++nameSources_.title;
    } else {
      g.name = p.code;
      ++nameSources_.code;
    }
    changeGiven_ += p.changeGiven;
    changeFromPreClose_ += p.changeFromPreClose;
    // The two counts were taken while reading, before duplicates were dropped, and may exceed the
    // bars left. With 3 changes given and 2 bars kept, 2 - min(2, 3) is 0, where a plain
    // subtraction would wrap around.
    changeDerived_ += p.bars.size() - std::min(p.bars.size(), p.changeGiven + p.changeFromPreClose);
    auto& places = placesByCode_[p.code];
    // Must run before the next line moves the bars out, since the dates are read from them. The
    // entries come out in ascending date, as PlaceOf needs.
    for (size_t k = 0; k < p.bars.size(); ++k) places.emplace_back(p.bars[k].date, p.places[k]);
    g.bars = std::move(p.bars);
    for (const Bar& b : g.bars) days.insert(b.date);
    if (p.kind == CodeKind::kStock) {
      all.push_back(g.code);
      (g.code.compare(0, 4, "SHHQ") == 0 ? sh : sz).push_back(g.code);
    }
    m.goods.push_back(std::move(g));
  }
  // The set has already ordered the days and removed repeats across goods.
  m.tradingDays.assign(days.begin(), days.end());
  // A bundle cannot hold an empty listing: only listings with entries are made.
  auto listing = [&](const std::string& path, const std::vector<std::string>& codes) {
    if (codes.empty()) return;
    m.categories.push_back(Listing(path, codes));
    categoriesMade_.push_back(path);
  };
  if (!all.empty()) {
    listing(kAllStocks, all);
    listing("内地股市\\沪市A股", sh);
    listing("内地股市\\深市A股", sz);
  }
  bool storeHasBoardList = false;
  // If the store has a board listing, no placeholder is made, so that a merge does not bring an
  // empty entry against the real list.
  if (base_)
    for (const Category& c : base_->categories) storeHasBoardList |= c.path == kBoardList;
  if (!all.empty() && industries.empty() && !storeHasBoardList) {
    // The export gathers the index lines' members only after it found the board listing; with
    // no industry to list, one empty entry stands for it (the board file skips it).
    m.categories.push_back(Listing(kBoardList, {std::string()}));
    emptyBoardList_ = true;
  }
  if (!industries.empty()) {
    std::vector<std::string> boards;
    // In the order of the industries, not of the codes.
    for (size_t k : boardOf) boards.push_back(pending_[k].code);
    listing(kBoardList, boards);
    for (const std::string& ind : industries) {
      std::vector<std::string> members;
      // Walks the stocks in code order, so the members of each listing are ascending as well.
      for (const std::string& code : all) {
        auto it = names_.find(code);
        if (it != names_.end() && it->second.industry == ind) members.push_back(code);
      }
      listing("Veltra板块\\" + ind, members);
    }
  }
}

// The first and last bar date of the goods of kind in m ("none" without bars).
std::string DateRange(const Market& m, const std::unordered_map<std::string, CodeKind>& kinds,
                      CodeKind kind, uint32_t* last = nullptr) {
  // Reads the first and last bar of a goods as its range, so the bars must be in date order. 0
  // serves as "none yet", because no bar has the date 0.
  uint32_t lo = 0, hi = 0;
  for (const Goods& g : m.goods) {
    auto it = kinds.find(g.code);
    if (it == kinds.end() || it->second != kind || g.bars.empty()) continue;
    if (lo == 0 || g.bars.front().date < lo) lo = g.bars.front().date;
    hi = std::max(hi, g.bars.back().date);
  }
  // Without a matching bar *last becomes 0 and the text is empty; callers test for these.
  if (last) *last = hi;
  if (lo == 0) return std::string();
  return std::to_string(lo) + " to " + std::to_string(hi);
}

CodeKind KindOfCode(const std::string& code) {
  CodeForm form;
  if (!ParseCodeForm(code, form)) return CodeKind::kOther;
  return ClassifyCode(form).kind;
}

// Builds the lines from the counters that reading and Build left behind. m is the import alone and
// supplies the counts; result is consulted only for the warning about the latest day, because the
// dialogs see the stored market.
std::vector<std::string> Importer::Summary(const Market& m, const Market& result) const {
  std::vector<std::string> s;
  std::string files = "read " + Plural(paths_.size(), "file", "files") + ": " +
                      std::to_string(perStockFiles_) + " of one goods each, " +
                      Plural(longTables_, "long table", "long tables") + ", " +
                      Plural(nameFiles_, "names file", "names files") + " (";
  bool firstEnc = true;
  for (const auto& [enc, n] : encodings_) {
    files += (firstEnc ? "" : ", ") + std::to_string(n) + " " + enc;
    firstEnc = false;
  }
  s.push_back(files + ")");
  size_t stocks = 0, indices = 0, boards = 0;
  std::unordered_map<std::string, CodeKind> kinds;
  for (const Goods& g : m.goods) {
    CodeKind kind = KindOfCode(g.code);
    kinds.emplace(g.code, kind);
    stocks += kind == CodeKind::kStock;
    indices += kind == CodeKind::kIndex;
    boards += kind == CodeKind::kBoard;
  }
  s.push_back("goods: " + Plural(stocks, "stock", "stocks") + ", " +
              Plural(indices, "index", "indices") + ", " + Plural(boards, "board", "boards"));
  std::string dates = "dates:";
  const struct {
    CodeKind kind;
    const char* what;
  } kindsShown[] = {
      {CodeKind::kStock, "stocks"}, {CodeKind::kIndex, "indices"}, {CodeKind::kBoard, "boards"}};
  for (const auto& k : kindsShown) {
    std::string range = DateRange(m, kinds, k.kind);
    if (!range.empty()) dates += std::string(dates.size() > 6 ? ", " : " ") + k.what + " " + range;
  }
  // "dates:" has six characters, so a longer text means that at least one kind had bars. The names
  // line below uses the same test for its commas.
  if (dates.size() > 6) s.push_back(dates);
  if (unitFiles_.size() <= 1) {
    s.push_back("units: " +
                (unitFiles_.empty() ? UnitsText(OptionsOf(0)) : unitFiles_.begin()->first));
  } else {
    for (const auto& [units, n] : unitFiles_)
      s.push_back("units: " + units + " (" + Plural(n, "file", "files") + ")");
  }
  std::string derived = "derived: the trading days as the union of the bar dates";
  if (changeDerived_)
    derived += "; the change in % from consecutive closes for " +
               Plural(changeDerived_, "bar", "bars") + " (0 on a goods' first bar)";
  if (changeFromPreClose_)
    derived +=
        "; the change in % from the pre-close for " + Plural(changeFromPreClose_, "bar", "bars");
  if (changeGiven_)
    derived += "; " + Plural(changeGiven_, "bar has", "bars have") + " a change column";
  std::string made;
  for (const std::string& path : categoriesMade_) {
    // Passes over the board list and the industries' own listings, which come from the names file
    // and have a line of their own.
    if (path.rfind("内地股市\\", 0) != 0 || path == kBoardList) continue;
    made += (made.empty() ? "" : ", ") + path;
  }
  if (!made.empty()) derived += "; the categories " + made + " from the codes";
  if (emptyBoardList_)
    derived += std::string("; ") + kBoardList +
               " with one empty entry (no industries: --names FILE with an industry column), "
               "so that the export sums the index lines' members";
  s.push_back(derived);
  std::string names = "names:";
  auto source = [&](size_t n, const std::string& from) {
    if (n) names += std::string(names.size() > 6 ? "," : "") + " " + std::to_string(n) + " " + from;
  };
  source(nameSources_.namesFile,
         "from " + (namesFileShown_.empty() ? std::string("the names file") : namesFileShown_));
  source(nameSources_.column, "from a name column (the newest row's)");
  source(nameSources_.title, "from title lines");
  source(nameSources_.code, nameFiles_ ? "by their code (not in the names file)"
                                       : "by their code (no names file: --names FILE)");
  s.push_back(names);
  if (badNames_)
    s.push_back("names not taken: " + std::to_string(badNames_) +
                " (their bars are kept), the first: " + firstBadName_.Text());
  std::string boardsLine;
  for (const Category& c : m.categories)
    if (c.path == kBoardList && !emptyBoardList_)
      boardsLine = Plural(c.codes.size(), "board", "boards");
  if (!boardsLine.empty())
    s.push_back("industries: " + boardsLine + " in " + kBoardList +
                ", each with its members in Veltra板块\\<industry>");
  if (!anyVolume_ || !anyAmount_ || !anyFloat_) {
    std::string missing;
    if (!anyVolume_) missing += "volume";
    if (!anyAmount_) missing += std::string(missing.empty() ? "" : ", ") + "amount";
    if (!anyFloat_) missing += std::string(missing.empty() ? "" : ", ") + "float shares";
    s.push_back("not given, taken as 0: " + missing);
  }
  for (const auto& [what, n] : emptyAsZero_)
    s.push_back(
        "empty " + what + " taken as " +
        (what == std::string("change") || what == std::string("pre-close") ? "not given" : "0") +
        ": " + std::to_string(n) + " rows");
  if (!ignoredColumns_.empty()) {
    std::string cols = "ignored columns:";
    for (const auto& [name, n] : ignoredColumns_)
      cols += (cols.back() == ':' ? " " : ", ") + name + " (" + Plural(n, "file", "files") + ")";
    s.push_back(cols);
  }
  if (titleLines_ || trailerLines_)
    s.push_back("skipped lines: " + Plural(titleLines_, "title line", "title lines") +
                " above a header, " + Plural(trailerLines_, "note line", "note lines") +
                " under a table");
  if (noTradingRows_ || emptyRows_ || headerRows_) {
    std::string rows = "skipped rows that hold no bar:";
    auto add = [&](size_t n, const char* one, const char* many) {
      if (n) rows += std::string(rows.back() == ':' ? " " : ", ") + Plural(n, one, many);
    };
    add(noTradingRows_, "row with a date and no price (null or empty)",
        "rows with a date and no price (null or empty)");
    add(emptyRows_, "empty row", "empty rows");
    add(headerRows_, "further header line", "further header lines");
    s.push_back(rows);
  }
  for (const auto& [why, codes] : skipped_)
    s.push_back(
        "skipped: " + Plural(codes.size(), (why + " code").c_str(), (why + " codes").c_str()) +
        " (a market the host does not keep)");
  if (skippedFiles_)
    s.push_back("skipped: " + Plural(skippedFiles_, "file", "files") + " of such codes");
  if (!strayFiles_.empty()) {
    std::string list;
    for (size_t i = 0; i < strayFiles_.size() && i < 5; ++i)
      list += (i ? ", " : "") + strayFiles_[i];
    if (strayFiles_.size() > 5) list += " and " + std::to_string(strayFiles_.size() - 5) + " more";
    s.push_back("skipped: " + Plural(strayFiles_.size(), "file", "files") +
                " of neither bars nor names (no date column; no code and name columns): " + list);
  }
  if (otherEntries_)
    s.push_back("not read: " + Plural(otherEntries_, "folder entry", "folder entries") +
                " not named .csv, .txt or .tsv");
  if (!notRegular_.empty()) {
    std::string list;
    for (size_t i = 0; i < notRegular_.size() && i < 3; ++i)
      list += (i ? ", " : "") + notRegular_[i];
    if (notRegular_.size() > 3) list += " and " + std::to_string(notRegular_.size() - 3) + " more";
    s.push_back("not read, no regular file: " + list);
  }
  // The full count stands beside at most five examples, and the wording changes when some are left
  // out.
  if (badRows_) {
    s.push_back("skipped " + Plural(badRows_, "bad row", "bad rows") +
                (badRows_ > firstBad_.size() ? ", the first:" : ":"));
    for (const BundleError& e : firstBad_) s.push_back("  " + e.Text());
  }
  for (const std::string& w : unitWarnings_) s.push_back(w);
  if (unitWarningFiles_ > unitWarnings_.size())
    s.push_back("warning: " + std::to_string(unitWarningFiles_ - unitWarnings_.size()) +
                " more files whose numbers contradict their units");
  // The dialogs open on the latest trading day: say when no stock traded on it.
  if (!result.tradingDays.empty()) {
    const uint32_t latest = *std::max_element(result.tradingDays.begin(), result.tradingDays.end());
    std::unordered_map<std::string, CodeKind> resultKinds;
    for (const Goods& g : result.goods) resultKinds.emplace(g.code, KindOfCode(g.code));
    uint32_t stocksLast = 0;
    DateRange(result, resultKinds, CodeKind::kStock, &stocksLast);
    // A stocksLast of 0 means that no stock has a bar at all, as in an import of indices only;
    // there is then no date to suggest and no warning.
    if (stocksLast != 0 && stocksLast < latest)
      s.push_back("warning: no stock has a bar on " + std::to_string(latest) +
                  ", the latest trading day (other goods have one), where the analysis and export "
                  "dialogs open; the stocks' bars end on " +
                  std::to_string(stocksLast) + " (analysis --date " + std::to_string(stocksLast) +
                  ")");
  }
  return s;
}

}  // namespace

// Checks a column list given by the user before ReadFile relies on it, and puts the first problem
// into why. On false, columns may hold the names accepted so far and should not be used.
bool ParseColumnList(const std::string& text, std::vector<std::string>& columns, std::string& why) {
  columns.clear();
  bool seen[kColumns] = {};
  // The loop also runs for i equal to the size, so a comma at the end yields an empty last name
  // and is refused, and so is an empty text. After the last name i is one past the size, which
  // ends the loop.
  for (size_t i = 0; i <= text.size();) {
    size_t j = text.find(',', i);
    if (j == std::string::npos) j = text.size();
    const std::string name(Trim(std::string_view(text).substr(i, j - i)));
    i = j + 1;
    Column c;
    size_t r;
    if (name == "-") {
      // A dash keeps its place in the list, because the position of a name is the field it stands
      // for. It may be given as often as needed, unlike the named columns.
      columns.push_back(name);
      continue;
    }
    if (name.empty() || !ColumnOf(name, c, r)) {
      why = "unknown column \"" + name +
            "\" (date, open, high, low, close, volume, amount, pct_chg, pre_close, "
            "float_shares, code, name, or - for a column to ignore; or any header name the "
            "import knows)";
      return false;
    }
    if (c == kIndustry) {
      why = "an industry column belongs in a names file (--names), not among the bars' columns";
      return false;
    }
    // Works on the column and not on the spelling, so "vol,volume" is refused as well.
    if (seen[c]) {
      why = std::string("the ") + kColumnWhat[c] + " column is given twice";
      return false;
    }
    seen[c] = true;
    columns.push_back(name);
  }
  // These five make a bar; the others can be left out and are then taken as 0 or derived.
  for (Column c : {kDate, kOpen, kHigh, kLow, kClose})
    if (!seen[c]) {
      why = std::string("the columns need ") + kColumnWhat[c];
      return false;
    }
  return true;
}

// Runs the whole import: read and build, merge into a copy of base if there is one, derive the
// missing changes, write the summary, and hand over the market as the last step. Refusals thrown
// on the way are caught here and become error, so a caller sees false, an empty result and an
// empty summary.
bool ImportDailyBars(const DailyBarOptions& options, const Market* base, Market& result,
                     std::vector<std::string>& summary, BundleError& error, Progress* progress) {
  // Cleared before anything else, so base must not point to result.
  result = Market();
  summary.clear();
  const std::string first = options.paths.empty() ? std::string() : options.paths[0];
  try {
    Importer importer(options, base, progress);
    Market imported;
    importer.Run(imported);
    Market merged;
    Market* target = &imported;
    if (base) {
      // The merge works on a copy, and a refusal after this point leaves base as it was.
      merged = *base;
      std::string why;
      if (!MergeMarket(merged, imported, why)) {
        error = BundleError{first, 1, 1, why};
        return false;
      }
      MarkStaleChanges(merged, *base, imported);
      target = &merged;
    }
    std::string code;
    uint32_t date = 0, previous = 0;
    // Runs on the merged market when there is a base, so that the first imported bar of a goods
    // can take its change from a stored close before it.
    if (!DeriveChanges(*target, code, date, previous)) {
      // The place of the bar whose close makes the change: the bar itself when imported, else
      // the imported bar before it.
      BundleError where{first, 1, 1, ""};
      if (!importer.PlaceOf(code, date, where)) importer.PlaceOf(code, previous, where);
      where.message = "the change of " + code + " on " + std::to_string(date) +
                      " derived from the close before it (" + std::to_string(previous) +
                      ") is out of range; that close is too near 0";
      error = where;
      return false;
    }
    // Comes before the move below, because the summary still reads the target.
    summary = importer.Summary(imported, *target);
    result = std::move(*target);
    return true;
  } catch (Refusal& r) {
    error = std::move(r.error);
    summary.clear();
    return false;
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported like a refusal, without a place in a file; result is still
    // the empty market from the start.
    error = BundleError{first, 1, 1, "out of memory while reading the daily bars"};
    summary.clear();
    return false;
  }
}

}  // namespace tessel
