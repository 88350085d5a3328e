// The README shows output of this build: the size table of `make size`, the end of a run
// (where it stopped, in cycles, and the summary), a scenario's failure line and the tour's
// picture. Both change with every change to the image;
// these tests fail with the lines to paste when the README no longer matches.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.hpp"

namespace {

std::vector<std::string> readme() {
  return nivara_test::lines_of(nivara_test::read_file(NIVARA_SOURCE_DIR "/README.md"));
}

std::string joined(const std::vector<std::string>& lines, std::size_t from, std::size_t count) {
  std::string text;
  for (std::size_t i = from; i < from + count && i < lines.size(); ++i) text += lines[i] + "\n";
  return text;
}

TEST(ReadmeSamples, SizeTableIsThisImages) {
  const auto result = nivara_test::run_command(std::string(NIVARA_BINARY_DIR "/nivara-size ") +
                                               NIVARA_FIRMWARE_DIR + "/nivara.map");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> table = nivara_test::lines_of(result.out);
  ASSERT_FALSE(table.empty());
  const std::vector<std::string> text = readme();
  unsigned samples = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != table.front()) continue;
    ++samples;
    EXPECT_EQ(joined(text, i, table.size()), result.out) << "README.md line " << i + 1;
  }
  EXPECT_EQ(samples, 1u) << "the README shows the size table once, headed\n" << table.front();
}

// Each "nivara-sim: stopped at T s (N cycles): why" in the README, with the summary lines after
// it, is what a run of nivara.elf to T prints, whatever ended it there (a key, the limit).
TEST(ReadmeSamples, RunEndingsAreThisImages) {
  const std::regex stop(R"(^nivara-sim: stopped at ([0-9.]+) s \(([0-9]+) cycles\): .*$)");
  const std::vector<std::string> text = readme();
  unsigned samples = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(text[i], m, stop)) continue;
    ++samples;
    const std::string seconds = m[1].str();
    SCOPED_TRACE("README.md line " + std::to_string(i + 1) + ": " + text[i]);
    const auto run = nivara_test::run_command(nivara_test::sim_command(
        "run " NIVARA_FIRMWARE_DIR "/nivara.elf --fast --seconds " + seconds));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> out = nivara_test::lines_of(run.out);
    ASSERT_GE(out.size(), 4u) << run.out;
    std::smatch ran;
    const std::string& ran_line = out[out.size() - 4];
    ASSERT_TRUE(std::regex_match(ran_line, ran, stop)) << run.out;
    EXPECT_EQ(ran[2].str(), m[2].str()) << "cycles at " << seconds << " s";
    EXPECT_EQ(joined(text, i + 1, 3), joined(out, out.size() - 3, 3));
  }
  EXPECT_GE(samples, 2u) << "the README's samples of a run were not found";
}

// The README's sample failure: the tour expecting 80 % at the step where it sets 90 %.
TEST(ReadmeSamples, ScenarioFailureLineIsThisImages) {
  const std::regex sample(R"(^nivara-sim: examples/tour\.yaml:15:5: expect-duty 80 .*$)");
  std::string line;
  for (const std::string& text : readme()) {
    if (std::regex_match(text, sample)) line = text;
  }
  ASSERT_FALSE(line.empty()) << "the README's sample failure of the tour was not found";
  std::string tour = nivara_test::read_file(NIVARA_SOURCE_DIR "/examples/tour.yaml");
  const std::string sets = "expect-duty: { value: 90, tolerance: 1 }";
  ASSERT_NE(tour.find(sets), std::string::npos) << "examples/tour.yaml no longer expects 90 %";
  tour.replace(tour.find(sets), sets.size(), "expect-duty: { value: 80, tolerance: 1 }");
  const std::string folder = nivara_test::temp_path("readme-tour");
  std::filesystem::create_directories(folder + "/examples");
  nivara_test::write_file(folder + "/examples/tour.yaml", tour);
  const auto run = nivara_test::run_command(
      "cd " + folder + " && " +
      nivara_test::sim_command(NIVARA_FIRMWARE_DIR
                               "/nivara.elf --fast --scenario examples/tour.yaml"));
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(run.err, line + "\n");
}

// examples/tour.png is what `make pictures` draws with this build.
TEST(ReadmeSamples, TourPictureIsThisBuilds) {
  const std::string picture = nivara_test::temp_path("tour.png");
  const auto run = nivara_test::run_command(nivara_test::sim_command(
      NIVARA_FIRMWARE_DIR "/nivara.elf --fast --scenario " NIVARA_SOURCE_DIR
                          "/examples/tour.yaml --png " +
      picture));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(nivara_test::read_file(picture) ==
              nivara_test::read_file(NIVARA_SOURCE_DIR "/examples/tour.png"))
      << "examples/tour.png differs from this build's: run make pictures";
}

}  // namespace
