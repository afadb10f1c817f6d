// host/market/Progress.cpp
#include "Progress.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#define tessel_isatty _isatty
#else
#include <unistd.h>
#define tessel_isatty isatty
#endif

namespace tessel {

void TextProgress::Begin(const std::string& label, uint64_t total) {
  // A stage still open is closed first, so its in-place bar gets its newline before the new label
  // is drawn.
  if (open_) End();
  label_ = label;
  total_ = total;
  // No share equals -1, so the Draw(0) below is never skipped as unchanged.
  lastShown_ = -1;
  open_ = true;
  Draw(0);
}

void TextProgress::Step(uint64_t done) {
  if (open_) Draw(done);
}

void TextProgress::End() {
  if (!open_) return;
  if (inPlace_) out_ << '\n';
  out_.flush();
  open_ = false;
}

void TextProgress::Draw(uint64_t done) {
  const int permille = ShareDone(done, total_);
  if (inPlace_) {
    if (permille == lastShown_) return;
    lastShown_ = permille;
    char pct[16];
    std::snprintf(pct, sizeof pct, "%3d.%d%%", permille / 10, permille % 10);
    out_ << '\r' << label_ << " [" << ProgressBar(permille) << "] " << pct << std::flush;
  } else {
    // Rounds down: 749 per mille is quarter 2, shown as 50%, and only 1000 gives quarter 4.
    int quarter = permille / 250;
    if (quarter == lastShown_) return;
    lastShown_ = quarter;
    out_ << label_ << ": " << quarter * 25 << "%\n" << std::flush;
  }
}

int ShareDone(uint64_t done, uint64_t total) {
  // Also catches a total of 0, which would otherwise divide by zero below.
  if (done >= total) return 1000;
  return static_cast<int>(done * 1000 / total);
}

std::string ProgressBar(int perMille) {
  const int width = 30;
  // Rounds down, so 33 per mille fills nothing and 34 fills one. Outside 0 to 1000 one of the two
  // counts would go negative and become huge as size_t.
  const int filled = perMille * width / 1000;
  return std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(width - filled), '-');
}

bool IsTerminalStderr(const std::ostream& stream) {
  return &stream == &std::cerr && tessel_isatty(2);
}

}  // namespace tessel
