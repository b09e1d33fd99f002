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
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// A mapping that holds a buffer: its start lies on a large page, its first
// `committed` bytes from there are usable.
struct LargePageMapping {
  void* base = nullptr;
  std::size_t mapped = 0;
  void* start = nullptr;
  std::size_t committed = 0;
};

// A mapping of at least `bytes` usable bytes, zero when asked (a fresh one
// is; a kept one is cleared); base null when memory is refused. Mappings
// given back are kept for the next detection, a few of them (the first
// touch of fresh pages costs as much as a pass over them), and released by
// large_page_pool_reset.
LargePageMapping large_page_take(std::size_t bytes, bool zero);
void large_page_give(const LargePageMapping& m);
void large_page_pool_reset();
// A mapping of its own that is never kept for reuse (its pages are fresh
// zeros), for buffers that come and go in other sizes than the detection's;
// committed in whole large pages. Base null when memory is refused.
// Released by large_page_unmap.
LargePageMapping large_page_map(std::size_t bytes);
void large_page_unmap(const LargePageMapping& m);

// Bytes for one operation that are written before they are read: a small
// buffer lies on the heap, a large one on a mapping of its own
// (large_page_map). Throws std::bad_alloc when memory is refused.
class LargePageBytes {
 public:
  static constexpr std::size_t kLargeFrom = std::size_t(1) << 20;

  explicit LargePageBytes(std::size_t n) : m_size(n) {
    if (n >= kLargeFrom) {
      m_mapping = large_page_map(n);
      if (!m_mapping.base) throw std::bad_alloc();
      m_data = static_cast<uint8_t*>(m_mapping.start);
    } else {
      m_small.resize(n);
      m_data = m_small.data();
    }
  }
  LargePageBytes(const LargePageBytes&) = delete;
  LargePageBytes& operator=(const LargePageBytes&) = delete;
  ~LargePageBytes() { large_page_unmap(m_mapping); }
  uint8_t* data() { return m_data; }
  const uint8_t* data() const { return m_data; }
  std::size_t size() const { return m_size; }

 private:
  std::vector<uint8_t> m_small;
  LargePageMapping m_mapping;
  uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
};

// A growing array of trivial values for one operation, on large pages once
// it is large (LargePageBytes); grown to twice its room when full.
template <class T>
class LargePageArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  void reserve(std::size_t n) {
    if (n <= m_capacity) return;
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    auto bytes = std::make_unique<LargePageBytes>(n * sizeof(T));
    if (m_size) std::memcpy(bytes->data(), m_bytes->data(), m_size * sizeof(T));
    m_bytes = std::move(bytes);
    m_capacity = n;
  }
  void push_back(const T& v) {
    if (m_size == m_capacity) reserve(std::max<std::size_t>(16, 2 * m_capacity));
    std::memcpy(m_bytes->data() + m_size * sizeof(T), &v, sizeof(T));
    ++m_size;
  }
  void clear() {
    m_bytes.reset();
    m_size = m_capacity = 0;
  }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  T* begin() { return m_size ? reinterpret_cast<T*>(m_bytes->data()) : nullptr; }
  T* end() { return begin() + m_size; }
  T& operator[](std::size_t i) { return begin()[i]; }

 private:
  std::unique_ptr<LargePageBytes> m_bytes;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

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
    allocate(n, true);
  }
  // `n` values the caller writes before it reads: a buffer of that size
  // already there is kept as it is.
  void resize_for_writing(std::size_t n) {
    if (n != m_size || !m_data) allocate(n, false);
  }
  void clear() {
    if (m_mapping.base) large_page_give(m_mapping);
    m_mapping = LargePageMapping();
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
  void allocate(std::size_t n, bool zero) {
    clear();
    if (n == 0) return;
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T) / 2) throw std::bad_alloc();
    m_mapping = large_page_take(n * sizeof(T), zero);
    if (!m_mapping.base) throw std::bad_alloc();
    m_data = static_cast<T*>(m_mapping.start);
    m_size = n;
  }
  void swap(LargePageBuffer& o) noexcept {
    std::swap(m_data, o.m_data);
    std::swap(m_size, o.m_size);
    std::swap(m_mapping, o.m_mapping);
  }
  T* m_data = nullptr;
  std::size_t m_size = 0;
  LargePageMapping m_mapping;
};
