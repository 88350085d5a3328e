// libFuzzer target for the YAML scenario reader: any bytes either load into a scenario that the
// writer writes back to text reading to the same steps, or are refused with one printable line
// `FILE:LINE:COL: reason`. yaml-cpp throwing anything but its own errors, or the reader letting
// one of them through, ends the run as a crash.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/io/text.hpp"
#include "sim/scenario/scenario.hpp"

namespace {

void check(bool promise) {
  if (!promise) __builtin_trap();
}

// "fuzz.yaml:LINE:COL: reason", LINE and COL from 1.
bool names_its_place(const std::string& message) {
  const std::string prefix = "fuzz.yaml:";
  if (!message.starts_with(prefix)) return false;
  std::size_t at = prefix.size();
  for (int field = 0; field < 2; ++field) {
    const std::size_t start = at;
    while (at < message.size() && std::isdigit((unsigned char)message[at])) ++at;
    if (at == start || message[start] == '0' || at >= message.size() || message[at] != ':')
      return false;
    ++at;
  }
  return message.compare(at, 1, " ") == 0 && message.size() > at + 1;
}

// YAML text is Unicode: the emitter writes a byte that is not UTF-8 as U+FFFD, so only a scenario
// read from UTF-8 comes back byte for byte; any other comes back the same from its second writing.
bool is_utf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char lead = text[at];
    const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : 4;
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i)
      if ((unsigned char)text[at + i] >> 6 != 2) return false;
    const unsigned char next = length > 1 ? text[at + 1] : 0x80;
    if ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) ||
        (lead == 0xF0 && next < 0x90) || (lead == 0xF4 && next > 0x8F))
      return false;  // overlong, a surrogate, or above U+10FFFF
    at += length;
  }
  return true;
}

std::string steps_text(const sim::Scenario& scenario) {
  std::string text;
  for (const sim::Step& step : scenario.steps) text += sim::describe_step(step) + "\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  sim::Scenario scenario;
  try {
    scenario = sim::parse_yaml_scenario(text, "fuzz.yaml");
  } catch (const sim::InputError& e) {
    const std::string message = e.what();
    check(names_its_place(message));
    check(sim::one_line(message) == message);  // printable, one line, not overlong
    return 0;
  }
  const sim::Scenario again = sim::parse_yaml_scenario(sim::write_scenario(scenario), "again.yaml");
  const sim::Scenario& model = is_utf8(text) ? scenario : again;
  const sim::Scenario twice =
      is_utf8(text) ? again : sim::parse_yaml_scenario(sim::write_scenario(again), "twice.yaml");
  check(twice.name == model.name && steps_text(twice) == steps_text(model));
  return 0;
}
