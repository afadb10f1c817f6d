// host/market/Progress.h
// Progress of long market work (generating, reading, writing, loading), reported to a sink the
// caller chooses. Work calls Begin once per stage, Step with the amount done so far, and End when
// the stage is over; a stage that completes steps to its total first, one that fails just ends.
// Steps may come very often; sinks decide how often they draw.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tessel {

class Progress {
 public:
  virtual ~Progress() = default;
  virtual void Begin(const std::string& label, uint64_t total) = 0;
  virtual void Step(uint64_t done) = 0;
  virtual void End() = 0;
};

// A bar on a text stream: redrawn in place ("\r") when inPlace, otherwise plain lines at the
// start, at every quarter of the way and at the end of each stage.
class TextProgress : public Progress {
 public:
  TextProgress(std::ostream& out, bool inPlace) : out_(out), inPlace_(inPlace) {}
  void Begin(const std::string& label, uint64_t total) override;
  void Step(uint64_t done) override;
  void End() override;

 private:
  void Draw(uint64_t done);
  std::ostream& out_;
  bool inPlace_;
  std::string label_;
  uint64_t total_ = 0;
  int lastShown_ = -1;  // per mille when inPlace, quarters otherwise
  bool open_ = false;
};

// The share of total done, per mille (0 to 1000); nothing to do and past the end count as done.
int ShareDone(uint64_t done, uint64_t total);

// The bar both text progress displays draw: 30 characters, '#' for the share done (per mille,
// 0 to 1000) and '-' for the rest.
std::string ProgressBar(int perMille);

// True when stream is the process's standard error and that is a terminal.
bool IsTerminalStderr(const std::ostream& stream);

}  // namespace tessel
