// The YAML scenario reader. yaml-cpp does the parsing; this file maps its nodes onto steps and
// refuses, with the node's position, every key, step, part or value it does not know, so that a
// misspelt check never passes silently.
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>

#include "sim/board/facts.hpp"
#include "sim/io/input_file.hpp"
#include "sim/io/text.hpp"
#include "sim/scenario/scenario.hpp"

namespace sim {
namespace {

// "FILE:LINE:COL: reason". A node without a place (an empty document has none) is at the start.
std::string placed(const std::string& file, const YAML::Mark& mark, const std::string& reason) {
  const int line = mark.is_null() ? 0 : mark.line;
  const int column = mark.is_null() ? 0 : mark.column;
  return file + ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + reason;
}

class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  Scenario read(const std::string& text);

 private:
  [[noreturn]] void fail(const YAML::Node& at, const std::string& reason) const {
    throw InputError(placed(file_, at.Mark(), reason));
  }

  // Every key of `map` must be one of `known`.
  void only_keys(const YAML::Node& map, std::initializer_list<const char*> known,
                 const std::string& what) const;
  const YAML::Node& need_map(const YAML::Node& node, const std::string& what) const;
  std::string scalar(const YAML::Node& node, const std::string& what) const;
  YAML::Node key(const YAML::Node& map, const char* name, const std::string& what) const;
  YAML::Node either(const YAML::Node& map, const char* name, const char* old_name,
                    const std::string& what) const;

  Picos duration(const YAML::Node& node, const std::string& what) const;
  double number(const YAML::Node& node, const std::string& what) const;
  bool level(const YAML::Node& node, const std::string& what) const;
  unsigned whole(const YAML::Node& node, const std::string& what, std::uint64_t max) const;
  PinRef pin_ref(const YAML::Node& map, const std::string& what) const;

  Step step(const YAML::Node& item) const;
  StepAction wait_serial(const YAML::Node& body) const;
  StepAction write_serial(const YAML::Node& body) const;
  StepAction set_control(const YAML::Node& body) const;
  StepAction expect_pin(const YAML::Node& body) const;
  StepAction wait_pin(const YAML::Node& body) const;
  StepAction expect_duty(const YAML::Node& body) const;
  StepAction expect_period(const YAML::Node& body) const;

  std::string file_;
};

void Reader::only_keys(const YAML::Node& map, std::initializer_list<const char*> known,
                       const std::string& what) const {
  for (const auto& entry : map) {
    const std::string name = scalar(entry.first, what + " key");
    bool found = false;
    std::string list;
    for (const char* k : known) {
      found = found || name == k;
      list += std::string(list.empty() ? "" : ", ") + k;
    }
    if (!found)
      fail(entry.first, "unknown key " + quoted(name) + " in " + what + " (" + list + ")");
  }
}

const YAML::Node& Reader::need_map(const YAML::Node& node, const std::string& what) const {
  if (!node.IsMap()) fail(node, what + " must be a mapping of keys to values");
  return node;
}

std::string Reader::scalar(const YAML::Node& node, const std::string& what) const {
  if (!node.IsScalar()) fail(node, what + " must be a single value");
  return node.Scalar();
}

YAML::Node Reader::key(const YAML::Node& map, const char* name, const std::string& what) const {
  const YAML::Node value = map[name];
  if (!value) fail(map, what + " needs " + quoted(name));
  return value;
}

// Wokwi renamed some keys (`control` and `pin` became `name`); both spellings are read.
YAML::Node Reader::either(const YAML::Node& map, const char* name, const char* old_name,
                          const std::string& what) const {
  const YAML::Node value = map[name];
  const YAML::Node old_value = map[old_name];
  if (value && old_value)
    fail(old_value, what + " has both " + quoted(name) + " and " + quoted(old_name));
  if (!value && !old_value) fail(map, what + " needs " + quoted(name));
  return value ? value : old_value;
}

Picos Reader::duration(const YAML::Node& node, const std::string& what) const {
  const std::string text = scalar(node, what);
  try {
    return parse_time(text);
  } catch (const InputError& e) {
    fail(node, what + ": " + e.what());
  }
}

double Reader::number(const YAML::Node& node, const std::string& what) const {
  const std::string text = scalar(node, what);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    fail(node, what + " must be a number, not " + quoted(text));
  }
  return value;
}

bool Reader::level(const YAML::Node& node, const std::string& what) const {
  const std::string text = scalar(node, what);
  if (text == "1" || text == "true" || text == "high") return true;
  if (text == "0" || text == "false" || text == "low") return false;
  fail(node, what + " must be 0 or 1, not " + quoted(text));
}

unsigned Reader::whole(const YAML::Node& node, const std::string& what, std::uint64_t max) const {
  const std::string text = scalar(node, what);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max) {
    fail(node, what + " must be a whole number from 0 to " + std::to_string(max) + ", not " +
                   quoted(text));
  }
  return unsigned(value);
}

// `part-id: ld4` or `part-id: b1` name a part's pin; `pin: PA5` (or `name: PA5`, with or without
// `part-id: mcu`) a pin of the chip.
PinRef Reader::pin_ref(const YAML::Node& map, const std::string& what) const {
  static constexpr struct {
    const char* part;
    Pin pin;
  } kParts[] = {{"ld4", board::kLd4}, {"b1", board::kB1}};
  const YAML::Node part = map["part-id"];
  if (map["name"] && map["pin"]) fail(map["pin"], what + " has both 'name' and 'pin'");
  // Copies only: assigning to a yaml-cpp Node writes into the tree.
  const YAML::Node pin = map["name"] ? map["name"] : map["pin"];
  const std::string part_name = part ? scalar(part, what + " part-id") : "mcu";
  if (part_name != "mcu") {
    for (const auto& entry : kParts) {
      if (part_name != entry.part) continue;
      if (pin)
        fail(pin, what + ": part " + quoted(part_name) + " has one pin; leave out the pin name");
      return {entry.pin, part_name};
    }
    fail(part, what + ": unknown part " + quoted(part_name) + " (ld4, b1, or mcu with a pin name)");
  }
  if (!pin) fail(map, what + " needs 'part-id' (ld4, b1) or a chip pin name ('name: PA5')");
  const std::string text = scalar(pin, what + " pin");
  const bool shape = text.size() >= 3 && text.size() <= 4 && text[0] == 'P' &&
                     std::strchr("ABCDF", text[1]) && std::isdigit((unsigned char)text[2]) &&
                     (text.size() == 3 || std::isdigit((unsigned char)text[3]));
  const unsigned number = shape ? unsigned(std::stoul(text.substr(2))) : 99;
  if (!shape || number > 15) fail(pin, what + ": unknown pin " + quoted(text) + " (PA0 to PF15)");
  return {Pin{text[1], number}, text};
}

StepAction Reader::wait_serial(const YAML::Node& body) const {
  WaitSerialStep step;
  if (body.IsScalar()) {
    step.text = body.Scalar();
  } else {
    need_map(body, "wait-serial");
    only_keys(body, {"text", "timeout"}, "wait-serial");
    step.text = scalar(key(body, "text", "wait-serial"), "wait-serial text");
    if (body["timeout"]) step.timeout = duration(body["timeout"], "wait-serial timeout");
  }
  if (step.text.empty()) fail(body, "wait-serial needs a text that is not empty");
  return step;
}

StepAction Reader::write_serial(const YAML::Node& body) const {
  WriteSerialStep step;
  if (body.IsMap()) only_keys(body, {"value"}, "write-serial");
  const YAML::Node value = body.IsMap() ? key(body, "value", "write-serial") : body;
  if (value.IsSequence()) {
    for (const auto& byte : value) step.bytes += char(whole(byte, "write-serial byte", 255));
  } else {
    step.bytes = scalar(value, "write-serial");
  }
  return step;
}

StepAction Reader::set_control(const YAML::Node& body) const {
  need_map(body, "set-control");
  only_keys(body, {"part-id", "name", "control", "value", "bounce"}, "set-control");
  const YAML::Node part = key(body, "part-id", "set-control");
  const std::string part_name = scalar(part, "set-control part-id");
  const YAML::Node control_node = either(body, "name", "control", "set-control");
  const std::string control = scalar(control_node, "set-control control");
  const YAML::Node value = key(body, "value", "set-control");
  SetControlStep step;
  if (part_name == "b1") {
    if (control != "pressed")
      fail(control_node, "b1 has one control, 'pressed', not " + quoted(control));
    step.control = SetControlStep::Control::kPressed;
    step.value = level(value, "b1 pressed") ? 1 : 0;
    if (const YAML::Node bounce = body["bounce"]) {
      need_map(bounce, "bounce");
      only_keys(bounce, {"edges", "spacing", "seed"}, "bounce");
      BounceTrain train;
      train.edges = whole(key(bounce, "edges", "bounce"), "bounce edges", 1000);
      train.spacing = duration(key(bounce, "spacing", "bounce"), "bounce spacing");
      if (bounce["seed"]) train.seed = whole(bounce["seed"], "bounce seed", 0xFFFF'FFFF);
      if (train.edges && !train.spacing) fail(bounce, "bounce spacing must be above zero");
      step.bounce = train;
    }
    return step;
  }
  if (part_name == "pot") {
    if (body["bounce"]) fail(body["bounce"], "only b1 bounces");
    if (control == "volts") {
      step.control = SetControlStep::Control::kVolts;
      step.value = number(value, "pot volts");
      if (!board::pot_volts_valid(step.value)) fail(value, "pot volts must be 0 to 3.3");
    } else if (control == "code") {
      step.control = SetControlStep::Control::kCode;
      step.value = whole(value, "pot code", board::kAdcFullScale);
    } else {
      fail(control_node, "pot's controls are 'volts' and 'code', not " + quoted(control));
    }
    return step;
  }
  fail(part, "unknown part " + quoted(part_name) + " to control (b1, pot)");
}

StepAction Reader::expect_pin(const YAML::Node& body) const {
  need_map(body, "expect-pin");
  only_keys(body, {"part-id", "name", "pin", "value"}, "expect-pin");
  ExpectPinStep step;
  step.pin = pin_ref(body, "expect-pin");
  step.level = level(key(body, "value", "expect-pin"), "expect-pin value");
  return step;
}

StepAction Reader::wait_pin(const YAML::Node& body) const {
  need_map(body, "wait-pin");
  only_keys(body, {"part-id", "name", "pin", "value", "timeout"}, "wait-pin");
  WaitPinStep step;
  step.pin = pin_ref(body, "wait-pin");
  step.level = level(key(body, "value", "wait-pin"), "wait-pin value");
  if (body["timeout"]) step.timeout = duration(body["timeout"], "wait-pin timeout");
  return step;
}

StepAction Reader::expect_duty(const YAML::Node& body) const {
  need_map(body, "expect-duty");
  only_keys(body, {"part-id", "value", "tolerance"}, "expect-duty");
  if (const YAML::Node part = body["part-id"];
      part && scalar(part, "expect-duty part-id") != "pwm") {
    fail(part, "expect-duty measures PA8: part-id 'pwm' or none, not " + quoted(part.Scalar()));
  }
  ExpectDutyStep step;
  step.percent = number(key(body, "value", "expect-duty"), "expect-duty value");
  if (step.percent < 0 || step.percent > 100)
    fail(body["value"], "expect-duty value must be 0 to 100");
  if (body["tolerance"]) step.tolerance = number(body["tolerance"], "expect-duty tolerance");
  if (step.tolerance < 0) fail(body["tolerance"], "expect-duty tolerance must not be negative");
  return step;
}

StepAction Reader::expect_period(const YAML::Node& body) const {
  need_map(body, "expect-period");
  only_keys(body, {"part-id", "value", "tolerance"}, "expect-period");
  if (const YAML::Node part = body["part-id"];
      part && scalar(part, "expect-period part-id") != "ld4") {
    fail(part, "expect-period measures LD4: part-id 'ld4' or none, not " + quoted(part.Scalar()));
  }
  ExpectPeriodStep step;
  step.ms = number(key(body, "value", "expect-period"), "expect-period value");
  if (step.ms <= 0) fail(body["value"], "expect-period value must be above zero (ms)");
  if (body["tolerance"]) step.tolerance = number(body["tolerance"], "expect-period tolerance");
  if (step.tolerance < 0) fail(body["tolerance"], "expect-period tolerance must not be negative");
  return step;
}

Step Reader::step(const YAML::Node& item) const {
  static const struct {
    const char* keyword;
    StepAction (Reader::*read)(const YAML::Node&) const;
  } kSteps[] = {
      {"wait-serial", &Reader::wait_serial},     {"write-serial", &Reader::write_serial},
      {"set-control", &Reader::set_control},     {"expect-pin", &Reader::expect_pin},
      {"wait-pin", &Reader::wait_pin},           {"expect-duty", &Reader::expect_duty},
      {"expect-period", &Reader::expect_period},
  };
  if (!item.IsMap()) fail(item, "a step must be a mapping such as 'delay: 500ms'");
  Step result;
  result.mark = {unsigned(item.Mark().line + 1), unsigned(item.Mark().column + 1)};
  bool have_action = false;
  for (const auto& entry : item) {
    const std::string keyword = scalar(entry.first, "step key");
    if (keyword == "name") {
      result.name = scalar(entry.second, "step name");
      continue;
    }
    if (have_action) fail(entry.first, "one action per step, got " + quoted(keyword) + " as well");
    have_action = true;
    result.mark = {unsigned(entry.first.Mark().line + 1), unsigned(entry.first.Mark().column + 1)};
    if (keyword == "delay") {
      const YAML::Node& body = entry.second;
      if (body.IsMap()) {
        only_keys(body, {"value"}, "delay");
        result.action = DelayStep{duration(key(body, "value", "delay"), "delay")};
      } else {
        result.action = DelayStep{duration(body, "delay")};
      }
      continue;
    }
    bool known = false;
    for (const auto& entry_kind : kSteps) {
      if (keyword != entry_kind.keyword) continue;
      result.action = (this->*entry_kind.read)(entry.second);
      known = true;
    }
    if (!known) {
      fail(entry.first, "unknown step " + quoted(keyword) +
                            " (delay, wait-serial, write-serial, set-control, expect-pin, "
                            "wait-pin, expect-duty, expect-period)");
    }
  }
  if (!have_action) fail(item, "step has a name but no action");
  return result;
}

Scenario Reader::read(const std::string& text) {
  YAML::Node loaded;
  try {
    loaded.reset(YAML::Load(text));
  } catch (const YAML::DeepRecursion& e) {
    // yaml-cpp stops there rather than overflow its stack, but says only "bad file".
    throw InputError(placed(file_, e.mark,
                            "nested " + std::to_string(e.depth()) +
                                " levels deep, too deep to read (a scenario needs five)"));
  } catch (const YAML::Exception& e) {
    // Some of yaml-cpp's messages quote the byte they stopped at.
    throw InputError(placed(file_, e.mark, one_line(e.msg)));
  }
  const YAML::Node& root = loaded;  // const: looking a key up must not add it
  if (!root.IsMap()) fail(root, "a scenario is a mapping with 'name', 'version' and 'steps'");
  only_keys(root, {"name", "version", "author", "description", "steps"}, "the scenario");
  Scenario scenario;
  scenario.file = file_;
  if (root["name"]) scenario.name = scalar(root["name"], "name");
  if (root["version"]) {
    scenario.version = scalar(root["version"], "version");
    if (scenario.version != "1")
      fail(root["version"], "version must be 1, not " + quoted(scenario.version));
  }
  if (root["author"]) scenario.author = scalar(root["author"], "author");
  if (root["description"]) scalar(root["description"], "description");
  const YAML::Node steps = key(root, "steps", "the scenario");
  if (!steps.IsSequence()) fail(steps, "steps must be a list ('- delay: 500ms', ...)");
  for (const auto& item : steps) scenario.steps.push_back(step(item));
  return scenario;
}

}  // namespace

Scenario parse_yaml_scenario(const std::string& text, const std::string& file) {
  return Reader(file).read(text);
}

Scenario load_yaml_scenario(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = read_input_file(path, kMaxScenarioBytes);
  } catch (const FileError& e) {
    throw InputError(e.what());
  }
  return parse_yaml_scenario(std::string(bytes.begin(), bytes.end()), path);
}

bool is_yaml_scenario_path(const std::string& path) {
  return path.ends_with(".yaml") || path.ends_with(".yml");
}

}  // namespace sim
