// Guards the GDB server behind `nivara-sim --gdb`: gdb-multiarch reads and writes registers and
// memory, steps, stops at a breakpoint and at a BKPT, resets through `monitor reset`, kills the
// run.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/command.hpp"

namespace {

using nivara_test::kCodeAddress;

TEST(CliGdb, DebuggerDrivesTheCore) {
  if (!nivara_test::have_program("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is not installed";
  // movs r0,#1; adds r0,#1; adds r0,#1; bkpt #3; b .
  const std::string image = nivara_test::write_thumb_image(
      nivara_test::temp_path("image.elf"), {0x20009000, kCodeAddress | 1},
      {0x2001, 0x3001, 0x3001, 0xBE03, 0xE7FE});
  const std::string log = nivara_test::temp_path("sim.log");
  const char* const commands[] = {
      "print/x $pc",
      "print/x $sp",
      "stepi",
      "print $r0",
      "break *0x08000044",
      "continue",
      "print $r0",
      "continue",
      "print/x $pc",
      "print $r0",
      "set $r1 = 0x1234",
      "print/x $r1",
      "set {int}0x20000010 = 0x55aa",
      "x/xw 0x20000010",
      "x/2xw 0x08000000",
      "monitor reset",
      "maintenance flush register-cache",  // gdb keeps registers across a monitor command
      "print/x $pc",
      "kill",
  };
  std::string gdb = "timeout 60 gdb-multiarch -q -batch -nx -ex 'set confirm off' -ex 'file " +
                    image + "' -ex \"target remote 127.0.0.1:$port\"";
  for (const char* command : commands) gdb += std::string(" -ex '") + command + "'";
  const std::string script = ": >" + log + "; timeout 60 " +
                             nivara_test::sim_command(image + " --gdb 0") + " 2>" + log +
                             " & sim=$!; " + "for i in $(seq 200); do grep -q 'waiting for GDB' " +
                             log + " && break; sleep 0.05; done; " +
                             "port=$(sed -n 's/.*127\\.0\\.0\\.1:\\([0-9]*\\).*/\\1/p' " + log +
                             "); " + gdb + " 2>&1; wait $sim; echo \"sim exit $?\"";
  const auto result = nivara_test::run_command(script);  // /bin/sh runs it
  const std::string& out = result.out;
  const auto has = [&](const std::string& part) { return out.find(part) != std::string::npos; };
  EXPECT_TRUE(has("$1 = 0x8000040\n")) << out;
  EXPECT_TRUE(has("$2 = 0x20009000\n")) << out;
  EXPECT_TRUE(has("$3 = 1\n")) << out;
  EXPECT_TRUE(has("Breakpoint 1, 0x08000044")) << out;
  EXPECT_TRUE(has("$4 = 2\n")) << out;
  EXPECT_TRUE(has("SIGTRAP")) << out;
  EXPECT_TRUE(has("$5 = 0x8000046\n")) << out;
  EXPECT_TRUE(has("$6 = 3\n")) << out;
  EXPECT_TRUE(has("$7 = 0x1234\n")) << out;
  EXPECT_TRUE(has("0x20000010:\t0x000055aa\n")) << out;
  EXPECT_TRUE(has("0x8000000:\t0x20009000\t0x08000041\n")) << out;
  EXPECT_TRUE(has("$8 = 0x8000040\n")) << out;
  EXPECT_TRUE(has("sim exit 0\n")) << out << nivara_test::read_file(log);
}

}  // namespace

namespace {

TEST(CliGdb, SignalWithADebuggerAttachedEndsTheSessionWithTheTraceComplete) {
  if (!nivara_test::have_program("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is not installed";
  // The firmware, whose first serial text shows that the board runs under gdb's `continue`: the
  // signal must come while it does, not while gdb is still attaching.
  const std::string image = NIVARA_FIRMWARE_DIR "/nivara.elf";
  if (!std::filesystem::exists(image)) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const std::string log = nivara_test::temp_path("sim.log");
  const std::string serial = nivara_test::temp_path("serial.txt");
  const std::string vcd = nivara_test::temp_path("trace.vcd");
  const std::string script =
      ": >" + log + "; : >" + serial + "; timeout 60 " +
      nivara_test::sim_command(image + " --gdb 0 --vcd " + vcd) + " >" + serial + " 2>" + log +
      " & sim=$!; for i in $(seq 200); do grep -q 'waiting for GDB' " + log +
      " && break; sleep 0.05; done; port=$(sed -n 's/.*127\\.0\\.0\\.1:\\([0-9]*\\).*/\\1/p' " +
      log + "); (for i in $(seq 400); do grep -q Periyodu " + serial +
      " && break; sleep 0.05; done; kill -INT $sim) & timeout 60 gdb-multiarch -q -batch -nx -ex "
      "'file " +
      image + "' -ex \"target remote 127.0.0.1:$port\" -ex continue 2>&1; wait $sim; " +
      "echo \"sim exit $?\"";
  const auto result = nivara_test::run_command(script);
  EXPECT_NE(result.out.find("Program terminated with signal SIGINT"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("sim exit 130\n"), std::string::npos)
      << result.out << nivara_test::read_file(log);
  EXPECT_TRUE(nivara_test::complete_vcd(nivara_test::read_file(vcd)));
}

// A board that halts by itself after the debugger detached (here at a BKPT) waits for the next
// debugger as before: a signal ends the program at once, with the status of a signal.
TEST(CliGdb, SignalAfterADetachOntoAHaltedBoardEndsAtOnce) {
  if (!nivara_test::have_program("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is not installed";
  // movs r0,#1; bkpt #3; b .
  const std::string image =
      nivara_test::write_thumb_image(nivara_test::temp_path("image.elf"),
                                     {0x20009000, kCodeAddress | 1}, {0x2001, 0xBE03, 0xE7FE});
  const std::string log = nivara_test::temp_path("sim.log");
  const std::string script =
      ": >" + log + "; timeout 30 " + nivara_test::sim_command(image + " --gdb 0") + " 2>" + log +
      " & sim=$!; for i in $(seq 200); do grep -q 'waiting for GDB' " + log +
      " && break; sleep 0.05; done; port=$(sed -n 's/.*127\\.0\\.0\\.1:\\([0-9]*\\).*/\\1/p' " +
      log + "); timeout 30 gdb-multiarch -q -batch -nx -ex \"target remote 127.0.0.1:$port\" " +
      "-ex detach >/dev/null 2>&1; for i in $(seq 100); do grep -q 'stays halted' " + log +
      " && break; sleep 0.05; done; kill -TERM $sim; start=$(date +%s%N); wait $sim; " +
      "echo \"sim exit $? after $((($(date +%s%N) - start) / 1000000)) ms\"";
  const auto result = nivara_test::run_command(script);
  const std::string err = nivara_test::read_file(log);
  EXPECT_NE(err.find("breakpoint at 0x08000042: bkpt #3; the board stays halted"),
            std::string::npos)
      << err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(result.out, m, std::regex("sim exit ([0-9]+) after ([0-9]+) ms")))
      << result.out << err;
  EXPECT_EQ(m[1], "130") << err;
  EXPECT_LT(std::stoi(m[2]), 2000) << err;
}

}  // namespace
