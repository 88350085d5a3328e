// libFuzzer target for the scenario line reader: any text either reads into inputs that keep
// the reader's promises (values in range, each written back by format_input to a line that reads
// to the same input) or is refused with one printable line naming the file and line.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "sim/io/text.hpp"
#include "sim/run/inputs.hpp"

namespace {

void check(bool promise) {
  if (!promise) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    const auto inputs = sim::parse_scenario(in, "fuzz.txt");
    for (const sim::TimedInput& input : inputs) {
      if (input.kind == sim::InputKind::kAdc) check(input.value >= 0 && input.value <= 4095);
      if (input.kind == sim::InputKind::kVolts) check(input.value >= 0 && input.value <= 3.3);
      std::istringstream again(sim::format_input(input) + "\n");
      const auto read_back = sim::parse_scenario(again, "again.txt");
      check(read_back.size() == 1 && read_back[0] == input);
    }
  } catch (const sim::InputError& e) {
    const std::string message = e.what();
    check(message.starts_with("fuzz.txt:"));
    check(sim::one_line(message) == message);  // printable, one line, not overlong
  }
  return 0;
}
