// Writes scenarios in the format the reader takes, with yaml-cpp's emitter doing the quoting.
#include <yaml-cpp/yaml.h>

#include <algorithm>

#include "sim/scenario/scenario.hpp"

namespace sim {
namespace {

void emit_pin(YAML::Emitter& out, const PinRef& ref) {
  if (ref.label == "ld4" || ref.label == "b1") {
    out << YAML::Key << "part-id" << YAML::Value << ref.label;
  } else {
    out << YAML::Key << "part-id" << YAML::Value << "mcu";
    out << YAML::Key << "name" << YAML::Value << ref.label;
  }
}

// One per kind of step: the value under the step's keyword.
void emit_value(YAML::Emitter& out, const DelayStep& s) {
  out << duration_text(s.duration);
}

void emit_timeout(YAML::Emitter& out, const std::optional<Picos>& timeout) {
  if (timeout) out << YAML::Key << "timeout" << YAML::Value << duration_text(*timeout);
}

void emit_value(YAML::Emitter& out, const WaitSerialStep& s) {
  if (!s.timeout && !s.pattern) {
    out << YAML::DoubleQuoted << s.text;
    return;
  }
  out << YAML::BeginMap << YAML::Key << (s.pattern ? "match" : "text") << YAML::Value
      << YAML::DoubleQuoted << s.text;
  emit_timeout(out, s.timeout);
  out << YAML::EndMap;
}

// Text as text when it is ASCII (quoted, with \r and \n escaped); other bytes as numbers, which
// no reading of the file can change.
void emit_value(YAML::Emitter& out, const WriteSerialStep& s) {
  const bool ascii = std::ranges::all_of(s.bytes, [](char c) { return (c & 0x80) == 0; });
  if (ascii && !s.bytes.empty()) {
    out << YAML::DoubleQuoted << s.bytes;
    return;
  }
  out << YAML::Flow << YAML::BeginSeq;
  for (unsigned char c : s.bytes) out << unsigned(c);
  out << YAML::EndSeq;
}

void emit_button(YAML::Emitter& out, const SetControlStep& s) {
  out << YAML::Key << "part-id" << YAML::Value << "b1";
  out << YAML::Key << "control" << YAML::Value << "pressed";
  out << YAML::Key << "value" << YAML::Value << (s.value != 0 ? 1 : 0);
  if (s.bounce) {
    out << YAML::Key << "bounce" << YAML::Value << YAML::Flow << YAML::BeginMap;
    out << YAML::Key << "edges" << YAML::Value << s.bounce->edges;
    out << YAML::Key << "spacing" << YAML::Value << duration_text(s.bounce->spacing);
    out << YAML::Key << "seed" << YAML::Value << s.bounce->seed;
    out << YAML::EndMap;
  }
}

void emit_value(YAML::Emitter& out, const SetControlStep& s) {
  out << YAML::BeginMap;
  switch (s.control) {
    case SetControlStep::Control::kPressed:
      emit_button(out, s);
      break;
    case SetControlStep::Control::kVolts:
      out << YAML::Key << "part-id" << YAML::Value << "pot";
      out << YAML::Key << "control" << YAML::Value << "volts";
      out << YAML::Key << "value" << YAML::Value << number_text(s.value);
      break;
    case SetControlStep::Control::kCode:
      out << YAML::Key << "part-id" << YAML::Value << "pot";
      out << YAML::Key << "control" << YAML::Value << "code";
      out << YAML::Key << "value" << YAML::Value << unsigned(s.value);
      break;
  }
  out << YAML::EndMap;
}

void emit_value(YAML::Emitter& out, const ExpectPinStep& s) {
  out << YAML::BeginMap;
  emit_pin(out, s.pin);
  out << YAML::Key << "value" << YAML::Value << (s.level ? 1 : 0) << YAML::EndMap;
}

void emit_value(YAML::Emitter& out, const WaitPinStep& s) {
  out << YAML::BeginMap;
  emit_pin(out, s.pin);
  out << YAML::Key << "value" << YAML::Value << (s.level ? 1 : 0);
  emit_timeout(out, s.timeout);
  out << YAML::EndMap;
}

void emit_value(YAML::Emitter& out, const ExpectDutyStep& s) {
  out << YAML::BeginMap << YAML::Key << "value" << YAML::Value << number_text(s.percent);
  out << YAML::Key << "tolerance" << YAML::Value << number_text(s.tolerance) << YAML::EndMap;
}

void emit_value(YAML::Emitter& out, const ExpectPeriodStep& s) {
  out << YAML::BeginMap << YAML::Key << "value" << YAML::Value << number_text(s.ms);
  out << YAML::Key << "tolerance" << YAML::Value << number_text(s.tolerance) << YAML::EndMap;
}

void emit_value(YAML::Emitter& out, const WaitPinChangeStep& s) {
  out << YAML::BeginMap;
  emit_pin(out, s.pin);
  out << YAML::Key << "count" << YAML::Value << s.count;
  emit_timeout(out, s.timeout);
  out << YAML::EndMap;
}

void emit_value(YAML::Emitter& out, const WaitDutyStep& s) {
  out << YAML::BeginMap << YAML::Key << "value" << YAML::Value << number_text(s.percent);
  out << YAML::Key << "tolerance" << YAML::Value << number_text(s.tolerance);
  emit_timeout(out, s.timeout);
  out << YAML::EndMap;
}

void emit_value(YAML::Emitter& out, const WaitPeriodStep& s) {
  out << YAML::BeginMap << YAML::Key << "value" << YAML::Value << number_text(s.ms);
  out << YAML::Key << "tolerance" << YAML::Value << number_text(s.tolerance);
  emit_timeout(out, s.timeout);
  out << YAML::EndMap;
}

void emit_value(YAML::Emitter& out, const ExpectNoSerialStep& s) {
  out << YAML::BeginMap << YAML::Key << "text" << YAML::Value << YAML::DoubleQuoted << s.text;
  out << YAML::Key << "within" << YAML::Value << duration_text(s.within) << YAML::EndMap;
}

void emit_action(YAML::Emitter& out, const StepAction& action) {
  out << YAML::Key << step_keyword(action) << YAML::Value;
  std::visit([&](const auto& step) { emit_value(out, step); }, action);
}

}  // namespace

std::string write_scenario(const Scenario& scenario) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  out << YAML::Key << "name" << YAML::Value << YAML::DoubleQuoted << scenario.name;
  out << YAML::Key << "version" << YAML::Value << 1;
  if (!scenario.author.empty()) {
    out << YAML::Key << "author" << YAML::Value << YAML::DoubleQuoted << scenario.author;
  }
  out << YAML::Key << "steps" << YAML::Value << YAML::BeginSeq;
  for (const Step& step : scenario.steps) {
    out << YAML::BeginMap;
    if (!step.name.empty()) {
      out << YAML::Key << "name" << YAML::Value << YAML::DoubleQuoted << step.name;
    }
    emit_action(out, step.action);
    out << YAML::EndMap;
  }
  out << YAML::EndSeq << YAML::EndMap;
  return std::string(out.c_str()) + "\n";
}

std::string write_scenario_head(const Scenario& scenario) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  out << YAML::Key << "name" << YAML::Value << YAML::DoubleQuoted << scenario.name;
  out << YAML::Key << "version" << YAML::Value << 1;
  if (!scenario.author.empty()) {
    out << YAML::Key << "author" << YAML::Value << YAML::DoubleQuoted << scenario.author;
  }
  out << YAML::EndMap;
  return std::string(out.c_str()) + "\nsteps:" + (scenario.steps.empty() ? " []\n" : "\n");
}

std::string write_steps(std::span<const Step> steps) {
  if (steps.empty()) return "";
  YAML::Emitter out;
  out << YAML::BeginSeq;
  for (const Step& step : steps) {
    out << YAML::BeginMap;
    if (!step.name.empty()) {
      out << YAML::Key << "name" << YAML::Value << YAML::DoubleQuoted << step.name;
    }
    emit_action(out, step.action);
    out << YAML::EndMap;
  }
  out << YAML::EndSeq;
  return std::string(out.c_str()) + "\n";
}

Scenario scenario_from_inputs(std::vector<TimedInput> inputs, const std::string& name) {
  sort_inputs(inputs);
  Scenario scenario;
  scenario.name = name;
  scenario.steps = steps_from_inputs(inputs, 0);
  return scenario;
}

std::vector<Step> steps_from_inputs(std::span<const TimedInput> sorted, Picos since) {
  std::vector<Step> steps;
  Picos now = since;
  for (const TimedInput& input : sorted) {
    if (input.time > now) steps.emplace_back().action = DelayStep{input.time - now};
    now = input.time;
    if (input.kind == InputKind::kSend) {
      steps.emplace_back().action = WriteSerialStep{input.text};
      continue;
    }
    SetControlStep control;
    switch (input.kind) {
      case InputKind::kPress:
      case InputKind::kRelease:
        control.control = SetControlStep::Control::kPressed;
        control.value = input.kind == InputKind::kPress ? 1 : 0;
        break;
      case InputKind::kAdc:
        control.control = SetControlStep::Control::kCode;
        control.value = input.value;
        break;
      case InputKind::kVolts:
      case InputKind::kSend:
        control.control = SetControlStep::Control::kVolts;
        control.value = input.value;
        break;
    }
    steps.emplace_back().action = control;
  }
  return steps;
}

}  // namespace sim
