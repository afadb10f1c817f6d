// tests/wine/OutputFileTest.cpp
// The export file writer on Windows: the bytes text-mode output gives (each line feed as CR LF,
// the same bytes the POSIX build writes), and a file replaced only when complete.
#include <windows.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "../common/TextModeCases.h"
#include "export/OutputFile.h"

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A fresh folder under the temporary folder, ending with '\'.
std::string FreshFolder(const char* name) {
  char base[MAX_PATH];
  GetTempPathA(sizeof base, base);
  std::string dir = std::string(base) + name + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// The names in folder other than "." and "..".
int EntryCount(const std::string& folder) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((folder + "*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") ++n;
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return n;
}

TEST(OutputFile, WritesLineFeedsAsTextModeDoes) {
  const std::string dir = FreshFolder("tdv_textmode_");
  for (const auto& c : tdvtest::kTextModeCases) {
    SCOPED_TRACE(c.text);
    COutputFile f;
    ASSERT_TRUE(f.Open(dir + "t.txt"));
    f.Write(c.text);
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(ReadBytes(dir + "t.txt"), c.bytes);
  }
  EXPECT_EQ(EntryCount(dir), 1);
}

TEST(OutputFile, ReplacesTheEarlierFileOnlyWhenComplete) {
  const std::string dir = FreshFolder("tdv_replace_");
  const std::string path = dir + "x.txt";
  { std::ofstream(path, std::ios::binary) << "earlier\r\n"; }
  {
    auto f = std::make_unique<COutputFile>();
    ASSERT_TRUE(f->Open(path));
    f->Write("lost\n");
    f.reset();  // never closed: given up
    EXPECT_EQ(ReadBytes(path), "earlier\r\n");
  }
  COutputFile f;
  ASSERT_TRUE(f.Open(path));
  f.Write("new\n");
  EXPECT_EQ(ReadBytes(path), "earlier\r\n");
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  EXPECT_EQ(EntryCount(dir), 1);
}

}  // namespace
