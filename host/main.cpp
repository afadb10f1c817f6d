// host/main.cpp: tessel-host, the stand-in host terminal. See Cli.h.
#include <iostream>
#include <string>
#include <vector>

#include "Cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return tessel::RunHostCommandLine(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "tessel-host: " << e.what() << "\n";
    return 2;
  }
}
