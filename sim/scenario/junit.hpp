// A JUnit XML report of a run's expectations, the format CI systems show as test results: one
// test suite for the run, one test case per expectation, a <failure> with what was seen instead,
// an <error> for the checks a fault of the run cut short (a lockup), and <skipped> for the checks
// the run never reached. Every name and message is escaped as stderr's lines are, so the report
// stays well-formed XML whatever bytes a scenario's names hold.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "sim/scenario/runner.hpp"

namespace sim {

// `fault`: why the run stopped short of its checks (a lockup), or empty.
void write_junit(std::ostream& out, const std::string& suite,
                 const std::vector<CheckResult>& results, Picos run_time,
                 const std::string& fault = "");
// The report of a run whose inputs were refused: one test case, an <error> with the reason.
void write_junit_load_error(std::ostream& out, const std::string& suite, const std::string& error);

}  // namespace sim
