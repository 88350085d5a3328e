// The result of one case, as one JSON line of results.jsonl: what the case was, its verdict, the
// failure line its run printed, the command that repeats it, and how long it took.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/knobs.hpp"
#include "sim/campaign/campaign.hpp"

namespace sim::campaign {

// From the run's exit status: 0 passed, 1 stopped (the firmware stopped the core), 3 failed (a
// check), 42 timed out, 2 error (the case cannot run: a bad scenario or image). Lost: the run never
// gave a verdict (killed by a signal, over its wall time-out, its worker lost) however often it
// was tried.
enum class Verdict { kPassed, kFailed, kTimedOut, kStopped, kError, kLost };

const char* verdict_name(Verdict verdict);

struct Result {
  std::string id;
  std::string scenario;
  std::string image;
  std::uint64_t seed = 0;
  std::string point;  // the knob point, "" for the ideal board
  std::vector<KnobSetting> knobs;
  Verdict verdict = Verdict::kLost;
  int exit_status = -1;  // -1 when the run gave none
  std::string failure;   // the run's own line saying what failed ("" when passed)
  double sim_seconds = 0;
  std::uint64_t cycles = 0;
  unsigned attempts = 0;
  std::string repro;   // the run's command line
  double wall_ms = 0;  // host time of the last attempt
};

Result result_of(const Case& c);  // the case's fields filled in, no verdict yet

// One line of JSON, without the newline.
std::string result_line(const Result& result);

// Reads a line back; throws CampaignError naming `where` for a line that is not one.
Result parse_result(const std::string& line, const std::string& where);

// The results of a file; a last line cut short (a campaign interrupted while writing it) is
// dropped, any other bad line throws CampaignError. A missing file has none when `may_be_missing`.
std::vector<Result> read_results(const std::string& file, bool may_be_missing = false);

// The order of every report: scenario, image, knob point, seed.
void sort_results(std::vector<Result>& results);

}  // namespace sim::campaign
