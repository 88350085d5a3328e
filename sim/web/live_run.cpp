#include "sim/web/live_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "sim/board/facts.hpp"
#include "sim/io/text.hpp"
#include "sim/run/commands.hpp"
#include "sim/scenario/scenario.hpp"
#include "sim/trace/gtkw.hpp"
#include "sim/trace/vcd.hpp"

namespace sim::web {
namespace {

using Json = nlohmann::json;

// The text from its first whole line on, for a page that opens late: the tail it comes from
// starts wherever the bytes kept began.
std::string whole_lines(const std::string& tail) {
  if (tail.size() < Meters::kSerialTail) return tail;
  const std::size_t cut = tail.find('\n');
  return cut == std::string::npos ? std::string() : tail.substr(cut + 1);
}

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
    : make_run_(std::move(make_run)), image_name_(one_line(image_name)) {
  start(std::move(inputs));
}

void LiveRun::start(std::vector<TimedInput> inputs) {
  run_.reset();
  run_ = make_run_();
  run_->start_slices(RunLimit{.end = end_}, true);
  reports_sent_ = 0;
  rx_bytes_ = 0;
  sent_bytes_ = 0;
  history_ = std::make_unique<TraceHistory>(run_->board());
  next_change_ = next_byte_ = 0;
  frame_time_ = 0;
  sort_inputs(inputs);
  run_->schedule(inputs);
  halted_.reset();
  ++pacing_epoch_;
}

// The run keeps every input for its scenario, so a page that never stops sending would take
// memory without end.
void LiveRun::check_room(std::size_t text_bytes) const {
  if (inputs().size() >= kMaxInputs) {
    throw BadCommand("this run holds " + std::to_string(kMaxInputs) +
                     " inputs, as many as it keeps: Save it, then Reset to go on");
  }
  if (sent_bytes_ + text_bytes > kMaxSentBytes) {
    throw BadCommand("this run has sent " + std::to_string(sent_bytes_) +
                     " bytes to RX, as many as it keeps: Save it, then Reset to go on");
  }
}

void LiveRun::hold_button(PageId page, bool pressed) {
  if (pressed) {
    if (!board().button_pressed()) check_room(0);
    holding_b1_.insert(page);
  } else {
    holding_b1_.erase(page);
  }
  set_button(!holding_b1_.empty());
}

void LiveRun::leave(PageId page) {
  downloads_.erase(page);
  if (holding_b1_.erase(page) != 0) set_button(!holding_b1_.empty());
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
  check_room(0);
  char line[48];
  std::snprintf(line, sizeof line, "volts %.17g", volts);  // exact: read back to the same value
  board_command(*run_, line);
}

void LiveRun::send(const std::string& text) {
  check_room(text.size());
  run_->apply(TimedInput(0, InputKind::kSend, 0, text));
  rx_bytes_ += text.size();
  sent_bytes_ += text.size();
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

std::optional<std::string> LiveRun::handle(std::string_view message, PageId from) {
  try {
    const Json command = parse_command(message);
    const std::string type = command["type"];
    if (type == "button") {
      hold_button(from, button_command(command));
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
      std::vector<TimedInput> inputs = this->inputs();
      sort_inputs(inputs);
      downloads_[from].push_back(
          {"scenario", "nivara-run.yaml",
           std::make_unique<SavedScenario>(std::move(inputs), board().now(), save_head())});
    } else if (type == "vcd") {
      only_fields(command, {});
      std::ostringstream gtkw;
      write_gtkw(gtkw, "nivara-run.vcd", "nivara-run.gtkw",
                 board().now() / VcdWriter::kDefaultTimescale);
      auto& queue = downloads_[from];
      queue.push_back(
          {"vcd", "nivara-run.vcd", std::make_unique<TextParts>(history_->vcd(board().now()))});
      queue.push_back({"gtkw", "nivara-run.gtkw", std::make_unique<TextParts>(gtkw.str())});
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

SavedScenario::SavedScenario(std::vector<TimedInput> inputs, Picos end, std::string head)
    : inputs_(std::move(inputs)), end_(end), head_(std::move(head)) {}

std::string SavedScenario::next_part() {
  if (finished_) return "";
  std::string text = std::move(head_);
  head_.clear();
  const std::size_t count = std::min(kInputsPerPart, inputs_.size() - next_);
  const std::span<const TimedInput> part(inputs_.data() + next_, count);
  std::vector<Step> steps = steps_from_inputs(part, since_);
  if (count > 0) since_ = part.back().time;
  next_ += count;
  if (next_ == inputs_.size()) {
    // On to the moment of saving, so the replay ends where the page stood.
    if (end_ > since_) steps.emplace_back().action = DelayStep{end_ - since_};
    finished_ = true;
  }
  return text + write_steps(steps);
}

std::string LiveRun::save_head() const {
  const Board& board = run_->board();
  const std::string at = format_time(board.now());
  std::string replay = "nivara-sim run " + image_name_ + " --scenario FILE";
  // A run with steps ends at its last one, or at the default time-out of 30 s.
  if (board.now() >= picos_from_s(29)) {
    replay += " --timeout " + std::to_string(board.now() / kPicosPerSecond + 2) + "s";
  }
  Scenario head;
  head.name = "browser board run";
  if (!inputs().empty() || board.now() > 0) head.steps.emplace_back();  // steps follow
  return "# " + image_name_ + " driven from the browser board, saved at " + at +
         "\n# replay: " + replay + "\n" + write_scenario_head(head);
}

std::string LiveRun::scenario() const {
  std::vector<TimedInput> inputs = this->inputs();
  sort_inputs(inputs);
  SavedScenario saved(std::move(inputs), run_->board().now(), save_head());
  std::string text;
  while (!saved.done()) text += saved.next_part();
  return text;
}

std::string TextParts::next_part() {
  started_ = true;
  const std::string part = text_.substr(sent_, kPartBytes);
  sent_ += part.size();
  return part;
}

std::vector<LiveRun::PageId> LiveRun::downloading() const {
  std::vector<PageId> pages;
  for (const auto& [page, queue] : downloads_) pages.push_back(page);
  return pages;
}

std::optional<std::string> LiveRun::next_download_part(PageId page) {
  const auto it = downloads_.find(page);
  if (it == downloads_.end()) return std::nullopt;
  Download& download = it->second.front();
  Json part = {{"type", "download"},
               {"kind", download.kind},
               {"name", download.name},
               {"text", download.parts->next_part()}};
  part["done"] = download.parts->done();
  if (download.parts->done()) it->second.pop_front();
  if (it->second.empty()) downloads_.erase(it);
  return part.dump();
}

Json LiveRun::changes(std::uint64_t from, std::uint64_t to) const {
  Json edges = Json::array();
  for (std::uint64_t i = std::max(from, history_->first()); i < to; ++i) {
    const TraceHistory::Change& change = history_->at(i);
    // [signal, nanoseconds, value]: short, since a fast run sends thousands a frame.
    edges.push_back(Json::array({change.signal, change.time / 1000, change.value}));
  }
  return edges;
}

Json LiveRun::bytes(std::uint64_t from, std::uint64_t to) const {
  Json bytes = Json::array();
  for (std::uint64_t i = std::max(from, history_->first_byte()); i < to; ++i) {
    bytes.push_back(
        Json::array({seconds_of(history_->byte_at(i).time), history_->byte_at(i).value}));
  }
  return bytes;
}

std::string LiveRun::hello() const {
  // What was already sent to the other pages; the next frame brings the rest to all of them.
  const std::uint64_t end = next_change_;
  const std::uint64_t from = end > kHelloEdges ? end - kHelloEdges : 0;
  const auto before = history_->values_before(std::max(from, history_->first()));
  Json levels = Json::object();
  for (std::size_t i = 0; i < before.size(); ++i) levels[TraceHistory::kNames[i]] = before[i];
  const std::uint64_t bytes_end = next_byte_;
  return Json{{"type", "hello"},
              {"image", image_name_},
              {"vdd", board::kSupplyVolts},
              {"run", run_number_},
              {"time", seconds_of(frame_time_)},
              {"serial", console_text(whole_lines(run_->meters().taken_serial_tail()))},
              {"levels", levels},
              {"edges", changes(from, end)},
              {"tx", bytes(bytes_end > 2000 ? bytes_end - 2000 : 0, bytes_end)},
              {"reports", run_->guard().reports()}}
      .dump();
}

std::vector<LiveRun::Message> LiveRun::frame(double real_time_factor, std::size_t pages) {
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

  const std::uint64_t end = history_->end();
  const Json edges =
      changes(std::max(next_change_, end > kMaxEdgesPerFrame ? end - kMaxEdgesPerFrame : 0), end);
  next_change_ = end;
  const Json tx = bytes(next_byte_, history_->bytes_end());
  next_byte_ = history_->bytes_end();
  frame_time_ = board().now();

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
                {"pages", pages},
                {"volts", board().pot_volts()},
                {"rx_bytes", rx_bytes_},
                {"edges", edges},
                {"tx", tx}};
  if (const auto& period = run_->meters().last_pwm_period()) {
    state["duty"] = period->duty_percent();
    state["pwm_period_ms"] = double(period->length) / 1e9;
  }
  messages.push_back({state.dump(), true});
  return messages;
}

}  // namespace sim::web
