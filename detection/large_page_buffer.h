// A large buffer of trivial values (an image's pixels, a float plane of its
// size), mapped on its own. Its zeros are the system's fresh pages rather
// than written over: a 2000 x 2500 gel takes 20 MB a float plane, and
// writing zeros into every one costs as much as a pass of the detection.
// The pages are asked for as large pages where the system has them: the
// first write into a buffer then takes a fault per 2 MB, not per 4 kB (the
// faults of 4 kB pages cost about a third of a detection).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/vm.h"

template <class T>
class LargePageBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  LargePageBuffer() = default;
  LargePageBuffer(const LargePageBuffer&) = delete;
  LargePageBuffer& operator=(const LargePageBuffer&) = delete;
  LargePageBuffer(LargePageBuffer&& o) noexcept { swap(o); }
  LargePageBuffer& operator=(LargePageBuffer&& o) noexcept {
    LargePageBuffer(std::move(o)).swap(*this);
    return *this;
  }
  ~LargePageBuffer() { clear(); }

  // `n` values, all zero (an allocation that fails throws std::bad_alloc).
  void resize(std::size_t n) {
    if (n == m_size && m_data) {
      std::fill_n(m_data, n, T());
      return;
    }
    clear();
    if (n == 0) return;
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T) / 2) throw std::bad_alloc();
    // A fresh private mapping reads as zeros; a large page's worth more is
    // reserved so that the buffer can start on one.
    const std::size_t page = plat::vmPageSize(), large = std::max(page, plat::vmLargePageSize());
    const std::size_t bytes = (n * sizeof(T) + page - 1) / page * page;
    const std::size_t mapped = bytes + large;
    void* base = plat::vmReserve(mapped);
    if (!base) throw std::bad_alloc();
    const auto start = (reinterpret_cast<std::uintptr_t>(base) + large - 1) / large * large;
    void* at = reinterpret_cast<void*>(start);
    if (!plat::vmCommit(at, bytes)) {
      plat::vmRelease(base, mapped);
      throw std::bad_alloc();
    }
    plat::vmAdviseLargePages(at, bytes);
    m_base = base;
    m_mapped = mapped;
    m_data = static_cast<T*>(at);
    m_size = n;
  }
  // `n` values the caller writes before it reads: a buffer of that size
  // already there is kept as it is.
  void resize_for_writing(std::size_t n) {
    if (n != m_size || !m_data) resize(n);
  }
  void clear() {
    if (m_base) plat::vmRelease(m_base, m_mapped);
    m_base = nullptr;
    m_mapped = 0;
    m_data = nullptr;
    m_size = 0;
  }
  T* data() { return m_data; }
  const T* data() const { return m_data; }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  T& operator[](std::size_t i) { return m_data[i]; }
  T operator[](std::size_t i) const { return m_data[i]; }

 private:
  void swap(LargePageBuffer& o) noexcept {
    std::swap(m_data, o.m_data);
    std::swap(m_size, o.m_size);
    std::swap(m_base, o.m_base);
    std::swap(m_mapped, o.m_mapped);
  }
  T* m_data = nullptr;
  std::size_t m_size = 0;
  // The mapping that holds the buffer (its start may lie before m_data, so
  // that m_data starts a large page).
  void* m_base = nullptr;
  std::size_t m_mapped = 0;
};
