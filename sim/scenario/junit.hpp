// A JUnit XML report of a run's expectations, the format CI systems show as test results: one
// test suite for the run, one test case per expectation, a <failure> with what was seen instead,
// and <skipped> for the checks the run never reached.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "sim/scenario/runner.hpp"

namespace sim {

void write_junit(std::ostream& out, const std::string& suite,
                 const std::vector<CheckResult>& results, Picos run_time);

}  // namespace sim
