// Runs a scenario's steps on the board at exact simulated times, together with the command line's
// text checks (--expect-text, --fail-text), and keeps one result per expectation for the report.
// Steps run as event actions: a delay schedules the next step, a wait listens to the serial bytes
// or pins and resumes the steps at the very event that satisfied it, so a run with or without
// time slicing behaves the same. When the outcome is known the runner asks the board to stop.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board.hpp"
#include "sim/run/run.hpp"
#include "sim/scenario/scenario.hpp"

namespace sim {

enum class CheckState { kPending, kPassed, kFailed };

// One expectation: a checking step of the scenario, an expected text or a forbidden text.
struct CheckResult {
  std::string where;        // "FILE:LINE:COL", or the option ("--expect-text")
  std::string description;  // "wait-serial 'LD4 Periyodu =  400 ms.'"
  CheckState state = CheckState::kPending;
  Picos started = 0;  // when the check began to look
  Picos ended = 0;    // when it passed or failed
  std::string seen;   // what the board showed instead (failures and time-outs)
};

enum class RunOutcome { kRunning, kPassed, kFailed, kTimedOut };

struct TextChecks {
  std::vector<std::string> expect;  // each must appear; the run passes once all have
  std::vector<std::string> fail;    // any of them appearing fails the run
  std::vector<std::string> match;   // regular expressions (ECMAScript) that must match, as expect
};

class ScenarioRunner {
 public:
  // Listens to the run's board from now on, and reads its meters; the run must outlive every
  // later run of the board.
  ScenarioRunner(Run& run, std::optional<Scenario> scenario, TextChecks texts);
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;

  // Starts the first step at the board's current time (as an event of the next run).
  void start();
  // True when the run has something to reach (steps or expected texts): it then ends when they
  // pass instead of at a fixed length.
  bool has_goal() const;
  // Fails the check still pending with a time-out at `when` (the run's time limit), or passes
  // nothing when all is done already. Stops the board if it is running.
  void schedule_timeout(Picos when);
  // The run ended without an outcome (a limit, a lockup, a signal): with a goal, what is pending
  // timed out; without one, the forbidden texts never appeared and the checks pass.
  void end_of_run(const std::string& why);

  // One line per step as it ends ("nivara-sim: step 3/12 press B1: set-control b1 pressed 1 done
  // at 1.500 s"), with
  // the count of serial bytes before it, so a front end can print both in the order they came.
  struct Progress {
    std::uint64_t serial_bytes = 0;
    std::string line;
  };
  void keep_progress(bool keep) { keep_progress_ = keep; }
  std::vector<Progress> take_progress() { return std::exchange(progress_, {}); }

  RunOutcome outcome() const { return outcome_; }
  Picos outcome_time() const { return outcome_time_; }
  const std::vector<CheckResult>& results() const { return results_; }
  const std::string& scenario_name() const { return name_; }
  // One line for the end of a failed or timed-out run: the check, the time, what was seen.
  std::string outcome_line() const;

 private:
  struct TextWatch {
    std::string text;
    std::size_t result = 0;
    std::string window;  // the last bytes, as long as the text (a pattern's: kPatternBytes)
    bool done = false;
    std::optional<std::regex> pattern;
  };

  enum class Waiting { kNothing, kDelay, kSerial, kPin, kPinChange, kDuty, kPeriod, kNoSerial };

  void abandon(const std::string& why);
  void advance();
  void resume_now();
  bool run_step(const Step& step);  // false when the step waits
  // One per kind of step, as run_step: false when the step waits. `result` is the step's check.
  bool run_action(const DelayStep& s, std::size_t result);
  bool run_action(const WaitSerialStep& s, std::size_t result);
  bool run_action(const WriteSerialStep& s, std::size_t result);
  bool run_action(const SetControlStep& s, std::size_t result);
  bool run_action(const ExpectPinStep& s, std::size_t result);
  bool run_action(const WaitPinStep& s, std::size_t result);
  bool run_action(const ExpectDutyStep& s, std::size_t result);
  bool run_action(const ExpectPeriodStep& s, std::size_t result);
  bool run_action(const WaitPinChangeStep& s, std::size_t result);
  bool run_action(const WaitDutyStep& s, std::size_t result);
  bool run_action(const WaitPeriodStep& s, std::size_t result);
  bool run_action(const ExpectNoSerialStep& s, std::size_t result);
  void wait(Waiting kind, std::size_t result, const std::optional<Picos>& timeout);
  void wait_passed();
  std::string wait_seen() const;
  void serial_wait_byte(char c);
  void pwm_period(const PwmPeriod& period);
  void start_wait_timeout(const std::optional<Picos>& timeout);
  void check_all_passed();
  void settle_forbidden();
  void pass(std::size_t result);
  void fail(std::size_t result, std::string seen);
  void finish(RunOutcome outcome);
  void serial_byte(const SerialByte& byte);
  void pin_changed(const PinChange& change);
  void cancel_wait_timeout();
  std::string recent_serial() const;
  std::string named(const std::string& text) const;
  void step_ended(std::size_t index, const char* how);

  Board& board_;
  const Meters& meters_;
  std::optional<Scenario> scenario_;
  std::string name_;
  std::vector<CheckResult> results_;
  std::vector<std::size_t> step_result_;  // per step: its result, or npos for actions
  std::vector<TextWatch> expect_;
  std::vector<TextWatch> forbid_;
  bool keep_progress_ = false;
  std::vector<Progress> progress_;
  std::size_t next_step_ = 0;
  bool steps_done_ = false;
  RunOutcome outcome_ = RunOutcome::kRunning;
  Picos outcome_time_ = 0;
  std::size_t failed_result_ = 0;
  std::string timeout_note_;

  // The step being waited for, if any.
  Waiting waiting_ = Waiting::kNothing;
  std::size_t wait_result_ = 0;
  Picos wait_start_ = 0;
  TextWatch serial_wait_;
  std::optional<std::regex> wait_pattern_;
  std::string wait_text_;  // serial text since the wait began (its tail), for a match
  std::string wait_seen_;  // the same, shorter, for the report
  Pin wait_pin_{};
  bool wait_level_ = false;
  unsigned changes_wanted_ = 0;
  unsigned changes_seen_ = 0;
  double wait_value_ = 0;  // the duty (%) or half period (ms) waited for
  double wait_tolerance_ = 0;
  std::optional<Scheduler::EventId> wait_timeout_;
};

}  // namespace sim
