// host/market/MarketMerge.h
// One market merged into another, as `market import --merge` does for bundles and daily bars,
// and the changes that then depend on a replaced bar derived again.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "Market.h"

namespace tessel {

// A bar's change (v[4]) that is still to be derived from the close before it.
const double kChangeToDerive = std::numeric_limits<double>::quiet_NaN();

// Adds add to base: new goods are appended, a goods' bars, capital-flow records and item values
// on a date it already has are replaced and the others kept, a name is taken unless it is just
// the code, category entries not yet listed are appended, new items and trading days are added.
// False with error when an item number means another item in base; base is then unchanged.
bool MergeMarket(Market& base, const Market& add, std::string& error);

// After merging imported into base as merged: a store bar whose change was derived from the
// bar before it is marked kChangeToDerive when the bar before it is now another one or was
// replaced by the import. Changes that came from a file stay.
void MarkStaleChanges(Market& merged, const Market& base, const Market& imported);

// Derives the change of every bar marked kChangeToDerive from the close of the bar before it
// (0 on a goods' first bar). False with the goods, date and previous date (0: none) of a change
// that would not be a finite number.
bool DeriveChanges(Market& m, std::string& code, uint32_t& date, uint32_t& previousDate);

}  // namespace tessel
