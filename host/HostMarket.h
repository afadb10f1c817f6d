// host/HostMarket.h
// The host's market store as the command line uses it: the `market` subcommands, and the market
// a plug-in command runs on (generated first when there is no store yet).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "market/Market.h"

namespace tessel {

// Loads the store at storePath into market. When no store exists, generates the default sample
// market into it first and says so on err. False with error set when that fails.
bool OpenMarket(const std::string& storePath, Market& market, std::ostream& err,
                std::string& error);

// `market ...` with its arguments after the word market; the exit status.
int RunMarket(const std::vector<std::string>& args, const std::string& storePath, std::ostream& out,
              std::ostream& err);

}  // namespace tessel
