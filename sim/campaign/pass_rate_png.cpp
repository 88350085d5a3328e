// The pass-rate picture: one horizontal bar per knob point, green for the passes, red for the
// rest, with the point's name and its rate.
#include <cairo.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "sim/campaign/report.hpp"

namespace sim::campaign {

namespace {

constexpr const char* kFont = "DejaVu Sans";
constexpr int kWidth = 900;
constexpr int kTitleHeight = 44;
constexpr int kLabelHeight = 20;  // the knob point's name, above its bar
constexpr int kBarHeight = 24;
constexpr int kBarGap = 12;
constexpr int kRowHeight = kLabelHeight + kBarHeight + kBarGap;
constexpr int kLeft = 12;
constexpr int kRateWidth = 140;

cairo_status_t write_to_stream(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::ostream*>(closure);
  out->write(reinterpret_cast<const char*>(data), length);
  return *out ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// The name cut with "…" until it fits `width`.
std::string fitted(cairo_t* cr, std::string text, double width) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  while (extents.x_advance > width && text.size() > 4) {
    text.erase(text.size() - 4);
    text += "…";
    cairo_text_extents(cr, text.c_str(), &extents);
  }
  return text;
}

void draw_bar(cairo_t* cr, const Tally& t, int y) {
  const double right = kWidth - kRateWidth;
  const double rate = t.cases ? double(t.passed) / t.cases : 0;
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_set_font_size(cr, 13);
  const std::string label = fitted(cr, t.point.empty() ? "(ideal board)" : t.point, kWidth - 24);
  cairo_move_to(cr, kLeft, y + 14);
  cairo_show_text(cr, label.c_str());
  const int bar = y + kLabelHeight;
  cairo_set_source_rgb(cr, 0.85, 0.25, 0.2);
  cairo_rectangle(cr, kLeft, bar, right - kLeft, kBarHeight);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.2, 0.62, 0.3);
  cairo_rectangle(cr, kLeft, bar, (right - kLeft) * rate, kBarHeight);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %% of %u", 100 * rate, t.cases);
  cairo_move_to(cr, right + 10, bar + 17);
  cairo_show_text(cr, text);
}

}  // namespace

void write_pass_rate_png(std::ostream& out, const std::string& name,
                         const std::vector<Result>& results) {
  const std::vector<Tally> tallies = tally_by_point(results);
  const int height = kTitleHeight + int(tallies.size()) * kRowHeight;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> owner(cairo_create(surface.get()),
                                                           cairo_destroy);
  cairo_t* cr = owner.get();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 16);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_move_to(cr, kLeft, 28);
  cairo_show_text(cr, fitted(cr, "pass rate per knob point: " + name, kWidth - 24).c_str());
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  int y = kTitleHeight;
  for (const Tally& t : tallies) {
    draw_bar(cr, t, y);
    y += kRowHeight;
  }
  cairo_surface_flush(surface.get());
  const cairo_status_t status =
      cairo_surface_write_to_png_stream(surface.get(), write_to_stream, &out);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(std::string("picture: ") + cairo_status_to_string(status));
  }
}

}  // namespace sim::campaign
