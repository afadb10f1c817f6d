// tests/market/CodePageTest.cpp
#include <gtest/gtest.h>

#include <thread>

#include "CodePage.h"

namespace {

using tessel::kCodePageGbk;

TEST(CodePage, ConvertsChineseToGbkBytesAndBack) {
  std::string gbk;
  ASSERT_TRUE(tessel::Utf8ToCodePage("主力持仓", kCodePageGbk, gbk));
  EXPECT_EQ(gbk, "\xD6\xF7\xC1\xA6\xB3\xD6\xB2\xD6");
  std::string utf8;
  ASSERT_TRUE(tessel::CodePageToUtf8(gbk, kCodePageGbk, utf8));
  EXPECT_EQ(utf8, "主力持仓");

  ASSERT_TRUE(tessel::Utf8ToCodePage("Veltra板块\\深成40", kCodePageGbk, gbk));
  EXPECT_EQ(gbk,
            "Veltra\xB0\xE5\xBF\xE9\\\xC9\xEE\xB3\xC9"
            "40");
  ASSERT_TRUE(tessel::Utf8ToCodePage("", kCodePageGbk, gbk));
  EXPECT_EQ(gbk, "");
}

TEST(CodePage, RefusesWhatTheCodePageCannotHold) {
  struct Case {
    const char* text;
    bool representable;
  } cases[] = {
      {"SHHQ600000", true},
      {"沪深A股", true},
      {"€", true},                    // 0x80 in code page 936
      {"한국", false},                // Hangul syllables are not in code page 936
      {"股\xF0\x9F\x98\x80", false},  // an emoji
      {"\xFF", false},                // not UTF-8 at all
  };
  for (const Case& c : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(tessel::Utf8ToCodePage(c.text, kCodePageGbk, out), c.representable) << c.text;
    EXPECT_EQ(tessel::IsRepresentable(c.text, kCodePageGbk), c.representable) << c.text;
  }
}

// The converters are kept between calls: one that failed half way must not leave anything behind
// for the next text, in either direction and on any thread.
TEST(CodePage, AFailedConversionLeavesTheNextOneExact) {
  const auto check = [] {
    for (int round = 0; round < 50; ++round) {
      std::string out;
      EXPECT_FALSE(tessel::Utf8ToCodePage("股\xF0\x9F\x98\x80", kCodePageGbk, out));
      ASSERT_TRUE(tessel::Utf8ToCodePage("主力持仓", kCodePageGbk, out));
      EXPECT_EQ(out, "\xD6\xF7\xC1\xA6\xB3\xD6\xB2\xD6");
      EXPECT_FALSE(tessel::CodePageToUtf8("\xD6\xF7\xC1", kCodePageGbk, out));  // cut short
      ASSERT_TRUE(tessel::CodePageToUtf8("\xD6\xF7\xC1\xA6", kCodePageGbk, out));
      EXPECT_EQ(out, "主力");
    }
  };
  check();
  std::thread a(check), b(check);
  a.join();
  b.join();
}

TEST(CodePage, RefusesBytesThatAreNotGbk) {
  std::string out;
  EXPECT_FALSE(tessel::CodePageToUtf8("\xD6", kCodePageGbk, out));  // a lead byte alone
  EXPECT_TRUE(tessel::CodePageToUtf8("abc", kCodePageGbk, out));
  EXPECT_EQ(out, "abc");
}

TEST(CodePage, ValidatesUtf8AndNamesTheBadOffset) {
  struct Case {
    std::string text;
    bool valid;
    size_t badOffset;
  } cases[] = {
      {"plain", true, 0},
      {"主力\xF0\x9F\x98\x80", true, 0},
      {"ab\xC0\x80", false, 2},          // overlong NUL
      {"a\xE0\x80\xAF", false, 1},       // overlong three-byte form
      {"\xED\xA0\x80", false, 0},        // a surrogate
      {"xy\xF4\x90\x80\x80", false, 2},  // above U+10FFFF
      {"主\xE4\xB8", false, 3},          // cut short
      {"主\x80", false, 3},              // a stray continuation byte
      {"\xE4\x41\x80", false, 0},        // a continuation byte missing
  };
  for (const Case& c : cases) {
    size_t bad = 999;
    EXPECT_EQ(tessel::IsValidUtf8(c.text, &bad), c.valid) << c.text;
    if (!c.valid) {
      EXPECT_EQ(bad, c.badOffset) << c.text;
    }
  }
}

}  // namespace
