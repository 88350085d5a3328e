#include "sim/picture/png.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "sim/board/facts.hpp"

namespace sim {
namespace {

constexpr int kTitleHeight = 30;
constexpr int kLaneGap = 6;
constexpr int kAxisHeight = 42;
constexpr std::size_t kTextRows = 3;
constexpr const char* kFont = "DejaVu Sans";
constexpr const char* kMonoFont = "DejaVu Sans Mono";

struct Rgb {
  double r, g, b;
};
constexpr Rgb rgb(unsigned hex) {
  return {double((hex >> 16) & 0xFF) / 255, double((hex >> 8) & 0xFF) / 255,
          double(hex & 0xFF) / 255};
}
constexpr Rgb kBackground = rgb(0xFFFFFF);
constexpr Rgb kLaneBackground = rgb(0xF6F6F6);
constexpr Rgb kInk = rgb(0x202020);
constexpr Rgb kGrid = rgb(0xDDDDDD);
constexpr Rgb kWave = rgb(0x1B6E1B);
constexpr Rgb kDuty = rgb(0xB35400);
constexpr Rgb kVolts = rgb(0x1F4FA8);
constexpr Rgb kSerial = rgb(0x5A2D82);

void colour(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// 1, 2 or 5 times a power of ten, in picoseconds: about `span` / 8.
Picos tick_step(Picos span) {
  const Picos target = std::max<Picos>(1, span / 8);
  Picos step = 1;
  for (;;) {
    for (Picos factor : {1, 2, 5}) {
      if (step * factor >= target) return step * factor;
    }
    step *= 10;
  }
}

// The unit follows the span (a 4 s run reads 0.5 s, 1.0 s, ...), the decimals the step.
std::string tick_label(Picos t, Picos step, Picos span) {
  static constexpr struct {
    Picos scale;
    const char* name;
  } kUnits[] = {{picos_from_s(1), "s"},
                {picos_from_ms(1), "ms"},
                {picos_from_us(1), "us"},
                {picos_from_ns(1), "ns"}};
  for (const auto& unit : kUnits) {
    if (span < 2 * unit.scale && unit.scale != picos_from_ns(1)) continue;
    int decimals = 0;
    for (Picos s = step; s % unit.scale != 0 && decimals < 3; s *= 10) ++decimals;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, double(t) / double(unit.scale),
                  unit.name);
    return text;
  }
  return {};
}

void text_at(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

double text_width(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

// The characters of a valid UTF-8 text, one string each.
std::vector<std::string> glyphs_of(const std::string& text) {
  std::vector<std::string> glyphs;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !glyphs.empty()) {
      glyphs.back().push_back(c);
    } else {
      glyphs.emplace_back(1, c);
    }
  }
  return glyphs;
}

std::string joined(const std::vector<std::string>& glyphs, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += glyphs[i];
  return text;
}

// The value at the left edge: the one the span starts with.
std::optional<double> start_of(const TimelineLane& lane) {
  const TimelineBucket& first = lane.buckets()[0];
  return first.known ? std::optional(first.first) : std::nullopt;
}

std::string value_label(const std::optional<double>& value, const char* format) {
  if (!value) return "";
  char text[24];
  std::snprintf(text, sizeof text, format, *value);
  return text;
}

class Painter {
 public:
  Painter(const Timeline& timeline, const PictureLayout& layout, cairo_t* cr)
      : timeline_(timeline), layout_(layout), cr_(cr) {}

  PictureSummary paint(const std::string& title);

 private:
  double bucket_x(std::size_t i) const {
    return layout_.x_of(timeline_.start() + Picos(i) * timeline_.bucket_width());
  }
  std::size_t bucket_count() const {
    const Picos span = timeline_.end() - timeline_.start();
    return std::min<std::size_t>(Timeline::kBuckets,
                                 (span + timeline_.bucket_width() - 1) / timeline_.bucket_width());
  }
  void lane_frame(const PictureLayout::Lane& lane, const std::string& name,
                  const std::string& detail);
  void digital(const PictureLayout::Lane& lane, const TimelineLane& data);
  // Strokes the lane as steps through each bucket's first, extremes and last value, `y` mapping a
  // value to its height; within a bucket that changed, the extremes show as a vertical bar.
  template <class ValueToY>
  void stroke_steps(const TimelineLane& data, ValueToY y) {
    const auto& buckets = data.buckets();
    bool started = false;
    for (std::size_t i = 0; i < bucket_count(); ++i) {
      const TimelineBucket& b = buckets[i];
      if (!b.known) continue;
      const double x0 = bucket_x(i);
      const double x1 = std::min(bucket_x(i + 1), layout_.x_of(timeline_.end()));
      if (!started) {
        cairo_move_to(cr_, x0, y(b.first));
        started = true;
      }
      cairo_line_to(cr_, x0, y(b.first));
      if (b.changed) {
        cairo_line_to(cr_, x0, y(b.min));
        cairo_line_to(cr_, x0, y(b.max));
      }
      cairo_line_to(cr_, x0, y(b.last));
      cairo_line_to(cr_, x1, y(b.last));
    }
    cairo_stroke(cr_);
  }
  // A step curve of `data` between `low` and `high`, drawn in [top, bottom].
  void curve(const TimelineLane& data, double low, double high, double top, double bottom, Rgb c);
  unsigned duty_labels();
  unsigned serial(const PictureLayout::Lane& lane, const TimelineSerial& data, std::size_t rows);
  void checks(PictureSummary& summary);
  void start_value(double y, const std::string& text);
  void axis();

  const Timeline& timeline_;
  const PictureLayout& layout_;
  cairo_t* cr_;
};

void Painter::lane_frame(const PictureLayout::Lane& lane, const std::string& name,
                         const std::string& detail) {
  colour(cr_, kLaneBackground);
  cairo_rectangle(cr_, PictureLayout::kPlotLeft, lane.top,
                  PictureLayout::kPlotRight - PictureLayout::kPlotLeft, lane.bottom - lane.top);
  cairo_fill(cr_);
  colour(cr_, kInk);
  cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr_, 12);
  const double middle = (lane.top + lane.bottom) / 2.0;
  text_at(cr_, 8, middle - 1, name);
  cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, 10);
  text_at(cr_, 8, middle + 12, detail);
}

void Painter::digital(const PictureLayout::Lane& lane, const TimelineLane& data) {
  const double high_y = lane.top + 6, low_y = lane.bottom - 6;
  const auto& buckets = data.buckets();
  const std::size_t count = bucket_count();
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  const Rgb fill = rgb(PictureColours::kHighFill);
  colour(cr_, fill);
  for (std::size_t i = 0; i < count; ++i) {
    if (!buckets[i].known || buckets[i].last == 0) continue;
    const double x0 = bucket_x(i), x1 = std::min(bucket_x(i + 1), layout_.x_of(timeline_.end()));
    cairo_rectangle(cr_, x0, high_y, std::max(1.0, x1 - x0), low_y - high_y);
  }
  cairo_fill(cr_);
  colour(cr_, kWave);
  cairo_set_line_width(cr_, 1.5);
  stroke_steps(data, [&](double level) { return level != 0 ? high_y : low_y; });
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
}

void Painter::curve(const TimelineLane& data, double low, double high, double top, double bottom,
                    Rgb c) {
  const auto y = [&](double v) {
    return bottom - (std::clamp(v, low, high) - low) / (high - low) * (bottom - top);
  };
  colour(cr_, c);
  cairo_set_line_width(cr_, 1.5);
  stroke_steps(data, y);
}

unsigned Painter::duty_labels() {
  const PictureLayout::Lane& lane = layout_.duty;
  cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr_, 11);
  // Every change of the duty is a candidate label: the first known value and each new one.
  struct Label {
    double x;
    std::string text;
    double width;
  };
  std::vector<Label> candidates;
  std::optional<double> previous;
  const auto& buckets = timeline_.duty().buckets();
  for (std::size_t i = 0; i < bucket_count(); ++i) {
    const TimelineBucket& b = buckets[i];
    if (!b.known || (previous && !(b.changed && b.last != *previous))) continue;
    previous = b.last;
    char text[16];
    std::snprintf(text, sizeof text, "%.0f %%", b.last);
    candidates.push_back({bucket_x(i), text, text_width(cr_, text)});
  }
  // Where labels would overlap, the later one wins: a value that held only briefly gives way to
  // the one that settled.
  std::vector<const Label*> shown;
  double limit = PictureLayout::kPlotRight;
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    if (it->x + 3 + it->width + 6 > limit) continue;
    shown.push_back(&*it);
    limit = it->x;
  }
  for (const Label* label : shown) {
    colour(cr_, kDuty);
    text_at(cr_, label->x + 3, lane.top + 13, label->text);
    colour(cr_, rgb(PictureColours::kDutyMarker));
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr_, std::floor(label->x), layout_.duty_marker_y - 2, 3, 5);
    cairo_fill(cr_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  }
  return unsigned(shown.size());
}

unsigned Painter::serial(const PictureLayout::Lane& lane, const TimelineSerial& data,
                         std::size_t rows) {
  colour(cr_, kSerial);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  const auto& bytes = data.bytes;
  for (std::size_t i = 0; i < bucket_count(); ++i) {
    if (bytes[i] == 0) continue;
    const double x0 = bucket_x(i), x1 = bucket_x(i + 1);
    cairo_rectangle(cr_, x0, lane.top + 5, std::max(1.0, x1 - x0), 8);
  }
  cairo_fill(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  // The texts in rows, each in the slot up to where the next one in its row begins.
  cairo_select_font_face(cr_, kMonoFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, 10);
  const double advance = text_width(cr_, "0");
  const auto& texts = data.texts;
  unsigned shown = 0;
  // Ticks first, so that no tick crosses a text of another row.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < texts.size(); ++k) {
      const double x = layout_.x_of(texts[k].start);
      const double next = k + rows < texts.size() ? layout_.x_of(texts[k + rows].start)
                                                  : double(PictureLayout::kPlotRight);
      const double room = std::max(0.0, next - x - 6);
      const std::string text =
          fit_serial_text(k ? texts[k - 1].text : "", texts[k].text, std::size_t(room / advance));
      if (text.empty()) continue;
      const double row = lane.top + 28 + 15 * double(k % rows);
      if (pass == 0) {
        colour(cr_, kGrid);
        cairo_set_line_width(cr_, 1);
        cairo_move_to(cr_, std::floor(x) + 0.5, lane.top + 13);
        cairo_line_to(cr_, std::floor(x) + 0.5, row - 9);
        cairo_stroke(cr_);
      } else {
        colour(cr_, kSerial);
        text_at(cr_, x + 2, row, text);
        ++shown;
      }
    }
  }
  return shown;
}

// A bar where each check ended, green where it passed and red where it failed; a failed one's
// description beside it.
void Painter::checks(PictureSummary& summary) {
  const PictureLayout::Lane& lane = layout_.checks;
  cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, 10);
  for (const TimelineMark& mark : timeline_.marks()) {
    const double x = std::min(std::floor(layout_.x_of(mark.time)), PictureLayout::kPlotRight - 3.0);
    colour(cr_, rgb(mark.passed ? PictureColours::kPassed : PictureColours::kFailed));
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr_, x, lane.top + 4, 3, lane.bottom - lane.top - 8);
    cairo_fill(cr_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    ++(mark.passed ? summary.passed : summary.failed);
    if (!mark.passed) {
      const std::string label = visible_serial_text(mark.label);
      const double w = text_width(cr_, label);
      const double left = x + 6 + w <= PictureLayout::kPlotRight ? x + 6 : x - 3 - w;
      text_at(cr_, std::max(double(PictureLayout::kPlotLeft), left),
              (lane.top + lane.bottom) / 2.0 + 4, label);
    }
  }
}

// The value a lane starts with, just inside the left edge on a light box.
void Painter::start_value(double y, const std::string& text) {
  if (text.empty()) return;
  cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr_, 9);
  const double w = text_width(cr_, text);
  cairo_set_source_rgba(cr_, 1, 1, 1, 0.85);
  cairo_rectangle(cr_, PictureLayout::kPlotLeft + 2, y - 9, w + 4, 12);
  cairo_fill(cr_);
  colour(cr_, kInk);
  text_at(cr_, PictureLayout::kPlotLeft + 4, y, text);
}

void Painter::axis() {
  const Picos start = timeline_.start(), end = timeline_.end();
  const Picos step = tick_step(end - start);
  const int top = layout_.height - kAxisHeight + 4;
  cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, 11);
  cairo_set_line_width(cr_, 1);
  colour(cr_, kInk);
  cairo_move_to(cr_, PictureLayout::kPlotLeft, top + 0.5);
  cairo_line_to(cr_, PictureLayout::kPlotRight, top + 0.5);
  cairo_stroke(cr_);
  for (Picos t = (start + step - 1) / step * step; t <= end; t += step) {
    const double x = std::floor(layout_.x_of(t)) + 0.5;
    colour(cr_, kGrid);
    cairo_move_to(cr_, x, kTitleHeight);
    cairo_line_to(cr_, x, top);
    cairo_stroke(cr_);
    colour(cr_, kInk);
    cairo_move_to(cr_, x, top);
    cairo_line_to(cr_, x, top + 5);
    cairo_stroke(cr_);
    const std::string label = tick_label(t, step, end - start);
    text_at(cr_, x - text_width(cr_, label) / 2, top + 18, label);
  }
  text_at(cr_, 8, top + 18, "time");
}

PictureSummary Painter::paint(const std::string& title) {
  colour(cr_, kBackground);
  cairo_paint(cr_);
  colour(cr_, kInk);
  cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr_, 14);
  text_at(cr_, 8, 20, title);

  lane_frame(layout_.button, "B1", "PC13, low = pressed");
  lane_frame(layout_.led, "LD4", "PA5");
  lane_frame(layout_.duty, "PWM duty", "PA8, percent");
  lane_frame(layout_.volts, "Pot", "PA1, 0 to 3.3 V");
  lane_frame(layout_.serial, "USART2 TX", "PA2, 115200 8N1");
  lane_frame(layout_.rx, "USART2 RX", "PA3, from the terminal");
  lane_frame(layout_.checks, "Checks", "passed, failed");
  axis();  // the grid goes under the waves

  digital(layout_.button, timeline_.button());
  digital(layout_.led, timeline_.led());
  PictureSummary summary;
  summary.duty_labels = duty_labels();
  curve(timeline_.duty(), 0, 100, layout_.duty_marker_y + 6, layout_.duty.bottom - 4, kDuty);
  // Volts with their scale at the lane's edges.
  const PictureLayout::Lane& v = layout_.volts;
  cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, 9);
  colour(cr_, kVolts);
  text_at(cr_, PictureLayout::kPlotLeft - 30, v.top + 12, "3.3 V");
  text_at(cr_, PictureLayout::kPlotLeft - 22, v.bottom - 3, "0 V");
  curve(timeline_.volts(), 0, board::kSupplyVolts, v.top + 6, v.bottom - 6, kVolts);
  summary.texts = serial(layout_.serial, timeline_.tx(), kTextRows);
  summary.rx_texts = serial(layout_.rx, timeline_.rx(), 2);
  checks(summary);
  // The values at the left edge. The duty's is its first label already.
  const auto level = [](const TimelineLane& lane) -> std::string {
    const std::optional<double> start = start_of(lane);
    return start ? (*start != 0 ? "high" : "low") : "";
  };
  summary.start_values = {level(timeline_.button()), level(timeline_.led()),
                          value_label(start_of(timeline_.duty()), "%.0f %%"),
                          value_label(start_of(timeline_.volts()), "%.2f V")};
  const auto middle = [](const PictureLayout::Lane& lane) {
    return (lane.top + lane.bottom) / 2.0 + 4;
  };
  start_value(middle(layout_.button), summary.start_values[0]);
  start_value(middle(layout_.led), summary.start_values[1]);
  start_value(middle(layout_.volts), summary.start_values[3]);
  return summary;
}

cairo_status_t write_to_stream(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::ostream*>(closure);
  out->write(reinterpret_cast<const char*>(data), length);
  return *out ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

std::string fit_serial_text(const std::string& previous, const std::string& text,
                            std::size_t glyphs) {
  const std::vector<std::string> shown = glyphs_of(visible_serial_text(text));
  if (shown.size() <= glyphs) return joined(shown, 0, shown.size());
  if (glyphs < 2) return "";
  const std::vector<std::string> before = glyphs_of(visible_serial_text(previous));
  std::size_t first = 0;  // where the text starts to differ from the one before
  while (first < shown.size() && first < before.size() && shown[first] == before[first]) ++first;
  if (first == shown.size()) first = 0;
  // From the change on, with as much before it as fits.
  const std::size_t from = std::min(first, shown.size() - (glyphs - 1));
  const std::string lead = from ? "\u2026" : "";
  const std::size_t room = glyphs - (from ? 1 : 0);
  if (shown.size() - from <= room) return lead + joined(shown, from, shown.size());
  return lead + joined(shown, from, from + room - 1) + "\u2026";
}

double PictureLayout::x_of(Picos t) const {
  const double fraction = double(t - std::min(t, start)) / double(end - start);
  return kPlotLeft + std::min(fraction, 1.0) * (kPlotRight - kPlotLeft);
}

PictureLayout PictureLayout::for_span(Picos start, Picos end) {
  PictureLayout layout;
  layout.start = start;
  layout.end = std::max(end, start + 1);
  int y = kTitleHeight;
  const auto lane = [&](int height) {
    Lane l{y, y + height};
    y += height + kLaneGap;
    return l;
  };
  layout.button = lane(40);
  layout.led = lane(40);
  layout.duty = lane(78);
  layout.volts = lane(70);
  layout.serial = lane(76);
  layout.rx = lane(50);
  layout.checks = lane(26);
  layout.duty_marker_y = layout.duty.top + 20;
  layout.height = y + kAxisHeight;
  return layout;
}

PictureSummary write_timeline_png(const Timeline& timeline, const std::string& title,
                                  std::ostream& out) {
  const PictureLayout layout = PictureLayout::for_span(timeline.start(), timeline.end());
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, PictureLayout::kWidth, layout.height),
      cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  const PictureSummary summary = Painter(timeline, layout, cr.get()).paint(title);
  cairo_surface_flush(surface.get());
  const cairo_status_t status =
      cairo_surface_write_to_png_stream(surface.get(), write_to_stream, &out);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(std::string("picture: ") + cairo_status_to_string(status));
  }
  return summary;
}

}  // namespace sim
