// tests/market/FileSetTest.cpp
// The bundle written as a set into a folder that already holds one: a file that cannot be moved,
// a writer killed at every move and in the middle of a file, a second writer at the same time,
// links where files go, a process size limit. Afterwards the folder holds the old bundle or the
// new one, byte for byte, and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "Bundle.h"
#include "Generator.h"
#include "MarketTestUtil.h"
#include "files/AtomicFile.h"

namespace {

namespace fs = std::filesystem;
using mtest::Files;
using tessel::Market;

// Writes and moves that fail, or end the process, where the test says.
class FaultyWriter final : public tessel::FileWriter {
 public:
  std::string fullFile;  // the full path whose disk is full once it holds room bytes
  uint64_t room = 0;
  bool killWhenFull = false;  // SIGKILL instead of the write error
  int failMove = -1;          // the move (counted from 0) that fails, -1 none
  int killAtMove = -1;        // the move at which the process is killed, -1 none
  int moves = 0;

  bool Write(std::FILE* file, const std::string& path, const char* data, size_t size) override {
    size_t n = size;
    if (path == fullFile) n = (size_t)std::min<uint64_t>(size, room - std::min(room, written_));
    written_ += path == fullFile ? n : 0;
    if (n < size && killWhenFull) {
      std::fwrite(data, 1, n, file);
      std::fflush(file);
      raise(SIGKILL);
    }
    if (std::fwrite(data, 1, n, file) != n) return false;
    if (n == size) return true;
    errno = ENOSPC;
    return false;
  }
  bool Move(const std::string& from, const std::string& to, std::error_code& ec) override {
    const int k = moves++;
    if (k == killAtMove) raise(SIGKILL);
    if (k == failMove) {
      ec = std::make_error_code(std::errc::operation_not_permitted);
      return false;
    }
    fs::rename(from, to, ec);
    return !ec;
  }

 private:
  uint64_t written_ = 0;
};

Market NewMarket(uint64_t seed = 1) {
  tessel::GeneratorOptions o;
  o.stocks = 12;
  o.days = 8;
  o.seed = seed;
  return tessel::GenerateMarket(o);
}

// The files in dir, by name.
Files Contents(const std::string& dir) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = mtest::ReadFile(e.path().string());
  return files;
}

Files Written(const Market& m) {
  mtest::TempDir dir;
  std::string error;
  EXPECT_TRUE(tessel::WriteBundle(m, dir.Path(), error)) << error;
  return Contents(dir.Path());
}

// Runs WriteBundle in a child process with writer; the child's wait status.
int WriteInChild(const Market& m, const std::string& dir, FaultyWriter writer) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::string error;
    _exit(tessel::WriteBundle(m, dir, error, nullptr, &writer) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Seven old files moved aside, seven new ones moved in.
constexpr int kMoves = 14;

TEST(FileSet, AFileThatCannotBeMovedPutsTheOldBundleBack) {
  const Market market = NewMarket();
  const Files old = mtest::SmallBundle();
  for (int k = 0; k < kMoves; ++k) {
    SCOPED_TRACE("failing move " + std::to_string(k));
    mtest::TempDir dir;
    mtest::WriteFiles(dir.Path(), old);
    FaultyWriter writer;
    writer.failMove = k;
    std::string error;
    EXPECT_FALSE(tessel::WriteBundle(market, dir.Path(), error, nullptr, &writer));
    EXPECT_NE(error.find(": cannot replace the file: "), std::string::npos) << error;
    EXPECT_EQ(error.rfind(dir.Path() + "/", 0), 0u) << error;
    EXPECT_EQ(Contents(dir.Path()), old);
  }
}

// A writer killed in the middle of a file or between any two moves leaves files a later writer
// finds: it puts the old bundle back before it writes, even when it fails itself at once.
TEST(FileSet, WhatAKilledWriterLeftIsPutRightByTheNext) {
  const Market market = NewMarket();
  const Files old = mtest::SmallBundle(), fresh = Written(market);
  struct Kill {
    std::string where;
    FaultyWriter writer;
  };
  std::vector<Kill> kills;
  for (int k = 0; k < kMoves; ++k) {
    Kill kill{"at move " + std::to_string(k), {}};
    kill.writer.killAtMove = k;
    kills.push_back(kill);
  }
  kills.push_back({"in the middle of bars.csv", {}});
  kills.back().writer.room = fresh.at("bars.csv").size() / 2;
  kills.back().writer.killWhenFull = true;
  for (Kill& kill : kills) {
    SCOPED_TRACE(kill.where);
    mtest::TempDir dir;
    mtest::WriteFiles(dir.Path(), old);
    if (kill.writer.killWhenFull) kill.writer.fullFile = dir / "bars.csv";
    const int status = WriteInChild(market, dir.Path(), kill.writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_GT(Contents(dir.Path()).size(), 7u) << "the killed writer left nothing";

    FaultyWriter full;
    full.fullFile = dir / "goods.csv";
    std::string error;
    EXPECT_FALSE(tessel::WriteBundle(market, dir.Path(), error, nullptr, &full));
    EXPECT_NE(error.find("goods.csv: write error"), std::string::npos) << error;
    EXPECT_EQ(Contents(dir.Path()), old);

    ASSERT_TRUE(tessel::WriteBundle(market, dir.Path(), error)) << error;
    EXPECT_EQ(Contents(dir.Path()), fresh);
  }
}

TEST(FileSet, ASecondWriterIntoTheFolderIsRefused) {
  const Files old = mtest::SmallBundle();
  mtest::TempDir dir;
  mtest::WriteFiles(dir.Path(), old);
  bool busy = false;
  const intptr_t lock = tdv::LockFolder(dir.Path(), &busy);
  ASSERT_NE(lock, -1);
  std::string error;
  EXPECT_FALSE(tessel::WriteBundle(NewMarket(), dir.Path(), error));
  EXPECT_EQ(error, dir.Path() +
                       ": another process is writing into this folder; try again once it has "
                       "finished");
  EXPECT_EQ(Contents(dir.Path()), old);
  tdv::UnlockFolder(lock);

  // Two processes writing two markets into one folder at once, a few times over: each either
  // writes its bundle whole or is refused, and the folder holds one of the two, never a mix.
  const Market a = NewMarket(1), b = NewMarket(2);
  const Files wholeA = Written(a), wholeB = Written(b);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
      pids[i] = fork();
      if (pids[i] == 0) {
        std::string why;
        _exit(tessel::WriteBundle(i == 0 ? a : b, dir.Path(), why) ? 0 : 1);
      }
    }
    int landed = 0;
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      landed += WEXITSTATUS(status) == 0;
    }
    EXPECT_GE(landed, 1);
    const Files now = Contents(dir.Path());
    EXPECT_TRUE(now == wholeA || now == wholeB);
  }
}

// The bundle's own names and the names its files were once written under, as links to files
// elsewhere: nothing is written through them, and the bundle's files become files of their own.
TEST(FileSet, NothingIsWrittenThroughALink) {
  mtest::TempDir outside, dir;
  mtest::WriteFile(outside / "victim.txt", "victim");
  for (const char* name : tessel::kBundleFiles) {
    fs::create_symlink(outside / "victim.txt", dir / (std::string(name) + ".part"));
    fs::create_symlink(outside / "victim.txt",
                       dir / (std::string(name) + ".tdv-abcdefghijkl.part"));
  }
  fs::create_symlink(outside / "victim.txt", dir / "bars.csv");
  const Market market = NewMarket();
  std::string error;
  ASSERT_TRUE(tessel::WriteBundle(market, dir.Path(), error)) << error;
  EXPECT_EQ(mtest::ReadFile(outside / "victim.txt"), "victim");
  const Files fresh = Written(market);
  for (const char* name : tessel::kBundleFiles) {
    EXPECT_EQ(fs::symlink_status(dir / name).type(), fs::file_type::regular) << name;
    EXPECT_EQ(mtest::ReadFile(dir / name), fresh.at(name)) << name;
  }
}

// Beyond the process's file-size limit a write fails (the signal ignored, as tessel-host does):
// an ordinary write error, with the old bundle whole and nothing left beside it.
TEST(FileSet, AFileBeyondTheSizeLimitIsAWriteError) {
  const Files old = mtest::SmallBundle();
  mtest::TempDir dir;
  mtest::WriteFiles(dir.Path(), old);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool written = tessel::WriteBundle(NewMarket(), dir.Path(), error);
    _exit(!written && error.find("bars.csv: write error: File too large") != std::string::npos ? 0
                                                                                               : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Contents(dir.Path()), old);
}

}  // namespace
