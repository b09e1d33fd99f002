// A full redraw of a document's image: a page-sized 16-bit scan (2000 x
// 2500) shown whole in an 800 x 1000 window, drawn through the window slot's
// pixel access and the display transform of the image processing into the
// window's background store and put to the (headless) screen. Arg 0 is a
// palette window (one byte a pixel through the grey ramp), 1 a true-colour
// one. The counter "megapixels_per_s" counts the window's pixels.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/large_memory.h"
#include "imaging/imaging_install.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "window/graphics/fonts.h"
#include "window/graphics/graphics_startup.h"
#include "window/graphics/vgc.h"
#include "window/images/image_display.h"
#include "window/images/image_view.h"
#include "window/windows/gvrwin.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/workset_install.h"

namespace {

constexpr int kScanW = 2000, kScanH = 2500, kWinW = 800, kWinH = 1000;
constexpr std::size_t kRedrawPool = 256u << 20;
// Window creation flags: shown, and a true-colour graphics context.
constexpr uint32_t kRedrawShown = 0x1, kRedrawRgb = 0x4000000;

// The benchmark's own hold: the scan stays when a window lets it go.
void redraw_hold(int, Wsitem*, void*) {}

WsScnFileItem* redraw_scan() {
  static WsScnFileItem* item = [] {
    plat::headless::install({1280, 1100});
    plat::pinFontConfiguration();
    if (!gfx_fonts_ready()) initialize_fonts();
    skel_init_graphics();
    const char* tmp = std::getenv("TMPDIR");
    if (!qvm_is_setup() &&
        qvm_setup(kRedrawPool, tmp && *tmp ? tmp : "/tmp", nullptr, nullptr, nullptr, nullptr))
      std::abort();
    ws_install_services();
    imaging_install_services();
    std::unique_ptr<ScanImage> s(scn_new(kScanW, kScanH, 2, kScanW * 0.1f, kScanH * 0.1f));
    if (!s || s->mAllocPixels() != 0) std::abort();
    for (int y = 0; y < kScanH; ++y)
      for (int x = 0; x < kScanW; ++x)
        s->pix16[std::size_t(y) * kScanW + x] = uint16_t((x * 31 + y * 17) % 60000 + 7);
    s->mReleasePixels(true, true);
    auto* scan_item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, "bench", 1, 1, 1);
    scan_item->mAttachToRoot(false);
    scan_item->mAddClaim(&redraw_hold, nullptr, SLOT_CLAIM_HOLD, "bench");
    return scan_item;
  }();
  return item;
}

void BM_DocumentFullRedraw16(benchmark::State& state) {
  WsScnFileItem* item = redraw_scan();
  const bool rgb = state.range(0) != 0;
  Imgbox box{{100, 50}, {100 + kWinW - 1, 50 + kWinH - 1}};
  auto w = std::make_unique<Gvrwin>("redraw", &box, kRedrawShown | (rgb ? kRedrawRgb : 0), 0);
  w->mAssignItem(item, SLOT_CLAIM_HOLD, SLOT_GREY);
  if (!panel_setup_image_view(w.get()) || vgi_fit_image(w->gc, 1, 1.0) != 0) std::abort();
  const Imgbox whole = w->gc->drawable_box;
  for (auto _ : state)
    if (vgi_display_image(w.get(), w->gc, &whole, false, true) != 0) std::abort();
  const double pixels = double(whole.last.x - whole.first.x + 1) * (whole.last.y - whole.first.y + 1);
  state.counters["megapixels_per_s"] =
      benchmark::Counter(pixels * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(rgb ? "true colour" : "palette");
  w->mClearSlot(false, SLOT_GREY);
}
BENCHMARK(BM_DocumentFullRedraw16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
