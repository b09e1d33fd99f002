// The correlation stage of a cutter image alignment: 200 cuts, 27
// correlations each (the two candidates and the 5 x 5 search) of 101 x 101
// nearest-pixel samples of a 16-bit gel image and camera copy, beside
// NumPy computing the same five sums of the same sample windows under
// Debian's python3 (best of its runs; the window indices not timed). The
// counter "ratio" is our time over NumPy's (0 when NumPy is missing); the
// target is at most 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_lcg.h"
#include "bench/python_timing.h"
#include "excision/image_alignment.h"
#include "foundation/coordinates.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "workset/scans/image_access.h"

namespace {

// Times mCorrelate over a fixed list of window pairs and sets the mean pass against NumPy's best
// pass over the same list. reference() builds the shared state once, at its first call: two noise
// images, the engine with its working copy, the windows and NumPy's time. Pixels and windows reach
// Python as raw bytes, in a layout that write_pixels, Window and numpy_script must agree on. The
// benchmark calls reference() before its loop, so setup is not timed.
constexpr int kWidth = 600, kHeight = 500;
constexpr int kCuts = 200;
constexpr int kHalf = 50;
constexpr std::size_t kPool = 104857600;
constexpr double kCmPerPixel = 0.01;

// Written out as it lies in memory and read back as rows of four '<f4', so field order and type
// are part of the file layout: first the centre in the gel, then the centre in the copy.
struct Window {
  float px, py, qx, qy;
};

// The engine is built on raw pointers to the images, so it is declared after them and destroyed
// before them.
struct Reference {
  std::unique_ptr<ImageAccess> gel, camera;
  std::unique_ptr<CImageAlignment> engine;
  std::vector<Window> windows;
  double numpy_seconds = 0;
};

std::unique_ptr<ImageAccess> bright_image(BenchLcg& random) {
  auto image = std::make_unique<ImageAccess>(1, UNIT_NONE, CImageSize(kWidth, kHeight),
                                             CRealSize(float(kWidth * kCmPerPixel), float(kHeight * kCmPerPixel)));
  image->mClaimBuffer(ACCESS_WRITE);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      static_cast<uint16_t*>(image->mRow(y))[x] = uint16_t(60000 + 60 * random.uniform());
  image->mReleaseBuffer(true);
  return image;
}

std::string numpy_script() {
  // The sums need int64: 101 x 101 = 10201 samples near 60000 make n * spp about 3.7e17. idx takes
  // the nearest pixel: centre 70.3 with offset -50 gives floor(20.8) = 20. A batch of 270 windows
  // is ten cuts and bounds the size of p and q.
  return "import sys, time\n"
         "try:\n"
         "    import numpy as np\n"
         "except ImportError:\n"
         "    sys.exit(3)\n"
         "w, h, half = " + std::to_string(kWidth) + ", " + std::to_string(kHeight) + ", " + std::to_string(kHalf) +
         "\n"
         "raw = np.fromfile(sys.argv[1], dtype='u1')\n"
         "gel = raw[:w * h * 2].view('<u2').reshape(h, w).astype(np.int64)\n"
         "copy = raw[w * h * 2:w * h * 4].view('<u2').reshape(h, w).astype(np.int64)\n"
         "win = raw[w * h * 4:].view('<f4').reshape(-1, 4).astype(np.float64)\n"
         "off = np.arange(-half, half + 1, dtype=np.float64)\n"
         "def idx(c):\n"
         "    return np.floor(c[:, None] + off[None, :] + 0.5).astype(np.intp)\n"
         "pc, pr, qc, qr = idx(win[:, 0]), idx(win[:, 1]), idx(win[:, 2]), idx(win[:, 3])\n"
         "batch = 270\n"
         "def run():\n"
         "    out = []\n"
         "    for s in range(0, len(win), batch):\n"
         "        e = s + batch\n"
         "        p = gel[pr[s:e, :, None], pc[s:e, None, :]]\n"
         "        q = copy[qr[s:e, :, None], qc[s:e, None, :]]\n"
         "        n = p.shape[1] * p.shape[2]\n"
         "        sp, sq = p.sum(axis=(1, 2)), q.sum(axis=(1, 2))\n"
         "        spp, sqq, spq = (p * p).sum(axis=(1, 2)), (q * q).sum(axis=(1, 2)), (p * q).sum(axis=(1, 2))\n"
         "        num = (n * spq - sp * sq).astype(np.float64)\n"
         "        vp = (n * spp - sp * sp).astype(np.float64)\n"
         "        vq = (n * sqq - sq * sq).astype(np.float64)\n"
         "        out.append(num / np.sqrt(vp * vq))\n"
         "    return np.concatenate(out)\n"
         "best = None\n"
         "for _ in range(3):\n"
         "    start = time.perf_counter()\n"
         "    run()\n"
         "    elapsed = time.perf_counter() - start\n"
         "    best = elapsed if best is None else min(best, elapsed)\n"
         "print(best)\n";
}

bool write_pixels(ImageAccess& image, FILE* out) {
  image.mClaimBuffer(ACCESS_READ);
  bool ok = true;
  // Rows go out without gaps, 600 x 500 x 2 = 600000 bytes an image, so the windows start at byte
  // 1200000. A short write ends the loop but still reaches the release below.
  for (int y = 0; y < kHeight && ok; ++y)
    ok = std::fwrite(image.mRow(y), sizeof(uint16_t), kWidth, out) == std::size_t(kWidth);
  image.mReleaseBuffer(false);
  return ok;
}

Reference& reference() {
  static Reference r = [] {
    if (!qvm_is_setup() && qvm_setup(kPool, nullptr, nullptr, nullptr, nullptr, nullptr)) std::abort();
    Reference x;
    // One seeded generator feeds both images and then the cuts, so reordering the draws changes
    // the test data.
    BenchLcg random{11};
    x.gel = bright_image(random);
    x.camera = bright_image(random);
    // Nobody is there to answer: the bright copy stays as it is.
    alignment_dialogs().ask = [](const char*, const char*) { return false; };
    x.engine = std::make_unique<CImageAlignment>(x.gel.get(), nullptr, x.camera.get());
    if (!x.engine->mMakeWorkingCopy() || !x.engine->mApplyDataBox()) std::abort();
    for (int c = 0; c < kCuts; ++c) {
      // For draws from 0 to 1 the centres lie from 70 to 530 across and 70 to 430 down. Half a
      // window takes 50 of the 70 pixels of margin; the other 20 are for the offsets and the
      // search below. A negative index would make NumPy wrap to the far edge without an error.
      const float px = float(70 + random.uniform() * (kWidth - 140)), py = float(70 + random.uniform() * (kHeight - 140));
      x.windows.push_back({px, py, px + 1.5f, py - 2.5f});
      x.windows.push_back({px, py, px - 0.5f, py + 0.5f});
      for (int dx = -kAlignSearchReach; dx <= kAlignSearchReach; dx += kAlignSearchStep)
        for (int dy = -kAlignSearchReach; dy <= kAlignSearchReach; dy += kAlignSearchStep)
          x.windows.push_back({px, py, px + 1.5f + float(dx), py - 2.5f + float(dy)});
    }
    const std::string script = numpy_script();
    // The order must be gel, copy, windows, as the script slices them. The second image is the
    // engine's working copy, not x.camera, so both sides sample the same pixels.
    x.numpy_seconds = bench_python_seconds("image_alignment", script.c_str(), [&](FILE* out) {
      if (!write_pixels(*x.gel, out) || !write_pixels(*x.engine->mCopyAccess(), out)) return false;
      return std::fwrite(x.windows.data(), sizeof(Window), x.windows.size(), out) == x.windows.size();
    });
    return x;
  }();
  return r;
}

void BM_AlignmentCorrelations(benchmark::State& state) {
  Reference& r = reference();
  double total = 0, sum = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const Window& w : r.windows)
      sum += r.engine->mCorrelate(CRealPoint(w.px, w.py), CRealPoint(w.qx, w.qy), float(kHalf));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(sum);
  }
  // Seconds for one pass over all 5400 windows, the same work as one run() in the script.
  const double ours = total / double(state.iterations());
  state.counters["correlations"] = double(r.windows.size());
  state.counters["numpy_ms"] = r.numpy_seconds * 1000;
  state.counters["ratio"] = r.numpy_seconds > 0 ? ours / r.numpy_seconds : 0.0;
}
BENCHMARK(BM_AlignmentCorrelations)->Unit(benchmark::kMillisecond);

}  // namespace
