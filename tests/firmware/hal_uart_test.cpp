// Guards blocking transmission on USART2: bytes leave in order, one frame of 10 bits at 64 MHz /
// 556 each, and HAL_UART_Transmit returns only once the last stop bit is out.
#include <gtest/gtest.h>

#include <string>

#include "hal_support.hpp"

namespace {
using namespace hal_test;

class HalUart : public HalBoard {
 protected:
  // The whole set-up done, nothing started yet.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(boot_to("HAL_TIM_PWM_Start")); }
};

TEST_F(HalUart, TransmitSendsEveryByteAndWaitsForTheLastStopBit) {
  const std::string text = "\n\nLD4 ok";
  const std::uint32_t buffer = (address("_end") + 7u) & ~7u;  // heap, unused this early
  board_.write_bytes(buffer, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  const std::size_t before = board_.serial_bytes().size();
  const std::uint32_t huart2 = address("huart2");
  const std::uint32_t size = std::uint32_t(text.size());
  EXPECT_EQ(call("HAL_UART_Transmit", {huart2, buffer, size, 0xFFFF'FFFFu}), 0u);

  const auto& bytes = board_.serial_bytes();
  ASSERT_EQ(bytes.size() - before, text.size()) << "all bytes out when the call returns";
  std::string sent;
  for (std::size_t i = before; i < bytes.size(); ++i) sent += char(bytes[i].value);
  EXPECT_EQ(sent, text);
  EXPECT_LE(bytes.back().time, board_.now());
  const double frame_us = 10.0 * 556.0 / 64.0;  // 86.9 us
  for (std::size_t i = before + 1; i < bytes.size(); ++i) {
    EXPECT_NEAR(double(bytes[i].time - bytes[i - 1].time) / 1e6, frame_us, 0.5) << "byte " << i;
  }
  const std::uint32_t gstate = board_.read32(field_address(huart2, HandleField::kUartGState));
  EXPECT_EQ(gstate, 0x20u) << "HAL_UART_STATE_READY again";
}

TEST_F(HalUart, TransmitRefusesNoDataAndABusyHandle) {
  const std::uint32_t huart2 = address("huart2");
  const std::uint32_t buffer = (address("_end") + 7u) & ~7u;
  EXPECT_EQ(call("HAL_UART_Transmit", {huart2, 0u, 4u, 100u}), 1u) << "no buffer: HAL_ERROR";
  EXPECT_EQ(call("HAL_UART_Transmit", {huart2, buffer, 0u, 100u}), 1u) << "no length: HAL_ERROR";
  w32(field_address(huart2, HandleField::kUartGState), 0x21u);  // HAL_UART_STATE_BUSY_TX
  EXPECT_EQ(call("HAL_UART_Transmit", {huart2, buffer, 4u, 100u}), 2u) << "HAL_BUSY";
}

}  // namespace
