// host/HostMarket.cpp
#include "HostMarket.h"

#include "market/MarketCli.h"
#include "market/Store.h"

namespace tessel {

// Opens the store through EnsureMarket, which generates one when there is none, and hands its
// reader on as the record source; the market subcommands go straight to RunMarketCommand.
bool OpenMarket(const std::string& storePath, Market& market,
                std::unique_ptr<RecordSource>& records, std::ostream& err, std::string& error) {
  // Says on err why it fails; the caller adds which store.
  if (EnsureMarket(storePath, err)) {
    std::string why;
    if (std::unique_ptr<StoreReader> reader = StoreReader::Open(storePath, why)) {
      // Whatever a reused market held is dropped, since HostRun::MarketData reads the reader's
      // catalog once records is set.
      market = Market();
      records = std::move(reader);
      return true;
    }
    err << why << "\n";
  }
  error = "no market to run on: the store " + storePath + " could not be opened";
  return false;
}

int RunMarket(const std::vector<std::string>& args, const std::string& storePath, std::ostream& out,
              std::ostream& err) {
  return RunMarketCommand(args, storePath, out, err);
}

}  // namespace tessel
