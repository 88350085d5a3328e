// Guards nivara-sim's answer to bad command lines, input files and images: one printable line on
// stderr naming the problem and its reason, nothing on stdout, exit status 2, and no input or
// existing trace touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/command.hpp"

namespace {

using nivara_test::read_file;
using nivara_test::run_command;
using nivara_test::sim_command;
using nivara_test::temp_path;
using nivara_test::write_file;

TEST(CliErrors, BadInputsGiveOneLineAndExitTwo) {
  const std::string image = nivara_test::write_thumb_image(
      temp_path("loop.elf"), {0x20009000, nivara_test::kCodeAddress | 1}, {0xE7FE});
  const std::string image_bytes = read_file(image);
  const std::string text = temp_path("text.elf");
  write_file(text, "not an image\n");
  const std::string scenario = temp_path("bad-scenario.txt");
  write_file(scenario, "# a press\npress 1.5s\npush 2s\n");
  const std::string good_scenario = temp_path("good-scenario.txt");
  write_file(good_scenario, "press 1.5s\n");
  const std::string control_scenario = temp_path("control-scenario.txt");
  write_file(control_scenario, std::string("\xEF\xBB\xBFpress 1.5s\npress 1\0s\x1B[2J\r\n", 28));
  const std::string long_scenario = temp_path("long-scenario.txt");
  write_file(long_scenario, "press " + std::string(1 << 19, '7') + "\n");
  const std::string missing = temp_path("missing.elf");
  const std::string folder = temp_path("folder");
  std::filesystem::create_directories(folder);
  const std::string fifo = temp_path("fifo");
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = temp_path("sparse.elf");
  ASSERT_EQ(truncate((write_file(sparse, ""), sparse).c_str(), 4LL << 30), 0);
  const std::string image_link = temp_path("image-link.elf");
  std::filesystem::remove(image_link);
  std::filesystem::create_hard_link(image, image_link);
  std::string wide_headers = image_bytes;
  wide_headers[42] = wide_headers[43] = '\xFF';  // e_phentsize 0xFFFF
  const std::string wide = temp_path("wide.elf");
  write_file(wide, wide_headers);
  const std::string old_trace = temp_path("old.vcd");
  write_file(old_trace, "an older trace\n");

  const struct {
    std::string arguments;
    std::string error;
  } cases[] = {
      // Arguments.
      {"", "nivara-sim: no image given (see --help)"},
      {"run", "nivara-sim: no image given (see --help)"},
      {"''", "nivara-sim: the image name is empty"},
      {image + " " + image, "nivara-sim: one image only, got '" + image + "' too"},
      {"--frobnicate " + image, "nivara-sim: unknown option '--frobnicate' (see --help)"},
      {"-x " + image, "nivara-sim: unknown option '-x' (see --help)"},
      {image + " --expect-match '(x'",
       "nivara-sim: --expect-match needs a regular expression, not '(x' (Mismatched '(' and ')' in "
       "regular expression)"},
      {"--timout 5 " + image,
       "nivara-sim: unknown option '--timout' (did you mean --timeout? see --help)"},
      {"--serial-log " + image,
       "nivara-sim: unknown option '--serial-log' (did you mean --serial? see --help)"},
      {"--elf " + image + " " + image,
       "nivara-sim: --elf '" + image + "' and '" + image + "' both given; one image only"},
      {image + " --cycles", "nivara-sim: --cycles needs a value"},
      {image + " --cycles 0", "nivara-sim: --cycles needs a positive whole number, not '0'"},
      {image + " --cycles=12k", "nivara-sim: --cycles needs a positive whole number, not '12k'"},
      {image + " --cycles \"$(printf '1\\n\\033[2J\\357\\273\\277')\"",
       "nivara-sim: --cycles needs a positive whole number, not '1\\x0A\\x1B[2J\\xEF\\xBB\\xBF'"},
      {image + " --seconds -1",
       "nivara-sim: --seconds needs a positive number of seconds, not '-1'"},
      {image + " --seconds 1 --cycles 5", "nivara-sim: --cycles and --seconds both given; use one"},
      {image + " --fast=yes", "nivara-sim: --fast takes no value"},
      {image + " --gdb 0 --gdb 1", "nivara-sim: --gdb given twice"},
      {image + " --web 70000", "nivara-sim: --web needs a TCP port number, not '70000'"},
      {image + " --web 0 --gdb 0", "nivara-sim: --web and --gdb both given; use one"},
      {image + " --web 0 --cycles 5",
       "nivara-sim: --web runs by time: use --seconds, not --cycles"},
      {image + " --web 0 --vcd x.vcd",
       "nivara-sim: --vcd does not go with --web (reset on the page begins a new run)"},
      {image + " --press 1.5",
       "nivara-sim: --press: bad time '1.5' (a number with s, ms, us or ns)"},
      {image + " --adc 2s=5000", "nivara-sim: --adc: ADC code '5000' above 4095"},
      {image + " --volts 2s", "nivara-sim: --volts: volts needs TIME=VOLTS, not '2s'"},
      {image + " --scenario ''", "nivara-sim: --scenario needs a file name"},
      {image + " --vcd ''", "nivara-sim: --vcd needs a file name"},
      // Scenario files: their lines, their kind, their text.
      {image + " --scenario " + scenario,
       scenario + ":3: unknown input 'push' (press, release, adc, volts or send)"},
      {image + " --scenario " + control_scenario,
       control_scenario + ":2: bad time '1\\x00s\\x1B[2J' (a number with s, ms, us or ns)"},
      {image + " --scenario " + long_scenario,
       long_scenario + ":1: bad time '" + std::string(64, '7') +
           "... (524288 bytes)' (a number with s, ms, us or ns)"},
      {image + " --scenario " + missing, missing + ": cannot open (No such file or directory)"},
      {image + " --scenario " + folder, folder + ": is a directory"},
      {image + " --scenario " + fifo, fifo + ": is a FIFO, not a regular file"},
      // Images: their kind, their size, their contents.
      {missing, missing + ": cannot open (No such file or directory)"},
      {folder, folder + ": is a directory"},
      {fifo, fifo + ": is a FIFO, not a regular file"},
      {"/dev/zero", "/dev/zero: is a device, not a regular file"},
      {sparse, sparse + ": too large (4294967296 bytes; the limit is 32 MiB)"},
      {text, text + ": not an ELF file"},
      {wide, wide + ": bad program header size 65535"},
      // Traces: never over an input, never into something that is not a file.
      {image + " --vcd /nonexistent-dir/t.vcd",
       "nivara-sim: /nonexistent-dir/t.vcd: cannot write (No such file or directory)"},
      {image + " --vcd " + image_link,
       "nivara-sim: " + image_link + ": is an input of this run (" + image + "); not overwritten"},
      {image + " --scenario " + good_scenario + " --vcd " + good_scenario,
       "nivara-sim: " + good_scenario + ": is an input of this run (" + good_scenario +
           "); not overwritten"},
      {image + " --vcd " + folder, "nivara-sim: " + folder + ": cannot write (Is a directory)"},
      {image + " --serial " + image_link,
       "nivara-sim: " + image_link + ": is an input of this run (" + image + "); not overwritten"},
      {image + " --vcd " + old_trace + " --serial " + old_trace,
       "nivara-sim: " + old_trace + ": written by both --vcd and --serial"},
      {image + " --junit " + missing + " --png " + missing,
       "nivara-sim: " + missing + ": written by both --junit and --png"},
      {image + " --vcd " + fifo,
       "nivara-sim: " + fifo + ": cannot write (not a regular file; traces go to files)"},
      {image + " --vcd " + old_trace + " --seconds 1 --scenario " + missing,
       missing + ": cannot open (No such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.substr(0, 200));
    const auto result = run_command("timeout 20 " + sim_command(c.arguments));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, c.error + "\n");
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(read_file(image), image_bytes);
  EXPECT_EQ(read_file(good_scenario), "press 1.5s\n");
  EXPECT_EQ(read_file(old_trace), "an older trace\n");
  std::filesystem::remove(sparse);
  // Nothing was left beside the traces that were refused.
  for (const auto& entry : std::filesystem::directory_iterator(testing::TempDir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".nivara-CliErrors")) << entry.path();
  }
}

TEST(CliErrors, HelpPrintsUsageAndSucceeds) {
  const auto result = run_command(sim_command("--help"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.rfind("usage: nivara-sim [run] IMAGE.elf", 0), 0u) << result.out;
  EXPECT_EQ(result.err, "");
}

}  // namespace
