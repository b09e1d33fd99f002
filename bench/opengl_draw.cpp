// A wireframe frame of a 256 x 256 grid (130,050 triangles, one indexed
// draw) rendered through the OpenGL component, read back and copied into
// its drawing area, beside a plain EGL program that makes the same
// surfaceless context with a pbuffer of the same size, issues the same draw
// of the same arrays and reads the frame back.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "paired_times.h"
#include "panel_bench.h"
#include "panels/panel_builder.h"
#include "viewing/opengl_comp.h"
#include "window/panels/panel_lifecycle.h"

namespace {

constexpr int kGrid = 256;  // vertices along each side
constexpr int kArea = 512;  // the drawing area's width and height in pixels

// A relief over the grid: positions in -1..1 with a wavy height.
struct Mesh {
  std::vector<float> positions;
  std::vector<uint32_t> indices;
  Mesh() {
    constexpr double kWaves = 6.0, kHeight = 0.3;
    for (int j = 0; j < kGrid; ++j)
      for (int i = 0; i < kGrid; ++i) {
        double x = 2.0 * i / (kGrid - 1) - 1, y = 2.0 * j / (kGrid - 1) - 1;
        positions.insert(positions.end(), {float(x * 0.8), float(y * 0.8),
                                           float(kHeight * std::sin(kWaves * x) * std::cos(kWaves * y))});
      }
    for (int j = 0; j + 1 < kGrid; ++j)
      for (int i = 0; i + 1 < kGrid; ++i) {
        uint32_t a = uint32_t(j * kGrid + i), b = a + 1, c = a + kGrid, d = c + 1;
        indices.insert(indices.end(), {a, b, c, b, d, c});
      }
  }
};

const Mesh& mesh() {
  static const Mesh m;
  return m;
}

// The frame both sides draw.
void draw_wireframe() {
  const Mesh& m = mesh();
  glClearColor(0.4f, 0.4f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glColor3ub(10, 10, 10);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, m.positions.data());
  glDrawElements(GL_TRIANGLES, GLsizei(m.indices.size()), GL_UNSIGNED_INT, m.indices.data());
  glDisableClientState(GL_VERTEX_ARRAY);
}

class WireframeComp : public OpenGLComp {
 public:
  using OpenGLComp::OpenGLComp;
  void mDrawScene() override { draw_wireframe(); }
};

class WireframePanel : public panelbench::BenchPanel {
 public:
  WireframeComp comp{this, 0, kArea, kArea};
  void mBuildControls() override {
    PanelBuilder b(this);
    comp.mBuildControls(b, ROW_NEW);
  }
};

// The plain program: its own context on the surfaceless display.
struct PlainEgl {
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  std::vector<uint8_t> frame = std::vector<uint8_t>(size_t(kArea) * kArea * 4);
  PlainEgl() {
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    dpy = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy, &major, &minor)) std::abort();
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                             EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                             EGL_DEPTH_SIZE,   16,              EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(dpy, wanted, &config, 1, &count) || count < 1) std::abort();
    eglBindAPI(EGL_OPENGL_API);
    context = eglCreateContext(dpy, config, EGL_NO_CONTEXT, nullptr);
    const EGLint size[] = {EGL_WIDTH, kArea, EGL_HEIGHT, kArea, EGL_NONE};
    surface = eglCreatePbufferSurface(dpy, config, size);
    if (context == EGL_NO_CONTEXT || surface == EGL_NO_SURFACE) std::abort();
  }
  ~PlainEgl() {
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(dpy, surface);
    eglDestroyContext(dpy, context);
  }
  PlainEgl(const PlainEgl&) = delete;
  PlainEgl& operator=(const PlainEgl&) = delete;
  void render() {
    eglMakeCurrent(dpy, surface, surface, context);
    glViewport(0, 0, kArea, kArea);
    draw_wireframe();
    glReadPixels(0, 0, kArea, kArea, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
  }
};

void BM_WireframeFrameOverPlainEgl(benchmark::State& st) {
  panelbench::set_up();
  WireframePanel panel;
  panel.mShow(PNL_OPEN_MODELESS);
  panel.comp.mAttachWindow();
  panel.comp.mInstallHandlers();
  PlainEgl plain;
  plain.render();  // both sides warm
  panel.comp.mRender();
  double ours = 0, reference = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    panel.comp.mRender();
    const auto t1 = std::chrono::steady_clock::now();
    plain.render();
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
  }
  gvbench::set_paired_counters(st, "component", ours, "plain_egl", reference);
  st.counters["triangles"] = double(mesh().indices.size() / 3);
  panel.mClose();
}
BENCHMARK(BM_WireframeFrameOverPlainEgl)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
