// A rich-text label of five runs on three lines, turned a quarter turn,
// measured (GetDrawingDimensions) and drawn 10,000 times on a bitmap, beside
// drawing the same six segments 10,000 times with DeviceContext::textOut in
// five fonts made once. The label makes its fonts anew on every call, so the
// ratio is what a label costs above its text.
// Counters: label_ms and textout_ms (a pass of 10,000 each) and
// label_over_textout.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "bench/paired_times.h"
#include "platform/device_context.h"
#include "platform/font.h"
#include "platform/surface.h"
#include "richtext/lunevo_api.h"
#include "richtext/rich_text_char_format.h"
#include "richtext/rich_text_str.h"
#include "testing/rich_text_formats.h"

namespace {

constexpr int kRtlLabels = 10000;
constexpr uint16_t kRtlQuarterTurn = 900;
constexpr int kRtlSurface = 600;
constexpr int kRtlRuns = 5;
// Where the baseline lines of the textOut pass lie, one under the other.
constexpr int kRtlLineStep = 20;
constexpr int kRtlMargin = 3;

struct RtlSegment {
  int run;
  int line;
  std::string_view text;
};

struct RtlData {
  plat::Surface surface{plat::PixelFormat::Rgb32, kRtlSurface, kRtlSurface};
  plat::DeviceContext dc{&surface};
  std::array<CRichTextCharFormat, kRtlRuns> formats;
  CRichTextStr label;
  // The label's segments, and the five fonts the textOut pass draws them in.
  std::vector<RtlSegment> segments = {{0, 0, "Spot 1732"}, {1, 1, "Mr "}, {2, 1, "45.2"},
                                      {3, 1, "kDa"},       {3, 2, "pI "}, {4, 2, "6.8"}};
  std::array<std::unique_ptr<plat::Font>, kRtlRuns> fonts;
  std::vector<plat::Point> at;

  RtlData() {
    using Script = CRichTextCharFormat::EScriptType;
    static bool pinned = (plat::pinFontConfiguration(), true);
    (void)pinned;
    formats = {gvtest::richTextFormat("Arial", 12, true, false, Script::Normal, 0x000000),
               gvtest::richTextFormat("Times New Roman", 10, false, false, Script::Normal, 0x800000),
               gvtest::richTextFormat("Times New Roman", 10, false, true, Script::Normal, 0x008000),
               gvtest::richTextFormat("Courier New", 10, false, false, Script::Normal, 0x000080),
               gvtest::richTextFormat("Arial", 14, false, false, Script::Superscript, 0x0000FF)};
    label = CRichTextStr("Spot 1732", formats[0], kRtlQuarterTurn);
    label.Append("\nMr ", formats[1]).Append("45.2", formats[2]).Append("\tkDa\npI ", formats[3]);
    label.Append("6.8", formats[4]);
    dc.setBackgroundMode(plat::BackgroundMode::Transparent);
    for (int r = 0; r < kRtlRuns; ++r)
      if (!formats[r].CreateTextFont(fonts[r], &dc, kRtlQuarterTurn)) std::abort();
    // Up the page from the label's origin, one line to the right of the last.
    int pen = 0, line = 0;
    for (const RtlSegment& s : segments) {
      if (s.line != line) pen = 0, line = s.line;
      at.push_back({origin().x + kRtlMargin + (line + 1) * kRtlLineStep, origin().y - kRtlMargin - pen});
      pen += fonts[s.run]->extent(s.text).width;
    }
  }
  static POINT origin() { return {kRtlSurface / 4, kRtlSurface * 3 / 4}; }

  void drawLabels() {
    for (int i = 0; i < kRtlLabels; ++i) {
      benchmark::DoNotOptimize(label.GetDrawingDimensions(&dc));
      label.Draw(&dc, origin());
    }
  }
  void drawSegments() {
    dc.setTextAlign(plat::TextAlign::Baseline);
    for (int i = 0; i < kRtlLabels; ++i)
      for (std::size_t k = 0; k < segments.size(); ++k) {
        const CRichTextCharFormat& f = formats[segments[k].run];
        const uint32_t c = f.GetFontColor();
        dc.selectFont(fonts[segments[k].run].get());
        dc.setTextColor(plat::Color::rgb(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)));
        dc.textOut(at[k].x, at[k].y, segments[k].text);
      }
    dc.selectFont(nullptr);
    dc.setTextAlign(plat::TextAlign::Top);
  }
};

void BM_RichTextLabelOverTextOut(benchmark::State& st) {
  RtlData data;
  double labelSeconds = 0, textOutSeconds = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    data.drawLabels();
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    data.drawSegments();
    benchmark::ClobberMemory();
    const auto t2 = std::chrono::steady_clock::now();
    labelSeconds += std::chrono::duration<double>(t1 - t0).count();
    textOutSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  gvbench::set_paired_counters(st, "label", labelSeconds, "textout", textOutSeconds);
}
BENCHMARK(BM_RichTextLabelOverTextOut)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
