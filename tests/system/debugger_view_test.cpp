// Guards the debugger's look at device registers (System::peek): at several moments of a running
// board, every register of every modelled device either answers a look with what a real read
// returns at the same instant, leaving the machine's state as it was (and then two real reads
// agree), or says that only a real read can tell.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/bus/bus.hpp"
#include "sim/util/hex.hpp"
#include "system_support.hpp"

namespace nivara_test {
namespace {

struct Region {
  std::uint32_t base;
  std::uint32_t size;
};
// The peripheral buses, IOPORT and the system devices of the private peripheral bus.
constexpr Region kRegions[] = {
    {0x4000'0000, 0x1'8000}, {0x4002'0000, 0x4000}, {0x5000'0000, 0x2000}, {0xE000'E000, 0x1000}};

class DebuggerView : public BoardTest {
 protected:
  std::vector<std::uint8_t> state() { return board_.snapshot().state; }

  // The registers whose look was refused (a read would change the chip), as "DEVICE+offset".
  std::set<std::string> check_every_register() {
    std::set<std::string> refused;
    for (const Region& region : kRegions) {
      for (std::uint32_t address = region.base; address < region.base + region.size; address += 4) {
        const std::string device = board_.bus().describe(address);
        if (device.starts_with("unimplemented") || device == "unmapped") continue;
        SCOPED_TRACE(device + " at " + sim::hex(address));
        const auto before = state();
        const auto looked = board_.peek(address, 4);
        EXPECT_EQ(state(), before);
        if (!looked) {
          refused.insert(device + "+" + std::to_string(address & 0x3FF));
          continue;
        }
        // A read without effect gives the same twice (lazily kept state may catch up, though).
        std::uint32_t read = 0, again = 0;
        EXPECT_TRUE(board_.bus().read(address, 4, read));
        EXPECT_TRUE(board_.bus().read(address, 4, again));
        EXPECT_EQ(*looked, read);
        EXPECT_EQ(again, read);
      }
    }
    return refused;
  }
};

TEST_F(DebuggerView, EveryLookMatchesARealReadAndChangesNothing) {
  std::set<std::string> refused;
  for (const sim::Picos at :
       {sim::picos_from_ms(1), sim::picos_from_ms(150), sim::picos_from_ms(420)}) {
    run_until_time(at);
    if (at == sim::picos_from_ms(150)) board_.serial_send('x');  // RDR holds a byte from here on
    const auto seen = check_every_register();
    refused.insert(seen.begin(), seen.end());
  }
  // A look is refused only where a read takes something: USART2's RDR with a byte in it, the
  // ADC's DR with EOC set, SysTick's CSR with COUNTFLAG set.
  for (const std::string& name : refused)
    EXPECT_TRUE(name == "USART2+36" || name == "ADC+64" || name == "SysTick+16") << name;
  EXPECT_TRUE(refused.contains("USART2+36"));
}

}  // namespace
}  // namespace nivara_test
