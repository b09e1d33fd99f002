// An open-addressing hash table of trivial keys and values, for the tables
// of a pass over a large object graph (the ids of a stable file's record
// sets, the objects a reader made): hundreds of thousands of entries, where
// a node allocation per entry cost more than the work around it. Linear
// probing in a power-of-two table kept at most half full; entries are
// never erased. A large table lies on large pages: the first touch of a few
// tens of MB of fresh 4 kB pages cost more than the probes into them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/large_page_buffer.h"

// The finaliser of splitmix64: every bit of the input reaches every bit of
// the hash, so aligned addresses spread over a power-of-two table.
inline uint64_t flat_mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct FlatAddressHash {
  std::size_t operator()(const void* p) const { return std::size_t(flat_mix64(reinterpret_cast<uintptr_t>(p))); }
};

struct FlatIntegerHash {
  std::size_t operator()(int64_t v) const { return std::size_t(flat_mix64(uint64_t(v))); }
};

// A value for a table that is only a set.
struct FlatUnit {};

template <class Key, class Value, class Hash>
class FlatTable {
  static_assert(std::is_trivially_copyable_v<Key> && std::is_trivially_copyable_v<Value>);

 public:
  // The value of the key, or null.
  Value* find(const Key& key) {
    if (!m_size) return nullptr;
    for (std::size_t i = Hash()(key) & m_mask;; i = (i + 1) & m_mask) {
      Slot& s = m_slots[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }
  const Value* find(const Key& key) const { return const_cast<FlatTable*>(this)->find(key); }
  // The value of the key, and whether it was added now (with value). The
  // pointer holds until the next insert.
  std::pair<Value*, bool> insert(const Key& key, const Value& value) {
    if ((m_count + 1) * 2 > m_size) grow(m_size ? m_size * 2 : kFirstSize);
    for (std::size_t i = Hash()(key) & m_mask;; i = (i + 1) & m_mask) {
      Slot& s = m_slots[i];
      if (!s.used) {
        s.used = true;
        s.key = key;
        s.value = value;
        ++m_count;
        return {&s.value, true};
      }
      if (s.key == key) return {&s.value, false};
    }
  }
  // Room for n entries without growing.
  void reserve(std::size_t n) {
    std::size_t size = m_size ? m_size : kFirstSize;
    while (size < 2 * n) size *= 2;
    if (size > m_size) grow(size);
  }
  std::size_t size() const { return m_count; }

 private:
  // All zero bits: an empty slot.
  struct Slot {
    Key key;
    Value value;
    bool used;
  };
  static constexpr std::size_t kFirstSize = 64;
  // From this many bytes a table takes its own mapping.
  static constexpr std::size_t kLargeTableBytes = std::size_t(1) << 20;

  void grow(std::size_t new_size) {
    std::vector<Slot> old_small;
    LargePageBuffer<Slot> old_large;
    old_small.swap(m_small);
    old_large = std::move(m_large);
    const Slot* old = m_slots;
    const std::size_t old_size = m_size;
    m_size = new_size;
    if (m_size * sizeof(Slot) >= kLargeTableBytes) {
      m_large.resize(m_size);
      m_slots = m_large.data();
    } else {
      m_small.assign(m_size, Slot{});
      m_slots = m_small.data();
    }
    m_mask = m_size - 1;
    m_count = 0;
    for (std::size_t i = 0; i < old_size; ++i)
      if (old[i].used) insert(old[i].key, old[i].value);
  }

  std::vector<Slot> m_small;
  LargePageBuffer<Slot> m_large;
  Slot* m_slots = nullptr;
  std::size_t m_size = 0;
  std::size_t m_mask = 0;
  std::size_t m_count = 0;
};
