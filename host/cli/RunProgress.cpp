// host/cli/RunProgress.cpp
#include "cli/RunProgress.h"

#include <algorithm>
#include <cstdint>

#include "market/Progress.h"

namespace tessel {

int RunProgress::PerMille(int low, int high, int position) {
  const int64_t done = static_cast<int64_t>(position) - low;
  if (done <= 0) return 0;
  if (high <= low) return 1000;
  return ShareDone(static_cast<uint64_t>(done), static_cast<uint64_t>(int64_t{high} - low));
}

std::string RunProgress::Phase(const std::string& status) {
  size_t end = status.find_first_of("0123456789");
  return status.substr(0, end);
}

bool RunProgress::CounterShare(const std::string& status, int& perMille) {
  const size_t slash = status.rfind('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == status.size()) return false;
  size_t first = slash;
  while (first > 0 && status[first - 1] >= '0' && status[first - 1] <= '9') --first;
  if (first == slash || slash - first > 18 || status.size() - slash - 1 > 18) return false;
  for (size_t i = slash + 1; i < status.size(); ++i)
    if (status[i] < '0' || status[i] > '9') return false;
  const uint64_t done = std::stoull(status.substr(first, slash - first));
  const uint64_t total = std::stoull(status.substr(slash + 1));
  perMille = total == 0 ? 1000 : ShareDone(std::min(done, total), total);
  return true;
}

void RunProgress::Show(int low, int high, int position, const std::string& status) {
  int perMille = PerMille(low, high, position);
  // A counter text carries its own share: the bar and the text are set one after the other, so
  // the bar read beside a text may still be the previous phase's (or already the next one's).
  CounterShare(status, perMille);
  if (m_inPlace) {
    auto now = std::chrono::steady_clock::now();
    // A few redraws a second are all a person can read.
    if (m_open && now - m_lastDraw < std::chrono::milliseconds(100)) return;
    std::string line = "[" + ProgressBar(perMille) + "] ";
    std::string percent = std::to_string(perMille / 10);
    line += std::string(3 - std::min<size_t>(3, percent.size()), ' ') + percent + "% " + status;
    if (line == m_lastLine && m_open) return;
    m_out << "\r\x1b[K" << line;
    m_out.flush();
    m_lastLine = line;
    m_lastDraw = now;
    m_open = true;
    return;
  }
  int tenth = perMille / 100;
  // A counter text ("相关性12/34") names its phase before the digits; a new phase gets a line
  // of its own. Other texts (a goods' name) only ride along with the tenths.
  bool counter = status.find_first_of("0123456789") != std::string::npos;
  std::string phase = counter ? Phase(status) : m_lastPhase;
  if (tenth == m_lastTenth && phase == m_lastPhase) return;
  m_lastTenth = tenth;
  m_lastPhase = phase;
  m_out << perMille / 10 << "%";
  if (!status.empty()) m_out << " " << status;
  m_out << "\n";
  m_out.flush();
}

void RunProgress::Finish() {
  if (m_inPlace && m_open) {
    m_out << "\r\x1b[K";
    m_out.flush();
  }
  m_open = false;
  m_lastLine.clear();
  m_lastTenth = -1;
  m_lastPhase.clear();
}

void RunProgress::Note(const std::string& line) {
  if (m_inPlace && m_open) m_out << "\r\x1b[K";
  m_open = false;
  m_lastLine.clear();
  m_out << line << "\n";
  m_out.flush();
}

}  // namespace tessel
