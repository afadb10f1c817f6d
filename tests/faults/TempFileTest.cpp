// tests/faults/TempFileTest.cpp
// The temporary files a replaced file is written to: created exclusively under names nobody can
// guess, never through a link; what a killed writer left is removed by the next writer into the
// folder, and only that; a pipe as the target is refused before anything waits on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "files/AtomicFile.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder() {
    path = ::testing::TempDir() + "tdv_temp_files_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.insert(e.path().filename().string());
    return names;
  }
  std::string path;
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child process that opens a replaced file at target, writes to it and then waits to be
// killed; its temporary file's name comes back.
struct Writer {
  explicit Writer(const std::string& target) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      tdv::CAtomicFile file;
      if (file.Open(target)) file.Write("half", 4);
      const std::string name = file.TempPath() + "\n";
      if (write(fds[1], name.data(), name.size()) < 0) _exit(1);
      for (;;) pause();
    }
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') temp += c;
    close(fds[0]);
  }
  void Kill() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Writer() { Kill(); }
  pid_t pid = -1;
  std::string temp;
};

TEST(TempFile, NamesAreUnguessableAndCreatedOnlyWhereNothingIs) {
  Folder dir;
  const std::string target = dir / "table.xls";
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    tdv::CAtomicFile file;
    ASSERT_TRUE(file.Open(target));
    const std::string name = fs::path(file.TempPath()).filename().string();
    EXPECT_TRUE(tdv::IsTempName(name, ".tmp")) << name;
    EXPECT_EQ(name.rfind("table.xls.tdv-", 0), 0u) << name;
    EXPECT_EQ(name.find(std::to_string(getpid())), std::string::npos) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
  // A link, leading somewhere or nowhere, at a name about to be created is never written
  // through: the creation fails and the file it names keeps its bytes.
  std::ofstream(dir / "victim.txt") << "victim";
  fs::create_symlink(dir / "victim.txt", dir / "to-victim");
  fs::create_symlink(dir / "nothing-yet", dir / "to-nothing");
  for (const char* name : {"to-victim", "to-nothing"}) {
    SCOPED_TRACE(name);
    FILE* f = tdv::CreateNewFile(dir / name);
    EXPECT_EQ(f, nullptr);
    if (f) fclose(f);
  }
  EXPECT_EQ(Read(dir / "victim.txt"), "victim");
  EXPECT_FALSE(fs::exists(dir / "nothing-yet"));
}

TEST(TempFile, TheNextWriterRemovesWhatAKilledOneLeftAndNothingElse) {
  Folder dir;
  Writer killed(dir / "a.txt"), alive(dir / "b.txt");
  ASSERT_FALSE(killed.temp.empty());
  ASSERT_FALSE(alive.temp.empty());
  killed.Kill();
  ASSERT_TRUE(fs::exists(killed.temp));
  // Names that only look like ours, and a link of our form, are left alone.
  std::ofstream(dir / "victim.txt") << "victim";
  const std::string kept[] = {"c.txt.tdv-ABCDEFGHIJKL.tmp", "c.txt.tdv-abcdefghijk.tmp",
                              "c.txt.tdv-abcdefghijkl.tmp.old", "c.txt.xyz-abcdefghijkl.tmp"};
  for (const std::string& name : kept) std::ofstream(dir / name) << "someone's";
  fs::create_symlink(dir / "victim.txt", dir / "d.txt.tdv-abcdefghijkl.tmp");

  tdv::CAtomicFile file;
  ASSERT_TRUE(file.Open(dir / "e.txt"));
  ASSERT_TRUE(file.Write("new", 3));
  ASSERT_TRUE(file.Commit());

  const std::set<std::string> names = dir.Names();
  EXPECT_FALSE(names.count(fs::path(killed.temp).filename().string()));
  EXPECT_TRUE(names.count(fs::path(alive.temp).filename().string()));
  for (const std::string& name : kept) EXPECT_TRUE(names.count(name)) << name;
  EXPECT_TRUE(names.count("d.txt.tdv-abcdefghijkl.tmp"));
  EXPECT_EQ(Read(dir / "victim.txt"), "victim");
  EXPECT_EQ(Read(dir / "e.txt"), "new");
}

TEST(TempFile, APipeIsRefusedAndTheNullDeviceWrittenInPlace) {
  Folder dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "pipe", dir / "to-pipe");
  for (const char* name : {"pipe", "to-pipe"}) {
    SCOPED_TRACE(name);
    tdv::CAtomicFile file;
    EXPECT_FALSE(file.Open(dir / name));  // without waiting for a reader
    EXPECT_TRUE(file.Failed());
  }
  tdv::CAtomicFile null;
  ASSERT_TRUE(null.Open("/dev/null"));
  EXPECT_TRUE(null.Write("x", 1));
  EXPECT_TRUE(null.Commit());
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"pipe", "to-pipe"}));
}

}  // namespace
