// host/cli/RunDiagnosis.h
// What the host can tell from its market when a command of the plug-in would otherwise leave
// the user guessing: the goods a typed code stands for, and why a run found nothing. Messages
// go to err; the plug-in and its files are not touched.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "market/Market.h"
#include "market/RecordSource.h"

namespace tessel {

// Maps code, typed in any usual form (600000, 600000.SH, sh600000), to the host's code when
// exactly one goods matches; a code no goods matches is left as typed (the plug-in then says it
// is invalid). False with the candidates on err when several goods match.
bool ResolveTypedCode(const Market& market, std::string& code, std::ostream& err);

// Why an analysis on date gave no result rows: no A-share category, no stock with a bar on
// the date, too few stocks with 30 bars before it (with how many were left out and why), or no
// horizon whose two lists (100 pairs of each sign) are full.
// The goods' records are market's own, or read from records when given (HostRun::Records).
// kept, when given, holds a whole-market run's count of coefficients per horizon (positive,
// negative) and full a full list's: the pairs that passed the test but stayed in lists that are
// not full are then counted per horizon.
void ExplainEmptyAnalysis(const Market& market, RecordSource* records, uint32_t date,
                          std::ostream& err, const size_t (*kept)[2] = nullptr, size_t full = 0);

// The horizons a whole-market list leaves out, its lists not both full (of full coefficients
// each), with how many each kept; nothing when none is left out.
void ExplainHorizonsLeftOut(const size_t (*kept)[2], size_t full, std::ostream& err);

// Why the export's stock file lists no stock, why there is no index and board file, and which
// index has no line in it (no bar on date).
void ExplainExport(const Market& market, RecordSource* records, uint32_t date,
                   bool boardFileWritten, bool stockFileEmpty, std::ostream& err);

}  // namespace tessel
