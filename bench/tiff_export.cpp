// Exporting a page-sized 16-bit scan (2000 x 2500): the raw TIFF export
// (tag table, then one 4000-byte strip a row) beside libtiff's tiffcp
// copying the file it wrote, and the zoomed-out display of the scan into an
// 800 x 1000 window's worth of grey bytes through ChannelImageSource (rows
// reduced by CXltRes, each row scaled by 2.5, through the display
// transform), and the same display drawn into a window through the source's
// window form. The counter "megabytes_per_s" counts the file's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "imaging/imaging_install.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "window/graphics/fonts.h"
#include "window/graphics/graphics_startup.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/windows/gvrwin.h"
#include "workset/export/channel_image_source.h"
#include "workset/scans/image_access.h"
#include "workset/export/tiff_export.h"
#include "workset/workset_install.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kTeScanW = 2000, kTeScanH = 2500, kTeWinW = 800, kTeWinH = 1000;
constexpr std::size_t kTePool = 256u << 20;
// Window creation flags: shown, and a true-colour graphics context.
constexpr uint32_t kTeShown = 0x1, kTeRgb = 0x4000000;

// The benchmark's own hold: the scan item stays when a window lets it go.
void te_hold(int, Wsitem*, void*) {}

std::string te_dir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

ImageAccess* te_scan() {
  static ImageAccess* image = [] {
    plat::headless::install({1280, 1100});
    plat::pinFontConfiguration();
    if (!gfx_fonts_ready()) initialize_fonts();
    skel_init_graphics();
    if (!qvm_is_setup() &&
        qvm_setup(kTePool, te_dir().c_str(), nullptr, nullptr, nullptr, nullptr))
      std::abort();
    ws_install_services();
    imaging_install_services();
    auto* a = new ImageAccess(1, UNIT_COUNTS, CImageSize(kTeScanW, kTeScanH),
                              CRealSize(kTeScanW * 0.01f, kTeScanH * 0.01f));
    a->mClaimBuffer(ACCESS_WRITE);
    auto* px = static_cast<uint16_t*>(a->mPixels());
    for (int y = 0; y < kTeScanH; ++y)
      for (int x = 0; x < kTeScanW; ++x)
        px[std::size_t(y) * kTeScanW + x] = uint16_t((x * 31 + y * 17) % 60000 + 7);
    a->mReleaseBuffer(true);
    return a;
  }();
  return image;
}

std::string te_path(const char* name) {
  return te_dir() + "/gv_bench_tiff_" + std::to_string(::getpid()) + "_" + name;
}

void BM_TiffExportRaw16(benchmark::State& state) {
  ImageAccess* image = te_scan();
  const std::string path = te_path("export.tif");
  for (auto _ : state) tiff_save_image_as(image, path.c_str());
  const double bytes = double(kTeScanW) * kTeScanH * 2;
  state.counters["megabytes_per_s"] =
      benchmark::Counter(bytes * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
  std::remove(path.c_str());
}
BENCHMARK(BM_TiffExportRaw16)->Unit(benchmark::kMillisecond)->UseRealTime();

// libtiff's own copy of the same file, uncompressed, one row a strip, as a
// command: its start-up is part of the figure (a few milliseconds).
void BM_TiffcpSameFile(benchmark::State& state) {
  ImageAccess* image = te_scan();
  const std::string in = te_path("source.tif"), out = te_path("copy.tif");
  tiff_save_image_as(image, in.c_str());
  const std::string command = "tiffcp -c none -r 1 '" + in + "' '" + out + "'";
  if (std::system("command -v tiffcp >/dev/null 2>&1") != 0) {
    state.SkipWithError("tiffcp (libtiff-tools) is not installed");
    return;
  }
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("tiffcp failed");
  const double bytes = double(kTeScanW) * kTeScanH * 2;
  state.counters["megabytes_per_s"] =
      benchmark::Counter(bytes * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
  std::remove(in.c_str());
  std::remove(out.c_str());
}
BENCHMARK(BM_TiffcpSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZoomedOutDisplay(benchmark::State& state) {
  ImageAccess* image = te_scan();
  Imgbox box{{100, 50}, {100 + kTeWinW - 1, 50 + kTeWinH - 1}};
  auto w = std::make_unique<Gvrwin>("export", &box, kTeShown, 0);
  w->mAssignImage(image, SLOT_GREY);
  w->current_slot = 0;
  std::vector<uint8_t> buffer(std::size_t(kTeWinW) * kTeWinH);
  const Imgbox source{{0, 0}, {kTeScanW - 1, kTeScanH - 1}};
  for (auto _ : state) {
    ChannelImageSource s(w.get(), source, CIS_GRAY8, CImageSize(kTeWinW, kTeWinH), buffer.data(),
                         true);
    s.mRenderAll();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["megapixels_per_s"] = benchmark::Counter(
      double(kTeScanW) * kTeScanH * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
  w->mClearSlot(false, SLOT_GREY);
}
BENCHMARK(BM_ZoomedOutDisplay)->Unit(benchmark::kMillisecond);

// The same scan as a scan item shown whole in an 800 x 1000 window, drawn
// through ChannelImageSource's window form into the background store and
// put to the (headless) screen. Arg 0 a palette window, 1 a true-colour one.
void BM_ZoomedOutWindow(benchmark::State& state) {
  static Wsitem* item = [] {
    ImageAccess* image = te_scan();
    Wsitem* made = image->mItem() ? image->mItem() : image->mMakeItem(nullptr, false);
    made->mAddClaim(&te_hold, nullptr, SLOT_CLAIM_HOLD, "bench");
    return made;
  }();
  const bool rgb = state.range(0) != 0;
  Imgbox box{{100, 50}, {100 + kTeWinW - 1, 50 + kTeWinH - 1}};
  auto w = std::make_unique<Gvrwin>("window", &box, kTeShown | (rgb ? kTeRgb : 0), 0);
  w->mAssignItem(item, SLOT_CLAIM_HOLD, SLOT_GREY);
  if (!panel_setup_image_view(w.get()) || vgi_fit_image(w->gc, 1, 1.0) != 0) std::abort();
  const Imgbox whole = w->gc->drawable_box;
  for (auto _ : state) {
    ChannelImageSource s(w.get(), w->gc, whole, true);
    s.mRenderAll();
  }
  state.SetLabel(rgb ? "true colour" : "palette");
  w->mClearSlot(false, SLOT_GREY);
}
BENCHMARK(BM_ZoomedOutWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
