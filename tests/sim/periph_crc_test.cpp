// Guards the CRC unit against the catalogued check values: the reset configuration (CRC-32/MPEG-2),
// reflected input and output (the zip CRC-32 after the software's final XOR), the 16-, 8- and
// 7-bit polynomial sizes, item sizes from the access width, RESET from INIT and IDR's freedom.
#include <string>

#include "periph_fixture.hpp"
#include "sim/periph/crc.hpp"

namespace periph_test {
namespace {

using sim::Crc;

class CrcTest : public PeriphFixture {
 protected:
  Crc crc_{context_};
  void bytes(const std::string& text) {
    for (const char c : text) wr(crc_, Crc::DR, static_cast<std::uint8_t>(c), 1);
  }
};

TEST_F(CrcTest, WordWritesAtTheResetConfiguration) {
  struct Case {
    std::uint32_t word, crc;
  } cases[] = {{0x1234'5678, 0xDF8A'8A2B}, {0, 0xC704'DD7B}, {0xFFFF'FFFF, 0}};
  for (const Case& c : cases) {
    wr(crc_, Crc::CR, 1);  // RESET: DR from INIT
    wr(crc_, Crc::DR, c.word);
    EXPECT_EQ(rd(crc_, Crc::DR), c.crc) << std::hex << c.word;
  }
}

TEST_F(CrcTest, CheckValuesOfTheCommonSettings) {
  struct Case {
    const char* name;
    std::uint32_t cr, pol, init, check;
    std::uint32_t final_xor;
  } cases[] = {
      {"CRC-32/MPEG-2", 0, 0x04C1'1DB7, 0xFFFF'FFFF, 0x0376'E6E7, 0},
      {"CRC-32 (zip)", 1u << 5 | 1u << 7, 0x04C1'1DB7, 0xFFFF'FFFF, 0xCBF4'3926, 0xFFFF'FFFF},
      {"CRC-16/CCITT-FALSE", 1u << 3, 0x1021, 0xFFFF, 0x29B1, 0},
      {"CRC-8", 2u << 3, 0x07, 0, 0xF4, 0},
      {"CRC-7/MMC", 3u << 3, 0x09, 0, 0x75, 0},
  };
  for (const Case& c : cases) {
    wr(crc_, Crc::POL, c.pol);
    wr(crc_, Crc::CR, c.cr);
    wr(crc_, Crc::INIT, c.init);  // loads DR too
    bytes("123456789");
    EXPECT_EQ(rd(crc_, Crc::DR) ^ c.final_xor, c.check) << c.name;
  }
}

TEST_F(CrcTest, HalfwordItemsResetAndScratch) {
  // 16-bit items feed 16 bits: "12" as one half-word (0x3132) equals the two bytes '1', '2'.
  wr(crc_, Crc::CR, 1);
  wr(crc_, Crc::DR, 0x3132, 2);
  const std::uint32_t as_halfword = rd(crc_, Crc::DR);
  wr(crc_, Crc::CR, 1);
  bytes("12");
  EXPECT_EQ(rd(crc_, Crc::DR), as_halfword);
  wr(crc_, Crc::IDR, 0xCAFE'F00D);
  wr(crc_, Crc::CR, 1);
  EXPECT_EQ(rd(crc_, Crc::DR), 0xFFFF'FFFFu);
  EXPECT_EQ(rd(crc_, Crc::IDR), 0xCAFE'F00Du);  // RESET leaves IDR alone
  EXPECT_EQ(rd(crc_, Crc::CR), 0u);             // RESET reads 0
}

}  // namespace
}  // namespace periph_test
