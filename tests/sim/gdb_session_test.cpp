// gdb-multiarch against `nivara-sim run nivara.elf --gdb 0`, one batch script per behaviour
// (tests/sim/gdb/*.gdb): handler breakpoints on entry from a task, backtraces through an
// exception, watchpoints on the core's own stores, the kernel's tasks as threads, detach and a
// second attach, and the stack guard on a small image that overflows a task's stack (in a
// terminal run and the browser board's too).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/command.hpp"

namespace {

const std::string kImage = NIVARA_FIRMWARE_DIR "/nivara.elf";
const std::string kScripts = NIVARA_SOURCE_DIR "/tests/sim/gdb/";

// Starts the simulator with `sim_args`, runs one gdb batch session per script in turn against it
// and returns gdb's output followed by the simulator's stderr after "--- sim ---".
std::string debug_session(const std::string& sim_args, const std::vector<std::string>& scripts,
                          const std::string& image = kImage) {
  const std::string log = nivara_test::temp_path("sim.log");
  std::string gdbs;
  for (const std::string& script : scripts) {
    gdbs += "timeout 120 gdb-multiarch -q -batch -nx -ex 'set confirm off' -ex 'file " + image +
            "' -ex \"target remote 127.0.0.1:$NIVARA_GDB_PORT\" -x " + kScripts + script +
            ".gdb 2>&1; ";
  }
  const std::string command =
      ": >" + log + "; timeout 150 " +
      nivara_test::sim_command("run " + image + " --gdb 0 " + sim_args) + " >/dev/null 2>" + log +
      " & sim=$!; " +
      "for i in $(seq 400); do NIVARA_GDB_PORT=$(sed -n 's/.*GDB on "
      "127\\.0\\.0\\.1:\\([0-9][0-9]*\\)$/\\1/p' " +
      log + "); [ -n \"$NIVARA_GDB_PORT\" ] && break; sleep 0.05; done; export NIVARA_GDB_PORT; " +
      gdbs +
      // The scripts end the run; should one fail first, the simulator is not left waiting.
      "for i in $(seq 100); do kill -0 $sim 2>/dev/null || break; sleep 0.05; done; "
      "kill $sim 2>/dev/null; wait $sim; echo \"sim exit $?\"; echo '--- sim ---'; cat " +
      log;
  return nivara_test::run_command(command).out;
}

bool has(const std::string& out, const std::string& regex) {
  return std::regex_search(out, std::regex(regex));
}

// The number of the first line of the application's main.cpp that holds `text` (0 if none), so
// that the expected source lines follow the file rather than a count written down once.
unsigned main_line(const std::string& text) {
  const std::string source =
      nivara_test::read_file(NIVARA_SOURCE_DIR "/firmware/Core/Src/main.cpp");
  const std::size_t at = source.find(text);
  if (at == std::string::npos) return 0;
  return 1 + static_cast<unsigned>(std::count(source.begin(), source.begin() + at, '\n'));
}

class GdbSession : public testing::Test {
 protected:
  void SetUp() override {
    if (!nivara_test::have_program("gdb-multiarch")) GTEST_SKIP() << "no gdb-multiarch";
  }
};

TEST_F(GdbSession, HandlerBreakpointStopsOnEntryFromATaskAndFinishReturnsToIt) {
  const std::string out = debug_session("--fast", {"isr_entry"});
  EXPECT_TRUE(has(out, "Breakpoint 2, SysTick_Handler \\(\\)")) << out;
  EXPECT_TRUE(has(out, "\\$1 = 0x1\n\\$2 = 15\n\\$3 = 0xfffffffd\n")) << out;  // from thread, PSP
  EXPECT_TRUE(has(out, "Breakpoint 3, TIM6_IRQHandler \\(\\)")) << out;
  // `finish` prints the frame the task was interrupted in (PWMLed's loop or a function it called,
  // such as the division helper), with its address when that was mid-statement.
  EXPECT_TRUE(
      has(out, "\\$4 = 33\n(Run till exit[^\n]*\n)?(0x[0-9a-f]+ in )?[A-Za-z_][A-Za-z0-9_]* \\("))
      << out;
  EXPECT_TRUE(has(out, "\\$5 = 0\n")) << out;  // back in thread mode
  EXPECT_TRUE(has(out, "Breakpoint 4 at 0x[0-9a-f]+: file .*stm32g0xx_it\\.cpp, line [0-9]+\\.\n"))
      << out;  // not "(2 locations)"
  EXPECT_TRUE(has(out, "sim exit 0\n")) << out;
}

TEST_F(GdbSession, BacktraceInAHandlerUnwindsIntoTheTask) {
  const std::string out = debug_session("--fast", {"exception_bt"});
  EXPECT_TRUE(has(out,
                  "#1  <signal handler called>\n#2  .*\n(#.*\n)*#[0-9]+ .* in "
                  "kernel_port_task_exit \\(\\)"))
      << out;
  EXPECT_FALSE(has(out, "corrupt stack|\\?\\? \\(\\)")) << out;
  EXPECT_TRUE(has(out,
                  "msp +0x2000[0-9a-f]+ .*\npsp +0x2000[0-9a-f]+ .*\nprimask +0x0 .*\n"
                  "control +0x0 "))  // handler mode: SPSEL reads 0
      << out;
}

TEST_F(GdbSession, WatchpointStopsOnTheStoreOfTheButtonPress) {
  const std::string out =
      debug_session("--fast --press 0.5s --release 0.6s --press 0.8s --release 0.9s", {"watch"});
  EXPECT_TRUE(has(out, "Hardware watchpoint 2: led_period\n")) << out;
  EXPECT_TRUE(has(out, "Old value = 200\nNew value = 400\n")) << out;
  EXPECT_TRUE(has(out, "time 0\\.5[0-9]+ s")) << out;  // the press at 0.5 s plus the debounce
  EXPECT_TRUE(has(out, "Old value = 400\nNew value = 600\n")) << out;
}

TEST_F(GdbSession, TasksAreThreadsWithTheirOwnBacktraces) {
  const std::string out = debug_session("--fast", {"threads"});
  for (const char* name : {"LedBlink", "PWMLed", "UartTransmit", "IDLE", "Tmr Svc"})
    EXPECT_TRUE(has(out, std::string("Thread [0-9]+ \\(") + name +
                             " \\((running|ready|delayed|"
                             "blocked), priority"))
        << name << "\n"
        << out;
  EXPECT_TRUE(has(out, "Thread 4 has extra info 'IDLE \\(ready")) << out;
  EXPECT_TRUE(has(out, "\\[Switching to thread 4 \\(Thread [0-9]+\\)\\]")) << out;
  EXPECT_TRUE(has(out, "idle_task")) << out;
  // Five backtraces, each ending at the task entry's outermost frame.
  const std::regex end("in kernel_port_task_exit \\(\\)");
  const auto ends = std::distance(std::sregex_iterator(out.begin(), out.end(), end), {});
  EXPECT_GE(ends, 6) << out;  // thread 4's bt plus all five
  EXPECT_FALSE(has(out, "corrupt stack")) << out;
  EXPECT_TRUE(has(out,
                  "LedBlink +stack 0x2000[0-9a-f]+-0x2000[0-9a-f]+ \\(512 bytes\\), lowest "
                  "free [0-9]+ bytes"))
      << out;
}

TEST_F(GdbSession, DetachLeavesTheBoardRunningForTheNextDebugger) {
  const std::string out = debug_session("--seconds 30", {"detach_first", "detach_second"});
  std::smatch first, second;
  ASSERT_TRUE(std::regex_search(out, first, std::regex("time ([0-9.]+) s"))) << out;
  const std::string rest = first.suffix();
  ASSERT_TRUE(std::regex_search(rest, second, std::regex("time ([0-9.]+) s"))) << out;
  EXPECT_GT(std::stod(second[1]), std::stod(first[1])) << out;
  EXPECT_TRUE(has(out, "debugger detached at .*; the board runs on")) << out;
  EXPECT_TRUE(has(out, "third: .*another debugger is attached")) << out;
  EXPECT_TRUE(has(out, "LedBlink")) << out;
  EXPECT_TRUE(has(out, "sim exit 0\n")) << out;
}

TEST_F(GdbSession, StackGuardReportsAnOverflowOnceAndTheDebuggerStopsThere) {
  const std::string image = NIVARA_FIRMWARE_DIR "/tests/kernel/kernel_overflow.elf";
  const auto run =
      nivara_test::run_command(nivara_test::sim_command("run " + image + " --fast --seconds 0.2"));
  const std::regex report(
      "nivara-sim: stack overflow: task Deep stored to 0x2000[0-9a-f]{4}, below its stack "
      "0x2000[0-9a-f]{4}-0x2000[0-9a-f]{4} \\(sp 0x2000[0-9a-f]{4}, pc 0x0800[0-9a-f]{4}\\)\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(run.err.begin(), run.err.end(), report), {}), 1)
      << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  // The browser board's run reports it the same way.
  const auto web = nivara_test::run_command(
      nivara_test::sim_command("run " + image + " --web 0 --fast --seconds 0.2 </dev/null"));
  EXPECT_EQ(std::distance(std::sregex_iterator(web.err.begin(), web.err.end(), report), {}), 1)
      << web.err;
  EXPECT_EQ(web.status, 0) << web.err;

  const std::string out = debug_session("--fast", {"overflow"}, image);
  EXPECT_TRUE(has(out, "stack overflow: task Deep stored to 0x2000")) << out;
  EXPECT_TRUE(has(out, "received signal SIGTRAP")) << out;
  EXPECT_TRUE(has(out, "#0  .*dig \\(")) << out;
  EXPECT_TRUE(has(out, "Thread [0-9]+ \\(Deep \\(running")) << out;
}

TEST_F(GdbSession, MonitorCommandsAndLoad) {
  const std::string out = debug_session("--fast", {"monitor"});
  EXPECT_TRUE(has(out, "Section \\.text, range 0x[0-9a-f]+ -- 0x[0-9a-f]+: matched")) << out;
  EXPECT_FALSE(has(out, "MIS-MATCHED")) << out;
  for (const char* command :
       {"help", "reset \\[halt\\]", "reset run", "time", "stacks", "press", "release", "volts V"})
    EXPECT_TRUE(has(out, std::string("\nmonitor ") + command + " +[a-z]")) << command << out;
  EXPECT_TRUE(has(out, "reset; ran to main at 0\\.[0-9]+ s\n\\$1 = (1|true)\n")) << out;
  EXPECT_TRUE(has(out,
                  "potentiometer at 2\\.500 V\nusage: monitor volts V, with V from 0 to 3\\.3\n"
                  "B1 pressed\nB1 released\ntime 0\\.[0-9]+ s, [0-9]+ cycles since reset\n"
                  "reset; halted at 0x08[0-9a-f]{6}\n"
                  "unknown monitor command 'bogus'; try 'monitor help'\n"))
      << out;
}

}  // namespace

// Reverse execution: back to each earlier store of a watch, the storing instruction with the value
// it found; forward again over the same store.
TEST_F(GdbSession, ReverseContinueGoesBackToEachStoreOfAWatch) {
  const std::string out = debug_session(
      "--fast --press 0.5s --release 0.6s --press 0.8s --release 0.9s", {"reverse_watch"});
  const unsigned store = main_line("  led_period = period;\n");
  ASSERT_NE(store, 0u);
  EXPECT_TRUE(has(out, "\\$1 = 600\ntime 0\\.80[0-9]+ s")) << out;
  EXPECT_TRUE(has(
      out, "Old value = 600\nNew value = 400\n[^\n]*HAL_GPIO_EXTI_Falling_Callback[^\n]*\n" +
               std::to_string(store) + "\t  led_period = period;\n\\$2 = 400\ntime 0\\.80[0-9]+ s"))
      << out;
  EXPECT_TRUE(
      has(out, "Old value = 400\nNew value = 200\n(.*\n){2}\\$3 = 200\ntime 0\\.50[0-9]+ s"))
      << out;
  EXPECT_TRUE(has(out, "Old value = 200\nNew value = 400\n(.*\n){2}\\$4 = 400\n")) << out;
}

// reverse-stepi then stepi: the same PC and registers as before.
TEST_F(GdbSession, ReverseStepiThenStepiLandsOnTheSameRegisters) {
  const std::string out = debug_session("--fast", {"reverse_stepi"});
  std::smatch before, after;
  ASSERT_TRUE(std::regex_search(out, before, std::regex("=== before\n([^=]*)=== back"))) << out;
  ASSERT_TRUE(std::regex_search(out, after, std::regex("=== after\n([^=]*)=== end"))) << out;
  EXPECT_TRUE(has(before[1], "pc +0x[0-9a-f]+ +0x[0-9a-f]+ <HAL_GPIO_TogglePin[^+]*\\+6>")) << out;
  EXPECT_EQ(before[1].str(), after[1].str()) << out;
  EXPECT_TRUE(has(out, "\\$1 = 0x1\n")) << out;  // three back from the entry's third stepi
}

// reverse-finish: out of the callee back to its call; reverse-next and reverse-step go on back.
TEST_F(GdbSession, ReverseFinishReturnsToTheCallInTheCaller) {
  const std::string out = debug_session("--fast", {"reverse_finish"});
  // The call in LedBlink's loop; reverse-next goes back from it to the loop's head, the line above.
  const unsigned call = main_line("    HAL_GPIO_TogglePin(LED_GREEN_GPIO_Port, LED_GREEN_Pin);");
  ASSERT_NE(call, 0u);
  const std::string line = std::to_string(call);
  EXPECT_TRUE(has(out, "in StartLedBlink [^\n]*main\\.cpp:" + line + "\n" + line +
                           "\t    HAL_GPIO_TogglePin\\([^\n]*\n"
                           "StartLedBlink \\+ [0-9]+ in section \\.text\n"))
      << out;
  EXPECT_TRUE(has(out, line + "\t[^\n]*\nStartLedBlink \\+ [0-9]+ in section .text\n" +
                           std::to_string(call - 1) + "\t"))
      << out;
}

// Device registers as a probe reaches them: a word written whole (TIM6 takes no bytes), one read
// of USART2's RDR per `x`, each taking one received byte and saying so on the console; the unique
// ID in the memory map; no report of an unmodelled register or a gated clock for a look.
TEST_F(GdbSession, DeviceRegistersAreAccessedAsAProbeDoes) {
  const std::string out = debug_session("--fast --send 0.1s=abc", {"device_registers"});
  EXPECT_TRUE(has(out, "0x4000102c:\t0x00001234\n")) << out;
  EXPECT_TRUE(has(out, "0x40004424:\t0x00000061\n0x40004424:\t0x00000062\n0x40004424:\t0x0063\n"))
      << out;
  EXPECT_TRUE(has(out, "0x1fff7590:\t0x00000000\t0x00000000\t0x00000000\n")) << out;
  const std::regex read("the debugger's read of 0x40004424 \\(USART2\\) changes the chip");
  EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), read), {}), 3) << out;
  EXPECT_FALSE(has(out, "unmodelled|clock is off|unimplemented")) << out;
}

// Going back keeps the inputs given: reverse-continue stops at the breakpoint hit where B1 was
// pressed (not the hit before), and a look at device registers in the past leaves the press in
// the history, so running forward again makes the same store.
TEST_F(GdbSession, ReverseExecutionKeepsTheInputsGiven) {
  const std::string back = debug_session("--fast --seconds 3", {"reverse_input"});
  std::smatch first, second;
  ASSERT_TRUE(std::regex_search(back, first, std::regex("time ([0-9.]+) s"))) << back;
  const std::string rest = first.suffix();
  ASSERT_TRUE(std::regex_search(rest, second, std::regex("time ([0-9.]+) s"))) << back;
  EXPECT_EQ(first[1], second[1]) << back;

  const std::string look = debug_session("--fast --seconds 3", {"past_look"});
  EXPECT_TRUE(has(look, "time 0\\.002[0-9]+ s")) << look;  // the first toggle, before the press
  EXPECT_TRUE(has(look, "0x50000014:\t0x[0-9a-f]{8}\n0x4000441c:\t0x[0-9a-f]{8}\n")) << look;
  const std::regex store("Old value = 200\nNew value = 400\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(look.begin(), look.end(), store), {}), 2) << look;
  EXPECT_FALSE(has(look, "changes the chip|clock is off")) << look;
}

// A step or a continue ends where a core halted by a probe ends: a faulting instruction's step
// on the handler's first instruction (in handler mode, HardFault), a continue from a BKPT on the
// same BKPT (#0, not the #1 after it).
TEST_F(GdbSession, StepAndContinueEndWhereAProbeHaltsTheCore) {
  const struct {
    const char* script;
    const char* expected;
  } rows[] = {
      {"fault_step", "\\$1 = 0x1\n\\$2 = 3\n"},
      {"bkpt_continue", "\\$1 = 0x20004000\n(.*\n)*\\$2 = 0x20004000\n"},
  };
  for (const auto& row : rows) {
    const std::string out = debug_session("--fast", {row.script});
    EXPECT_TRUE(has(out, row.expected)) << row.script << "\n" << out;
  }
}

// `stepi` and `next` after `thread N` on a task that is not running say why they cannot step it;
// back on the running task, stepi steps.
TEST_F(GdbSession, StepOfATaskThatIsNotRunningIsRefusedWithItsReason) {
  const std::string out = debug_session("--fast", {"thread_step"});
  const std::regex refused(
      "Remote failure reply: E\\.nivara-sim: thread 3 \\(UartTransmit, [a-z]+\\) is not running; "
      "only the running task, thread 1, can be stepped");
  EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), refused), {}), 2) << out;
  EXPECT_TRUE(has(out, "\\[Switching to thread 1 \\(Thread 1\\)\\]\n(.*\n)*0x[0-9a-f]+\t[0-9]+\t"))
      << out;
}
