#include "sim/trace/vcd.hpp"

#include <cstdio>
#include <stdexcept>

namespace sim {
namespace {

std::string timescale_text(Picos timescale) {
  static constexpr const char* kUnits[] = {"ps", "ns", "us", "ms", "s"};
  Picos unit = 1;
  for (const char* name : kUnits) {
    for (Picos factor : {1, 10, 100}) {
      if (timescale == unit * factor) return std::to_string(factor) + " " + name;
    }
    unit *= 1000;
  }
  throw std::invalid_argument("VCD timescale must be 1, 10 or 100 of a unit");
}

// Identifier codes: printable ASCII from '!' on, one character each for the few signals traced.
std::string code(std::size_t index) {
  return std::string(1, static_cast<char>('!' + index));
}

}  // namespace

VcdWriter::VcdWriter(std::ostream& out, std::vector<VcdWire> wires, std::string analog_name,
                     double analog_initial, Picos timescale)
    : out_(out), wires_(std::move(wires)), analog_(analog_initial), timescale_(timescale) {
  out_ << "$version nivara-sim $end\n"
       << "$timescale " << timescale_text(timescale_) << " $end\n"
       << "$scope module board $end\n";
  for (std::size_t i = 0; i < wires_.size(); ++i) {
    out_ << "$var wire 1 " << code(i) << ' ' << wires_[i].name << " $end\n";
  }
  const std::string analog = code(wires_.size());
  out_ << "$var real 64 " << analog << ' ' << analog_name << " $end\n"
       << "$upscope $end\n"
       << "$enddefinitions $end\n"
       << "#0\n$dumpvars\n";
  for (std::size_t i = 0; i < wires_.size(); ++i) {
    levels_.push_back(wires_[i].initial);
    out_ << (wires_[i].initial ? '1' : '0') << code(i) << '\n';
  }
  out_ << 'r' << format_real(analog_) << ' ' << analog << "\n$end\n";
}

void VcdWriter::stamp(Picos time) {
  const std::uint64_t step = time / timescale_;
  if (step <= last_step_) return;
  last_step_ = step;
  out_ << '#' << step << '\n';
}

void VcdWriter::pin_changed(const PinChange& change) {
  for (std::size_t i = 0; i < wires_.size(); ++i) {
    if (wires_[i].pin != change.pin) continue;
    if (levels_[i] == change.level) return;
    levels_[i] = change.level;
    stamp(change.time);
    out_ << (change.level ? '1' : '0') << code(i) << '\n';
    return;
  }
}

void VcdWriter::analog_changed(Picos time, double value) {
  if (value == analog_) return;
  analog_ = value;
  stamp(time);
  out_ << 'r' << format_real(value) << ' ' << code(wires_.size()) << '\n';
}

void VcdWriter::finish(Picos end) {
  stamp(end);
  out_.flush();
}

std::string VcdWriter::format_real(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace sim
