// The YAML scenario reader. yaml-cpp does the parsing; this file maps its nodes onto steps and
// refuses, with the node's position, every key, step, part or value it does not know, so that a
// misspelt check never passes silently.
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <type_traits>
#include <utility>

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

// What a scenario may hold once its aliases are expanded: a file of the largest size holds fewer
// than half as many nodes, and its aliases must not make it more than a few times its own bytes.
constexpr std::uint64_t kMaxExpandedNodes = 1u << 20;
constexpr std::uint64_t kMaxExpandedBytes = 4 * kMaxScenarioBytes;

// A first pass over yaml-cpp's parse events, before any node is built or read: it refuses a second
// document and a key given twice in one mapping (yaml-cpp keeps one silently), and counts the
// nodes and bytes as every alias expands them, so an alias bomb is refused at the alias that
// passes the bound instead of expanding into gigabytes while the steps are read.
class ShapeCheck : public YAML::EventHandler {
 public:
  explicit ShapeCheck(const std::string& file) : file_(file) {}

  void check(const std::string& text) {
    std::istringstream in(text);
    YAML::Parser parser(in);
    if (!parser.HandleNextDocument(*this)) return;
    second_document_ = true;
    if (parser.HandleNextDocument(*this)) {
      throw InputError(placed(file_, second_start_,
                              "a second YAML document; a scenario is one document (no '---' "
                              "between scenarios)"));
    }
  }

  void OnDocumentStart(const YAML::Mark& mark) override {
    if (second_document_) second_start_ = mark;
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    leaf(mark, anchor, "~", 0);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const auto found = anchors_.find(anchor);
    if (found == anchors_.end()) return;  // yaml-cpp refuses an unknown anchor itself
    key_seen(mark, found->second.scalar);
    add(mark, found->second.nodes, found->second.bytes);
  }
  void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                const std::string& value) override {
    leaf(mark, anchor, value, value.size());
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, anchor, false);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(mark, anchor, true);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Expanded {
    std::uint64_t nodes = 0;
    std::uint64_t bytes = 0;
    std::optional<std::string> scalar;  // the text of an anchored scalar, for keys
  };
  struct Open {
    YAML::anchor_t anchor = 0;
    std::uint64_t nodes_before = 0;
    std::uint64_t bytes_before = 0;
    bool map = false;
    bool at_key = true;  // in a mapping: the next node is a key
    std::set<std::string> keys;
  };

  void add(const YAML::Mark& mark, std::uint64_t nodes, std::uint64_t bytes) {
    nodes_ += nodes;
    bytes_ += bytes;
    if (nodes_ > kMaxExpandedNodes || bytes_ > kMaxExpandedBytes) {
      throw InputError(placed(file_, mark,
                              "with its aliases expanded the scenario passes " +
                                  std::to_string(kMaxExpandedNodes) + " nodes or " +
                                  std::to_string(kMaxExpandedBytes) + " bytes; not read"));
    }
  }

  // A key of the mapping being read must not come twice; values only alternate with keys.
  void key_seen(const YAML::Mark& mark, const std::optional<std::string>& scalar) {
    if (open_.empty() || !open_.back().map) return;
    Open& map = open_.back();
    const bool is_key = map.at_key;
    map.at_key = !map.at_key;
    if (is_key && scalar && !map.keys.insert(*scalar).second) {
      throw InputError(placed(file_, mark, "key " + quoted(*scalar) + " given twice"));
    }
  }

  void leaf(const YAML::Mark& mark, YAML::anchor_t anchor, const std::string& value,
            std::size_t bytes) {
    key_seen(mark, value);
    add(mark, 1, bytes);
    if (anchor != 0) anchors_[anchor] = {1, bytes, value};
  }

  void open(const YAML::Mark& mark, YAML::anchor_t anchor, bool map) {
    key_seen(mark, std::nullopt);
    open_.push_back({anchor, nodes_, bytes_, map, true, {}});
    add(mark, 1, 0);
  }

  void close() {
    const Open done = std::move(open_.back());
    open_.pop_back();
    if (done.anchor != 0) {
      anchors_[done.anchor] = {nodes_ - done.nodes_before, bytes_ - done.bytes_before, {}};
    }
  }

  const std::string& file_;
  bool second_document_ = false;
  YAML::Mark second_start_;
  std::uint64_t nodes_ = 0;
  std::uint64_t bytes_ = 0;
  std::map<YAML::anchor_t, Expanded> anchors_;
  std::vector<Open> open_;
};

class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  Scenario read(const std::string& text);

 private:
  [[noreturn]] void fail(const YAML::Node& at, const std::string& reason) const {
    throw InputError(placed(file_, at.Mark(), reason) + (row_ ? " (" + row_->label + ")" : ""));
  }
  [[noreturn]] void yaml_error(const YAML::Exception& e) const;

  // Every key of `map` must be one of `known`.
  void only_keys(const YAML::Node& map, std::initializer_list<const char*> known,
                 const std::string& what, const std::string& note = "") const;
  const YAML::Node& need_map(const YAML::Node& node, const std::string& what) const;
  std::string scalar(const YAML::Node& node, const std::string& what) const;
  YAML::Node key(const YAML::Node& map, const char* name, const std::string& what) const;
  YAML::Node either(const YAML::Node& map, const char* name, const char* old_name,
                    const std::string& what) const;

  Picos duration(const YAML::Node& node, const std::string& what) const;
  double number(const YAML::Node& node, const std::string& what) const;
  double number_in(const YAML::Node& node, const std::string& what, double low, double high,
                   const char* range) const;
  double tolerance(const YAML::Node& body, const std::string& what) const;
  bool level(const YAML::Node& node, const std::string& what) const;
  unsigned whole(const YAML::Node& node, const std::string& what, std::uint64_t max) const;
  PinRef pin_ref(const YAML::Node& map, const std::string& what) const;
  void measured_part(const YAML::Node& body, const char* what, const char* part,
                     const char* measures) const;

  Step step(const YAML::Node& item) const;
  // One per kind of step: fills `step` from the value under its keyword.
  void read(const YAML::Node& body, DelayStep& step) const;
  void read(const YAML::Node& body, WaitSerialStep& step) const;
  void read(const YAML::Node& body, WriteSerialStep& step) const;
  void read(const YAML::Node& body, SetControlStep& step) const;
  void read(const YAML::Node& body, ExpectPinStep& step) const;
  void read(const YAML::Node& body, WaitPinStep& step) const;
  void read(const YAML::Node& body, ExpectDutyStep& step) const;
  void read(const YAML::Node& body, ExpectPeriodStep& step) const;
  void read(const YAML::Node& body, WaitPinChangeStep& step) const;
  void read(const YAML::Node& body, WaitDutyStep& step) const;
  void read(const YAML::Node& body, WaitPeriodStep& step) const;
  void read(const YAML::Node& body, ExpectNoSerialStep& step) const;
  std::optional<Picos> timeout(const YAML::Node& body, const std::string& what) const;
  double half_period(const YAML::Node& body, const std::string& what) const;
  void bounce(const YAML::Node& bounce, SetControlStep& step) const;
  void pot(const YAML::Node& value, const std::string& control, const YAML::Node& control_node,
           SetControlStep& step) const;

  // The step table: each kind of StepAction with its keyword and the read() above.
  using ReadStep = StepAction (Reader::*)(const YAML::Node&) const;
  struct StepKind {
    const char* keyword;
    ReadStep read;
  };
  template <std::size_t kKind>
  StepAction read_kind(const YAML::Node& body) const {
    StepAction action(std::in_place_index<kKind>);
    read(body, std::get<kKind>(action));
    return action;
  }
  template <std::size_t... kKinds>
  static constexpr auto step_table(std::index_sequence<kKinds...>) {
    return std::array<StepKind, sizeof...(kKinds)>{StepKind{
        std::variant_alternative_t<kKinds, StepAction>::kKeyword, &Reader::read_kind<kKinds>}...};
  }
  static const std::array<StepKind, std::variant_size_v<StepAction>> kSteps;

  // A row of a table being read: its columns' names and values.
  struct Row {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::string label;  // "row 3 of the table at 12:5"
    mutable std::vector<bool> used;
  };
  std::string substitute(const std::string& text) const;
  void table(const YAML::Node& body, std::vector<Step>& steps);
  void steps(const YAML::Node& list, std::vector<Step>& steps);

  std::string file_;
  const Row* row_ = nullptr;
};

const std::array<Reader::StepKind, std::variant_size_v<StepAction>> Reader::kSteps =
    Reader::step_table(std::make_index_sequence<std::variant_size_v<StepAction>>());

void Reader::yaml_error(const YAML::Exception& e) const {
  if (const auto* deep = dynamic_cast<const YAML::DeepRecursion*>(&e)) {
    // yaml-cpp stops there rather than overflow its stack, but says only "bad file".
    throw InputError(placed(file_, deep->mark,
                            "nested " + std::to_string(deep->depth()) +
                                " levels deep, too deep to read (a scenario needs five)"));
  }
  // Some of yaml-cpp's messages quote the byte they stopped at.
  throw InputError(placed(file_, e.mark, one_line(e.msg)));
}

void Reader::only_keys(const YAML::Node& map, std::initializer_list<const char*> known,
                       const std::string& what, const std::string& note) const {
  for (const auto& entry : map) {
    const std::string name = scalar(entry.first, what + " key");
    bool found = false;
    std::string list;
    for (const char* k : known) {
      found = found || name == k;
      list += std::string(list.empty() ? "" : ", ") + k;
    }
    if (!found)
      fail(entry.first, "unknown key " + quoted(name) + " in " + what + " (" + list + ")" + note);
  }
}

const YAML::Node& Reader::need_map(const YAML::Node& node, const std::string& what) const {
  if (!node.IsMap()) fail(node, what + " must be a mapping of keys to values");
  return node;
}

std::string Reader::scalar(const YAML::Node& node, const std::string& what) const {
  if (!node.IsScalar()) fail(node, what + " must be a single value");
  return row_ ? substitute(node.Scalar()) : node.Scalar();
}

// In a table's step, `$name` stands for the row's value of that column (`$$` for a `$`).
std::string Reader::substitute(const std::string& text) const {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '$') {
      out += '$';
      ++i;
      continue;
    }
    std::size_t best = 0;
    std::size_t column = 0;
    for (std::size_t c = 0; c < row_->names.size(); ++c) {
      const std::string& name = row_->names[c];
      if (name.size() > best && text.compare(i + 1, name.size(), name) == 0) {
        best = name.size();
        column = c;
      }
    }
    if (best == 0) {
      out += '$';
      continue;
    }
    out += row_->values[column];
    row_->used[column] = true;
    i += best;
  }
  return out;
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

// Times as Wokwi writes them too: a space before the unit (`500 ms`), the unit in capitals
// (`500MS`), and a bare 0.
Picos Reader::duration(const YAML::Node& node, const std::string& what) const {
  const std::string text = scalar(node, what);
  std::string spelled;
  for (char c : text) {
    if (c != ' ') spelled += char(std::tolower((unsigned char)c));
  }
  if (spelled == "0") return 0;
  try {
    return parse_time(spelled.empty() ? text : spelled);
  } catch (const InputError&) {
    fail(node, what + ": bad time " + quoted(text) + " (a number with s, ms, us or ns)");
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

// A number from `low` to `high`; the message names the range as `range` and the value given.
double Reader::number_in(const YAML::Node& node, const std::string& what, double low, double high,
                         const char* range) const {
  const double value = number(node, what);
  if (value < low || value > high)
    fail(node, what + " must be " + range + ", not " + scalar(node, what));
  return value;
}

double Reader::tolerance(const YAML::Node& body, const std::string& what) const {
  const YAML::Node node = body["tolerance"];
  if (!node) return 1;
  return number_in(node, what + " tolerance", 0, HUGE_VAL, "0 or more");
}

bool Reader::level(const YAML::Node& node, const std::string& what) const {
  const std::string text = scalar(node, what);
  if (text == "1" || text == "true" || text == "high") return true;
  if (text == "0" || text == "false" || text == "low") return false;
  fail(node, what + " must be 0 or 1, not " + quoted(text));
}

// A YAML integer: decimal, or hexadecimal (0x55) and octal (0o17) as YAML 1.2 writes them.
unsigned Reader::whole(const YAML::Node& node, const std::string& what, std::uint64_t max) const {
  const std::string text = scalar(node, what);
  int base = 10;
  std::size_t skip = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) base = 16;
  if (text.size() > 2 && text[0] == '0' && text[1] == 'o') base = 8;
  if (base != 10) skip = 2;
  std::uint64_t value = 0;
  const char* begin = text.data() + skip;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value, base);
  if (text.empty() || end == begin || error != std::errc() || end != text.data() + text.size() ||
      value > max) {
    fail(node, what + " must be a whole number from 0 to " + std::to_string(max) + ", not " +
                   quoted(text));
  }
  return unsigned(value);
}

// `part-id: ld4` or `part-id: b1` name a part's pin (the LED's anode `pin: A` as Wokwi names it);
// `pin: PA5` (or `name: PA5`, with or without `part-id: mcu`) a pin of the chip.
PinRef Reader::pin_ref(const YAML::Node& map, const std::string& what) const {
  static constexpr struct {
    const char* part;
    Pin pin;
    const char* pin_name;  // the one pin name Wokwi's part takes, if any
  } kParts[] = {{"ld4", board::kLd4, "A"}, {"b1", board::kB1, nullptr}};
  const YAML::Node part = map["part-id"];
  if (map["name"] && map["pin"]) fail(map["pin"], what + " has both 'name' and 'pin'");
  // Copies only: assigning to a yaml-cpp Node writes into the tree.
  const YAML::Node pin = map["name"] ? map["name"] : map["pin"];
  const std::string part_name = part ? scalar(part, what + " part-id") : "mcu";
  if (part_name != "mcu") {
    for (const auto& entry : kParts) {
      if (part_name != entry.part) continue;
      if (pin && (!entry.pin_name || scalar(pin, what + " pin") != entry.pin_name)) {
        fail(pin, what + ": part " + quoted(part_name) + " has one pin; " +
                      (entry.pin_name ? "name it " + quoted(entry.pin_name) + " (the anode) or "
                                      : std::string()) +
                      "leave out the pin name");
      }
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

// The measuring steps take the part they measure by its name, or no part-id at all.
void Reader::measured_part(const YAML::Node& body, const char* what, const char* part,
                           const char* measures) const {
  const YAML::Node node = body["part-id"];
  if (node && scalar(node, std::string(what) + " part-id") != part) {
    fail(node, std::string(what) + " measures " + measures + ": part-id " + quoted(part) +
                   " or none, not " + quoted(scalar(node, what)));
  }
}

void Reader::read(const YAML::Node& body, DelayStep& step) const {
  if (body.IsMap()) {
    only_keys(body, {"value"}, "delay");
    step.duration = duration(key(body, "value", "delay"), "delay");
  } else {
    step.duration = duration(body, "delay");
  }
}

std::optional<Picos> Reader::timeout(const YAML::Node& body, const std::string& what) const {
  if (!body["timeout"]) return std::nullopt;
  return duration(body["timeout"], what + " timeout");
}

void Reader::read(const YAML::Node& body, WaitSerialStep& step) const {
  if (body.IsScalar()) {
    step.text = scalar(body, "wait-serial");
  } else {
    need_map(body, "wait-serial");
    only_keys(body, {"text", "match", "timeout"}, "wait-serial");
    if (body["text"] && body["match"]) fail(body["match"], "wait-serial takes 'text' or 'match'");
    step.pattern = bool(body["match"]);
    const char* text_key = step.pattern ? "match" : "text";
    step.text = scalar(key(body, text_key, "wait-serial"), std::string("wait-serial ") + text_key);
    step.timeout = timeout(body, "wait-serial");
    if (step.pattern) {
      try {
        std::regex check(step.text, std::regex::ECMAScript);
      } catch (const std::regex_error& e) {
        fail(body["match"], "wait-serial match is not a regular expression: " + quoted(step.text) +
                                " (" + e.what() + ")");
      }
    }
  }
  if (step.text.empty()) fail(body, "wait-serial needs a text that is not empty");
}

void Reader::read(const YAML::Node& body, WriteSerialStep& step) const {
  if (body.IsMap()) only_keys(body, {"value"}, "write-serial");
  const YAML::Node value = body.IsMap() ? key(body, "value", "write-serial") : body;
  if (value.IsSequence()) {
    for (const auto& byte : value) step.bytes += char(whole(byte, "write-serial byte", 255));
  } else {
    step.bytes = scalar(value, "write-serial");
  }
}

void Reader::bounce(const YAML::Node& bounce, SetControlStep& step) const {
  need_map(bounce, "bounce");
  only_keys(bounce, {"edges", "spacing", "seed"}, "bounce");
  BounceTrain train;
  train.edges = whole(key(bounce, "edges", "bounce"), "bounce edges", 1000);
  train.spacing = duration(key(bounce, "spacing", "bounce"), "bounce spacing");
  if (bounce["seed"]) train.seed = whole(bounce["seed"], "bounce seed", 0xFFFF'FFFF);
  if (train.edges && !train.spacing) fail(bounce, "bounce spacing must be above zero");
  step.bounce = train;
}

// The pot in volts, as a 12-bit code, or at a position from 0 to 1 as Wokwi's potentiometer
// takes it (the wiper at that fraction of the 3.3 V supply).
void Reader::pot(const YAML::Node& value, const std::string& control,
                 const YAML::Node& control_node, SetControlStep& step) const {
  if (control == "volts") {
    step.control = SetControlStep::Control::kVolts;
    step.value = number_in(value, "pot volts", 0, board::kSupplyVolts, "0 to 3.3");
  } else if (control == "position") {
    step.control = SetControlStep::Control::kVolts;
    step.value = board::kSupplyVolts * number_in(value, "pot position", 0, 1, "0 to 1");
  } else if (control == "code") {
    step.control = SetControlStep::Control::kCode;
    step.value = whole(value, "pot code", board::kAdcFullScale);
  } else {
    fail(control_node, "pot's controls are 'volts', 'position' and 'code', not " + quoted(control));
  }
}

void Reader::read(const YAML::Node& body, SetControlStep& step) const {
  need_map(body, "set-control");
  only_keys(body, {"part-id", "name", "control", "value", "bounce"}, "set-control");
  const YAML::Node part = key(body, "part-id", "set-control");
  const std::string part_name = scalar(part, "set-control part-id");
  const YAML::Node control_node = either(body, "name", "control", "set-control");
  const std::string control = scalar(control_node, "set-control control");
  const YAML::Node value = key(body, "value", "set-control");
  if (part_name == "b1") {
    if (control != "pressed")
      fail(control_node, "b1 has one control, 'pressed', not " + quoted(control));
    step.control = SetControlStep::Control::kPressed;
    step.value = level(value, "b1 pressed") ? 1 : 0;
    if (const YAML::Node node = body["bounce"]) bounce(node, step);
    return;
  }
  if (part_name == "pot") {
    if (body["bounce"]) fail(body["bounce"], "only b1 bounces");
    pot(value, control, control_node, step);
    return;
  }
  fail(part, "unknown part " + quoted(part_name) + " to control (b1, pot)");
}

void Reader::read(const YAML::Node& body, ExpectPinStep& step) const {
  need_map(body, "expect-pin");
  only_keys(body, {"part-id", "name", "pin", "value"}, "expect-pin");
  step.pin = pin_ref(body, "expect-pin");
  step.level = level(key(body, "value", "expect-pin"), "expect-pin value");
}

void Reader::read(const YAML::Node& body, WaitPinStep& step) const {
  need_map(body, "wait-pin");
  only_keys(body, {"part-id", "name", "pin", "value", "timeout"}, "wait-pin");
  step.pin = pin_ref(body, "wait-pin");
  step.level = level(key(body, "value", "wait-pin"), "wait-pin value");
  if (body["timeout"]) step.timeout = duration(body["timeout"], "wait-pin timeout");
}

void Reader::read(const YAML::Node& body, ExpectDutyStep& step) const {
  need_map(body, "expect-duty");
  only_keys(body, {"part-id", "value", "tolerance"}, "expect-duty");
  measured_part(body, "expect-duty", "pwm", "PA8");
  step.percent =
      number_in(key(body, "value", "expect-duty"), "expect-duty value", 0, 100, "0 to 100");
  step.tolerance = tolerance(body, "expect-duty");
}

void Reader::read(const YAML::Node& body, ExpectPeriodStep& step) const {
  need_map(body, "expect-period");
  only_keys(body, {"part-id", "value", "tolerance"}, "expect-period");
  measured_part(body, "expect-period", "ld4", "LD4");
  step.ms = half_period(body, "expect-period");
  step.tolerance = tolerance(body, "expect-period");
}

void Reader::read(const YAML::Node& body, WaitPinChangeStep& step) const {
  need_map(body, "wait-pin-change");
  only_keys(body, {"part-id", "name", "pin", "count", "timeout"}, "wait-pin-change");
  step.pin = pin_ref(body, "wait-pin-change");
  if (body["count"]) step.count = whole(body["count"], "wait-pin-change count", 1'000'000);
  if (step.count == 0) fail(body["count"], "wait-pin-change count must be 1 or more, not 0");
  step.timeout = timeout(body, "wait-pin-change");
}

void Reader::read(const YAML::Node& body, WaitDutyStep& step) const {
  need_map(body, "wait-duty");
  only_keys(body, {"part-id", "value", "tolerance", "timeout"}, "wait-duty");
  measured_part(body, "wait-duty", "pwm", "PA8");
  step.percent = number_in(key(body, "value", "wait-duty"), "wait-duty value", 0, 100, "0 to 100");
  step.tolerance = tolerance(body, "wait-duty");
  step.timeout = timeout(body, "wait-duty");
}

// LD4's half period in ms, above zero.
double Reader::half_period(const YAML::Node& body, const std::string& what) const {
  const YAML::Node value = key(body, "value", what);
  const double ms = number(value, what + " value");
  if (ms <= 0) fail(value, what + " value must be above zero (ms), not " + scalar(value, what));
  return ms;
}

void Reader::read(const YAML::Node& body, WaitPeriodStep& step) const {
  need_map(body, "wait-period");
  only_keys(body, {"part-id", "value", "tolerance", "timeout"}, "wait-period");
  measured_part(body, "wait-period", "ld4", "LD4");
  step.ms = half_period(body, "wait-period");
  step.tolerance = tolerance(body, "wait-period");
  step.timeout = timeout(body, "wait-period");
}

void Reader::read(const YAML::Node& body, ExpectNoSerialStep& step) const {
  need_map(body, "expect-no-serial");
  only_keys(body, {"text", "within"}, "expect-no-serial");
  step.text = scalar(key(body, "text", "expect-no-serial"), "expect-no-serial text");
  if (step.text.empty()) fail(body["text"], "expect-no-serial needs a text that is not empty");
  step.within = duration(key(body, "within", "expect-no-serial"), "expect-no-serial within");
}

Step Reader::step(const YAML::Node& item) const {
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
    const auto kind =
        std::ranges::find_if(kSteps, [&](const StepKind& k) { return keyword == k.keyword; });
    if (kind == kSteps.end())
      fail(entry.first, "unknown step " + quoted(keyword) + " (" + step_keywords() + ")");
    result.action = (this->*kind->read)(entry.second);
  }
  if (!have_action) fail(item, "step has a name but no action");
  return result;
}

Scenario Reader::read(const std::string& text) {
  YAML::Node loaded;
  try {
    ShapeCheck(file_).check(text);
    loaded.reset(YAML::Load(text));
  } catch (const YAML::Exception& e) {
    yaml_error(e);
  }
  const YAML::Node& root = loaded;  // const: looking a key up must not add it
  if (!root.IsMap()) fail(root, "a scenario is a mapping with 'name', 'version' and 'steps'");
  only_keys(root, {"name", "version", "author", "description", "steps"}, "the scenario",
            "; Wokwi's CLI would ignore it, here it is refused so that a misspelt key does not "
            "pass unseen");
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
  steps(key(root, "steps", "the scenario"), scenario.steps);
  return scenario;
}

void Reader::steps(const YAML::Node& list, std::vector<Step>& out) {
  if (!list.IsSequence()) fail(list, "steps must be a list ('- delay: 500ms', ...)");
  for (const auto& item : list) {
    if (item.IsMap() && item["table"]) {
      if (item.size() != 1) fail(item, "a table is a step of its own ('- table: {...}')");
      table(item["table"], out);
    } else {
      out.push_back(step(item));
    }
  }
}

// `table: {columns: [volts, duty], rows: [[0, 0], [1.65, 50]], steps: [...]}`: the steps once
// per row, each `$column` in them standing for the row's value. A step's place in reports is its
// row's.
void Reader::table(const YAML::Node& body, std::vector<Step>& out) {
  if (row_) fail(body, "a table inside a table");
  need_map(body, "table");
  only_keys(body, {"columns", "rows", "steps"}, "table");
  const YAML::Node columns = key(body, "columns", "table");
  const YAML::Node rows = key(body, "rows", "table");
  const YAML::Node templates = key(body, "steps", "table");
  if (!columns.IsSequence() || columns.size() == 0)
    fail(columns, "table columns must be a list of names ('[volts, duty]')");
  Row row;
  for (const auto& column : columns) row.names.push_back(scalar(column, "table column"));
  if (!rows.IsSequence()) fail(rows, "table rows must be a list of lists ('- [0, 0]')");
  if (!templates.IsSequence() || templates.size() == 0)
    fail(templates, "table steps must be a list");
  unsigned number = 0;
  for (const auto& values : rows) {
    ++number;
    if (!values.IsSequence() || values.size() != row.names.size()) {
      fail(values, "table row " + std::to_string(number) + " must list " +
                       std::to_string(row.names.size()) + " values, one per column");
    }
    row.values.clear();
    for (const auto& value : values) row.values.push_back(scalar(value, "table value"));
    row.used.assign(row.names.size(), false);
    row.label = "row " + std::to_string(number) + " of the table";
    row_ = &row;
    for (const auto& item : templates) {
      Step step = this->step(item);
      step.mark = {unsigned(values.Mark().line + 1), unsigned(values.Mark().column + 1)};
      step.name = (step.name.empty() ? "" : step.name + ", ") + "row " + std::to_string(number);
      out.push_back(std::move(step));
    }
    row_ = nullptr;
    for (std::size_t c = 0; c < row.names.size(); ++c) {
      if (!row.used[c])
        fail(columns[c], "table column " + quoted(row.names[c]) + " is used by no step (" +
                             quoted("$" + row.names[c]) + ")");
    }
  }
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
