// Guards the timeline picture: nivara-sim draws a pot sweep on the real image, and the PNG, read
// back with cairo, has the size of the layout, LD4's lane high and low where the LED was, and
// one duty label per change of the duty, within the whole run and within a window. The serial
// labels keep the text as sent; the terminal's bytes, the checks and the values at the window's
// start are drawn.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "sim/picture/png.hpp"
#include "sim/picture/timeline.hpp"
#include "support/command.hpp"

namespace {

using nivara_test::run_command;
using nivara_test::sim_command;
using nivara_test::temp_path;
using sim::picos_from_ms;
using sim::PictureColours;
using sim::PictureLayout;

constexpr char kSweep[] = R"(name: sweep
steps:
  - set-control: { part-id: pot, control: volts, value: 0 }
  - delay: 200ms
  - set-control: { part-id: pot, control: volts, value: 0.825 }
  - delay: 200ms
  - set-control: { part-id: pot, control: volts, value: 1.65 }
  - delay: 200ms
  - set-control: { part-id: pot, control: volts, value: 3.3 }
  - delay: 250ms
)";

class Png {
 public:
  explicit Png(const std::string& path)
      : surface_(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy) {}
  bool ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_.get()); }
  int height() const { return cairo_image_surface_get_height(surface_.get()); }
  unsigned rgb(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(surface_.get()) +
                               y * cairo_image_surface_get_stride(surface_.get());
    std::uint32_t pixel;
    std::memcpy(&pixel, row + 4 * x, 4);
    return pixel & 0xFFFFFF;
  }
  // Runs of `colour` along row y.
  unsigned runs(int y, unsigned colour) const {
    unsigned count = 0;
    bool in = false;
    for (int x = 0; x < width(); ++x) {
      const bool here = rgb(x, y) == colour;
      count += here && !in;
      in = here;
    }
    return count;
  }

 private:
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
};

std::string draw(const std::string& extra) {
  const std::string image = NIVARA_FIRMWARE_DIR "/nivara.elf";
  const std::string scenario = temp_path("sweep.yaml");
  const std::string png = temp_path("sweep.png");
  nivara_test::write_file(scenario, kSweep);
  std::filesystem::remove(png);
  const auto result = run_command(
      sim_command(image + " --fast --scenario " + scenario + " --png " + png + " " + extra));
  EXPECT_EQ(result.status, 0) << result.err;
  return png;
}

TEST(Picture, LanesShowTheRunAndEachDutyChangeIsLabelled) {
  if (!std::filesystem::exists(NIVARA_FIRMWARE_DIR "/nivara.elf")) GTEST_SKIP();
  const Png png(draw(""));
  ASSERT_TRUE(png.ok());
  const PictureLayout layout = PictureLayout::for_span(0, picos_from_ms(850));
  EXPECT_EQ(png.width(), PictureLayout::kWidth);
  EXPECT_EQ(png.height(), layout.height);
  // LD4 lights at start and toggles every 200 ms.
  const int led_y = (layout.led.top + layout.led.bottom) / 2;
  for (const auto& [ms, lit] : {std::pair{100, true}, {300, false}, {500, true}, {700, false}}) {
    const int x = int(layout.x_of(picos_from_ms(ms)));
    EXPECT_EQ(png.rgb(x, led_y) == PictureColours::kHighFill, lit) << ms << " ms";
  }
  // 0, 25, 50 and 100 %.
  EXPECT_EQ(png.runs(layout.duty_marker_y, PictureColours::kDutyMarker), 4u);
}

TEST(Picture, WindowShowsOnlyItsSpan) {
  if (!std::filesystem::exists(NIVARA_FIRMWARE_DIR "/nivara.elf")) GTEST_SKIP();
  const Png png(draw("--png-window 300ms..700ms"));
  ASSERT_TRUE(png.ok());
  const PictureLayout layout = PictureLayout::for_span(picos_from_ms(300), picos_from_ms(700));
  EXPECT_EQ(png.height(), layout.height);
  const int led_y = (layout.led.top + layout.led.bottom) / 2;
  EXPECT_NE(png.rgb(int(layout.x_of(picos_from_ms(350))), led_y), PictureColours::kHighFill);
  EXPECT_EQ(png.rgb(int(layout.x_of(picos_from_ms(450))), led_y), PictureColours::kHighFill);
  // The duty the window starts with (25 %), then 50 and 100 %.
  EXPECT_EQ(png.runs(layout.duty_marker_y, PictureColours::kDutyMarker), 3u);
}

}  // namespace

namespace {

// A day of a potentiometer turned every 10 ms: the lanes keep their fixed number of buckets, each
// twice as wide as often as needed, and every bucket still says the value moved between 0 and 1 V.
TEST(Picture, TimelineStaysBoundedOverALongRun) {
  sim::Board board;
  sim::Timeline timeline(board, std::nullopt);
  constexpr sim::Picos kStep = picos_from_ms(10);
  constexpr unsigned kSteps = 8'640'000;  // 24 h
  for (unsigned i = 1; i <= kSteps; ++i) {
    board.scheduler().advance_to(i * kStep);
    board.set_pot_volts(i % 2);
  }
  timeline.finish(sim::Picos(kSteps) * kStep);
  const auto& buckets = timeline.volts().buckets();
  EXPECT_EQ(buckets.size(), sim::Timeline::kBuckets);
  EXPECT_GE(timeline.bucket_width() * sim::Timeline::kBuckets, timeline.end() - timeline.start());
  EXPECT_LT(timeline.bucket_width() * sim::Timeline::kBuckets,
            2 * (timeline.end() - timeline.start()));
  const std::size_t used = (timeline.end() - timeline.start()) / timeline.bucket_width();
  for (std::size_t i = 0; i < used; ++i) {
    ASSERT_TRUE(buckets[i].known && buckets[i].changed) << i;
    ASSERT_EQ(buckets[i].min, 0) << i;
    ASSERT_EQ(buckets[i].max, 1) << i;
  }
}

}  // namespace

namespace {

// Spaces and line ends as sent; a text too wide for its slot shows where it differs from the one
// before; bytes that are not UTF-8 show as a dot.
TEST(Picture, SerialLabelsShowTheTextAsSentAndWhatChanged) {
  const struct {
    const char* previous;
    const char* text;
    std::size_t glyphs;
    const char* label;
  } cases[] = {
      {"", "LD4 Periyodu =  200 ms.\r\n", 40, "LD4 Periyodu =  200 ms.\u2190\u21B5"},
      {"PWM Duty Cycle = % 20\r\n", "PWM Duty Cycle = % 90\r\n", 8, "\u2026 % 90\u2190\u21B5"},
      {"abc", "abcdefghijkl", 5, "\u2026def\u2026"},
      {"", "abcdefghijkl", 5, "abcd\u2026"},
      {"", "\xC3\xA7\xFF\x01", 10, "\xC3\xA7\u00B7\u00B7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sim::fit_serial_text(c.previous, c.text, c.glyphs), c.label) << c.text;
  }
}

// Within a window from 10 to 30 ms: the pot set before it is the lane's start value, the bytes
// sent into RX are a text of the RX lane, and only the checks that ended within it are marked.
TEST(Picture, DrawsTheTerminalsBytesTheChecksAndTheStartValues) {
  sim::Board board;
  const auto run_to = [&](sim::Picos t) {  // the board's events, without a core
    for (auto& s = board.scheduler(); s.next_due() <= t; s.run_due()) s.advance_to(s.next_due());
    board.scheduler().advance_to(t);
  };
  sim::Timeline timeline(board, std::pair{picos_from_ms(10), picos_from_ms(30)});
  board.set_pot_volts(1.2);
  run_to(picos_from_ms(12));
  for (const char c : std::string("hi\r\n")) board.serial_send(std::uint8_t(c));
  run_to(picos_from_ms(20));
  board.set_pot_volts(2);
  run_to(picos_from_ms(40));
  timeline.finish(picos_from_ms(40));
  timeline.mark(picos_from_ms(15), true, "wait-serial 'hi'");
  timeline.mark(picos_from_ms(25), false, "expect-duty 10");
  timeline.mark(picos_from_ms(35), true, "after the window");
  ASSERT_EQ(timeline.rx().texts.size(), 1u);
  EXPECT_EQ(timeline.rx().texts[0].text, "hi\r\n");
  std::ostringstream out;
  const sim::PictureSummary summary = sim::write_timeline_png(timeline, "window", out);
  EXPECT_EQ(summary.rx_texts, 1u);
  EXPECT_EQ(summary.passed, 1u);
  EXPECT_EQ(summary.failed, 1u);
  ASSERT_EQ(summary.start_values.size(), 4u);
  EXPECT_EQ(summary.start_values[2], "");  // no PWM period yet
  EXPECT_EQ(summary.start_values[3], "1.20 V");
}

}  // namespace
