// The STM32G070 memory map: flash (aliased at 0), SRAM, mapped devices, and the unimplemented
// blocks of the chip's map (system memory, APB, AHB, IOPORT, the Cortex-M0+ private peripheral
// bus) that read as zero, ignore writes and report each register once. Anything else faults.
#include "sim/bus/bus.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "sim/util/hex.hpp"

namespace sim {
namespace {

// A block of the chip's map without a model: reads as zero, writes are ignored, each register is
// reported once.
class UnimplementedBlock final : public Device {
 public:
  UnimplementedBlock(Diagnostics& diagnostics, const memory_map::Block& block)
      : diagnostics_(diagnostics), base_(block.base), size_(block.size), name_(block.name) {}
  const char* name() const override { return name_; }
  std::uint32_t base() const { return base_; }
  std::uint32_t size() const { return size_; }
  bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override {
    report(offset, "read", size);
    value = 0;
    return true;
  }
  bool write(std::uint32_t offset, unsigned size, std::uint32_t) override {
    report(offset, "write", size);
    return true;
  }
  std::optional<std::uint32_t> peek(std::uint32_t, unsigned) override { return 0; }
  void state(StateArchive&) override {}  // holds nothing but the reports, which are not state

 private:
  void report(std::uint32_t offset, const char* what, unsigned size) {
    const std::uint32_t address = (base_ + offset) & ~3u;
    diagnostics_.report_once("unimplemented@" + hex(address),
                             std::string("unimplemented register ") + hex(address) + " (" + name_ +
                                 "): " + what + " of " + std::to_string(size) +
                                 " bytes answered as zero/ignored");
  }
  Diagnostics& diagnostics_;
  std::uint32_t base_;
  std::uint32_t size_;
  const char* name_;
};

struct Mapping {
  std::uint32_t base;
  std::uint32_t size;
  Device* device;
};

}  // namespace

struct Bus::Impl {
  explicit Impl(Diagnostics& d)
      : diagnostics(d),
        flash(kFlashSize + kGuardBytes, 0xFF),
        sram(kSramSize + kGuardBytes, 0),
        blocks{UnimplementedBlock(d, memory_map::kSystemMemory),
               UnimplementedBlock(d, memory_map::kApb), UnimplementedBlock(d, memory_map::kAhb),
               UnimplementedBlock(d, memory_map::kIoport),
               UnimplementedBlock(d, memory_map::kPrivatePeripherals)} {}

  // A direct-mapped cache of the mapping last found in each 256-byte page: one tag compare and
  // the bounds answer almost every access (the chip's blocks start on distinct pages, and the
  // index folds the block number in so the APB and AHB devices do not share slots).
  static constexpr unsigned kPageSlots = 256;
  struct PageSlot {
    std::uint32_t page = ~0u;
    Mapping mapping{};
  };
  static unsigned page_slot(std::uint32_t address) {
    return ((address >> 8) ^ (address >> 16)) % kPageSlots;
  }

  Device* find(std::uint32_t address, unsigned size, std::uint32_t& offset) {
    const PageSlot& slot = pages[page_slot(address)];
    if (slot.page == address >> 8) {
      const Mapping& m = slot.mapping;
      if (address - m.base < m.size && address - m.base + size <= m.size) [[likely]] {
        offset = address - m.base;
        return m.device;
      }
    }
    return find_slow(address, size, offset);
  }

  [[gnu::noinline]] Device* find_slow(std::uint32_t address, unsigned size, std::uint32_t& offset) {
    auto it = std::upper_bound(mappings.begin(), mappings.end(), address,
                               [](std::uint32_t a, const Mapping& m) { return a < m.base; });
    if (it != mappings.begin()) {
      --it;
      if (address - it->base < it->size && address - it->base + size <= it->size) {
        offset = address - it->base;
        pages[page_slot(address)] = {address >> 8, *it};
        return it->device;
      }
    }
    for (auto& block : blocks) {
      if (address - block.base() < block.size()) {
        offset = address - block.base();
        return &block;
      }
    }
    return nullptr;
  }

  // Both arrays end in a guard of UDF halfwords: the core's sequential fetch running off the end
  // decodes one and learns there that it left the region.
  static constexpr std::size_t kGuardBytes = 8;
  void fill_guards() {
    for (auto* memory : {&flash, &sram}) {
      for (std::size_t i = memory->size() - kGuardBytes; i < memory->size(); i += 2) {
        (*memory)[i] = 0xDE;
        (*memory)[i + 1] = 0xDE;
      }
    }
  }

  Diagnostics& diagnostics;
  std::vector<std::uint8_t> flash;
  std::vector<std::uint8_t> sram;
  std::vector<Mapping> mappings;  // sorted by base, disjoint
  std::array<PageSlot, kPageSlots> pages{};
  UnimplementedBlock blocks[5];
};

Bus::Bus(Diagnostics& diagnostics) : impl_(std::make_unique<Impl>(diagnostics)) {
  impl_->fill_guards();
}
Bus::~Bus() = default;

void Bus::map(std::uint32_t base, std::uint32_t size, Device& device) {
  if (size == 0) throw std::logic_error("Bus::map: empty region for " + std::string(device.name()));
  for (const auto& m : impl_->mappings) {
    if (base < m.base + m.size && m.base < base + size)
      throw std::logic_error("Bus::map: " + std::string(device.name()) + " at " + hex(base) +
                             " overlaps " + m.device->name());
  }
  auto& list = impl_->mappings;
  list.push_back({base, size, &device});
  impl_->pages.fill({});
  std::sort(list.begin(), list.end(),
            [](const Mapping& a, const Mapping& b) { return a.base < b.base; });
}

bool Bus::read(std::uint32_t address, unsigned size, std::uint32_t& value) {
  if ((size != 1 && size != 2 && size != 4) || (address & (size - 1))) return false;
  if (const auto offset = flash_offset(address)) {
    value = 0;
    std::memcpy(&value, impl_->flash.data() + *offset, size);
    return true;
  }
  std::uint32_t offset = address - kSramBase;
  if (offset < kSramSize) {
    value = 0;
    std::memcpy(&value, impl_->sram.data() + offset, size);
    return true;
  }
  return device_read(address, size, value);
}

bool Bus::device_read(std::uint32_t address, unsigned size, std::uint32_t& value) {
  std::uint32_t offset;
  Device* device = impl_->find(address, size, offset);
  return device && device->read(offset, size, value);
}

bool Bus::write(std::uint32_t address, unsigned size, std::uint32_t value) {
  if ((size != 1 && size != 2 && size != 4) || (address & (size - 1))) return false;
  if (const auto offset = flash_offset(address)) {
    impl_->diagnostics.report_once("flash-store@" + hex(kFlashBase + *offset),
                                   "store of " + std::to_string(size) + " bytes to flash at " +
                                       hex(kFlashBase + *offset) + " ignored");
    return true;
  }
  std::uint32_t offset = address - kSramBase;
  if (offset < kSramSize) {
    std::memcpy(impl_->sram.data() + offset, &value, size);
    return true;
  }
  return device_write(address, size, value);
}

bool Bus::device_write(std::uint32_t address, unsigned size, std::uint32_t value) {
  std::uint32_t offset;
  Device* device = impl_->find(address, size, offset);
  return device && device->write(offset, size, value);
}

bool Bus::steady(std::uint32_t address, unsigned size, bool write) {
  std::uint32_t offset = address - kFlashBase;
  if (offset < kFlashSize || address < kFlashSize || address - kSramBase < kSramSize) return false;
  Device* device = impl_->find(address, size, offset);
  if (!device) return false;
  for (const auto& block : impl_->blocks)
    if (device == &block) return false;
  return device->steady(offset, size, write);
}

bool Bus::peek(std::uint32_t address, unsigned size, std::uint32_t& value) const {
  if (size != 1 && size != 2 && size != 4) return false;
  value = 0;
  if (const auto flash = flash_offset(address)) {
    if (*flash + size > kFlashSize) return false;
    std::memcpy(&value, impl_->flash.data() + *flash, size);
    return true;
  }
  const std::uint32_t offset = address - kSramBase;
  if (offset < kSramSize && offset + size <= kSramSize) {
    std::memcpy(&value, impl_->sram.data() + offset, size);
    return true;
  }
  return false;
}

std::optional<std::uint32_t> Bus::peek_device(std::uint32_t address, unsigned size) {
  if ((size != 1 && size != 2 && size != 4) || (address & (size - 1))) return std::nullopt;
  std::uint32_t offset;
  Device* device = impl_->find(address, size, offset);
  if (!device) return std::nullopt;
  return device->peek(offset, size);
}

bool Bus::mapped(std::uint32_t address, unsigned size) const {
  if (const auto flash = flash_offset(address)) return *flash + size <= kFlashSize;
  if (address - kSramBase < kSramSize) return address - kSramBase + size <= kSramSize;
  std::uint32_t offset;
  return impl_->find(address, size, offset) != nullptr;
}

std::string Bus::describe(std::uint32_t address) const {
  if (flash_offset(address)) return "flash";
  if (address - kSramBase < kSramSize) return "SRAM";
  std::uint32_t offset;
  Device* device = impl_->find(address, 1, offset);
  if (!device) return "unmapped";
  for (const auto& block : impl_->blocks)
    if (device == &block) return std::string("unimplemented ") + block.name();
  return device->name();
}

std::span<std::uint8_t> Bus::flash() {
  return {impl_->flash.data(), kFlashSize};
}

std::span<std::uint8_t> Bus::sram() {
  return {impl_->sram.data(), kSramSize};
}

void Bus::state(StateArchive& archive) {
  archive.raw(impl_->sram.data(), kSramSize);
  for (auto& m : impl_->mappings) m.device->state(archive);
}

void Bus::reset_devices() {
  for (auto& m : impl_->mappings) m.device->reset();
}

}  // namespace sim
