// A fresh small memory area and large memory manager per test, with
// callbacks that record what they are told instead of ending the program.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "platform/vm.h"
#include "testing/temp_dir.h"

struct QvmCall {
  std::string message, name, auxname;
};

struct QvmCalls {
  std::vector<QvmCall> warning, error, fatal, status;
  void clear() { *this = QvmCalls{}; }
};

inline QvmCalls& qvm_calls() {
  static QvmCalls calls;
  return calls;
}

inline void qvm_record(std::vector<QvmCall>& to, const char* m, const char* n, const char* a) {
  to.push_back({m ? m : "(null)", n ? n : "(null)", a ? a : "(null)"});
}
inline void qvm_record_warning(const char* m, const char* n, const char* a) {
  qvm_record(qvm_calls().warning, m, n, a);
}
inline void qvm_record_error(const char* m, const char* n, const char* a) {
  qvm_record(qvm_calls().error, m, n, a);
}
inline void qvm_record_fatal(const char* m, const char* n, const char* a) {
  qvm_record(qvm_calls().fatal, m, n, a);
}
inline void qvm_record_status(const char* m, const char* n, const char* a) {
  qvm_record(qvm_calls().status, m, n, a);
}

// The smallest pool the manager accepts.
constexpr std::size_t kQvmPool = 104857600;
constexpr std::size_t kMb = 1048576;

class LargeMemoryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    qvm_shutdown();
    sm_shutdown();
    ASSERT_EQ(sm_setup(1 << 20, 1 << 20, 64 << 20, nullptr, nullptr), 0);
    qvm_calls().clear();
    if (setup_manager_) {
      ASSERT_EQ(qvm_setup(kQvmPool, dir_.c_str(), qvm_record_warning, qvm_record_error,
                          qvm_record_fatal, qvm_record_status),
                nullptr);
    }
  }
  void TearDown() override {
    plat::vmClearInjectedFailures();
    qvm_shutdown();
    sm_shutdown();
  }

  // Fills (or checks) a block with a pattern that differs per word and seed.
  static uint64_t word(std::size_t i, uint64_t seed) {
    uint64_t z = (i + 1) * 0x9E3779B97F4A7C15ull ^ seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    return z ^ (z >> 31);
  }
  static void fill(void* p, std::size_t size, uint64_t seed) {
    auto* w = static_cast<uint64_t*>(p);
    for (std::size_t i = 0; i < size / 8; ++i) w[i] = word(i, seed);
  }
  // The index of the first word that differs, or -1.
  static long check(const void* p, std::size_t size, uint64_t seed) {
    auto* w = static_cast<const uint64_t*>(p);
    for (std::size_t i = 0; i < size / 8; ++i)
      if (w[i] != word(i, seed)) return static_cast<long>(i);
    return -1;
  }

  // The manager's scratch file goes in a folder of the test's own.
  TempDir scratch_{"qvm"};
  const std::string dir_ = scratch_.root();
  bool setup_manager_ = true;
};
