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
  if (open_) End();
  label_ = label;
  total_ = total;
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
  if (done > total_) done = total_;
  int permille = total_ == 0 ? 1000 : (int)(done * 1000 / total_);
  if (inPlace_) {
    if (permille == lastShown_) return;
    lastShown_ = permille;
    const int width = 30;
    int filled = permille * width / 1000;
    std::string bar(filled, '#');
    bar.append(width - filled, '-');
    char pct[16];
    std::snprintf(pct, sizeof pct, "%3d.%d%%", permille / 10, permille % 10);
    out_ << '\r' << label_ << " [" << bar << "] " << pct << std::flush;
  } else {
    int quarter = permille / 250;
    if (quarter == lastShown_) return;
    lastShown_ = quarter;
    out_ << label_ << ": " << quarter * 25 << "%\n" << std::flush;
  }
}

bool IsTerminalStderr(const std::ostream& stream) {
  return &stream == &std::cerr && tessel_isatty(2);
}

}  // namespace tessel
