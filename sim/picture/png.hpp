// Draws a Timeline as a PNG with cairo: one lane each for B1, LD4, PA8 (its duty as a step line,
// the value written at each change), PA1 in volts, USART2 TX and RX (byte activity and the text
// at its time, in a monospaced face with its spaces and line ends) and the checks that passed or
// failed, over a time axis with units; each lane is labelled with its value at the left edge.
// Sized for a README column (900 px wide).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "sim/picture/timeline.hpp"

namespace sim {

// Where things are in the picture, for readers that check it.
struct PictureLayout {
  static constexpr int kWidth = 900;
  static constexpr int kPlotLeft = 120;
  static constexpr int kPlotRight = kWidth - 24;
  struct Lane {
    int top = 0;
    int bottom = 0;
  };
  Lane button, led, duty, volts, serial, rx, checks;
  int height = 0;
  int duty_marker_y = 0;  // the row where each duty label has its marker tick
  Picos start = 0, end = 1;

  double x_of(Picos t) const;
  static PictureLayout for_span(Picos start, Picos end);
};

// Colours a reader can look for (RGB bytes).
struct PictureColours {
  static constexpr unsigned kHighFill = 0xCDE8C8;    // under a digital lane while it is high
  static constexpr unsigned kDutyMarker = 0xE07000;  // the tick under each duty label
  static constexpr unsigned kPassed = 0x2E9E3A;      // a check's bar where it passed
  static constexpr unsigned kFailed = 0xD02020;      // and where it failed
};

struct PictureSummary {
  unsigned duty_labels = 0;
  unsigned texts = 0;     // TX texts shown
  unsigned rx_texts = 0;  // RX texts shown
  unsigned passed = 0, failed = 0;
  // The value each lane starts with at the left edge: B1, LD4, the duty, the pot ("" if unknown).
  std::vector<std::string> start_values;
};

// The label of a serial text in a slot `glyphs` characters wide, as visible_serial_text() shows
// it: whole when it fits, else the part that differs from `previous` (the text before it), with
// an ellipsis where something is left out.
std::string fit_serial_text(const std::string& previous, const std::string& text,
                            std::size_t glyphs);

// Writes the PNG to `out`; throws std::runtime_error if cairo fails.
PictureSummary write_timeline_png(const Timeline& timeline, const std::string& title,
                                  std::ostream& out);

}  // namespace sim
