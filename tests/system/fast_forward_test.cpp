// Guards the exactness of fast-forward: each scenario runs twice, with and without it, and every
// cycle, instruction, pin change, serial byte, PWM period and SRAM byte must agree, also with a
// debugger's breakpoints and watches set (ones the run never reaches, and ones it reaches, each hit
// resumed). Also shows that the skip happens on the plain image and under those debug points, and
// that observers of every instruction switch it off.
#include <algorithm>
#include <functional>
#include <sstream>
#include <tuple>

#include "sim/bus/bus.hpp"
#include "system_support.hpp"

namespace nivara_test {
namespace {

using sim::Picos;
using sim::picos_from_ms;
using sim::picos_from_us;

struct Observation {
  std::uint64_t cycles = 0;
  std::uint64_t instructions = 0;
  std::vector<std::string> hits;  // the debugger's stops: time, kind, address
  std::vector<std::string> pins;
  std::vector<std::string> serial;
  std::vector<std::string> pwm;
  std::vector<std::uint8_t> sram;
  sim::FastForwardStats stats;
};

template <typename T, typename F>
std::vector<std::string> lines(const std::vector<T>& items, F format) {
  std::vector<std::string> out;
  for (const T& item : items) {
    std::ostringstream line;
    format(line, item);
    out.push_back(line.str());
  }
  return out;
}

// What a debugger sets once the threads run, while a scenario runs on nivara.elf.
enum class Debug { kNone, kUnreached, kReached };
Debug debug_after_boot = Debug::kNone;

void set_debug_points(sim::Board& board, Debug debug) {
  const auto at = [&](const char* symbol) { return board.address_of(symbol) & ~1u; };
  switch (debug) {
    case Debug::kNone:
      break;
    // Never reached after boot; the store watches span the kernel's critical-section count and
    // the tick settings between them, so the core's window sees accesses that hit nothing.
    case Debug::kUnreached:
      board.set_breakpoint(at("NMI_Handler"), true);
      board.add_watchpoint(sim::WatchKind::kWrite, at("SystemCoreClock"), 4);
      board.add_watchpoint(sim::WatchKind::kWrite, at("__malloc_free_list"), 4);
      board.add_watchpoint(sim::WatchKind::kRead, at("uwTickPrio"), 4);
      break;
    // The LED toggles every period, the status text is written every 300 ms, the period changes
    // on a press.
    case Debug::kReached:
      board.set_breakpoint(at("HAL_GPIO_TogglePin"), true);
      board.add_watchpoint(sim::WatchKind::kWrite, at("msg_buff"), 1);
      board.add_watchpoint(sim::WatchKind::kAccess, at("led_period"), 4);
      break;
  }
}

// The hits of the run being observed; each is resumed as a debugger's `continue` would.
std::vector<std::string>* observed_hits = nullptr;

// Runs `go` (given the time left until `end`) again after every breakpoint or watch hit.
template <typename Go>
sim::StopReason resuming(sim::Board& board, Picos end, Go go) {
  for (;;) {
    const sim::StopReason stop = go(end > board.now() ? end - board.now() : 0);
    if (stop.kind != sim::StopKind::kDebugBreak && stop.kind != sim::StopKind::kWatchpoint)
      return stop;
    if (observed_hits)
      observed_hits->push_back(std::to_string(board.now()) + " " + stop.describe());
  }
}

void run(sim::Board& board, Picos duration) {
  const sim::StopReason stop =
      resuming(board, board.now() + duration, [&](Picos left) { return board.run_for(left); });
  ASSERT_EQ(stop.kind, sim::StopKind::kTimeLimit) << stop.describe();
}

void boot(sim::Board& board) {
  const std::uint32_t address = board.address_of("StartUartTransmit") & ~1u;
  const sim::StopReason stop = resuming(board, board.now() + picos_from_ms(200),
                                        [&](Picos left) { return board.run_to(address, left); });
  ASSERT_EQ(stop.kind, sim::StopKind::kAddress) << stop.describe();
  set_debug_points(board, debug_after_boot);
}

struct Scenario {
  const char* name;
  const char* image;
  std::function<void(sim::Board&)> drive;
};

Observation observe(const Scenario& scenario, bool fast_forward, Debug debug = Debug::kNone) {
  sim::Board board;
  board.set_fast_forward(fast_forward);
  board.load_elf(std::string(NIVARA_FIRMWARE_DIR "/") + scenario.image);
  board.reset();
  Observation o;
  observed_hits = &o.hits;
  debug_after_boot = debug;
  scenario.drive(board);
  debug_after_boot = Debug::kNone;
  observed_hits = nullptr;
  o.cycles = board.cycles();
  o.instructions = board.instructions();
  o.pins = lines(board.pin_changes(), [](std::ostream& s, const sim::PinChange& c) {
    s << c.time << " P" << c.pin.port << c.pin.number << "=" << c.level;
  });
  o.serial = lines(board.serial_bytes(), [](std::ostream& s, const sim::SerialByte& b) {
    s << b.time << " " << unsigned(b.value) << (b.framing_error ? " FE" : "");
  });
  o.pwm = lines(board.pwm_periods(), [](std::ostream& s, const sim::PwmPeriod& p) {
    s << p.start << " " << p.length << " " << p.high;
  });
  o.sram.resize(sim::Bus::kSramSize);
  board.read_bytes(sim::Bus::kSramBase, o.sram);
  o.stats = board.fast_forward_stats();
  return o;
}

// The first difference of two histories, or "" when they agree.
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (ia == a.end() && ib == b.end()) return "";
  std::ostringstream s;
  s << "entry " << (ia - a.begin()) << " of " << a.size() << "/" << b.size() << ": '"
    << (ia == a.end() ? "(none)" : *ia) << "' vs '" << (ib == b.end() ? "(none)" : *ib) << "'";
  return s.str();
}

const Scenario kScenarios[] = {
    {"PotStill", "nivara.elf",
     [](sim::Board& b) {
       b.set_pot_code(2048);
       boot(b);
       run(b, sim::picos_from_s(2));
     }},
    {"PotSweeping", "nivara.elf",
     [](sim::Board& b) {
       boot(b);
       for (unsigned i = 0; i < 300; ++i) {
         b.set_pot_code(static_cast<std::uint16_t>((i * 97) % 4096));
         run(b, picos_from_ms(5) + picos_from_us(13));
       }
     }},
    // Steps as timed events at instants that fall anywhere in a pass, and between runs that end
    // at arbitrary picoseconds.
    {"PotStepsMidPass", "nivara.elf",
     [](sim::Board& b) {
       boot(b);
       for (unsigned i = 0; i < 40; ++i) {
         const Picos at = b.now() + picos_from_ms(20) + i * 7'777'777 + 333;
         const auto code = static_cast<std::uint16_t>((i * 611) % 4096);
         b.scheduler().at(at, [&b, code] { b.set_pot_code(code); });
       }
       for (unsigned i = 0; i < 60; ++i) {
         b.set_pot_volts(0.05 * (i % 60));
         run(b, picos_from_ms(17) + i * 123'457);
       }
     }},
    {"BounceTrainsOnB1", "nivara.elf",
     [](sim::Board& b) {
       b.set_pot_code(1000);
       boot(b);
       for (unsigned i = 0; i < 6; ++i) {
         b.press_button(sim::BounceTrain{8, picos_from_us(300), i});
         run(b, picos_from_ms(40) + i * 1'001);
         b.release_button(sim::BounceTrain{5, picos_from_us(200), i + 100});
         run(b, picos_from_ms(260));
       }
     }},
    {"PressDuringUartTransmission", "nivara.elf",
     [](sim::Board& b) {
       b.set_pot_code(3000);
       boot(b);
       run(b, picos_from_ms(400));
       const std::size_t bytes = b.serial_bytes().size();
       const sim::StopReason stop = resuming(b, b.now() + picos_from_ms(400), [&](Picos left) {
         return b.run_until([&] { return b.serial_bytes().size() > bytes + 5; }, left);
       });
       ASSERT_EQ(stop.kind, sim::StopKind::kPredicate) << stop.describe();
       b.press_button();
       run(b, picos_from_ms(30));
       b.release_button();
       b.serial_send('x');
       run(b, picos_from_ms(700));
     }},
    {"HalTickWrap", "nivara.elf",
     [](sim::Board& b) {
       b.set_pot_code(4095);
       boot(b);
       run(b, picos_from_ms(20));
       b.write32(b.address_of("uwTick"), 0xFFFF'FFF0u);
       run(b, picos_from_ms(10));
       b.press_button();
       run(b, picos_from_ms(5));
       b.release_button();
       run(b, picos_from_ms(600));
     }},
    // Loops that change the machine on every pass: nothing may be skipped wrongly.
    {"BusyPeripherals", "tests/board/board_bench.elf",
     [](sim::Board& b) {
       b.set_pot_volts(1.2);
       run(b, picos_from_ms(150));
     }},
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

class FastForward : public ::testing::TestWithParam<Scenario> {};

TEST_P(FastForward, GivesTheSameRunAsRunningEveryPass) {
  const Observation slow = observe(GetParam(), false);
  const Observation fast = observe(GetParam(), true);
  EXPECT_EQ(slow.stats.skipped_cycles, 0u);
  EXPECT_EQ(fast.cycles, slow.cycles);
  EXPECT_EQ(fast.instructions, slow.instructions);
  EXPECT_EQ(first_difference(fast.pins, slow.pins), "");
  EXPECT_EQ(first_difference(fast.serial, slow.serial), "");
  EXPECT_EQ(first_difference(fast.pwm, slow.pwm), "");
  EXPECT_FALSE(slow.serial.empty());
  const auto [fa, sa] = std::mismatch(fast.sram.begin(), fast.sram.end(), slow.sram.begin());
  EXPECT_TRUE(fa == fast.sram.end()) << "SRAM differs at offset " << (fa - fast.sram.begin());
  RecordProperty("skipped_share_percent",
                 static_cast<int>(100 * fast.stats.skipped_cycles / fast.cycles));
}

INSTANTIATE_TEST_SUITE_P(Runs, FastForward, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// The same runs of nivara.elf with a debugger's breakpoints and watches set.
class FastForwardDebugging : public ::testing::TestWithParam<std::tuple<Scenario, Debug>> {};

TEST_P(FastForwardDebugging, GivesTheSameRunAndHitsAsRunningEveryPass) {
  const auto& [scenario, debug] = GetParam();
  const Observation slow = observe(scenario, false, debug);
  const Observation fast = observe(scenario, true, debug);
  EXPECT_EQ(first_difference(fast.hits, slow.hits), "");
  EXPECT_EQ(debug == Debug::kReached, !slow.hits.empty()) << first_difference(slow.hits, {});
  EXPECT_EQ(fast.cycles, slow.cycles);
  EXPECT_EQ(fast.instructions, slow.instructions);
  EXPECT_EQ(first_difference(fast.pins, slow.pins), "");
  EXPECT_EQ(first_difference(fast.serial, slow.serial), "");
  EXPECT_EQ(first_difference(fast.pwm, slow.pwm), "");
  EXPECT_TRUE(fast.sram == slow.sram);
  // Under the debugger the loops are still skipped.
  EXPECT_GT(fast.stats.skipped_cycles, fast.cycles / 4);
}

std::vector<Scenario> scenarios_of_the_image() {
  std::vector<Scenario> list;
  for (const Scenario& s : kScenarios)
    if (std::string(s.image) == "nivara.elf") list.push_back(s);
  return list;
}

INSTANTIATE_TEST_SUITE_P(Runs, FastForwardDebugging,
                         ::testing::Combine(::testing::ValuesIn(scenarios_of_the_image()),
                                            ::testing::Values(Debug::kUnreached, Debug::kReached)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Debug::kUnreached ? "_Unreached"
                                                                                : "_Reached");
                         });

TEST(FastForwardSkip, SkipsMostOfThePlainImagesCycles) {
  sim::Board board;
  board.load_elf(NIVARA_FIRMWARE_DIR "/nivara.elf");
  board.reset();
  run(board, sim::picos_from_s(3));
  const sim::FastForwardStats stats = board.fast_forward_stats();
  EXPECT_GT(static_cast<double>(stats.skipped_cycles), 0.95 * static_cast<double>(board.cycles()));
}

// Runs that look at every instruction never skip: the predicate, the instruction trace and a hold
// each see all of them.
TEST(FastForwardSkip, ObserversOfEveryInstructionSwitchItOff) {
  sim::Board board;
  board.load_elf(NIVARA_FIRMWARE_DIR "/nivara.elf");
  board.reset();
  run(board, picos_from_ms(100));
  const auto skipped = [&] { return board.fast_forward_stats().skipped_cycles; };

  std::uint64_t before = skipped();
  board.run_until([] { return false; }, picos_from_ms(3));
  EXPECT_EQ(skipped(), before) << "run_until";

  std::uint64_t traced = 0;
  board.set_instruction_trace([&](std::uint32_t, const std::string&) { ++traced; });
  run(board, picos_from_ms(3));
  board.set_instruction_trace({});
  EXPECT_EQ(skipped(), before) << "instruction trace";
  EXPECT_GT(traced, 50'000u);

  board.hold_fast_forward();
  run(board, picos_from_ms(3));
  EXPECT_EQ(skipped(), before) << "hold";
  board.release_fast_forward();
  run(board, picos_from_ms(3));
  EXPECT_GT(skipped(), before) << "released";
}

}  // namespace
}  // namespace nivara_test
