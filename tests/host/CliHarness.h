// tests/host/CliHarness.h: running the tessel-host program in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tessel_test {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out, err;
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of its own per test, used as the host folder.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = ::testing::TempDir() + "tessel_host_cli_" + std::to_string(getpid()) + "_" + info->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // stdoutTo: the shell's redirection of standard output (default: a file read into out).
  // program: args are tessel-host's; otherwise args are a whole command of their own.
  Result Run(const std::vector<std::string>& args, const std::string& env = "",
             const std::string& stdoutTo = "", bool program = true) {
    std::string command = env + (program ? " " + Quote(TESSEL_HOST_PATH) : "");
    for (const std::string& a : args) command += " " + Quote(a);
    std::remove((dir + "/out.txt").c_str());
    command += (stdoutTo.empty() ? " >" + Quote(dir + "/out.txt") : " " + stdoutTo) + " 2>" +
               Quote(dir + "/err.txt") + " </dev/null";
    Result r;
    int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadAll(dir + "/out.txt");
    r.err = ReadAll(dir + "/err.txt");
    return r;
  }
  // Global options for a host folder of the test's own.
  std::vector<std::string> Host(std::vector<std::string> rest) {
    std::vector<std::string> args = {"--host-dir", dir + "/host"};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }

  std::string dir;
};

}  // namespace tessel_test
