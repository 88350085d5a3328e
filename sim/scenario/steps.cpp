// Names and one-line descriptions of scenario steps, shared by the reader's users and the reports.
#include <charconv>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "sim/io/text.hpp"
#include "sim/run/inputs.hpp"
#include "sim/scenario/overloaded.hpp"
#include "sim/scenario/scenario.hpp"

namespace sim {
namespace {

// The length of the UTF-8 sequence a lead byte starts (1 for anything else).
std::size_t sequence_length(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace

// Letters beyond ASCII stay text when they are valid UTF-8 (one_line() decides, as for stderr).
std::string escape_text(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::string letter = text.substr(i, sequence_length(c));
      if (letter.size() > 1 && one_line(letter) == letter) {
        out += letter;
        i += letter.size() - 1;
        continue;
      }
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\' || c == '\'') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string number_text(double value) {
  char text[32];  // a double's shortest form takes at most 24
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

const char* step_keyword(const StepAction& action) {
  return std::visit([](const auto& step) { return std::decay_t<decltype(step)>::kKeyword; },
                    action);
}

bool is_expectation(const StepAction& action) {
  return std::visit([](const auto& step) { return std::decay_t<decltype(step)>::kChecks; }, action);
}

std::string step_keywords() {
  return []<std::size_t... kKinds>(std::index_sequence<kKinds...>) {
    std::string list;
    ((list += std::string(list.empty() ? "" : ", ") +
              std::variant_alternative_t<kKinds, StepAction>::kKeyword),
     ...);
    return list;
  }
  (std::make_index_sequence<std::variant_size_v<StepAction>>());
}

std::string describe_step(const Step& step) {
  const std::string keyword = step_keyword(step.action);
  const std::string detail = std::visit(
      Overloaded{
          [](const DelayStep& s) { return duration_text(s.duration); },
          [](const WaitSerialStep& s) {
            return std::string(s.pattern ? "match " : "") + "'" + escape_text(s.text) + "'";
          },
          [](const WriteSerialStep& s) { return "'" + escape_text(s.bytes) + "'"; },
          [](const SetControlStep& s) {
            switch (s.control) {
              case SetControlStep::Control::kPressed:
                return std::string("b1 pressed ") + (s.value != 0 ? "1" : "0") +
                       (s.bounce ? " (bouncing)" : "");
              case SetControlStep::Control::kVolts:
                return "pot volts " + number_text(s.value);
              case SetControlStep::Control::kCode:
                return "pot code " + number_text(s.value);
            }
            return std::string();
          },
          [](const ExpectPinStep& s) { return s.pin.label + " = " + (s.level ? "1" : "0"); },
          [](const WaitPinStep& s) { return s.pin.label + " = " + (s.level ? "1" : "0"); },
          [](const ExpectDutyStep& s) {
            return number_text(s.percent) + " % +/- " + number_text(s.tolerance);
          },
          [](const ExpectPeriodStep& s) {
            return number_text(s.ms) + " ms +/- " + number_text(s.tolerance);
          },
          [](const WaitPinChangeStep& s) {
            return s.pin.label + " " + std::to_string(s.count) +
                   (s.count == 1 ? " change" : " changes");
          },
          [](const WaitDutyStep& s) {
            return number_text(s.percent) + " % +/- " + number_text(s.tolerance);
          },
          [](const WaitPeriodStep& s) {
            return number_text(s.ms) + " ms +/- " + number_text(s.tolerance);
          },
          [](const ExpectNoSerialStep& s) {
            return "'" + escape_text(s.text) + "' within " + duration_text(s.within);
          },
      },
      step.action);
  std::string text = keyword + " " + detail;
  if (!step.name.empty()) text = step.name + ": " + text;
  return text;
}

}  // namespace sim
