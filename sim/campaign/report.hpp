// What a campaign's results say, in the forms its readers want: a JUnit file for CI (a suite per
// scenario, image and knob point, a case per seed), a summary table for people, and a picture of
// the pass rate per knob point. All three come from the results alone (sorted), so merging the
// result files of shards gives the report of the whole campaign.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "sim/campaign/results.hpp"

namespace sim::campaign {

struct Tally {
  std::string point;  // "" for the ideal board
  unsigned cases = 0;
  unsigned passed = 0;
};

// Cases and passes per knob point, in the order the points first appear.
std::vector<Tally> tally_by_point(const std::vector<Result>& results);

void write_junit(std::ostream& out, const std::string& name, const std::vector<Result>& results);

// Counts by verdict, the pass rate per knob point, the slowest cases (host time), then each
// failure with its failure line and the command that repeats it.
void write_summary(std::ostream& out, const std::string& name, const std::vector<Result>& results);

// A bar per knob point; throws std::runtime_error if cairo cannot write.
void write_pass_rate_png(std::ostream& out, const std::string& name,
                         const std::vector<Result>& results);

}  // namespace sim::campaign
