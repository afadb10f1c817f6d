// tests/market/CsvTest.cpp
// The one CSV reader in its two dialects, and the one file opener.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Csv.h"
#include "FileRead.h"
#include "MarketTestUtil.h"

namespace {

using tessel::CsvDialect;

// Every record as its fields joined by '|', records by '/'; or the refusal's "line:column:
// message".
std::string ReadAll(const std::string& text, CsvDialect dialect, char separator = ',') {
  // The text is handed over as a string, so no file named t.csv is opened. The name serves as a
  // label, and ReadAll leaves it out of the refusal it returns.
  tessel::CsvReader csv("t.csv", text, dialect, separator);
  std::vector<tessel::CsvField> fields;
  std::string out;
  // Next refuses by throwing, in the middle of the loop. The records read before the refusal are
  // dropped, so a refusing case is compared by its place and message alone.
  try {
    while (csv.Next(fields)) {
      // The slash is written when something is already in out, so a first record made of one empty
      // field would leave no trace in the result.
      if (!out.empty()) out += "/";
      for (size_t i = 0; i < fields.size(); ++i)
        out += (i ? "|" : "") + std::string(fields[i].text);
    }
  } catch (const tessel::Refusal& r) {
    return std::to_string(r.error.line) + ":" + std::to_string(r.error.column) + ": " +
           r.error.message;
  }
  return out;
}

TEST(Csv, DialectsReadAndRefuseAsTheirFilesNeed) {
  const auto strict = CsvDialect::kStrict, lenient = CsvDialect::kLenient;
  const struct {
    CsvDialect dialect;
    const char* text;
    const char* expected;
  } cases[] = {
      {strict, "a,b\n1,2\n", "a|b/1|2"},
      {strict, "a,b\r\n1,2", "a|b/1|2"},
      {strict, "\"x,\"\"y\"\"\",2\n", "x,\"y\"|2"},
      {strict, "a,\"b\nc\",d\ne,\"f\n", "3:3: unterminated quoted field"},
      {strict, "a,b\rc\n", "1:4: carriage return without a line feed"},
      {strict, "a,b\"c\n", "1:4: quote inside an unquoted field (quote the whole field)"},
      {strict, "\"a\" ,b\n", "1:4: unexpected character after a closing quote"},
      {strict, "a,\"名\r称\",x\"\n",
       "1:10: quote inside an unquoted field (quote the whole field)"},
      {strict, "a,\n", "a|"},
      {lenient, "a,b\rc,d\re,f", "a|b/c|d/e|f"},
      {lenient, "a,b\"c\n", "a|b\"c"},
      {lenient, "\"a\"  ,b\n", "a|b"},
      {lenient, "x\ry\r\n\"z\" q\n", "3:5: unexpected character after a closing quote"},
      {lenient, "x\r\"a\rb\"\r\"c", "4:1: unterminated quoted field"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.text, c.dialect), c.expected) << c.text;
  EXPECT_EQ(ReadAll("a;b\n", lenient, ';'), "a|b");
}

TEST(Csv, FindsTheSeparatorOfEachLine) {
  tessel::CsvReader csv("t.csv", "日期\t开盘\t收盘\r\n2025/01/02,1,2\r\na;b;c,d\r\nabc",
                        CsvDialect::kLenient);
  EXPECT_EQ(csv.FindSeparator(0), '\t');
  EXPECT_EQ(csv.FindSeparator(csv.Text().find("2025")), ',');
  // The argument is an offset into the text, and the separator found more often in that line wins:
  // two semicolons beat one comma here. A line without a separator, as abc below, gives the comma.
  EXPECT_EQ(csv.FindSeparator(csv.Text().find("a;b")), ';');
  EXPECT_EQ(csv.FindSeparator(csv.Text().find("abc")), ',');
}

TEST(Csv, ShownQuotesAtMostFortyCharactersAndEscapesWhatIsNotText) {
  EXPECT_EQ(tessel::Shown("浦发\t银行"), "\"浦发\\x09银行\"");
  EXPECT_EQ(tessel::Shown("a\xFF"), "\"a\\xFF\"");
  // Forty is the last length shown whole; the 41st character is replaced by three dots.
  EXPECT_EQ(tessel::Shown(std::string(41, 'x')), "\"" + std::string(40, 'x') + "...\"");
  EXPECT_EQ(tessel::Shown(std::string(40, 'x')), "\"" + std::string(40, 'x') + "\"");
}

// Nothing that is not a regular file is opened for good: a pipe would block, a device never end.
TEST(FileRead, RefusesWhatIsNotARegularFileBeforeItBlocks) {
  mtest::TempDir dir;
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* why;
  } cases[] = {
      {"pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "not a regular file (a pipe)"},
      {"zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       "not a regular file (a device)"},
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); },
       "not a regular file (a folder)"},
      {"missing", [](const std::string&) {}, "missing file"},
      {"dangling", [](const std::string& p) { ASSERT_EQ(symlink("nowhere", p.c_str()), 0); },
       "missing file"},
      {"large", [](const std::string& p) { mtest::WriteFile(p, "0123456789"); },
       "the file holds 10 bytes; a test file may hold 9 at most"},
  };
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    c.make(path);
    // The old content shows that a refused read empties data, so a caller cannot go on with the
    // bytes of an earlier file.
    std::string data = "old", why;
    EXPECT_FALSE(tessel::ReadRegularFile(path, 9, "a test file", data, why)) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
    EXPECT_TRUE(data.empty()) << c.name;
  }
  EXPECT_EQ(tessel::NonRegularKind(dir / "pipe"), "a pipe");
  EXPECT_EQ(tessel::NonRegularKind(dir / "large"), "");
  std::string data, why;
  // The limit is inclusive: the same 10 bytes refused under a limit of 9 are read whole under a
  // limit of 10.
  ASSERT_TRUE(tessel::ReadRegularFile(dir / "large", 10, "a test file", data, why)) << why;
  EXPECT_EQ(data, "0123456789");
  // Text: the read stops at the first NUL byte, past the first block of a long file too.
  size_t nul = 0;
  ASSERT_TRUE(tessel::ReadRegularFile(dir / "large", 10, "a test file", data, why, &nul)) << why;
  EXPECT_EQ(nul, std::string::npos);
  // The NUL is put at 150000 of 200000 bytes, and the limit of 1048576 is well above both, so the
  // shortened result comes from the NUL and not from the limit.
  std::string text(200000, 'x');
  text[150000] = '\0';
  mtest::WriteFile(dir / "nul", text);
  ASSERT_TRUE(tessel::ReadRegularFile(dir / "nul", 1 << 20, "a test file", data, why, &nul)) << why;
  EXPECT_EQ(nul, 150000u);
  EXPECT_EQ(data, std::string(150000, 'x'));
}

}  // namespace
