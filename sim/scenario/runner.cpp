#include "sim/scenario/runner.hpp"

#include <cmath>
#include <cstdio>

#include "sim/board/facts.hpp"
#include "sim/io/time_text.hpp"
#include "sim/run/board_inputs.hpp"
#include "sim/run/run.hpp"

namespace sim {
namespace {

constexpr std::size_t kNoResult = std::size_t(-1);
constexpr std::size_t kRecentBytes = 60;     // serial text quoted in a report
constexpr std::size_t kPatternBytes = 1024;  // serial text a `match` is looked for in

std::string pin_name(Pin pin) {
  return std::string("P") + pin.port + std::to_string(pin.number);
}

std::string pin_label(const PinRef& ref) {
  const std::string name = pin_name(ref.pin);
  return ref.label == name ? name : ref.label + " (" + name + ")";
}

// Adds a byte to a sliding window as long as `text`; true when the window then equals it.
bool slide(std::string& window, const std::string& text, char byte) {
  window.push_back(byte);
  if (window.size() > text.size()) window.erase(0, window.size() - text.size());
  return window == text;
}

// Adds a byte to the tail a pattern is looked for in; true when it then matches.
bool search(std::string& window, const std::regex& pattern, char byte) {
  window.push_back(byte);
  if (window.size() > kPatternBytes) window.erase(0, window.size() - kPatternBytes);
  return std::regex_search(window, pattern);
}

CheckResult text_result(const std::string& option, const std::string& text) {
  CheckResult result;
  result.where = option;
  result.description = option.substr(2) + " '" + escape_text(text) + "'";
  return result;
}

}  // namespace

ScenarioRunner::ScenarioRunner(Run& run, std::optional<Scenario> scenario, TextChecks texts)
    : board_(run.board()), meters_(run.meters()), scenario_(std::move(scenario)) {
  name_ = scenario_ && !scenario_->name.empty() ? scenario_->name : "nivara-sim";
  if (scenario_) {
    for (std::size_t i = 0; i < scenario_->steps.size(); ++i) {
      const Step& step = scenario_->steps[i];
      if (!is_expectation(step.action)) {
        step_result_.push_back(kNoResult);
        continue;
      }
      step_result_.push_back(results_.size());
      CheckResult result;
      result.where = scenario_->file + ":" + std::to_string(step.mark.line) + ":" +
                     std::to_string(step.mark.column);
      result.description = describe_step(step);
      results_.push_back(result);
    }
  }
  for (const std::string& text : texts.expect) {
    expect_.push_back({text, results_.size(), {}, false, std::nullopt});
    results_.push_back(text_result("--expect-text", text));
  }
  for (const std::string& text : texts.match) {
    expect_.push_back({text, results_.size(), {}, false, std::regex(text, std::regex::ECMAScript)});
    results_.push_back(text_result("--expect-match", text));
  }
  for (const std::string& text : texts.fail) {
    forbid_.push_back({text, results_.size(), {}, false, std::nullopt});
    results_.push_back(text_result("--fail-text", text));
  }
  board_.on_serial_byte([this](const SerialByte& byte) { serial_byte(byte); });
  board_.on_pin_change([this](const PinChange& change) { pin_changed(change); });
  board_.on_pwm_period([this](const PwmPeriod& period) { pwm_period(period); });
}

// A scenario is a goal even without steps: it passes as soon as it starts.
bool ScenarioRunner::has_goal() const {
  return scenario_ || !expect_.empty();
}

void ScenarioRunner::start() {
  for (CheckResult& result : results_) result.started = board_.now();
  if (scenario_) {
    board_.scheduler().at(board_.now(), [this] { advance(); });
  } else {
    steps_done_ = true;
  }
}

// With nothing to reach (only --fail-text, or nothing at all) the time-out is where the run ends
// well: the forbidden texts did not come.
void ScenarioRunner::schedule_timeout(Picos when) {
  board_.scheduler().at(when, [this] {
    if (outcome_ != RunOutcome::kRunning) return;
    if (!has_goal()) {
      finish(RunOutcome::kPassed);
      return;
    }
    abandon("timed out at " + seconds_text(board_.now()));
    board_.request_stop();
  });
}

void ScenarioRunner::end_of_run(const std::string& why) {
  if (outcome_ != RunOutcome::kRunning) return;
  if (has_goal()) {
    abandon(why);
    return;
  }
  outcome_ = RunOutcome::kPassed;
  outcome_time_ = board_.now();
  settle_forbidden();
}

void ScenarioRunner::abandon(const std::string& why) {
  if (outcome_ != RunOutcome::kRunning) return;
  timeout_note_ = why;
  failed_result_ = kNoResult;
  const auto give_up = [&](std::size_t index) {
    CheckResult& result = results_[index];
    result.state = CheckState::kFailed;
    result.ended = board_.now();
    result.seen = why + (result.seen.empty() ? "" : "; " + result.seen);
    if (failed_result_ == kNoResult) failed_result_ = index;
  };
  if (waiting_ == Waiting::kNoSerial) {
    pass(wait_result_);  // the text had not come when the run ended
  } else if (waiting_ != Waiting::kNothing && waiting_ != Waiting::kDelay) {
    results_[wait_result_].seen = wait_seen();
    give_up(wait_result_);
  }
  for (const TextWatch& watch : expect_) {
    if (watch.done) continue;
    results_[watch.result].seen = meters_.serial_bytes() == 0
                                      ? "no serial text"
                                      : "last serial text '" + escape_text(recent_serial()) + "'";
    give_up(watch.result);
  }
  if (scenario_ && next_step_ > 0 && !steps_done_ &&
      (waiting_ == Waiting::kDelay || waiting_ == Waiting::kNoSerial)) {
    const Step& step = scenario_->steps[next_step_ - 1];
    timeout_note_ += " during " + scenario_->file + ":" + std::to_string(step.mark.line) + ":" +
                     std::to_string(step.mark.column) + " " + describe_step(step);
    // The report shows the time-out as the failure of the next check the run did not reach.
    for (std::size_t i = next_step_; i < step_result_.size(); ++i) {
      if (step_result_[i] == kNoResult) continue;
      results_[step_result_[i]].seen = "not reached: " + timeout_note_;
      results_[step_result_[i]].state = CheckState::kFailed;
      results_[step_result_[i]].ended = board_.now();
      break;
    }
  }
  cancel_wait_timeout();
  waiting_ = Waiting::kNothing;
  outcome_ = RunOutcome::kTimedOut;
  outcome_time_ = board_.now();
  settle_forbidden();
}

void ScenarioRunner::advance() {
  if (outcome_ != RunOutcome::kRunning) return;
  if (waiting_ == Waiting::kDelay) step_ended(next_step_ - 1, "done");
  waiting_ = Waiting::kNothing;
  const auto& steps = scenario_->steps;
  while (next_step_ < steps.size()) {
    const std::size_t index = next_step_++;
    if (!run_step(steps[index])) return;
    if (outcome_ == RunOutcome::kRunning) {
      step_ended(index, step_result_[index] == kNoResult ? "done" : "passed");
    }
    if (outcome_ != RunOutcome::kRunning) return;
  }
  steps_done_ = true;
  check_all_passed();
}

void ScenarioRunner::resume_now() {
  board_.scheduler().at(board_.now(), [this] { advance(); });
}

bool ScenarioRunner::run_step(const Step& step) {
  const std::size_t result = step_result_[next_step_ - 1];
  if (result != kNoResult) results_[result].started = board_.now();
  return std::visit([&](const auto& action) { return run_action(action, result); }, step.action);
}

// A wait with a time-out fails its check when the time-out comes first.
void ScenarioRunner::start_wait_timeout(const std::optional<Picos>& timeout) {
  if (!timeout) return;
  wait_timeout_ = board_.scheduler().after(*timeout, [this] {
    wait_timeout_.reset();
    const std::string seen = wait_seen();
    waiting_ = Waiting::kNothing;
    fail(wait_result_, "timed out; " + seen);
  });
}

void ScenarioRunner::wait(Waiting kind, std::size_t result, const std::optional<Picos>& timeout) {
  waiting_ = kind;
  wait_result_ = result;
  wait_start_ = board_.now();
  wait_text_.clear();
  wait_seen_.clear();
  start_wait_timeout(timeout);
}

// The awaited event came: the check passes and the steps go on from this instant.
void ScenarioRunner::wait_passed() {
  step_ended(next_step_ - 1, "passed");
  waiting_ = Waiting::kNothing;
  cancel_wait_timeout();
  pass(wait_result_);
  resume_now();
}

// What the board showed while a wait went unanswered, for the report.
std::string ScenarioRunner::wait_seen() const {
  char text[160];
  switch (waiting_) {
    case Waiting::kSerial:
      return wait_seen_.empty() ? "no serial text while waiting"
                                : "serial text '" + escape_text(wait_seen_) + "'";
    case Waiting::kPin:
      return pin_name(wait_pin_) + " stayed " + (board_.pin_level(wait_pin_) ? "1" : "0");
    case Waiting::kPinChange:
      std::snprintf(text, sizeof text, "%s changed %u of %u times", pin_name(wait_pin_).c_str(),
                    changes_seen_, changes_wanted_);
      return text;
    case Waiting::kDuty: {
      const std::optional<PwmPeriod>& period = meters_.last_pwm_period();
      if (!period || period->start + period->length <= wait_start_)
        return "no whole PWM period on PA8 while waiting";
      std::snprintf(text, sizeof text, "last duty %.2f %% in the period from %s",
                    100.0 * double(period->high) / double(period->length),
                    seconds_text(period->start).c_str());
      return text;
    }
    case Waiting::kPeriod: {
      const std::optional<Picos>& older = meters_.ld4_previous_edge();
      const std::optional<Picos>& newer = meters_.ld4_last_edge();
      if (!older || *newer <= wait_start_) return "no LD4 edge while waiting";
      std::snprintf(text, sizeof text, "last half period %.3f ms (edges at %s and %s)",
                    double(*newer - *older) / 1e9, seconds_text(*older).c_str(),
                    seconds_text(*newer).c_str());
      return text;
    }
    case Waiting::kNothing:
    case Waiting::kDelay:
    case Waiting::kNoSerial:
      break;
  }
  return "";
}

bool ScenarioRunner::run_action(const DelayStep& s, std::size_t /*result*/) {
  waiting_ = Waiting::kDelay;
  // From the instant this step was due (the core may have run a cycle past it), and after the
  // events of the next instant, as an input by hand acts.
  Scheduler& scheduler = board_.scheduler();
  scheduler.at_last(scheduler.now() + s.duration, [this] { advance(); });
  return false;
}

bool ScenarioRunner::run_action(const WaitSerialStep& s, std::size_t result) {
  serial_wait_ = {s.text, result, {}, false, std::nullopt};
  wait_pattern_.reset();
  if (s.pattern) wait_pattern_.emplace(s.text, std::regex::ECMAScript);
  wait(Waiting::kSerial, result, s.timeout);
  return false;
}

bool ScenarioRunner::run_action(const WriteSerialStep& s, std::size_t /*result*/) {
  apply_input(board_, TimedInput(board_.now(), InputKind::kSend, 0, s.bytes));
  return true;
}

bool ScenarioRunner::run_action(const SetControlStep& s, std::size_t /*result*/) {
  // The same actions as the command line's and the keys' inputs; only a bouncing contact has no
  // input of its own.
  const bool press = s.value != 0;
  if (s.control == SetControlStep::Control::kPressed && s.bounce) {
    if (press)
      board_.press_button(*s.bounce);
    else
      board_.release_button(*s.bounce);
    return true;
  }
  const InputKind kind = s.control == SetControlStep::Control::kVolts  ? InputKind::kVolts
                         : s.control == SetControlStep::Control::kCode ? InputKind::kAdc
                         : press                                       ? InputKind::kPress
                                                                       : InputKind::kRelease;
  apply_input(board_, TimedInput(board_.now(), kind, s.value));
  return true;
}

bool ScenarioRunner::run_action(const ExpectPinStep& s, std::size_t result) {
  const bool level = board_.pin_level(s.pin.pin);
  if (level == s.level)
    pass(result);
  else
    fail(result, pin_label(s.pin) + " is " + (level ? "1" : "0"));
  return true;
}

bool ScenarioRunner::run_action(const WaitPinStep& s, std::size_t result) {
  if (board_.pin_level(s.pin.pin) == s.level) {
    pass(result);
    return true;
  }
  wait_pin_ = s.pin.pin;
  wait_level_ = s.level;
  wait(Waiting::kPin, result, s.timeout);
  return false;
}

bool ScenarioRunner::run_action(const WaitPinChangeStep& s, std::size_t result) {
  wait_pin_ = s.pin.pin;
  changes_wanted_ = s.count;
  changes_seen_ = 0;
  wait(Waiting::kPinChange, result, s.timeout);
  return false;
}

bool ScenarioRunner::run_action(const WaitDutyStep& s, std::size_t result) {
  wait_value_ = s.percent;
  wait_tolerance_ = s.tolerance;
  wait(Waiting::kDuty, result, s.timeout);
  return false;
}

bool ScenarioRunner::run_action(const WaitPeriodStep& s, std::size_t result) {
  wait_value_ = s.ms;
  wait_tolerance_ = s.tolerance;
  wait(Waiting::kPeriod, result, s.timeout);
  return false;
}

// Lasts `within`, as a delay does, and fails at the first byte that completes the text.
bool ScenarioRunner::run_action(const ExpectNoSerialStep& s, std::size_t result) {
  serial_wait_ = {s.text, result, {}, false, std::nullopt};
  wait(Waiting::kNoSerial, result, std::nullopt);
  Scheduler& scheduler = board_.scheduler();
  scheduler.at_last(scheduler.now() + s.within, [this, result] {
    if (outcome_ != RunOutcome::kRunning || waiting_ != Waiting::kNoSerial) return;
    waiting_ = Waiting::kNothing;
    pass(result);
    step_ended(next_step_ - 1, "passed");
    advance();
  });
  return false;
}

bool ScenarioRunner::run_action(const ExpectDutyStep& s, std::size_t result) {
  const std::optional<PwmPeriod>& last_period = meters_.last_pwm_period();
  if (!last_period) {
    fail(result, "no whole PWM period on PA8 yet");
    return true;
  }
  const double duty = 100.0 * double(last_period->high) / double(last_period->length);
  char seen[96];
  std::snprintf(seen, sizeof seen, "duty %.2f %% in the period from %s", duty,
                seconds_text(last_period->start).c_str());
  if (std::fabs(duty - s.percent) <= s.tolerance)
    pass(result);
  else
    fail(result, seen);
  return true;
}

bool ScenarioRunner::run_action(const ExpectPeriodStep& s, std::size_t result) {
  const std::optional<Picos>& older = meters_.ld4_previous_edge();
  const std::optional<Picos>& newer = meters_.ld4_last_edge();
  if (!older) {
    fail(result, newer ? "LD4 has toggled once only" : "LD4 has not toggled");
    return true;
  }
  const double ms = double(*newer - *older) / 1e9;
  char seen[96];
  std::snprintf(seen, sizeof seen, "half period %.3f ms (edges at %s and %s)", ms,
                seconds_text(*older).c_str(), seconds_text(*newer).c_str());
  if (std::fabs(ms - s.ms) <= s.tolerance)
    pass(result);
  else
    fail(result, seen);
  return true;
}

void ScenarioRunner::pass(std::size_t index) {
  results_[index].state = CheckState::kPassed;
  results_[index].ended = board_.now();
}

void ScenarioRunner::fail(std::size_t index, std::string seen) {
  if (outcome_ != RunOutcome::kRunning) return;
  CheckResult& result = results_[index];
  result.state = CheckState::kFailed;
  result.ended = board_.now();
  result.seen = std::move(seen);
  failed_result_ = index;
  if (next_step_ > 0 && step_result_[next_step_ - 1] == index) step_ended(next_step_ - 1, "failed");
  finish(RunOutcome::kFailed);
}

void ScenarioRunner::check_all_passed() {
  if (!steps_done_) return;
  for (const TextWatch& watch : expect_) {
    if (!watch.done) return;
  }
  finish(RunOutcome::kPassed);
}

void ScenarioRunner::settle_forbidden() {
  for (const TextWatch& watch : forbid_) {
    if (results_[watch.result].state == CheckState::kPending) pass(watch.result);
  }
}

void ScenarioRunner::finish(RunOutcome outcome) {
  if (outcome_ != RunOutcome::kRunning) return;
  cancel_wait_timeout();
  outcome_ = outcome;
  outcome_time_ = board_.now();
  settle_forbidden();  // whatever ended the run, the forbidden texts had not come by then
  board_.request_stop();
}

void ScenarioRunner::cancel_wait_timeout() {
  if (wait_timeout_) board_.scheduler().cancel(*wait_timeout_);
  wait_timeout_.reset();
}

std::string ScenarioRunner::recent_serial() const {
  return meters_.serial_tail(kRecentBytes);
}

void ScenarioRunner::serial_byte(const SerialByte& byte) {
  if (outcome_ != RunOutcome::kRunning) return;
  const char c = char(byte.value);
  for (TextWatch& watch : forbid_) {
    if (slide(watch.window, watch.text, c)) {
      fail(watch.result, "it appeared after '" + escape_text(recent_serial()) + "'");
      return;
    }
  }
  for (TextWatch& watch : expect_) {
    if (!watch.done && (watch.pattern ? search(watch.window, *watch.pattern, c)
                                      : slide(watch.window, watch.text, c))) {
      watch.done = true;
      pass(watch.result);
      check_all_passed();
    }
  }
  serial_wait_byte(c);
}

void ScenarioRunner::serial_wait_byte(char c) {
  if (waiting_ == Waiting::kNoSerial) {
    if (slide(serial_wait_.window, serial_wait_.text, c)) {
      waiting_ = Waiting::kNothing;
      fail(wait_result_, "it appeared after '" + escape_text(recent_serial()) + "'");
    }
    return;
  }
  if (waiting_ != Waiting::kSerial) return;
  wait_seen_.push_back(c);
  if (wait_seen_.size() > kRecentBytes) wait_seen_.erase(0, wait_seen_.size() - kRecentBytes);
  bool found = false;
  if (wait_pattern_) {
    wait_text_.push_back(c);
    if (wait_text_.size() > kPatternBytes) wait_text_.erase(0, wait_text_.size() - kPatternBytes);
    found = std::regex_search(wait_text_, *wait_pattern_);
  } else {
    found = slide(serial_wait_.window, serial_wait_.text, c);
  }
  if (found) wait_passed();
}

void ScenarioRunner::pwm_period(const PwmPeriod& period) {
  if (outcome_ != RunOutcome::kRunning || waiting_ != Waiting::kDuty) return;
  if (period.start + period.length <= wait_start_ || period.length == 0) return;
  const double duty = 100.0 * double(period.high) / double(period.length);
  if (std::fabs(duty - wait_value_) <= wait_tolerance_) wait_passed();
}

void ScenarioRunner::pin_changed(const PinChange& change) {
  if (outcome_ != RunOutcome::kRunning) return;
  if (waiting_ == Waiting::kPin && change.pin == wait_pin_ && change.level == wait_level_) {
    wait_passed();
  } else if (waiting_ == Waiting::kPinChange && change.pin == wait_pin_ &&
             ++changes_seen_ == changes_wanted_) {
    wait_passed();
  } else if (waiting_ == Waiting::kPeriod && change.pin == board::kLd4 &&
             meters_.ld4_previous_edge()) {
    // The meters heard the edge first: it is their last.
    const double ms = double(*meters_.ld4_last_edge() - *meters_.ld4_previous_edge()) / 1e9;
    if (std::fabs(ms - wait_value_) <= wait_tolerance_) wait_passed();
  }
}

void ScenarioRunner::step_ended(std::size_t index, const char* how) {
  if (!keep_progress_) return;
  const Step& step = scenario_->steps[index];
  progress_.push_back({meters_.serial_bytes(), "nivara-sim: step " + std::to_string(index + 1) +
                                                   "/" + std::to_string(scenario_->steps.size()) +
                                                   " " + describe_step(step) + " " + how + " at " +
                                                   seconds_text(board_.now(), 3)});
}

// The scenario's name before a line about the whole run, when it has one.
std::string ScenarioRunner::named(const std::string& text) const {
  return scenario_ && !scenario_->name.empty() ? scenario_->name + ": " + text : text;
}

std::string ScenarioRunner::outcome_line() const {
  switch (outcome_) {
    case RunOutcome::kRunning:
      return "still running at " + seconds_text(board_.now());
    case RunOutcome::kPassed:
      return named("passed at " + seconds_text(outcome_time_));
    case RunOutcome::kFailed: {
      const CheckResult& result = results_[failed_result_];
      return result.where + ": " + result.description + " failed at " + seconds_text(result.ended) +
             ": " + result.seen;
    }
    case RunOutcome::kTimedOut:
      if (failed_result_ == kNoResult) return named(timeout_note_);
      {
        const CheckResult& result = results_[failed_result_];
        return result.where + ": " + result.description + " " + result.seen;
      }
  }
  return {};
}

}  // namespace sim
