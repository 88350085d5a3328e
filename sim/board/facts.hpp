// The nivara board's facts in one place: which chip pin each part is on, the supply, and the
// range of a potentiometer voltage. Everything that names a part's pin or checks a voltage
// reads it from here.
#pragma once

#include <cstdint>

#include "sim/board/pin.hpp"

namespace sim::board {

constexpr Pin kLd4{'A', 5};     // LED LD4, lit while the pin is high
constexpr Pin kB1{'C', 13};     // push-button B1, to ground, with the board's pull-up
constexpr Pin kPwmOut{'A', 8};  // TIM1 CH1 (AF2): the PWM output
constexpr Pin kTx{'A', 2};      // USART2 TX (AF1), into the serial terminal
constexpr Pin kRx{'A', 3};      // USART2 RX (AF1), from the serial terminal
constexpr Pin kPot{'A', 1};     // the potentiometer's wiper: ADC1_IN1
constexpr unsigned kPotAdcChannel = 1;

// VDD, VDDA and VREF+ are one 3.3 V rail on the board: the potentiometer spans it.
constexpr double kSupplyVolts = 3.3;
// A 12-bit conversion's full scale, the largest code: code × kSupplyVolts / kAdcFullScale volts.
constexpr std::uint16_t kAdcFullScale = 4095;
// Half the supply: where the command line starts the potentiometer unless told otherwise.
constexpr double kPotMidScale = kSupplyVolts / 2;

// A voltage the potentiometer can stand at: 0 to the supply (NaN fails both comparisons).
constexpr bool pot_volts_valid(double volts) {
  return volts >= 0 && volts <= kSupplyVolts;
}

}  // namespace sim::board
