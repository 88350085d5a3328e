// Guards how a run that is cut short ends: signals (once, twice, three times, while waiting for
// a debugger), a reader that goes away, an output that cannot be written, a port in use. Each
// gives the status README states, one line on stderr where it is an error, and a complete trace
// (or, when the run was refused or its trace failed, the older trace untouched).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/command.hpp"

namespace {

using nivara_test::read_file;
using nivara_test::run_command;
using nivara_test::sim_command;
using nivara_test::temp_path;

TEST(CliEnds, CutShortRunsKeepTheirTraceAndStatus) {
  const std::string firmware = NIVARA_FIRMWARE_DIR "/nivara.elf";
  if (!std::filesystem::exists(firmware)) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const std::string loop = nivara_test::write_thumb_image(
      temp_path("loop.elf"), {0x20009000, nivara_test::kCodeAddress | 1}, {0xE7FE});
  const std::string vcd = temp_path("trace.vcd");
  const std::string log = temp_path("sim.log");
  const std::string run = "timeout 20 " NIVARA_BINARY_DIR "/nivara-sim ";
  // `{ sim; }` stands for the simulator's run; its status goes to stderr as the last line.
  const auto status_of = [](const std::string& sim) {
    return "{ " + sim + "; echo \"exit $?\" >&2; }";
  };
  // The temporary trace beside the target exists once the run is under way.
  const std::filesystem::path target(vcd);
  const std::string trace_started = "for i in $(seq 200); do ls " + target.parent_path().string() +
                                    "/." + target.filename().string() +
                                    ".* >/dev/null 2>&1 && break; sleep 0.05; done; sleep 0.2; ";
  const auto in_background = [&](const std::string& args, const std::string& signals) {
    return run + args + " --vcd " + vcd + " & sim=$!; " + trace_started + signals +
           " wait $sim; echo \"exit $?\" >&2";
  };
  // Signals the simulator handles one by one: its stdout is a pipe kept full until they are all
  // sent, so the run stalls at its first serial text and cannot end between them. `timeout
  // --foreground` passes each signal on; without it timeout ignores all after the first.
  const std::string go = temp_path("go"), pid = temp_path("sim.pid"), out = temp_path("out");
  const auto stalled = [&](int signals) {
    std::string kills;
    for (int i = 0; i < signals; ++i) kills += "kill -INT $(cat " + pid + "); sleep 0.3; ";
    return "rm -f " + go + "; { yes filler | head -c 1048576 & timeout --foreground 20 " +
           std::string(NIVARA_BINARY_DIR) + "/nivara-sim " + firmware + " --seconds 30 --vcd " +
           vcd + " & echo $! >" + pid + "; wait $!; echo $? >" + pid +
           ".status; } | { while [ ! -e " + go + " ]; do sleep 0.05; done; cat >" + out + "; } & " +
           trace_started + kills + "touch " + go + "; wait; grep -a '^nivara-sim: stopped at' " +
           out + " >&2; echo \"exit $(cat " + pid + ".status)\" >&2";
  };
  const std::string wait_for_port =
      " 2>" + log + " & first=$!; for i in $(seq 200); do grep -q waiting " + log +
      " && break; sleep 0.05; done; port=$(sed -n 's/.*127\\.0\\.0\\.1:\\([0-9]*\\).*/\\1/p' " +
      log + "); ";

  const struct {
    std::string name;
    std::string script;
    std::string status;  // the simulator's, as the script reports it
    std::string error;   // the line before it on stderr, if any
    bool old_trace_kept = false;
  } cases[] = {
      {"SIGINT", in_background(loop + " --seconds 30", "kill -INT $sim;"), "exit 130", ""},
      {"second SIGINT", stalled(2), "exit 130", "nivara-sim: stopped at T: interrupted"},
      {"third SIGINT", stalled(3), "exit 130",
       "nivara-sim: interrupted three times, traces discarded", true},
      {"SIGTERM while waiting for a debugger", in_background(loop + " --gdb 0", "kill -TERM $sim;"),
       "exit 130", "nivara-sim: interrupted at 0.000000 s"},
      {"reader goes away", status_of(run + firmware + " --seconds 5 --vcd " + vcd) + " | head -1",
       "exit 2", "nivara-sim: stdout: write error (Broken pipe)"},
      {"stdout full",
       status_of(run + firmware + " --fast --seconds 1 --vcd " + vcd + " >/dev/full"), "exit 2",
       "nivara-sim: stdout: write error (No space left on device)"},
      {"usage to a full stdout", status_of(run + "--help >/dev/full"), "exit 2",
       "nivara-sim: stdout: write error (No space left on device)", true},
      {"stdout closed", status_of(run + firmware + " --fast --seconds 1 --vcd " + vcd + " >&-"),
       "exit 2", "nivara-sim: stdout is closed (Bad file descriptor)", true},
      {"trace above the file size limit",
       status_of("ulimit -f 64; " + run + firmware + " --fast --seconds 30 --vcd " + vcd), "exit 2",
       "nivara-sim: " + vcd + ": write error (File too large)", true},
      {"port in use",
       ": >" + log + "; " + run + loop + " --gdb 0" + wait_for_port +
           status_of(run + loop + " --gdb $port --vcd " + vcd) + "; kill $first",
       "exit 2", "nivara-sim: cannot listen on 127.0.0.1:PORT (Address already in use)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nivara_test::write_file(vcd, "an older trace\n");
    const auto result = run_command(c.script);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = result.err.find('\n', at)) != std::string::npos;
         at = end + 1) {
      std::string line =
          std::regex_replace(result.err.substr(at, end - at), std::regex("127\\.0\\.0\\.1:[0-9]+ "),
                             "127.0.0.1:PORT ");
      // Where a real-time run stops depends on the host.
      lines.push_back(std::regex_replace(
          line, std::regex("stopped at [0-9.]+ s \\([0-9]+ cycles\\)"), "stopped at T"));
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.status) << result.err;
    if (!c.error.empty()) {
      ASSERT_GE(lines.size(), 2u) << result.err;
      EXPECT_EQ(lines[lines.size() - 2], c.error) << result.err;
    }
    const std::string trace = read_file(vcd);
    if (c.old_trace_kept) {
      EXPECT_EQ(trace, "an older trace\n");
    } else {
      EXPECT_TRUE(nivara_test::complete_vcd(trace))
          << trace.substr(trace.size() > 400 ? trace.size() - 400 : 0);
    }
  }
}

// Outputs replace their files together or not at all, and each name is one file: the last
// output failing (the picture, above the file size limit) leaves the earlier files as they were;
// two options reaching one file through a link to a file not there yet are refused; a name of
// 250 bytes, near the 255 a file name may have, is written.
TEST(CliEnds, OutputsReplaceTheirFilesTogetherAndEachNameIsOneFile) {
  const std::string firmware = NIVARA_FIRMWARE_DIR "/nivara.elf";
  const std::string dir = std::filesystem::path(temp_path("outputs")).string();
  std::filesystem::create_directories(dir);
  const std::string run =
      "timeout 20 " NIVARA_BINARY_DIR "/nivara-sim " + firmware + " --fast --seconds 0.1 ";
  const std::string long_name(250, 'n');
  const struct {
    const char* what;
    std::string script;
    int status;
    std::string error;  // a part of stderr
  } cases[] = {
      {"the last output fails", "ulimit -f 16; " + run + "--vcd t.vcd --serial s.txt --png p.png",
       2, "nivara-sim: p.png: write error (File too large)"},
      {"two outputs through a dangling link",
       "ln -sf missing.txt link && " + run + "--serial link --junit missing.txt", 2,
       "nivara-sim: missing.txt: written by both --serial and --junit"},
      {"a long name", run + "--serial " + long_name, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nivara_test::write_file(dir + "/t.vcd", "old\n");
    nivara_test::write_file(dir + "/s.txt", "old\n");
    const auto result = run_command("cd " + dir + " && " + c.script + " >/dev/null");
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    EXPECT_EQ(read_file(dir + "/t.vcd"), "old\n");
    EXPECT_EQ(read_file(dir + "/s.txt"), "old\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing.txt"));
  }
  EXPECT_EQ(read_file(dir + "/" + long_name).substr(0, 2), "\n\n");
}

}  // namespace
