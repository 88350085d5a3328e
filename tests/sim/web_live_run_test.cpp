// Guards the browser board's run: the page's commands act on the board as timed inputs, a run
// driven from the page replays from its saved scenario to the same cycles, pins and serial bytes,
// and malformed commands change nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "sim/elf/elf.hpp"
#include "sim/scenario/runner.hpp"
#include "sim/scenario/scenario.hpp"
#include "sim/web/live_run.hpp"

namespace {

using sim::Board;
using sim::Picos;
using sim::picos_from_ms;
using sim::picos_from_us;
using sim::web::LiveRun;

struct Observed {
  std::vector<std::tuple<Picos, char, unsigned, bool>> pins;
  std::vector<std::pair<Picos, std::uint8_t>> serial;
  bool operator==(const Observed&) const = default;
};

void observe(Board& board, Observed& seen) {
  board.on_pin_change([&seen](const sim::PinChange& change) {
    seen.pins.emplace_back(change.time, change.pin.port, change.pin.number, change.level);
  });
  board.on_serial_byte(
      [&seen](const sim::SerialByte& byte) { seen.serial.emplace_back(byte.time, byte.value); });
}

class LiveRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = NIVARA_FIRMWARE_DIR "/nivara.elf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "build/firmware/nivara.elf not built";
    image_ = sim::load_elf_file(path);
  }

  // Runs that power up with the potentiometer at 0 V, as the board model does.
  LiveRun::RunFactory factory() {
    return [this] { return std::make_unique<sim::Run>(image_, sim::RunSettings{.pot_volts = 0}); };
  }

  sim::ElfImage image_;
};

std::string error_of(const std::optional<std::string>& reply) {
  if (!reply) return "";
  const auto message = nlohmann::json::parse(*reply);
  return message["type"] == "error" ? message["message"].get<std::string>() : "";
}

TEST_F(LiveRunTest, RunDrivenFromThePageReplaysFromItsScenario) {
  LiveRun run(factory(), {sim::TimedInput(picos_from_ms(300), sim::InputKind::kVolts, 0.8)},
              "nivara.elf");
  Observed live;
  observe(run.board(), live);
  // Commands land between runs of odd lengths, as page messages do between paced slices.
  const struct {
    Picos run_for;
    const char* command;
  } steps[] = {
      {picos_from_ms(450), R"({"type":"button","pressed":true})"},
      {picos_from_us(93'777), R"({"type":"button","pressed":false})"},
      {picos_from_us(1'250), R"({"type":"pot","volts":2.4567})"},
      {picos_from_ms(310), R"({"type":"send","text":"hi there\r\n"})"},
      {picos_from_ms(5), R"({"type":"pause"})"},
      {picos_from_ms(50), R"({"type":"button","pressed":true})"},  // while paused
      {0, R"({"type":"resume"})"},
      {picos_from_us(12'345), R"({"type":"button","pressed":false})"},
      {picos_from_ms(400), R"({"type":"speed","speed":"max"})"},
  };
  for (const auto& step : steps) {
    run.advance(step.run_for);
    EXPECT_EQ(error_of(run.handle(step.command)), "") << step.command;
  }
  run.advance(picos_from_ms(333));
  const Picos end = run.board().now();
  ASSERT_EQ(run.inputs().size(), 7u);
  EXPECT_EQ(run.board().pot_volts(), 2.457);

  const std::string saved = run.scenario();
  sim::Run replay_run(image_, sim::RunSettings{.pot_volts = 0});
  Board& replay = replay_run.board();
  Observed replayed;
  observe(replay, replayed);
  sim::ScenarioRunner replayer(replay_run, sim::parse_yaml_scenario(saved, "saved.yaml"), {});
  replayer.start();
  replay.run_for(end + picos_from_ms(100));  // one run, no slices: the last step stops it

  EXPECT_EQ(replayer.outcome(), sim::RunOutcome::kPassed);
  EXPECT_EQ(replay.now(), end);
  EXPECT_EQ(replay.cycles(), run.board().cycles());
  EXPECT_GT(live.pins.size(), 100u);
  EXPECT_TRUE(replayed == live) << saved;
  EXPECT_NE(replay_run.meters().serial_tail().find("LD4 Periyodu =  400 ms."), std::string::npos);
  EXPECT_EQ(replay.read32(replay.symbol("led_period")->address),
            run.board().read32(run.board().symbol("led_period")->address));
}

TEST_F(LiveRunTest, MalformedCommandsGetAnErrorAndChangeNothing) {
  LiveRun run(factory(), {}, "nivara.elf");
  run.advance(picos_from_ms(20));
  const struct {
    const char* command;
    const char* error;
  } cases[] = {
      {"", "not JSON"},
      {"{\"type\":\"pot\",", "not JSON"},
      {"[1,2]", "a command is an object with a 'type'"},
      {R"({"type":7})", "a command is an object with a 'type'"},
      {R"({"type":"reboot"})", "unknown command 'reboot'"},
      {R"({"type":"pot"})", "pot needs 'volts' (0 to 3.3)"},
      {R"({"type":"pot","volts":"1.2"})", "pot needs 'volts' (0 to 3.3)"},
      {R"({"type":"pot","volts":3.31})", "pot volts must lie within 0 to 3.3"},
      {R"({"type":"pot","volts":-0.5})", "pot volts must lie within 0 to 3.3"},
      {R"({"type":"pot","volts":1e999})", "not JSON"},
      {R"({"type":"button","pressed":1})", "button needs 'pressed' (true or false)"},
      {R"({"type":"button","pressed":true,"for":"1s"})", "unknown field 'for'"},
      {R"({"type":"send","text":""})", "send takes 1 to 256 bytes"},
      {R"({"type":"speed","speed":"2x"})", "speed is 1x, 10x or max, not '2x'"},
      {R"({"type":"pause","now":true})", "unknown field 'now'"},
  };
  const double volts = run.board().pot_volts();
  for (const auto& c : cases) EXPECT_EQ(error_of(run.handle(c.command)), c.error) << c.command;
  EXPECT_TRUE(run.inputs().empty());
  EXPECT_EQ(run.board().pot_volts(), volts);
  EXPECT_FALSE(run.board().button_pressed());
  EXPECT_FALSE(run.paused());
  EXPECT_EQ(run.speed(), sim::web::Speed::kRealTime);
}

TEST_F(LiveRunTest, ResetBeginsAFreshRunFromThePartsAsTheyStand) {
  LiveRun run(factory(), {}, "nivara.elf");
  run.advance(picos_from_ms(300));
  run.handle(R"({"type":"pot","volts":1.5})");
  run.advance(picos_from_ms(300));
  EXPECT_EQ(error_of(run.handle(R"({"type":"reset"})")), "");
  EXPECT_EQ(run.board().now(), 0u);
  EXPECT_EQ(run.board().pot_volts(), 1.5);
  const sim::Scenario saved = sim::parse_yaml_scenario(run.scenario(), "saved.yaml");
  ASSERT_EQ(saved.steps.size(), 1u);
  const auto& pot = std::get<sim::SetControlStep>(saved.steps[0].action);
  EXPECT_EQ(pot.control, sim::SetControlStep::Control::kVolts);
  EXPECT_EQ(pot.value, 1.5);
  // Frames of the new run carry its number, so the page clears what it showed.
  const auto state = nlohmann::json::parse(run.frame(0).back().text);
  EXPECT_EQ(state["run"], 2);
}

// The page's run has the kernel's stack guard on every board, as a terminal run: an overflow is
// reported once per task on the report file and once to the pages, and the run goes on.
TEST_F(LiveRunTest, StackOverflowIsReportedOncePerRunAndToThePage) {
  const std::string path = NIVARA_FIRMWARE_DIR "/tests/kernel/kernel_overflow.elf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not built";
  const sim::ElfImage image = sim::load_elf_file(path);
  std::FILE* report = std::tmpfile();
  ASSERT_NE(report, nullptr);
  const auto make_run = [&image, report] {
    return std::make_unique<sim::Run>(image, sim::RunSettings{.pot_volts = 0, .report = report});
  };
  LiveRun run(make_run, {}, "kernel_overflow.elf");
  const auto reports = [&run] {
    std::vector<std::string> texts;
    for (const auto& message : run.frame(0)) {
      const auto json = nlohmann::json::parse(message.text);
      if (json["type"] == "report") texts.push_back(json["text"]);
      EXPECT_TRUE(json["type"] != "report" || !message.droppable);
    }
    return texts;
  };
  const std::string pattern(
      "stack overflow: task Deep stored to 0x2000[0-9a-f]{4}, below its stack "
      "0x2000[0-9a-f]{4}-0x2000[0-9a-f]{4} \\(sp 0x2000[0-9a-f]{4}, pc "
      "0x0800[0-9a-f]{4}\\)");
  const std::regex line(pattern);
  for (int run_number = 1; run_number <= 2; ++run_number) {
    SCOPED_TRACE(run_number);
    run.advance(picos_from_ms(200));
    EXPECT_FALSE(run.paused());  // the overflow does not halt the run
    const auto first = reports();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(std::regex_match(first[0], line)) << first[0];
    run.advance(picos_from_ms(100));
    EXPECT_TRUE(reports().empty());
    // A page opened now hears of it too.
    EXPECT_EQ(nlohmann::json::parse(run.hello())["reports"], nlohmann::json::array({first[0]}));
    run.handle(R"({"type":"reset"})");
  }
  std::rewind(report);
  std::string written;
  for (int c; (c = std::fgetc(report)) != EOF;) written += char(c);
  std::fclose(report);
  EXPECT_TRUE(std::regex_match(written, std::regex("(nivara-sim: " + pattern + "\n){2}")))
      << written;
}

// A file name is any bytes; the page's messages are JSON, which holds only UTF-8.
TEST_F(LiveRunTest, AnImageNameThatIsNotUtf8IsShownEscapedAndTheRunGoesOn) {
  LiveRun run(factory(), {}, "build/n\xFF\xFEivara.elf");
  EXPECT_EQ(nlohmann::json::parse(run.hello())["image"], "build/n\\xFF\\xFEivara.elf");
  run.advance(picos_from_ms(20));
  EXPECT_NE(run.scenario().find("# build/n\\xFF\\xFEivara.elf driven"), std::string::npos);
  EXPECT_EQ(error_of(run.handle(R"({"type":"save"})", 1)), "");
  EXPECT_NO_THROW(nlohmann::json::parse(*run.next_download_part(1)));
}

// A long run's save comes in parts of a bounded size, made between slices of the run, and the
// parts together are the scenario as it stood at the Save.
TEST_F(LiveRunTest, ALongRunIsSavedInPartsThatReplayAsOne) {
  LiveRun run(factory(), {}, "nivara.elf");
  const int inputs = 5000;
  for (int i = 0; i < inputs; ++i) {
    run.advance(picos_from_us(20));
    const std::string command = i % 2 ? R"({"type":"send","text":"typed\r\n"})"
                                      : R"({"type":"pot","volts":)" + std::to_string(i % 3) + "}";
    ASSERT_EQ(error_of(run.handle(command, 7)), "") << i;
  }
  const std::string whole = run.scenario();
  ASSERT_EQ(error_of(run.handle(R"({"type":"save"})", 7)), "");
  std::string joined;
  int parts = 0;
  for (;;) {
    const auto part = run.next_download_part(7);
    ASSERT_TRUE(part.has_value());
    EXPECT_LT(part->size(), 128u * 1024);
    const auto message = nlohmann::json::parse(*part);
    joined += message["text"].get<std::string>();
    ++parts;
    if (message["done"]) break;
    run.advance(picos_from_ms(1));  // the board goes on while the parts go out
    run.handle(R"({"type":"pot","volts":3})", 8);
  }
  EXPECT_FALSE(run.next_download_part(7).has_value());
  EXPECT_GE(parts, inputs / int(sim::web::SavedScenario::kInputsPerPart));
  EXPECT_EQ(joined, whole);
  const sim::Scenario saved = sim::parse_yaml_scenario(joined, "saved.yaml");
  std::size_t writes = 0;
  for (const auto& step : saved.steps)
    writes += std::holds_alternative<sim::WriteSerialStep>(step.action);
  EXPECT_EQ(writes, std::size_t(inputs / 2));
  // Typed text is saved as text.
  EXPECT_NE(whole.find("write-serial: \"typed\\r\\n\""), std::string::npos);
}

// Every command a page sends is kept for the run's scenario, so the run keeps a bounded number
// of them and says so; a release of B1 still goes through, and a reset makes room again.
TEST_F(LiveRunTest, TheInputsARunKeepsAreBoundedAndThePageIsTold) {
  LiveRun run(factory(), {}, "nivara.elf");
  run.handle(R"({"type":"button","pressed":true})", 1);
  for (std::size_t i = run.inputs().size(); i < LiveRun::kMaxInputs; ++i) {
    run.handle(i % 2 ? R"({"type":"pot","volts":1})" : R"({"type":"pot","volts":2})", 1);
  }
  ASSERT_EQ(run.inputs().size(), LiveRun::kMaxInputs);
  const std::string full =
      "this run holds 100000 inputs, as many as it keeps: Save it, then "
      "Reset to go on";
  EXPECT_EQ(error_of(run.handle(R"({"type":"pot","volts":0.5})", 1)), full);
  EXPECT_EQ(error_of(run.handle(R"({"type":"send","text":"x"})", 1)), full);
  EXPECT_EQ(error_of(run.handle(R"({"type":"button","pressed":false})", 1)), "");
  EXPECT_FALSE(run.board().button_pressed());
  EXPECT_EQ(error_of(run.handle(R"({"type":"button","pressed":true})", 1)), full);
  run.handle(R"({"type":"reset"})");
  EXPECT_EQ(error_of(run.handle(R"({"type":"pot","volts":0.5})", 1)), "");

  // Text to RX is bounded in bytes as well.
  const std::string text(LiveRun::kMaxSendText, 'a');
  const std::string send = R"({"type":"send","text":")" + text + "\"}";
  std::string refused;
  for (std::size_t i = 0; refused.empty() && i <= LiveRun::kMaxSentBytes / text.size(); ++i) {
    refused = error_of(run.handle(send, 1));
  }
  EXPECT_EQ(refused,
            "this run has sent 1048576 bytes to RX, as many as it keeps: Save it, "
            "then Reset to go on");
}

// B1 is down while any page holds it: one page's click does not release another's hold, and a
// page that goes lets go of what it held.
TEST_F(LiveRunTest, B1IsHeldWhileAnyPageHoldsItAndReleasedWhenThePageGoes) {
  LiveRun run(factory(), {}, "nivara.elf");
  run.handle(R"({"type":"button","pressed":true})", 1);
  run.handle(R"({"type":"button","pressed":true})", 2);
  run.handle(R"({"type":"button","pressed":false})", 2);
  EXPECT_TRUE(run.board().button_pressed());
  run.leave(2);
  EXPECT_TRUE(run.board().button_pressed());
  run.leave(1);
  EXPECT_FALSE(run.board().button_pressed());
  EXPECT_EQ(run.inputs().size(), 2u);  // one press, one release
  const auto state = nlohmann::json::parse(run.frame(0, 3).back().text);
  EXPECT_EQ(state["pages"], 3);
  EXPECT_EQ(state["button"], false);
}

// A page opened late gets the last 16 KiB of text from a line's start, not from mid-line.
TEST_F(LiveRunTest, APageOpenedLateGetsWholeLinesOfText) {
  LiveRun run(factory(), {}, "nivara.elf");
  for (int second = 0; second < 120; ++second) {
    run.advance(sim::picos_from_s(1));
    run.frame(0);
  }
  const std::string text = nlohmann::json::parse(run.hello())["serial"];
  ASSERT_GT(text.size(), 15000u);
  EXPECT_LE(text.size(), 16u * 1024);
  EXPECT_TRUE(text.starts_with("LD4 Periyodu") || text.starts_with("PWM Duty") ||
              text.starts_with("\n"))
      << text.substr(0, 40);
}

}  // namespace
