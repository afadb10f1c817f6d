// host/RunDiagnosis.h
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
void ExplainEmptyAnalysis(const Market& market, RecordSource* records, uint32_t date,
                          std::ostream& err);

// Why the export's stock file lists no stock, or why there is no index and board file.
void ExplainExport(const Market& market, RecordSource* records, bool boardFileWritten,
                   bool stockFileEmpty, std::ostream& err);

}  // namespace tessel
