// host/HostMarket.cpp
#include "HostMarket.h"

#include "market/MarketCli.h"

namespace tessel {

bool OpenMarket(const std::string& storePath, Market& market, std::ostream& err,
                std::string& error) {
  // Says on err why it fails; the caller adds which store.
  if (LoadHostMarket(storePath, market, err)) return true;
  error = "no market to run on: the store " + storePath + " could not be opened";
  return false;
}

int RunMarket(const std::vector<std::string>& args, const std::string& storePath, std::ostream& out,
              std::ostream& err) {
  return RunMarketCommand(args, storePath, out, err);
}

}  // namespace tessel
