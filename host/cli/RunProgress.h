// host/cli/RunProgress.h
// A run's progress bar and status text as the dialog shows them, drawn on standard error: one
// line redrawn in place on a terminal, plain lines (at each tenth of the way and when the status
// starts a new counted phase) otherwise, whose share is the counter's own when the status counts
// ("相关性12/34"). Texts are UTF-8.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace tessel {

class RunProgress {
 public:
  RunProgress(std::ostream& out, bool inPlace) : m_out(out), m_inPlace(inPlace) {}
  // The bar's range and position and the status label's text, as read from the dialog.
  void Show(int low, int high, int position, const std::string& status);
  // Ends the line of an in-place bar.
  void Finish();
  // A line of its own between the bar's lines (an in-place bar is drawn again at the next Show).
  void Note(const std::string& line);

  // The share of the range done, 0 to 1000; past the end counts as the end.
  static int PerMille(int low, int high, int position);
  // The share done a counter text ("相关性12/34") names, 0 to 1000; false for other texts.
  static bool CounterShare(const std::string& status, int& perMille);
  // The status text without its counters ("相关性12/34" -> "相关性"), which names the phase.
  static std::string Phase(const std::string& status);

 private:
  std::ostream& m_out;
  bool m_inPlace;
  bool m_open = false;
  int m_lastTenth = -1;
  std::string m_lastPhase;
  std::string m_lastLine;
  std::chrono::steady_clock::time_point m_lastDraw{};
};

}  // namespace tessel
