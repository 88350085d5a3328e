#include "sim/web/live_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "sim/board/facts.hpp"
#include "sim/run/commands.hpp"
#include "sim/scenario/scenario.hpp"

namespace sim::web {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kEdgeBacklog = 4 * LiveRun::kMaxEdgesPerFrame;

// A refused command: what() goes back to the page, and nothing has changed.
class BadCommand : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Serial bytes as text for the console: printable ASCII, newline and tab pass, a carriage return
// is left out, anything else shows as \xNN (JSON strings must be valid UTF-8).
std::string console_text(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == '\r') continue;
    if (byte == '\n' || byte == '\t' || (byte >= 0x20 && byte < 0x7F)) {
      text += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  return text;
}

std::string error_reply(const std::string& reason) {
  return Json{{"type", "error"}, {"message", reason}}.dump();
}

// The command's fields, each of the expected type; anything more is refused.
const Json& field(const Json& command, const char* name, Json::value_t type, const char* what) {
  const auto it = command.find(name);
  const bool number = type == Json::value_t::number_float;
  if (it == command.end() || (number ? !it->is_number() : it->type() != type)) {
    throw BadCommand(std::string(command["type"].get<std::string>()) + " needs '" + name + "' (" +
                     what + ")");
  }
  return *it;
}

void only_fields(const Json& command, std::set<std::string> allowed) {
  allowed.insert("type");
  for (const auto& [key, value] : command.items()) {
    if (!allowed.contains(key)) throw BadCommand("unknown field '" + key + "'");
  }
}

// A command is a JSON object with a string 'type'.
Json parse_command(std::string_view message) {
  Json command = Json::parse(message, nullptr, false);
  if (command.is_discarded()) throw BadCommand("not JSON");
  if (!command.is_object() || !command.contains("type") || !command["type"].is_string()) {
    throw BadCommand("a command is an object with a 'type'");
  }
  return command;
}

// {"type":"button","pressed":B}
bool button_command(const Json& command) {
  only_fields(command, {"pressed"});
  return field(command, "pressed", Json::value_t::boolean, "true or false");
}

// {"type":"pot","volts":V}, in millivolts: what a slider can set, and a value its scenario line
// gives back exactly.
double pot_command(const Json& command) {
  only_fields(command, {"volts"});
  const double volts =
      field(command, "volts", Json::value_t::number_float, "0 to 3.3").get<double>();
  if (!board::pot_volts_valid(volts)) {
    throw BadCommand("pot volts must lie within 0 to 3.3");
  }
  return std::round(volts * 1000) / 1000;
}

// {"type":"send","text":T}
std::string send_command(const Json& command) {
  only_fields(command, {"text"});
  std::string text = field(command, "text", Json::value_t::string, "the bytes to send");
  if (text.empty() || text.size() > LiveRun::kMaxSendText) {
    throw BadCommand("send takes 1 to " + std::to_string(LiveRun::kMaxSendText) + " bytes");
  }
  return text;
}

// {"type":"speed","speed":"1x"|"10x"|"max"}
Speed speed_command(const Json& command) {
  only_fields(command, {"speed"});
  const std::string name = field(command, "speed", Json::value_t::string, "1x, 10x or max");
  if (name == "1x") return Speed::kRealTime;
  if (name == "10x") return Speed::kTenTimes;
  if (name == "max") return Speed::kMax;
  throw BadCommand("speed is 1x, 10x or max, not '" + name + "'");
}

}  // namespace

const char* speed_name(Speed speed) {
  switch (speed) {
    case Speed::kRealTime:
      return "1x";
    case Speed::kTenTimes:
      return "10x";
    case Speed::kMax:
      return "max";
  }
  return "?";
}

double speed_factor(Speed speed) {
  switch (speed) {
    case Speed::kRealTime:
      return 1;
    case Speed::kTenTimes:
      return 10;
    case Speed::kMax:
      return 0;
  }
  return 1;
}

LiveRun::LiveRun(RunFactory make_run, std::vector<TimedInput> inputs, std::string image_name)
    : make_run_(std::move(make_run)), image_name_(std::move(image_name)) {
  start(std::move(inputs));
}

void LiveRun::start(std::vector<TimedInput> inputs) {
  run_.reset();
  run_ = make_run_();
  run_->start_slices(RunLimit{.end = end_}, true);
  reports_sent_ = 0;
  rx_bytes_ = 0;
  edges_ = std::make_shared<std::deque<PinChange>>();
  run_->board().on_pin_change([edges = edges_](const PinChange& change) {
    if (change.pin != board::kLd4 && change.pin != board::kPwmOut) return;
    edges->push_back(change);
    if (edges->size() > kEdgeBacklog) edges->pop_front();
  });
  sort_inputs(inputs);
  run_->schedule(inputs);
  halted_.reset();
  ++pacing_epoch_;
}

void LiveRun::set_end(std::optional<Picos> end) {
  end_ = end;
  run_->start_slices(RunLimit{.end = end_}, true);
}

// The controls name rows of the board's command table, as `monitor` and the terminal's keys do;
// each acts now, between runs, exactly as the same line of a scenario acts when replayed.
void LiveRun::set_button(bool pressed) {
  if (pressed != board().button_pressed()) board_command(*run_, pressed ? "press" : "release");
}

void LiveRun::set_pot(double volts) {
  if (volts == board().pot_volts()) return;
  char line[48];
  std::snprintf(line, sizeof line, "volts %.17g", volts);  // exact: read back to the same value
  board_command(*run_, line);
}

void LiveRun::send(const std::string& text) {
  run_->apply(TimedInput(0, InputKind::kSend, 0, text));
  rx_bytes_ += text.size();
}

// The parts stay as the page shows them: the new run starts from their state.
void LiveRun::restart() {
  const double volts = board().pot_volts();
  const bool pressed = board().button_pressed();
  start({});
  ++run_number_;
  set_pot(volts);
  if (pressed) set_button(true);
}

std::optional<std::string> LiveRun::handle(std::string_view message) {
  try {
    const Json command = parse_command(message);
    const std::string type = command["type"];
    if (type == "button") {
      set_button(button_command(command));
    } else if (type == "pot") {
      set_pot(pot_command(command));
    } else if (type == "send") {
      send(send_command(command));
    } else if (type == "speed") {
      speed_ = speed_command(command);
      ++pacing_epoch_;
    } else if (type == "pause" || type == "resume") {
      only_fields(command, {});
      paused_ = type == "pause";
      ++pacing_epoch_;
    } else if (type == "reset") {
      only_fields(command, {});
      restart();
    } else if (type == "save") {
      only_fields(command, {});
      return Json{{"type", "scenario"}, {"name", "nivara-run.yaml"}, {"text", scenario()}}.dump();
    } else {
      throw BadCommand("unknown command '" + type + "'");
    }
  } catch (const BadCommand& e) {
    return error_reply(e.what());
  } catch (const Json::exception& e) {
    return error_reply("bad command");
  }
  return std::nullopt;
}

void LiveRun::advance(Picos duration) {
  if (paused() || duration == 0) return;
  const StopReason reason = board().run_for(duration);
  if (reason.kind != StopKind::kTimeLimit) halted_ = reason.describe();
}

void LiveRun::advance_slice() {
  if (paused()) return;
  const StopReason reason = run_->run_slice();
  if (reason.kind != StopKind::kTimeLimit) halted_ = reason.describe();
}

std::string LiveRun::scenario() const {
  const Board& board = run_->board();
  Scenario saved = scenario_from_inputs(inputs(), "browser board run");
  // On to the moment of saving, so the replay ends where the page stood.
  Picos last = 0;
  for (const TimedInput& input : inputs()) last = std::max(last, input.time);
  if (board.now() > last) saved.steps.emplace_back().action = DelayStep{board.now() - last};
  const std::string at = format_time(board.now());
  std::string replay = "nivara-sim run " + image_name_ + " --scenario FILE";
  // A run with steps ends at its last one, or at the default time-out of 30 s.
  if (board.now() >= picos_from_s(29)) {
    replay += " --timeout " + std::to_string(board.now() / kPicosPerSecond + 2) + "s";
  }
  return "# " + image_name_ + " driven from the browser board, saved at " + at +
         "\n# replay: " + replay + "\n" + write_scenario(saved);
}

std::string LiveRun::hello() const {
  // The text already sent to the other pages; the next frame brings the rest to all of them.
  return Json{{"type", "hello"},
              {"image", image_name_},
              {"vdd", board::kSupplyVolts},
              {"run", run_number_},
              {"serial", console_text(run_->meters().taken_serial_tail())},
              {"reports", run_->guard().reports()}}
      .dump();
}

std::vector<LiveRun::Message> LiveRun::frame(double real_time_factor) {
  std::vector<Message> messages;
  if (const std::string bytes = run_->meters().take_serial(); !bytes.empty()) {
    const std::string text = console_text(bytes);
    if (!text.empty()) {
      messages.push_back(
          {Json{{"type", "serial"}, {"run", run_number_}, {"text", text}}.dump(), false});
    }
  }

  const std::vector<std::string>& reports = run_->guard().reports();
  for (; reports_sent_ < reports.size(); ++reports_sent_) {
    messages.push_back(
        {Json{{"type", "report"}, {"run", run_number_}, {"text", reports[reports_sent_]}}.dump(),
         false});
  }

  Json led = Json::array(), pwm = Json::array();
  std::deque<PinChange>& edges = *edges_;
  const std::size_t skip = edges.size() > kMaxEdgesPerFrame ? edges.size() - kMaxEdgesPerFrame : 0;
  for (std::size_t i = skip; i < edges.size(); ++i) {
    const PinChange& change = edges[i];
    (change.pin == board::kLd4 ? led : pwm)
        .push_back(Json::array({seconds_of(change.time), change.level}));
  }
  edges.clear();

  Json state = {{"type", "state"},
                {"run", run_number_},
                {"time", seconds_of(board().now())},
                {"cycles", board().cycles()},
                {"rtf", real_time_factor},
                {"paused", paused_},
                {"halted", halted_ ? Json(*halted_) : Json(nullptr)},
                {"speed", speed_name(speed_)},
                {"led", board().led_on()},
                {"pwm", board().pin_level(board::kPwmOut)},
                {"button", board().button_pressed()},
                {"volts", board().pot_volts()},
                {"rx_bytes", rx_bytes_},
                {"led_edges", led},
                {"pwm_edges", pwm}};
  if (const auto& period = run_->meters().last_pwm_period()) {
    state["duty"] = period->duty_percent();
    state["pwm_period_ms"] = double(period->length) / 1e9;
  }
  messages.push_back({state.dump(), true});
  return messages;
}

}  // namespace sim::web
