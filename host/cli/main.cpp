// host/cli/main.cpp: tessel-host, the stand-in host terminal. See Cli.h.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/Cli.h"

// Calls GuardStandardStreams first, then runs the arguments after the program name. A
// std::exception that escapes becomes a message on stderr and status 2, which passes through
// CheckedExitStatus like a normal result.
int main(int argc, char** argv) {
  tessel::GuardStandardStreams();
  std::vector<std::string> args(argv + 1, argv + argc);
  int status;
  try {
    status = tessel::RunHostCommandLine(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "tessel-host: out of memory\n";
    status = 2;
  } catch (const std::exception& e) {
    std::cerr << "tessel-host: " << e.what() << "\n";
    status = 2;
  }
  return tessel::CheckedExitStatus(status);
}
