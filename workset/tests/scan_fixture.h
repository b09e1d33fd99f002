// The large memory manager and the workset stand-ins for the scan tests,
// and small helpers to make scans and their files.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "workset/scans/scan_image.h"
#include "workset/tests/workset_fixture.h"

namespace scantest {

// The smallest pool the manager accepts.
constexpr std::size_t kPool = 104857600;

class ScanTest : public wstest::WorksetTest {
 protected:
  void SetUp() override {
    WorksetTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, dir.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
  }
  void TearDown() override {
    qvm_shutdown();
    WorksetTest::TearDown();
  }

  // A scan whose pixels hold value(i) for pixel i, released as changed.
  template <class F>
  std::unique_ptr<ScanImage> makeScan(int nx, int ny, int bytes, F value) {
    std::unique_ptr<ScanImage> s(scn_new(nx, ny, bytes, nx * 0.1f, ny * 0.1f));
    EXPECT_EQ(s->mAllocPixels(), 0);
    for (int i = 0; i < nx * ny; ++i) {
      if (bytes == 2) s->pix16[i] = uint16_t(value(i));
      else s->pix8[i] = uint8_t(value(i));
    }
    s->mReleasePixels(true, true);
    return s;
  }

  // Writes a scan as a scan file.
  void writeScan(ScanImage* s, const std::string& path) {
    SFB_HandlePtr h = sfb_create(path.c_str(), kSfbMinBlocks, "scan", false, false);
    ASSERT_EQ(s->mClaimPixels(false), 0);
    s->mWriteHeader(h.get());
    s->mWritePixels(h.get());
    s->mReleasePixels(false, false);
    h->mClose();
  }

  // Reads a scan file into a new scan with its pixels claimed once.
  std::unique_ptr<ScanImage> readScan(const std::string& path) {
    auto s = std::make_unique<ScanImage>(0, 0, 1, 0.f, 0.f);
    SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
    s->mReadHeader(h.get());
    s->mAfterRead();
    EXPECT_EQ(s->mAllocPixels(), 0);
    s->mReadPixels(h.get());
    return s;
  }

  wstest::Scratch dir;
};

}  // namespace scantest
