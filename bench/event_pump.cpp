// Window events through the event pump, the router and a five-deep handler
// stack, against a bare std::deque push and pop of the same records. The
// counter "ratio" is how many times longer an event takes through the pump.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>

#include "platform/headless.h"
#include "window/windows/event_pump.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_events.h"

namespace {

constexpr int kBatch = 256;
int64_t g_handled = 0;

int go_on(PanelEvent*, HandlerEntry*) { return HANDLER_GO_ON; }
int bottom(PanelEvent*, HandlerEntry*) {
  ++g_handled;
  return HANDLER_STOP;
}

WinEvent key_event(gfxwin* w, int i) {
  WinEvent e{};
  e.type = eWE_KeyPress;
  e.window = e.target = w;
  e.keysym = 'a' + (i % 26);
  e.character = uint8_t(e.keysym);
  e.x = i % 100;
  e.y = i % 80;
  return e;
}

void BM_EventPump(benchmark::State& st) {
  plat::headless::install({1000, 800});
  Imgbox box{{100, 100}, {399, 299}};
  auto* w = new Gvrwin("bench", &box, 0x1, 13);
  w->mPushEventHandler(bottom, nullptr, 0);
  for (int i = 0; i < 4; ++i) w->mPushEventHandler(go_on, nullptr, 0);
  WinEvent out{};
  gfx_wait_event(nullptr, &out, GFX_WAIT_POLL, nullptr);

  std::deque<WinEvent> plain;
  double pump_seconds = 0, deque_seconds = 0;
  int64_t events = 0;
  g_handled = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) *gfx_event_alloc() = key_event(w->win, i);
    // Nothing scripted is waiting: the pump's polls find the queue empty,
    // and a no-op step keeps the backend from calling that starvation.
    plat::headless::call([] {});
    gfx_wait_event(nullptr, &out, GFX_WAIT_POLL, nullptr);
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) plain.push_back(key_event(w->win, i));
    while (!plain.empty()) {
      benchmark::DoNotOptimize(plain.front());
      plain.pop_front();
    }
    auto t2 = std::chrono::steady_clock::now();
    pump_seconds += std::chrono::duration<double>(t1 - t0).count();
    deque_seconds += std::chrono::duration<double>(t2 - t1).count();
    events += kBatch;
  }
  if (g_handled != events) st.SkipWithError("events lost in the pump");
  st.counters["events_per_s"] = benchmark::Counter(double(events) / pump_seconds);
  st.counters["deque_events_per_s"] = benchmark::Counter(double(events) / deque_seconds);
  st.counters["ratio"] = benchmark::Counter(pump_seconds / deque_seconds);
  delete w;
  gfx_destroy_window(gfx_root_window());
  gfx_shutdown();
  gfx_free_event_queue();
}
BENCHMARK(BM_EventPump)->Unit(benchmark::kMicrosecond);

}  // namespace
