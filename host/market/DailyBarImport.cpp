// host/market/DailyBarImport.cpp
#include "DailyBarImport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "CodeForms.h"
#include "CodePage.h"
#include "Dates.h"
#include "FileRead.h"

namespace tessel {

namespace {

namespace fs = std::filesystem;

const double kDerive = std::numeric_limits<double>::quiet_NaN();  // change still to derive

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
const Spelling kSpellings[] = {
    {"date", kDate},
    {"trade_date", kDate},
    {"日期", kDate},
    {"交易日期", kDate},
    {"时间", kDate},
    {"open", kOpen},
    {"开盘", kOpen},
    {"开盘价", kOpen},
    {"今开", kOpen},
    {"high", kHigh},
    {"最高", kHigh},
    {"最高价", kHigh},
    {"low", kLow},
    {"最低", kLow},
    {"最低价", kLow},
    {"close", kClose},
    {"收盘", kClose},
    {"收盘价", kClose},
    {"volume", kVolume},
    {"vol", kVolume},
    {"成交量", kVolume},
    {"amount", kAmount},
    {"成交额", kAmount},
    {"成交金额", kAmount},
    {"pct_chg", kChange},
    {"pctchg", kChange},
    {"pct_change", kChange},
    {"涨跌幅", kChange},
    {"pre_close", kPreClose},
    {"preclose", kPreClose},
    {"昨收", kPreClose},
    {"昨收盘", kPreClose},
    {"前收盘", kPreClose},
    {"前收盘价", kPreClose},
    {"outstanding_share", kFloat},
    {"float_shares", kFloat},
    {"流通股本", kFloat},
    {"流通股", kFloat},
    {"ts_code", kCode},
    {"code", kCode},
    {"证券代码", kCode},
    {"股票代码", kCode},
    {"代码", kCode},
    {"symbol", kCode},
    {"name", kName},
    {"名称", kName},
    {"股票名称", kName},
    {"证券名称", kName},
    {"股票简称", kName},
    {"证券简称", kName},
    {"简称", kName},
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

// The column a header name stands for, and its rank among the spellings; false when unknown.
bool ColumnOf(std::string_view header, Column& column, size_t& rank) {
  std::string key(Trim(header));
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  for (size_t i = 0; i < sizeof kSpellings / sizeof kSpellings[0]; ++i) {
    if (key == kSpellings[i].text) {
      column = kSpellings[i].column;
      rank = i;
      return true;
    }
  }
  return false;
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

uint32_t Digits(std::string_view s) {
  uint32_t v = 0;
  for (char c : s) v = v * 10 + (uint32_t)(c - '0');
  return v;
}

// yyyymmdd, yyyy-mm-dd or yyyy/mm/dd (month and day may have one digit), optionally followed by
// a time of day; 0 when text is none of these or no calendar day.
uint32_t ParseDate(std::string_view text) {
  text = Trim(text);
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

enum class NumberRead { kOk, kEmpty, kBad };

NumberRead ParseNumber(std::string_view text, bool percent, double& v) {
  text = Trim(text);
  if (text.empty()) return NumberRead::kEmpty;
  if (percent && text.back() == '%') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* b = text.data();
  const char* e = b + text.size();
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (text.empty() || r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
    return NumberRead::kBad;
  return NumberRead::kOk;
}

bool HasTableExtension(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return ext == ".csv" || ext == ".txt" || ext == ".tsv";
}

struct Place {
  uint32_t file = 0;
  uint32_t line = 0;
};

// One goods as the files give it, before the market is built.
struct Pending {
  std::string code;     // host code; empty for a group known only by name (a board's file)
  std::string keyName;  // that name
  CodeKind kind = CodeKind::kStock;
  std::string name;  // from a name column or a title line
  std::vector<Bar> bars;
  std::vector<Place> places;
  bool sorted = true;
  BundleError first;  // where the goods first appears
};

struct NameEntry {
  std::string name, industry;
};

class Importer {
 public:
  Importer(const DailyBarOptions& o, Progress* p) : o_(o), progress_(p) {}

  void Run(Market& m) {
    std::vector<std::string> files;
    for (const std::string& path : o_.paths) Collect(path, files);
    if (!o_.namesFile.empty()) ReadFile(o_.namesFile, true);
    if (progress_) progress_->Begin("Reading daily bars", files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      ReadFile(files[i], false);
      if (progress_) progress_->Step(i + 1);
    }
    if (progress_) progress_->End();
    Build(m);
  }

  std::vector<std::string> Summary(const Market& m) const;

 private:
  void Collect(const std::string& path, std::vector<std::string>& files) {
    std::error_code ec;
    fs::path p(path);
    if (fs::is_directory(p, ec)) {
      if (fs::exists(p / "goods.csv", ec))
        Refuse(BundleError{path, 1, 1,
                           "a market bundle (it holds goods.csv): import a bundle on its own"});
      // A bundle that lacks its goods.csv is still a bundle, not a folder of daily bars.
      int bundleFiles = 0;
      for (const char* name : kBundleFiles) bundleFiles += fs::exists(p / name, ec) ? 1 : 0;
      if (bundleFiles >= 2) Refuse(BundleError{(p / "goods.csv").string(), 1, 1, "missing file"});
      std::vector<std::string> found;
      for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (it->is_regular_file(fe) && HasTableExtension(it->path()))
          found.push_back(it->path().string());
        else
          ++otherEntries_;
      }
      if (ec) Refuse(BundleError{path, 1, 1, "cannot read the folder: " + ec.message()});
      if (found.empty())
        Refuse(BundleError{path, 1, 1, "no .csv, .txt or .tsv files in the folder"});
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(p, ec)) {
      files.push_back(path);
    } else {
      const std::string kind = NonRegularKind(path);
      Refuse(BundleError{path, 1, 1,
                         kind.empty() ? std::string("no such file or folder")
                                      : "not a regular file (" + kind + ")"});
    }
  }

  void Bad(const BundleError& e) {
    if (!o_.skipBadRows) Refuse(e);
    ++badRows_;
    if (firstBad_.size() < 5) firstBad_.push_back(e);
  }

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

  // The goods a code text stands for: its index, SIZE_MAX for another market's code (counted),
  // SIZE_MAX - 1 when the text is no code.
  size_t Resolve(std::string_view text, const BundleError& where, bool byNameToo) {
    CodeForm form;
    if (!ParseCodeForm(text, form)) {
      if (!byNameToo || Trim(text).empty()) return SIZE_MAX - 1;
      return GoodsByName(std::string(Trim(text)), where);
    }
    CodeMeaning meaning = ClassifyCode(form);
    if (meaning.kind == CodeKind::kOther) {
      skipped_[meaning.other].insert(form.digits);
      return SIZE_MAX;
    }
    return GoodsByCode(meaning.hostCode, meaning.kind, where);
  }

  void ReadFile(const std::string& path, bool namesOnly);
  void ReadNames(CsvReader& t, const size_t* col, size_t headerCount);
  void Build(Market& m);
  void TakeName(CsvReader& t, const CsvField& f, std::string& into) {
    std::string_view name = Trim(f.text);
    if (!into.empty() || name.empty()) return;
    if (!IsGoodText(name))
      Bad(t.At(f.offset, "name " + Shown(name) +
                             " holds a control character or cannot be represented in code "
                             "page 936"));
    else
      into.assign(name);
  }

  const DailyBarOptions& o_;
  Progress* progress_;
  std::vector<std::string> paths_;  // files read, for places
  std::vector<Pending> pending_;
  std::unordered_map<std::string, size_t> byCode_, byName_;
  std::unordered_map<std::string, NameEntry> names_;
  std::vector<std::string> industryOrder_;
  std::map<std::string, std::unordered_set<std::string>> skipped_;  // why -> codes
  std::map<std::string, size_t> ignoredColumns_;                    // header -> files
  std::map<std::string, size_t> encodings_;
  std::map<std::string, size_t> emptyAsZero_;  // column -> values
  std::vector<BundleError> firstBad_;
  size_t badRows_ = 0, otherEntries_ = 0, perStockFiles_ = 0, longTables_ = 0, nameFiles_ = 0;
  size_t titleLines_ = 0, trailerLines_ = 0, skippedFiles_ = 0, namesFromFiles_ = 0;
  size_t changeGiven_ = 0, changeFromPreClose_ = 0, changeDerived_ = 0;  // bars
  bool anyVolume_ = false, anyAmount_ = false, anyFloat_ = false;
  std::string namesFileShown_;
};

void Importer::ReadFile(const std::string& path, bool namesOnly) {
  const char* encodingName = "";
  CsvReader t = OpenForeignTable(path, o_.encoding, &encodingName);
  ++encodings_[encodingName];
  const uint32_t fileIndex = (uint32_t)paths_.size();
  paths_.push_back(path);

  // The header is the first line, or the second after a title line ("600000 浦发银行 日线").
  std::vector<CsvField> f;
  size_t col[kColumns];
  size_t rank[kColumns];
  std::string titleCode, titleName;
  size_t headerCount = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    while (!t.OnlyBlankLeft() && (t.Pos() < t.Size())) {
      size_t at = t.Pos();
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
      if (col[c] == SIZE_MAX || r < rank[c]) {
        col[c] = i;
        rank[c] = r;
      }
    }
    headerCount = f.size();
    bool header = col[kDate] != SIZE_MAX || (col[kCode] != SIZE_MAX && col[kName] != SIZE_MAX);
    if (header || attempt == 1) break;
    // A title line: its words may give the code and the name.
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
        if (k + 1 < parts.size() && IsGoodText(parts[k + 1])) titleName = parts[k + 1];
        break;
      }
    }
    ++titleLines_;
  }
  // Unknown columns are listed once; of several spellings of one column the others too.
  for (size_t i = 0; i < f.size(); ++i) {
    Column c;
    size_t r;
    std::string_view name = Trim(f[i].text);
    if (name.empty()) continue;
    if (!ColumnOf(name, c, r) || col[c] != i) ++ignoredColumns_[std::string(name)];
  }

  if (col[kDate] == SIZE_MAX) {
    if (col[kCode] != SIZE_MAX && col[kName] != SIZE_MAX) {
      ReadNames(t, col, headerCount);
      return;
    }
    Refuse(BundleError{path, 1, 1,
                       "no date column (date, trade_date, 日期 or 交易日期), and no code and "
                       "name columns of a names file"});
  }
  if (namesOnly)
    Refuse(BundleError{path, 1, 1,
                       "a table of daily bars, not a names file (code, name and industry)"});
  const Column required[4] = {kOpen, kHigh, kLow, kClose};
  const char* const spelled[4] = {"open, 开盘 or 开盘价", "high, 最高 or 最高价",
                                  "low, 最低 or 最低价", "close, 收盘 or 收盘价"};
  for (int k = 0; k < 4; ++k)
    if (col[required[k]] == SIZE_MAX)
      Refuse(BundleError{
          path, 1, 1,
          std::string("missing column ") + kColumnWhat[required[k]] + " (" + spelled[k] + ")"});
  anyVolume_ = anyVolume_ || col[kVolume] != SIZE_MAX;
  anyAmount_ = anyAmount_ || col[kAmount] != SIZE_MAX;
  anyFloat_ = anyFloat_ || col[kFloat] != SIZE_MAX;

  // Without a code column the file is one goods: named by its file name or its title line.
  size_t fileGoods = SIZE_MAX - 1;
  if (col[kCode] == SIZE_MAX) {
    ++perStockFiles_;
    std::string stem = fs::path(path).stem().string();
    BundleError where{path, 1, 1, ""};
    CodeForm form;
    if (ParseCodeForm(stem, form) || titleCode.empty())
      fileGoods = Resolve(stem, where, true);
    else
      fileGoods = Resolve(titleCode, where, false);
    if (fileGoods == SIZE_MAX) {
      ++skippedFiles_;
      return;
    }
    if (!titleName.empty() && pending_[fileGoods].name.empty())
      pending_[fileGoods].name = titleName;
  } else {
    ++longTables_;
  }

  const double volumeScale = o_.volumeInLots ? 100.0 : 1.0;
  const double amountScale = o_.amountInThousands ? 1000.0 : 1.0;
  std::string lastKey;
  size_t lastGoods = SIZE_MAX - 1;
  while (t.Next(f)) {
    if (f.size() == 1 && Trim(f[0].text).empty()) continue;
    if (f.size() == 1 && headerCount > 1 && t.OnlyBlankLeft()) {
      ++trailerLines_;  // "数据来源: ..." under the table
      continue;
    }
    if (f.size() != headerCount) {
      bool extraEmpty = f.size() > headerCount;
      for (size_t i = headerCount; extraEmpty && i < f.size(); ++i)
        extraEmpty = Trim(f[i].text).empty();
      if (!extraEmpty) {
        Bad(t.At(f[0].offset, "expected " + std::to_string(headerCount) +
                                  " fields as in the header, found " + std::to_string(f.size())));
        continue;
      }
    }
    size_t g = fileGoods;
    if (col[kCode] != SIZE_MAX) {
      const CsvField& c = f[col[kCode]];
      if (lastGoods != SIZE_MAX - 1 && c.text == lastKey) {
        g = lastGoods;
      } else {
        g = Resolve(c.text, t.At(c.offset, ""), true);
        if (g == SIZE_MAX - 1) {
          Bad(t.At(c.offset,
                   "empty code: expected a code such as 600000, 600000.SH or "
                   "sh600000"));
          continue;
        }
        lastKey.assign(c.text);
        lastGoods = g;
      }
      if (g == SIZE_MAX) continue;  // another market's goods, counted
    }
    Bar b;
    const CsvField& df = f[col[kDate]];
    b.date = ParseDate(df.text);
    if (b.date == 0) {
      Bad(t.At(df.offset, "malformed date " + Shown(df.text) +
                              ": expected yyyymmdd, yyyy-mm-dd or yyyy/mm/dd"));
      continue;
    }
    bool ok = true;
    double v[kColumns] = {};
    for (Column c : {kOpen, kHigh, kLow, kClose, kVolume, kAmount, kChange, kPreClose, kFloat}) {
      if (col[c] == SIZE_MAX) continue;
      const CsvField& nf = f[col[c]];
      NumberRead r = ParseNumber(nf.text, c == kChange, v[c]);
      if (r == NumberRead::kOk) continue;
      bool price = c == kOpen || c == kHigh || c == kLow || c == kClose;
      if (r == NumberRead::kEmpty && !price) {
        ++emptyAsZero_[kColumnWhat[c]];
        v[c] = c == kChange ? kDerive : 0;
        if (c == kPreClose) v[c] = kDerive;
        continue;
      }
      Bad(t.At(nf.offset, std::string(r == NumberRead::kEmpty ? "empty " : "malformed ") +
                              kColumnWhat[c] + " " + Shown(nf.text) + ": expected a number"));
      ok = false;
      break;
    }
    if (!ok) continue;
    b.v[0] = v[kOpen];
    b.v[1] = v[kHigh];
    b.v[2] = v[kLow];
    b.v[3] = v[kClose];
    b.v[5] = v[kVolume] * volumeScale;
    b.v[6] = v[kAmount] * amountScale;
    b.v[7] = v[kFloat];
    if (col[kChange] != SIZE_MAX && !std::isnan(v[kChange])) {
      b.v[4] = v[kChange];
      ++changeGiven_;
    } else if (col[kPreClose] != SIZE_MAX && !std::isnan(v[kPreClose])) {
      b.v[4] = v[kPreClose] != 0 ? (b.v[3] - v[kPreClose]) / v[kPreClose] * 100.0 : 0.0;
      ++changeFromPreClose_;
    } else {
      b.v[4] = kDerive;
      ++changeDerived_;
    }
    Pending& p = pending_[g];
    if (col[kName] != SIZE_MAX) TakeName(t, f[col[kName]], p.name);
    if (!p.bars.empty() && b.date <= p.bars.back().date) p.sorted = false;
    p.bars.push_back(b);
    p.places.push_back(Place{fileIndex, (uint32_t)t.RecordLine()});
  }
}

void Importer::ReadNames(CsvReader& t, const size_t* col, size_t headerCount) {
  ++nameFiles_;
  if (!namesFileShown_.empty()) namesFileShown_ += ", ";
  namesFileShown_ += t.Path();
  std::vector<CsvField> f;
  while (t.Next(f)) {
    if (f.size() == 1 && Trim(f[0].text).empty()) continue;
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
    if (meaning.kind == CodeKind::kOther) continue;
    std::string_view name = Trim(f[col[kName]].text);
    std::string_view industry =
        col[kIndustry] != SIZE_MAX ? Trim(f[col[kIndustry]].text) : std::string_view();
    bool okText = true;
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
    NameEntry& e = names_[meaning.hostCode];
    if (e.name.empty()) e.name.assign(name);
    if (e.industry.empty() && !industry.empty()) {
      e.industry.assign(industry);
      if (std::find(industryOrder_.begin(), industryOrder_.end(), e.industry) ==
          industryOrder_.end())
        industryOrder_.push_back(e.industry);
    }
  }
}

std::string PlaceText(const std::vector<std::string>& paths, const Place& p) {
  return paths[p.file] + ":" + std::to_string(p.line);
}

void Importer::Build(Market& m) {
  // Industries of the imported stocks, in the names file's order, each with its board.
  std::vector<std::string> industries;
  for (const std::string& ind : industryOrder_) {
    for (const Pending& p : pending_) {
      auto it = names_.find(p.code);
      if (p.kind == CodeKind::kStock && it != names_.end() && it->second.industry == ind) {
        industries.push_back(ind);
        break;
      }
    }
  }
  std::unordered_set<std::string> usedCodes;
  for (const Pending& p : pending_)
    if (!p.code.empty()) usedCodes.insert(p.code);
  std::vector<size_t> boardOf(industries.size(), SIZE_MAX);
  for (size_t k = 0; k < industries.size(); ++k) {
    auto byName = byName_.find(industries[k]);
    if (byName != byName_.end()) {
      boardOf[k] = byName->second;
      continue;
    }
    for (size_t i = 0; i < pending_.size(); ++i) {
      const Pending& p = pending_[i];
      auto nm = names_.find(p.code);
      std::string name = nm != names_.end() && !nm->second.name.empty() ? nm->second.name : p.name;
      if (p.kind == CodeKind::kBoard && !p.code.empty() && name == industries[k]) boardOf[k] = i;
    }
  }
  for (const auto& [name, index] : byName_) {
    if (std::find(boardOf.begin(), boardOf.end(), index) != boardOf.end()) continue;
    BundleError e = pending_[index].first;
    e.message = Shown(name) +
                " is no code (such as 600000, 600000.SH or sh600000) and no industry of the "
                "names file";
    Refuse(e);
  }
  uint32_t next = 880301;
  for (size_t k = 0; k < industries.size(); ++k) {
    if (boardOf[k] == SIZE_MAX) {
      Pending p;
      p.kind = CodeKind::kBoard;
      pending_.push_back(std::move(p));
      boardOf[k] = pending_.size() - 1;
    }
    Pending& board = pending_[boardOf[k]];
    board.name = industries[k];
    if (board.code.empty()) {
      while (usedCodes.count("SHHQ" + std::to_string(next))) ++next;
      board.code = "SHHQ" + std::to_string(next++);
      usedCodes.insert(board.code);
    }
  }

  // Bars in date order, one per date.
  for (Pending& p : pending_) {
    if (p.sorted) continue;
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
      kept = i;
    }
    p.bars.swap(bars);
    p.places.swap(places);
  }

  std::vector<size_t> order(pending_.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return pending_[a].code < pending_[b].code; });
  std::vector<std::string> all, sh, sz;
  std::set<uint32_t> days;
  for (size_t i : order) {
    Pending& p = pending_[i];
    Goods g;
    g.code = p.code;
    auto nm = names_.find(p.code);
    if (nm != names_.end() && !nm->second.name.empty()) {
      g.name = nm->second.name;
      ++namesFromFiles_;
    } else {
      g.name = p.name.empty() ? p.code : p.name;
    }
    g.bars = std::move(p.bars);
    for (const Bar& b : g.bars) days.insert(b.date);
    if (p.kind == CodeKind::kStock) {
      all.push_back(g.code);
      (g.code.compare(0, 4, "SHHQ") == 0 ? sh : sz).push_back(g.code);
    }
    m.goods.push_back(std::move(g));
  }
  m.tradingDays.assign(days.begin(), days.end());
  // A bundle cannot hold an empty listing: only listings with entries are made.
  auto listing = [&](const std::string& path, const std::vector<std::string>& codes) {
    if (codes.empty()) return;
    Category c;
    c.path = path;
    for (size_t k = 0; k < codes.size(); ++k) {
      c.positions.push_back((int64_t)k);
      c.codes.push_back(codes[k]);
    }
    m.categories.push_back(std::move(c));
  };
  if (!all.empty()) {
    listing("内地股市\\沪深A股", all);
    listing("内地股市\\沪市A股", sh);
    listing("内地股市\\深市A股", sz);
  }
  if (!industries.empty()) {
    std::vector<std::string> boards;
    for (size_t k : boardOf) boards.push_back(pending_[k].code);
    listing("内地股市\\行业板块指数", boards);
    for (const std::string& ind : industries) {
      std::vector<std::string> members;
      for (const std::string& code : all) {
        auto it = names_.find(code);
        if (it != names_.end() && it->second.industry == ind) members.push_back(code);
      }
      listing("Veltra板块\\" + ind, members);
    }
  }
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::vector<std::string> Importer::Summary(const Market& m) const {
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
  for (const Pending& p : pending_) {
    stocks += p.kind == CodeKind::kStock;
    indices += p.kind == CodeKind::kIndex;
    boards += p.kind == CodeKind::kBoard;
  }
  s.push_back("goods: " + Plural(stocks, "stock", "stocks") + ", " +
              Plural(indices, "index", "indices") + ", " + Plural(boards, "board", "boards"));
  s.push_back(std::string("units: volume in ") +
              (o_.volumeInLots ? "lots of 100 shares (multiplied by 100)" : "shares") +
              ", amount in " +
              (o_.amountInThousands ? "thousands of yuan (multiplied by 1000)" : "yuan"));
  std::string derived = "derived: the trading days as the union of the bar dates";
  if (changeDerived_)
    derived += "; the change in % from consecutive closes for " +
               Plural(changeDerived_, "bar", "bars") + " (0 on a goods' first bar)";
  if (changeFromPreClose_)
    derived +=
        "; the change in % from the pre-close for " + Plural(changeFromPreClose_, "bar", "bars");
  if (changeGiven_)
    derived += "; " + Plural(changeGiven_, "bar has", "bars have") + " a change column";
  if (stocks) derived += "; the categories 内地股市\\沪深A股, 沪市A股 and 深市A股 from the codes";
  s.push_back(derived);
  if (namesFromFiles_ == 0 && nameFiles_ == 0)
    s.push_back(
        "names: no names file (--names FILE): a goods without a name column is named by "
        "its code");
  else
    s.push_back("names: " + std::to_string(namesFromFiles_) + " goods named by " +
                (namesFileShown_.empty() ? std::string("the names file") : namesFileShown_));
  std::string boardsLine;
  for (const Category& c : m.categories)
    if (c.path == "内地股市\\行业板块指数") boardsLine = Plural(c.codes.size(), "board", "boards");
  if (!boardsLine.empty())
    s.push_back("industries: " + boardsLine +
                " in 内地股市\\行业板块指数, each with its members in Veltra板块\\<industry>");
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
      cols += " " + name + " (" + Plural(n, "file", "files") + ")";
    s.push_back(cols);
  }
  if (titleLines_ || trailerLines_)
    s.push_back("skipped lines: " + Plural(titleLines_, "title line", "title lines") +
                " above a header, " + Plural(trailerLines_, "note line", "note lines") +
                " under a table");
  for (const auto& [why, codes] : skipped_)
    s.push_back(
        "skipped: " + Plural(codes.size(), (why + " code").c_str(), (why + " codes").c_str()) +
        " (a market the host does not keep)");
  if (skippedFiles_)
    s.push_back("skipped: " + Plural(skippedFiles_, "file", "files") + " of such codes");
  if (otherEntries_)
    s.push_back("not read: " + Plural(otherEntries_, "folder entry", "folder entries") +
                " that are no .csv, .txt or .tsv files");
  if (badRows_) {
    s.push_back("skipped " + Plural(badRows_, "bad row", "bad rows") +
                (badRows_ > firstBad_.size() ? ", the first:" : ":"));
    for (const BundleError& e : firstBad_) s.push_back("  " + e.Text());
  }
  return s;
}

// The change of every bar still marked, from the close of the bar before it.
void DeriveChanges(Market& m) {
  for (Goods& g : m.goods) {
    for (size_t k = 0; k < g.bars.size(); ++k) {
      Bar& b = g.bars[k];
      if (!std::isnan(b.v[4])) continue;
      double prev = k ? g.bars[k - 1].v[3] : 0;
      b.v[4] = prev != 0 ? (b.v[3] - prev) / prev * 100.0 : 0.0;
    }
  }
}

// Records of add merged into base by date: add's replace base's on the same date.
template <class Record, class Key>
void MergeByKey(std::vector<Record>& base, const std::vector<Record>& add, Key key) {
  if (add.empty()) return;
  std::vector<Record> out;
  out.reserve(base.size() + add.size());
  size_t i = 0, j = 0;
  while (i < base.size() || j < add.size()) {
    if (j >= add.size() || (i < base.size() && key(base[i]) < key(add[j]))) {
      out.push_back(base[i++]);
    } else {
      if (i < base.size() && key(base[i]) == key(add[j])) ++i;
      out.push_back(add[j++]);
    }
  }
  base.swap(out);
}

}  // namespace

bool MergeMarket(Market& base, const Market& add, std::string& error) {
  for (const DataItem& d : add.items) {
    for (const DataItem& b : base.items) {
      if (b.item == d.item && b.name != d.name) {
        error = "item " + std::to_string(d.item) + " is \"" + b.name + "\" in the store and \"" +
                d.name + "\" in the import";
        return false;
      }
      if (b.name == d.name && b.item != d.item) {
        error = "item \"" + d.name + "\" is number " + std::to_string(b.item) +
                " in the store and " + std::to_string(d.item) + " in the import";
        return false;
      }
    }
  }
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < base.goods.size(); ++i) index.emplace(base.goods[i].code, i);
  for (const Goods& g : add.goods) {
    auto it = index.find(g.code);
    if (it == index.end()) {
      index.emplace(g.code, base.goods.size());
      base.goods.push_back(g);
      continue;
    }
    Goods& b = base.goods[it->second];
    if (g.name != g.code) b.name = g.name;
    MergeByKey(b.bars, g.bars, [](const Bar& x) { return x.date; });
    MergeByKey(b.flow, g.flow, [](const FlowRecord& x) { return x.date; });
    MergeByKey(b.items, g.items,
               [](const ItemValue& x) { return (uint64_t)x.date << 32 | (uint32_t)x.item; });
  }
  for (const Category& c : add.categories) {
    Category* target = nullptr;
    for (Category& b : base.categories)
      if (b.path == c.path) target = &b;
    if (!target) {
      base.categories.push_back(c);
      continue;
    }
    std::unordered_set<std::string> listed(target->codes.begin(), target->codes.end());
    int64_t next = target->positions.empty() ? 0 : target->positions.back() + 1;
    for (const std::string& code : c.codes) {
      if (code.empty() || listed.count(code)) continue;
      listed.insert(code);
      target->positions.push_back(next++);
      target->codes.push_back(code);
    }
  }
  for (const DataItem& d : add.items) {
    bool known = false;
    for (const DataItem& b : base.items) known = known || b.name == d.name;
    if (!known) base.items.push_back(d);
  }
  std::unordered_set<uint32_t> days(base.tradingDays.begin(), base.tradingDays.end());
  std::vector<uint32_t> fresh;
  for (uint32_t d : add.tradingDays)
    if (days.insert(d).second) fresh.push_back(d);
  std::sort(fresh.begin(), fresh.end());
  base.tradingDays.insert(base.tradingDays.end(), fresh.begin(), fresh.end());
  return true;
}

std::vector<std::string> ExportOutlook(const Market& m) {
  std::vector<std::string> s;
  std::unordered_map<std::string, const Goods*> byCode;
  for (const Goods& g : m.goods) byCode.emplace(g.code, &g);
  std::string missing;
  for (const char* code : {"SHHQ000001", "SZHQ399001", "SZHQ399106"})
    if (!byCode.count(code)) missing += std::string(missing.empty() ? "" : ", ") + code;
  if (!missing.empty())
    s.push_back("export: no index and board file: the market lacks the index " + missing +
                " (give sh000001, sz399001 and sz399106 with their exchange)");
  const Category* stocks = nullptr;
  const Category* boards = nullptr;
  bool sz40 = false;
  for (const Category& c : m.categories) {
    if (c.path == "内地股市\\沪深A股") stocks = &c;
    if (c.path == "内地股市\\行业板块指数") boards = &c;
    if (c.path == "Veltra板块\\深成40") sz40 = true;
  }
  if (missing.empty() && !sz40)
    s.push_back("export: no category Veltra板块\\深成40: the 深成 line sums nothing");
  if (boards) {
    size_t bare = 0;
    for (const std::string& code : boards->codes) {
      auto it = byCode.find(code);
      if (it != byCode.end() && it->second->bars.empty()) ++bare;
    }
    if (bare)
      s.push_back("export: " + Plural(bare, "board has", "boards have") +
                  " no bars (no board file given): no line for them in the index and board file");
  }
  if (!stocks) {
    s.push_back("export and analysis: no category 内地股市\\沪深A股: no stock to analyse or list");
    return s;
  }
  size_t withFlow = 0;
  for (const std::string& code : stocks->codes) {
    auto it = byCode.find(code);
    if (it != byCode.end() && !it->second->flow.empty()) ++withFlow;
  }
  if (withFlow == 0)
    s.push_back(
        "export: the stock file lists no stock: no capital-flow records (a stock is "
        "listed only with them)");
  else if (withFlow < stocks->codes.size())
    s.push_back("export: the stock file lists " + std::to_string(withFlow) + " of " +
                std::to_string(stocks->codes.size()) +
                " stocks: the others have no capital-flow records");
  return s;
}

bool ImportDailyBars(const DailyBarOptions& options, const Market* base, Market& result,
                     std::vector<std::string>& summary, BundleError& error, Progress* progress) {
  result = Market();
  summary.clear();
  try {
    Importer importer(options, progress);
    Market imported;
    importer.Run(imported);
    summary = importer.Summary(imported);
    if (base) {
      Market merged = *base;
      std::string why;
      if (!MergeMarket(merged, imported, why)) {
        error = BundleError{options.paths.empty() ? std::string() : options.paths[0], 1, 1, why};
        summary.clear();
        return false;
      }
      imported = std::move(merged);
    }
    DeriveChanges(imported);
    result = std::move(imported);
    return true;
  } catch (Refusal& r) {
    error = std::move(r.error);
    return false;
  } catch (const std::bad_alloc&) {
    error = BundleError{options.paths.empty() ? std::string() : options.paths[0], 1, 1,
                        "out of memory while reading the daily bars"};
    return false;
  }
}

}  // namespace tessel
