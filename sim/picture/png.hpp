// Draws a Timeline as a PNG with cairo: one lane each for B1, LD4, PA8 (its duty as a step line,
// the value written at each change), PA1 in volts and USART2 TX (byte activity and the decoded
// text at its time), over a time axis with units. Sized for a README column (900 px wide).
#pragma once

#include <ostream>
#include <string>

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
  Lane button, led, duty, volts, serial;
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
};

struct PictureSummary {
  unsigned duty_labels = 0;
  unsigned texts = 0;
};

// Writes the PNG to `out`; throws std::runtime_error if cairo fails.
PictureSummary write_timeline_png(const Timeline& timeline, const std::string& title,
                                  std::ostream& out);

}  // namespace sim
