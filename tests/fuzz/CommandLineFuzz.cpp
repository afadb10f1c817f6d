// tests/fuzz/CommandLineFuzz.cpp
// Hostile command lines for tessel-host. The input is the argument list, arguments separated by
// NUL bytes. The host folder is pinned to a place that cannot be created, so that no input gets
// past the checks into a real run (no store is generated, no module loaded, nothing written):
// every answer is help, a usage error or the refusal of the host folder. Arguments naming
// another host folder are dropped.
//
// Checked on every input, besides memory safety: the exit status is 0 (help, on standard
// output) or 2 (a message on standard error), as main would give it, exceptions included.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace {

[[noreturn]] void Fail(const std::string& what, const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += " '" + a + "'";
  std::fprintf(stderr, "command_line: %s for%s\n", what.c_str(), line.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"--host-dir=/proc/tdv-fuzz-none/host"};
  std::string arg;
  for (size_t i = 0; i <= size && args.size() < 24; ++i) {
    if (i == size || data[i] == 0) {
      if (arg.compare(0, 10, "--host-dir") != 0) args.push_back(arg);
      arg.clear();
    } else if (arg.size() < 512) {
      arg.push_back(static_cast<char>(data[i]));
    }
  }
  std::ostringstream out, err;
  int status;
  try {
    status = tessel::RunHostCommandLine(args, out, err);
  } catch (const std::exception& e) {
    // main reports these with status 2.
    status = 2;
    err << e.what();
  }
  if (status == 0) {
    if (out.str().empty()) Fail("status 0 without help", args);
  } else if (status == 2) {
    if (err.str().empty()) Fail("status 2 without a message", args);
  } else {
    Fail("status " + std::to_string(status) + " although nothing could run", args);
  }
  return 0;
}
