// tests/market/MarketCliInvoke.h
// Running one market command in-process, with what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "MarketCli.h"

namespace mtest {

struct Outcome {
  int status;
  std::string out, err;
};

inline Outcome Invoke(const std::vector<std::string>& args, const std::string& store) {
  std::ostringstream out, err;
  int status = tessel::RunMarketCommand(args, store, out, err);
  return Outcome{status, out.str(), err.str()};
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace mtest
