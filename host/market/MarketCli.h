// host/market/MarketCli.h
// The host's "market" commands over its store (POSIX builds), and the helpers the other host
// commands use to make sure a market exists and to load it. Messages go to err, results to out;
// long work draws a progress bar on err (in place when err is a terminal).
//
//   market generate [--stocks N] [--days N] [--seed N] [--last-date YYYYMMDD] [--bundle DIR]
//   market import [--merge] [--names FILE] [...] PATH... (a bundle, or daily-bar files)
//   market export DIR | market info        (each also with --help)
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Market.h"

namespace tessel {

// Runs one market command. args are the words after "market" (a leading "market" is skipped
// too), e.g. {"import", "bundle/"}. Returns the exit status: 0 done, 2 usage or input error or a
// store that cannot be read or written (with a message on err).
int RunMarketCommand(const std::vector<std::string>& args, const std::string& storePath,
                     std::ostream& out, std::ostream& err);

// When storePath holds no market (no file, or an empty database), generates the default market
// into it and says so on err. True when the store then holds a market; false with a message on
// err when the store is unreadable, foreign, of an unknown version, or cannot be written.
bool EnsureMarket(const std::string& storePath, std::ostream& err);

// EnsureMarket, then loads the store into market (with progress on err). False with a message
// on err on any failure.
bool LoadHostMarket(const std::string& storePath, Market& market, std::ostream& err);

}  // namespace tessel
