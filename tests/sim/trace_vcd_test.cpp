// Guards the VCD trace: its exact format, and that sigrok decodes a known UART byte stream on PA2
// and a known PWM duty on PA8 from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/trace/vcd.hpp"
#include "support/command.hpp"

namespace {

using sim::Picos;
using sim::Pin;

constexpr Pin kTx{'A', 2};
constexpr Pin kPwm{'A', 8};

std::vector<sim::VcdWire> wires() {
  return {{"PA2", kTx, true}, {"PA8", kPwm, false}, {"PC13", {'C', 13}, true}};
}

TEST(Vcd, WritesHeaderInitialValuesAndChangesOnTheTimescale) {
  std::ostringstream out;
  sim::VcdWriter vcd(out, wires(), "PA1", 1.65);
  vcd.pin_changed({sim::picos_from_ns(250), kTx, false});      // 250 ns lands on step 2
  vcd.pin_changed({sim::picos_from_ns(299), kPwm, true});      // same step: no new stamp
  vcd.pin_changed({sim::picos_from_ns(300), kPwm, true});      // no change: nothing
  vcd.pin_changed({sim::picos_from_ns(400), {'B', 0}, true});  // not traced
  vcd.analog_changed(sim::picos_from_us(1), 0.5);
  vcd.analog_changed(sim::picos_from_us(2), 0.5);  // no change: nothing
  vcd.pin_changed({sim::picos_from_us(3), {'C', 13}, false});
  vcd.finish(sim::picos_from_us(10));
  EXPECT_EQ(out.str(),
            "$version nivara-sim $end\n"
            "$timescale 100 ns $end\n"
            "$scope module board $end\n"
            "$var wire 1 ! PA2 $end\n"
            "$var wire 1 \" PA8 $end\n"
            "$var wire 1 # PC13 $end\n"
            "$var real 64 $ PA1 $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#0\n$dumpvars\n1!\n0\"\n1#\nr1.65 $\n$end\n"
            "#2\n0!\n1\"\n"
            "#10\nr0.5 $\n"
            "#30\n0#\n"
            "#100\n");
}

TEST(Vcd, TimescaleIsOneTenOrAHundredOfAUnit) {
  std::ostringstream out;
  sim::VcdWriter(out, wires(), "PA1", 0, sim::picos_from_us(10));
  EXPECT_NE(out.str().find("$timescale 10 us $end"), std::string::npos);
  EXPECT_THROW(sim::VcdWriter(out, wires(), "PA1", 0, 3), std::invalid_argument);
}

// A UART frame (8N1, LSB first) starting at `start`; returns the end of its stop bit.
Picos send_byte(sim::VcdWriter& vcd, Picos start, std::uint8_t byte, std::uint64_t baud) {
  const auto edge = [&](unsigned bit) {
    return start + static_cast<Picos>(sim::kPicosPerSecond * bit / baud);
  };
  vcd.pin_changed({edge(0), kTx, false});
  for (unsigned bit = 0; bit < 8; ++bit)
    vcd.pin_changed({edge(bit + 1), kTx, ((byte >> bit) & 1) != 0});
  vcd.pin_changed({edge(9), kTx, true});
  return edge(10);
}

TEST(Vcd, SigrokDecodesUartBytesAndPwmDuty) {
  if (!nivara_test::have_program("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
  const std::string path = nivara_test::temp_path("sigrok-roundtrip.vcd");
  using namespace std::string_literals;
  const std::string message = "LD4 Periyodu =  200 ms.\n\x00\xff\x55"s;  // NUL, 0xFF, 0x55 too
  {
    std::ofstream file(path);
    sim::VcdWriter vcd(file, wires(), "PA1", 1.0);
    // Bytes back to back from 1 ms, with the PWM running underneath: 100 Hz, 37 % high.
    Picos t = sim::picos_from_ms(1);
    for (char c : message) t = send_byte(vcd, t, static_cast<std::uint8_t>(c), 115200);
    ASSERT_LT(t, sim::picos_from_ms(10));
    for (unsigned period = 1; period <= 12; ++period) {
      const Picos start = sim::picos_from_ms(10) * period;
      vcd.pin_changed({start, kPwm, true});
      vcd.pin_changed({start + sim::picos_from_us(3700), kPwm, false});
    }
    vcd.finish(sim::picos_from_ms(135));
  }

  const auto uart = nivara_test::run_command("sigrok-cli -I vcd -i " + path +
                                             " -P uart:rx=PA2:baudrate=115200 -A uart=rx-data");
  ASSERT_EQ(uart.status, 0) << uart.err;
  std::vector<std::string> expected;
  for (char c : message) {
    char line[16];
    std::snprintf(line, sizeof line, "uart-1: %02X",
                  static_cast<unsigned>(static_cast<unsigned char>(c)));
    expected.push_back(line);
  }
  EXPECT_EQ(nivara_test::lines_of(uart.out), expected);

  const auto pwm = nivara_test::run_command("sigrok-cli -I vcd -i " + path +
                                            " -P pwm:data=PA8 -A pwm=duty-cycle");
  ASSERT_EQ(pwm.status, 0) << pwm.err;
  const auto duties = nivara_test::lines_of(pwm.out);
  ASSERT_GE(duties.size(), 10u) << pwm.out;
  for (const std::string& line : duties) EXPECT_EQ(line, "pwm-1: 37.000000%");
  std::remove(path.c_str());
}

}  // namespace
