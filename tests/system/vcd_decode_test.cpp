// Guards the board's pin trace against an independent decoder: sigrok reads the VCD of a run and
// finds the terminal's bytes on PA2 and the expected PWM duty on PA8.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/trace/vcd.hpp"
#include "system_support.hpp"

namespace nivara_test {
namespace {

using VcdDecode = BoardTest;

TEST_F(VcdDecode, SigrokSeesTheTerminalBytesAndTheDuty) {
  if (!have_program("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
  // The process id keeps parallel runs of the suite (other checkouts on the machine) apart.
  const std::string path =
      testing::TempDir() + "/nivara-system-run-" + std::to_string(getpid()) + ".vcd";
  constexpr std::uint16_t kCode = 1500;  // 36 %
  {
    std::ofstream file(path);
    auto trace = sim::trace_board(board_, file);
    board_.set_pot_code(kCode);
    trace->analog_changed(board_.now(), board_.pot_volts());
    run_ms(700);
    trace->finish(board_.now());
  }
  const auto& bytes = board_.serial_bytes();
  ASSERT_GE(messages().size(), 3u);

  const auto uart = run_command("sigrok-cli -I vcd -i " + path +
                                " -P uart:rx=PA2:baudrate=115200 -A uart=rx-data 2>&1");
  ASSERT_EQ(uart.status, 0) << uart.out;
  std::vector<std::string> expected;
  for (const auto& byte : bytes) {
    char line[16];
    std::snprintf(line, sizeof line, "uart-1: %02X", byte.value);
    expected.push_back(line);
  }
  EXPECT_EQ(lines_of(uart.out), expected);

  const auto pwm =
      run_command("sigrok-cli -I vcd -i " + path + " -P pwm:data=PA8 -A pwm=duty-cycle 2>&1");
  ASSERT_EQ(pwm.status, 0) << pwm.out;
  const auto duties = lines_of(pwm.out);
  // 100 Hz for about 0.7 s, the duty set from the first pass of "PWMLed" on.
  ASSERT_GE(duties.size(), 60u) << pwm.out;
  char want[32];
  std::snprintf(want, sizeof want, "pwm-1: %u.000000%%", kCode * 100u / 4095u);
  for (const std::string& line : duties) EXPECT_EQ(line, want);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace nivara_test
