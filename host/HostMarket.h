// host/HostMarket.h
// The host's market store as the command line uses it: the `market` subcommands, and the market
// a plug-in command runs on (generated first when there is no store yet).
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "market/Market.h"
#include "market/RecordSource.h"

namespace tessel {

// Opens the market at storePath for a plug-in command. When no market exists, generates the
// default sample market into it first and says so on err. With a store (POSIX), records reads the
// goods' records on demand and holds the rest of the market (RecordSource::Catalog), and market
// stays empty; with a bundle folder (Windows), market is the whole market and records is none.
// False with error set on failure.
bool OpenMarket(const std::string& storePath, Market& market,
                std::unique_ptr<RecordSource>& records, std::ostream& err, std::string& error);

// `market ...` with its arguments after the word market; the exit status.
int RunMarket(const std::vector<std::string>& args, const std::string& storePath, std::ostream& out,
              std::ostream& err);

}  // namespace tessel
