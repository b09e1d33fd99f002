// 500 text overlays of two lines drawn on a bitmap at a new zoom each pass
// (with "autoscale annotations" on, so that every overlay rebuilds its runs
// at the new scale, measures itself and draws: the tree's layout and drawing
// pass), beside drawing the same 500 texts, already at that scale, with
// CRichTextStr::Draw alone.
// Counters: overlays_ms and draw_ms (a pass over the 500 each) and
// overlays_over_draw.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/paired_times.h"
#include "foundation/coordinates.h"
#include "overlays/overlay.h"
#include "overlays/text_overlay.h"
#include "platform/device_context.h"
#include "richtext/lunevo_api.h"
#include "richtext/rich_text.h"
#include "richtext/rich_text_str.h"
#include "shell/preferences.h"
#include "testing/window_test_util.h"
#include "window/graphics/device_record.h"
#include "window/images/image_view.h"

namespace {

constexpr int kToOverlays = 500;
constexpr int kToCanvas = 800;
// Image pixels of 4 world units; the overlays on a grid of 25 columns.
constexpr float kToPixelSize = 4;
constexpr int kToColumns = 25;
constexpr int kToStepX = 30, kToStepY = 12;
constexpr int32_t kToImagePixels = 100000;
// The two zooms the passes alternate between, and the view's centre.
constexpr double kToMagnifications[2] = {1.0, 1.5};
constexpr float kToCentre = 400;

struct ToData {
  wtest::Canvas canvas{kToCanvas, kToCanvas};
  CRootOverlay root;
  std::vector<CTextOverlayPC*> overlays;
  bool autoscale = user_preferences().lanes.autoscale_annotations;

  ToData() {
    wtest::ensureFonts();
    user_preferences().lanes.autoscale_annotations = true;
    crd_system image;
    image.size_x = image.size_y = kToPixelSize;
    image.inverse_x = image.inverse_y = 1 / kToPixelSize;
    image.width = image.height = kToImagePixels;
    vgi_set_view(canvas.g, &image, nullptr);
    zoom(0);
    for (int i = 0; i < kToOverlays; ++i) {
      const int32_t x = (i % kToColumns) * kToStepX, y = 200 - (i / kToColumns) * kToStepY;
      const std::string text = "Lane " + std::to_string(i) + "\r\n45.2 kDa";
      overlays.push_back(createTextOverlay(&root, CImageRect(y, x, x, y), canvas.g, text.c_str(), 0));
    }
  }
  ~ToData() { user_preferences().lanes.autoscale_annotations = autoscale; }

  void zoom(int which) {
    const float world_per_pixel = float(254.0 / (canvas.g->device->dpi_x * kToMagnifications[which]));
    vgi_set_scale_center(canvas.g, {world_per_pixel, world_per_pixel}, {kToCentre, kToCentre}, 0);
  }
  // What the draw handler does at a redraw: lay out, then draw.
  void drawOverlays() {
    root.mUpdateForView(canvas.g);
    for (CTextOverlayPC* t : overlays) t->COverlay::mDraw(canvas.g);
  }
  // The same texts at the same sizes and places, drawn alone.
  void drawTexts(const std::vector<CRichTextStr>& texts, const std::vector<POINT>& at) {
    plat::DeviceContext* dc = canvas.g->device->dc;
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i].Draw(dc, at[i]);
  }
};

void BM_TextOverlaysAtANewZoom(benchmark::State& st) {
  ToData data;
  double overlaySeconds = 0, drawSeconds = 0;
  int pass = 0;
  for (auto _ : st) {
    data.zoom(++pass % 2);
    const auto t0 = std::chrono::steady_clock::now();
    data.drawOverlays();
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    st.PauseTiming();
    std::vector<CRichTextStr> texts;
    std::vector<POINT> at;
    for (CTextOverlayPC* t : data.overlays) {
      CRichText copy = t->mGetRichText();
      texts.push_back(copy.GetRichTextStr());
      const CWindowPoint w(t->mGetAnchor(), data.canvas.g->view, 0);
      at.push_back({data.canvas.g->device->ox + w.m_x, data.canvas.g->device->oy - w.m_y});
    }
    st.ResumeTiming();
    const auto t2 = std::chrono::steady_clock::now();
    data.drawTexts(texts, at);
    benchmark::ClobberMemory();
    const auto t3 = std::chrono::steady_clock::now();
    overlaySeconds += std::chrono::duration<double>(t1 - t0).count();
    drawSeconds += std::chrono::duration<double>(t3 - t2).count();
  }
  gvbench::set_paired_counters(st, "overlays", overlaySeconds, "draw", drawSeconds);
}
BENCHMARK(BM_TextOverlaysAtANewZoom)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
