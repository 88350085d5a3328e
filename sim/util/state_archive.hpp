// The saved state of the simulated machine as one byte stream. Every part of the machine lists its
// fields once, in `void state(StateArchive&)`, and that one list serves both saving and restoring,
// so the two directions cannot drift apart. Only what the hardware holds is listed: wiring
// (listeners, references), configuration and caches that follow from the state are not.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace sim {

class StateArchive;

template <typename T>
concept HasState = requires(T& part, StateArchive& archive) {
  part.state(archive);
};

// A value whose bytes are all its own: no padding, whose contents are whatever was in memory, so
// two equal machines would archive different bytes. (Floating point has no unique
// representation in the language's sense, yet its bytes are its value.)
template <typename T>
concept PlainBytes = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> &&
                     (std::has_unique_object_representations_v<T> || std::is_floating_point_v<T>);

class StateArchive {
 public:
  // An archive that appends to an empty byte stream.
  StateArchive() = default;
  // An archive that reads `bytes` back (they must outlive it).
  explicit StateArchive(const std::vector<std::uint8_t>& bytes) : in_(&bytes) {}

  bool loading() const { return in_ != nullptr; }
  const std::vector<std::uint8_t>& bytes() const { return out_; }
  // True once a restoring archive has consumed every byte (a check that both sides agree).
  bool exhausted() const { return in_ != nullptr && position_ == in_->size(); }

  template <typename... T>
  void operator()(T&... fields) {
    (field(fields), ...);
  }

  template <typename T>
  void field(T& value) {
    if constexpr (HasState<T>) {
      value.state(*this);
    } else {
      static_assert(PlainBytes<T>,
                    "a field of the machine state needs a state() member or plain bytes without "
                    "padding");
      raw(&value, sizeof value);
    }
  }
  template <typename T, std::size_t kSize>
  void field(std::array<T, kSize>& values) {
    if constexpr (PlainBytes<T> && !HasState<T>) {
      raw(values.data(), sizeof values);
    } else {
      for (T& value : values) field(value);
    }
  }
  template <typename T>
  void field(std::vector<T>& values) {
    static_assert(!std::is_same_v<T, bool>);
    sequence(values);
  }
  template <typename T>
  void field(std::deque<T>& values) {
    sequence(values);
  }
  void field(std::string& text) { sequence(text); }
  template <typename A, typename B>
  void field(std::pair<A, B>& pair) {
    field(pair.first);
    field(pair.second);
  }
  template <typename T>
  void field(std::optional<T>& value) {
    bool present = value.has_value();
    field(present);
    if (loading() && !present) value.reset();
    if (loading() && present && !value) value.emplace();
    if (present) field(*value);
  }

  // A block of bytes whose size both sides know (memory arrays).
  void raw(void* data, std::size_t size) {
    if (!loading()) {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      out_.insert(out_.end(), bytes, bytes + size);
      return;
    }
    if (in_->size() - position_ < size) throw std::runtime_error("machine state is truncated");
    std::memcpy(data, in_->data() + position_, size);
    position_ += size;
  }

 private:
  template <typename Container>
  void sequence(Container& values) {
    std::uint64_t count = values.size();
    field(count);
    if (loading()) {
      if (count > in_->size() - position_) throw std::runtime_error("machine state is truncated");
      values.resize(count);
    }
    if constexpr (PlainBytes<typename Container::value_type> &&
                  !HasState<typename Container::value_type> &&
                  !std::is_same_v<Container, std::deque<typename Container::value_type>>) {
      if (count != 0) raw(values.data(), count * sizeof(typename Container::value_type));
    } else {
      for (auto& value : values) field(value);
    }
  }

  const std::vector<std::uint8_t>* in_ = nullptr;
  std::size_t position_ = 0;
  std::vector<std::uint8_t> out_;
};

}  // namespace sim
