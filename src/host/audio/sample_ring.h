// A lock-free ring of samples between one producer (the main flow) and one
// consumer (the sound device's callback). Positions only grow; the ring
// holds write - read samples.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zb {

template <std::size_t Capacity>
class SampleRing {
  static_assert((Capacity & (Capacity - 1)) == 0, "a power of two, so positions wrap by masking");

 public:
  std::size_t size() const {
    return static_cast<std::size_t>(write_.load(std::memory_order_acquire) -
                                    read_.load(std::memory_order_acquire));
  }
  std::uint64_t read_position() const { return read_.load(std::memory_order_acquire); }
  std::uint64_t write_position() const { return write_.load(std::memory_order_acquire); }

  // Producer: appends up to n samples; returns how many fit.
  std::size_t push(const float* in, std::size_t n) {
    const std::uint64_t w = write_.load(std::memory_order_relaxed);
    const std::uint64_t r = read_.load(std::memory_order_acquire);
    n = std::min<std::size_t>(n, Capacity - static_cast<std::size_t>(w - r));
    for (std::size_t i = 0; i < n; ++i) data_[(w + i) & (Capacity - 1)] = in[i];
    write_.store(w + n, std::memory_order_release);
    return n;
  }
  std::size_t push_silence(std::size_t n) {
    const std::uint64_t w = write_.load(std::memory_order_relaxed);
    const std::uint64_t r = read_.load(std::memory_order_acquire);
    n = std::min<std::size_t>(n, Capacity - static_cast<std::size_t>(w - r));
    for (std::size_t i = 0; i < n; ++i) data_[(w + i) & (Capacity - 1)] = 0.0f;
    write_.store(w + n, std::memory_order_release);
    return n;
  }

  // Consumer: takes up to n samples; returns how many there were.
  std::size_t pop(float* out, std::size_t n) {
    const std::uint64_t r = read_.load(std::memory_order_relaxed);
    const std::uint64_t w = write_.load(std::memory_order_acquire);
    n = std::min<std::size_t>(n, static_cast<std::size_t>(w - r));
    for (std::size_t i = 0; i < n; ++i) out[i] = data_[(r + i) & (Capacity - 1)];
    read_.store(r + n, std::memory_order_release);
    return n;
  }

 private:
  std::array<float, Capacity> data_{};
  std::atomic<std::uint64_t> write_{0};
  std::atomic<std::uint64_t> read_{0};
};

}  // namespace zb
