// The three-dimensional view drawn by Mesa through its panel: the depth of
// the lit and textured relief unprojected by NumPy lands on the surface and
// covers its projected footprint; seen from above the texture shows each
// patch's colour; the wireframe shows no line behind the surface.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/image_state.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "platform/surface.h"
#include "shell/install_paths.h"
#include "testing/panel_run.h"
#include "testing/python_runner.h"
#include "testing/seeded_relief.h"
#include "testing/synthetic_gels.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "viewing/view_3d.h"
#include "window/panels/panel_lifecycle.h"
#include "window/images/image_display.h"
#include "workset/scans/image_access.h"

namespace {

constexpr int kSide = 64;
constexpr const char* kOracle = "testing/relief_oracle.py";
// The smallest pool the large memory manager accepts.
constexpr std::size_t kPool = 104857600;

class View3DRender : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kPool, dir_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    saved_ = install_paths();
    // The view keeps its mode in the configuration files when it goes.
    install_paths().user_prm_dir = dir_.mkdir("user.prm");
    install_paths().user_folder = dir_.mkdir("user");
    install_paths().shared_folder = dir_.mkdir("shared");
    vgi_gamma_table(true);
  }
  void TearDown() override {
    panel_.reset();
    install_paths() = saved_;
    qvm_shutdown();
    WindowTest::TearDown();
  }

  // A 16-bit image of the side whose pixels are value(x, y).
  template <typename F>
  std::unique_ptr<ImageAccess> image(F value) {
    auto a = std::make_unique<ImageAccess>(1, UNIT_NONE, CImageSize(kSide, kSide),
                                           CRealSize(kSide * 0.01f, kSide * 0.01f));
    a->mClaimBuffer(ACCESS_WRITE);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) static_cast<uint16_t*>(a->mRow(y))[x] = uint16_t(value(x, y));
    a->mReleaseBuffer(true);
    return a;
  }

  // Opens the view of the region (the whole image unless given); false
  // (skipping) without a context.
  bool open(std::unique_ptr<ImageAccess> a, const Region3D& region = Region3D{0, kSide, 0, kSide}) {
    panel_ = std::make_unique<View3DPanel>(std::move(a), region, ImgState{});
    panel_->mShow(kView3DOpenFlags);
    settle();
    return panel_->mComp() && panel_->mComp()->mContext();
  }

  View3DComp& comp() { return *panel_->mComp(); }

  // The frame's depth buffer (rows from the bottom) and its bits.
  std::vector<float> depth(int* bits) {
    View3DComp& c = comp();
    c.mRender();
    EXPECT_TRUE(c.mMakeCurrent());
    std::vector<float> d(std::size_t(c.mWidth()) * std::size_t(c.mHeight()));
    glReadPixels(0, 0, c.mWidth(), c.mHeight(), GL_DEPTH_COMPONENT, GL_FLOAT, d.data());
    GLint b = 0;
    glGetIntegerv(GL_DEPTH_BITS, &b);
    *bits = b;
    return d;
  }

  // NumPy's verdict on the depth of the frame just drawn.
  void checkDepth(const char* what) {
    int bits = 0;
    const std::vector<float> d = depth(&bits);
    ASSERT_TRUE(bits == 16 || bits == 24) << bits;
    const View3DComp& c = comp();
    const View3DCamera& cam = panel_->mComp()->mCamera();
    std::ostringstream in;
    in.precision(9);
    in << "{\"n\": " << kSide << ", \"scale\": " << c.mAppliedScale() << ", \"base\": " << c.mBaseHeight() << ", \"pan_x\": " << cam.pan_x
       << ", \"pan_y\": " << cam.pan_y << ", \"distance\": " << cam.distance << ", \"rotation_x\": " << cam.rotation_x
       << ", \"rotation_y\": " << cam.rotation_y << ", \"rotation_z\": " << cam.rotation_z << ", \"width\": "
       << c.mWidth() << ", \"height\": " << c.mHeight() << ", \"depth_bits\": " << bits << ", \"heights\": [";
    const uint16_t* h = c.mHeightMap()->mHeights();
    for (int k = 0; k < kSide * kSide; ++k) in << (k ? "," : "") << h[k];
    in << "], \"depth\": [";
    for (std::size_t k = 0; k < d.size(); ++k) in << (k ? "," : "") << d[k];
    in << "]}";
    std::string out, why;
    const pyrun::RunStatus status = pyrun::run(pyrun::source_file(kOracle), "depth", in.str(), &out, &why);
    if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
    ASSERT_EQ(status, pyrun::kOk) << why;
    long covered = 0, off = 0, far_off = 0, footprint = 0;
    double worst = 0;
    std::istringstream(out) >> covered >> off >> worst >> far_off >> footprint;
    EXPECT_GT(covered, c.mWidth() * c.mHeight() / 10) << what;
    EXPECT_EQ(off, 0) << what << ": pixels off the surface, worst by " << worst;
    EXPECT_EQ(far_off, 0) << what << ": coverage beyond a pixel of the footprint's border";
    EXPECT_NEAR(double(covered), double(footprint), 0.02 * double(footprint)) << what;
  }

  TempDir dir_{"view3d"};
  InstallPaths saved_;
  std::unique_ptr<View3DPanel> panel_;
};

double reliefPixel(int x, int y) { return gvtest::relief_value(kSide, x, y) * 8; }

TEST_F(View3DRender, LitAndTexturedReliefLiesOnTheSurface) {
  if (!open(image([](int x, int y) { return reliefPixel(x, y); }))) GTEST_SKIP() << "no OpenGL context";
  View3DComp& c = comp();
  ASSERT_EQ(c.mMesh()->mVertexCount(), kSide * kSide);
  for (int mode : {VIEW3D_LIGHTING, VIEW3D_TEXTURE}) {
    c.mSetDisplayMode(mode);
    ASSERT_EQ(c.mDisplayMode(), mode);
    checkDepth(view3d_mode_name(mode));
  }
  // Turned and moved the same holds.
  c.mCamera().rotation_y = 30;
  c.mCamera().rotation_x = 50;
  c.mCamera().pan_x = 3;
  c.mCamera().scale *= 1.5f;
  checkDepth("turned");
}

TEST_F(View3DRender, ControlsScaleResetAndFallBackFromACancelledLighting) {
  if (!open(image([](int x, int y) { return reliefPixel(x, y); }))) GTEST_SKIP() << "no OpenGL context";
  View3DComp& c = comp();
  pnl* record = panel_->mGetRecord();
  // 16-bit pixels: the factor shown is ten times the one drawn.
  const float shown = c.mCamera().scale;
  EXPECT_FLOAT_EQ(c.mAppliedScale(), shown * 0.1f);
  ptest::deliver(record, CE_ACTION, V3D_SCALE_UP);
  EXPECT_FLOAT_EQ(c.mCamera().scale, shown * 1.1f);
  ptest::deliver(record, CE_ACTION, V3D_SCALE_DOWN);
  EXPECT_FLOAT_EQ(c.mCamera().scale, shown * 1.1f * 0.9f);
  const float opened = c.mCamera().distance;
  EXPECT_GE(opened, 0.6f * kSide);
  c.mCamera().rotation_x = 80;
  c.mCamera().pan_x = 5;
  c.mCamera().distance = 10;
  ptest::deliver(record, CE_ACTION, V3D_RESET);
  EXPECT_EQ(c.mCamera().rotation_x, kView3DInitialTilt);
  EXPECT_EQ(c.mCamera().pan_x, 0);
  // The relief fitted again, for the scale it has now.
  EXPECT_GT(c.mCamera().distance, 0.6f * kSide * 0.99f);
  EXPECT_NEAR(c.mCamera().distance, opened, 0.1f * opened);
  EXPECT_FLOAT_EQ(c.mCamera().scale, shown * 1.1f * 0.9f);  // the scale stays
  // A Cancel while the normals are computed leaves the wireframe.
  c.mSetDisplayMode(VIEW3D_TEXTURE);
  int asked = 0;
  c.mSetNormalsProgress([&](int64_t, int64_t) { return ++asked == 2; });
  c.mSetDisplayMode(VIEW3D_LIGHTING);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(c.mDisplayMode(), VIEW3D_WIREFRAME);
  EXPECT_FALSE(c.mMesh()->mHasNormals());
  c.mRender();  // and the wireframe draws
}

TEST_F(View3DRender, PointerDragsTurnZoomAndPanAndTheWheelZooms) {
  if (!open(image([](int x, int y) { return reliefPixel(x, y); }))) GTEST_SKIP() << "no OpenGL context";
  View3DComp& c = comp();
  constexpr uint32_t kShift = 0x1, kControl = 0x4;
  struct Case {
    int16_t button;
    uint32_t state;
    float dx, dy;  // the pointer's move
    float rotation_x, rotation_y, distance, pan_x, pan_y;  // the changes
  } cases[] = {
      {1, 0, 10, 4, -4, 10, 0, 0, 0},               // turn: y with the move right, x against the move up
      {2, 0, 10, 4, 0, 0, 0.4f, 0, 0},              // zoom: away by a tenth of the move up
      {3, 0, 10, 4, 0, 0, 0, -1.0f, -0.4f},         // pan: against a tenth of the move
      {1, kShift, 10, 4, 0, 0, 0.4f, 0, 0},         // Shift zooms
      {1, kControl | kShift, 10, 4, 0, 0, 0, -1.0f, -0.4f},  // Control pans, before Shift
      {4, 0, 10, 4, 0, 0, 0, 0, 0},                 // other buttons do not drag
  };
  for (const Case& k : cases) {
    c.mResetView();
    const View3DCamera before = c.mCamera();
    PanelEvent e{};
    e.button = k.button;
    e.state = k.state;
    e.real = {100, 50};
    EXPECT_EQ(c.mOnButtonPress(&e), HANDLER_GO_ON);
    e.real = {100 + k.dx, 50 + k.dy};
    EXPECT_EQ(c.mOnPointerMotion(&e), HANDLER_GO_ON);
    EXPECT_EQ(c.mOnButtonRelease(&e), HANDLER_GO_ON);
    e.real = {0, 0};
    c.mOnPointerMotion(&e);  // released: no drag
    const View3DCamera& after = c.mCamera();
    const std::string what = "button " + std::to_string(k.button) + " state " + std::to_string(k.state);
    EXPECT_FLOAT_EQ(after.rotation_x - before.rotation_x, k.rotation_x) << what;
    EXPECT_FLOAT_EQ(after.rotation_y - before.rotation_y, k.rotation_y) << what;
    EXPECT_NEAR(after.distance - before.distance, k.distance, 1e-5) << what;
    EXPECT_NEAR(after.pan_x - before.pan_x, k.pan_x, 1e-5) << what;
    EXPECT_NEAR(after.pan_y - before.pan_y, k.pan_y, 1e-5) << what;
  }
  c.mResetView();
  const float distance = c.mCamera().distance;
  PanelEvent wheel{};
  wheel.wheel_delta = -120;
  EXPECT_EQ(c.mOnWheel(&wheel), HANDLER_GO_ON);
  EXPECT_NEAR(c.mCamera().distance, distance - 12, 1e-4);
}

TEST_F(View3DRender, TextureSeenFromAboveShowsEachPatchsColour) {
  // Four flat quadrants of different levels.
  constexpr uint16_t kLevels[2][2] = {{8000, 24000}, {40000, 60000}};
  auto a = image([&](int x, int y) { return kLevels[y * 2 / kSide][x * 2 / kSide]; });
  if (!open(std::move(a))) GTEST_SKIP() << "no OpenGL context";
  View3DComp& c = comp();
  c.mSetDisplayMode(VIEW3D_TEXTURE);
  c.mCamera().rotation_x = 90;
  c.mRender();
  const plat::Surface& frame = c.mFrame();
  const uint8_t* texels = c.mHeightMap()->mTexels();
  // Seen from above, column j runs to the right and row i up the screen;
  // the grid's centre is the frame's. A patch at height y lies 2 d - s y
  // from the eye, where the half field of view spans half the frame's
  // height. The frame's rows run from the top.
  int distinct = 0;
  std::vector<plat::Rgb> seen;
  const double half = (kSide - 1) / 2.0;
  for (int qi = 0; qi < 2; ++qi)
    for (int qj = 0; qj < 2; ++qj) {
      const int i = kSide / 4 + qi * kSide / 2, j = kSide / 4 + qj * kSide / 2;
      const uint8_t* t = texels + 3 * (i * kSide + j);
      const double y = c.mAppliedScale() * (c.mHeightMap()->mHeights()[i * kSide + j] - double(c.mBaseHeight()));
      const double away = 2 * c.mCamera().distance - y;
      const double per_unit = c.mHeight() / 2.0 / (away * std::tan(kView3DFieldOfView * M_PI / 360));
      const int fx = int(std::lround(c.mWidth() / 2.0 + (j - half) * per_unit));
      const int fy = int(std::lround(c.mHeight() / 2.0 - (i - half) * per_unit));
      const plat::Rgb p = frame.pixel(fx, fy, plat::defaultPalette());
      EXPECT_EQ(int(p.r), int(t[0])) << "patch " << qi << "," << qj;
      EXPECT_EQ(int(p.g), int(t[1])) << "patch " << qi << "," << qj;
      EXPECT_EQ(int(p.b), int(t[2])) << "patch " << qi << "," << qj;
      bool fresh = true;
      for (const plat::Rgb& s : seen) fresh = fresh && !(s.r == p.r && s.g == p.g && s.b == p.b);
      if (fresh) ++distinct;
      seen.push_back(p);
    }
  EXPECT_EQ(distinct, 4);
}

TEST_F(View3DRender, WireframeShowsNoLineBehindTheSurface) {
  if (!open(image([](int x, int y) { return reliefPixel(x, y); }))) GTEST_SKIP() << "no OpenGL context";
  View3DComp& c = comp();
  c.mCamera().rotation_x = 20;  // low, so that the bumps hide lines behind them
  c.mSetDisplayMode(VIEW3D_LIGHTING);
  int bits = 0;
  const std::vector<float> surface = depth(&bits);
  c.mSetDisplayMode(VIEW3D_WIREFRAME);
  const std::vector<float> wire = depth(&bits);
  const plat::Surface& frame = c.mFrame();
  const OpenGLSettings& s = c.mSettings();
  const double step = 1.0 / double((1u << bits) - 1);
  const int w = c.mWidth(), h = c.mHeight();
  // The fill hiding the lines lies behind the surface by the polygon offset:
  // the depth's largest slope per pixel plus one step (factor and units 1),
  // the slope taken over the pixel's neighbours, which may lie on the next
  // triangle.
  auto slope = [&](int x, int y) {
    const float here = surface[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    double m = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      const float there = surface[std::size_t(ny) * std::size_t(w) + std::size_t(nx)];
      if (there < 1.0f) m = std::max(m, double(std::fabs(there - here)));
      }
    return m;
  };
  long lines = 0, behind = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The frame is top-down, the depth buffer bottom-up.
      const plat::Rgb p = frame.pixel(x, c.mHeight() - 1 - y, plat::defaultPalette());
      if (std::abs(p.r - s.m_wireframe[0]) > 1 || std::abs(p.g - s.m_wireframe[1]) > 1 ||
          std::abs(p.b - s.m_wireframe[2]) > 1)
        continue;
      ++lines;
      const std::size_t k = std::size_t(y) * std::size_t(c.mWidth()) + std::size_t(x);
      // A line's pixel takes the line's depth up to a pixel from the centre
      // (one more slope); beyond that, the offset and the depth's rounding
      // the line is hidden.
      if (wire[k] > surface[k] + 2 * slope(x, y) + 3 * step) ++behind;
    }
  EXPECT_GT(lines, 1000);
  EXPECT_EQ(behind, 0) << "of " << lines << " line pixels";
}

// The view as it opens holds the whole relief, and fills a good part of the
// frame: a gel of one light spot, the same gel with its values turned over
// (a plain as high as the range with the spot sunk into it, up to the far
// edge), and a region whose values lie high in the image's range.
TEST_F(View3DRender, TheOpeningViewHoldsTheWholeRelief) {
  constexpr double kSpotHeight = 5000, kSpotWidth = 4;
  constexpr int kRaisedFrom = 16, kRaised = 20000;
  // The share of the frame's height (2 in normalised coordinates) the
  // relief takes at least: the grid's square alone, seen at the tilt,
  // takes about 0.7.
  constexpr double kFilled = 0.6;
  const gvtest::SyntheticGel light = gvtest::makeLoneSpotGel(kSide, kSide, kSpotHeight, kSpotWidth, 7);
  const gvtest::SyntheticGel dark = gvtest::convertSyntheticGel(light, gvtest::GelForm::Dark16);
  const struct Case {
    const char* what;
    const gvtest::SyntheticGel& gel;
    int raisedFrom;  // the columns from it raised (0: none)
    Region3D region;
  } cases[] = {
      {"light spot", light, 0, {0, kSide, 0, kSide}},
      {"dark spot", dark, 0, {0, kSide, 0, kSide}},
      {"raised region", light, kRaisedFrom, {kRaisedFrom, kSide, 0, kSide - kRaisedFrom}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto a = image([&](int x, int y) {
      const int value = int(k.gel.pixels[std::size_t(y) * kSide + std::size_t(x)]);
      return k.raisedFrom > 0 && x >= k.raisedFrom ? value + kRaised : value;
    });
    if (!open(std::move(a), k.region)) GTEST_SKIP() << "no OpenGL context";
    View3DComp& c = comp();
    c.mRender();
    ASSERT_TRUE(c.mMakeCurrent());
    GLdouble model[16], projection[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    // Each vertex through OpenGL's own matrices (column-major) to the
    // frame's normalised coordinates.
    auto times = [](const GLdouble* m, const double* v, double* out) {
      for (int r = 0; r < 4; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
    };
    const float* vertices = c.mMesh()->mVertices();
    long outside = 0;
    double lowest = 1, highest = -1;
    for (int64_t v = 0; v < c.mMesh()->mVertexCount(); ++v) {
      const double p[4] = {vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2], 1};
      double eye[4], clip[4];
      times(model, p, eye);
      times(projection, eye, clip);
      const double x = clip[0] / clip[3], y = clip[1] / clip[3];
      outside += std::fabs(x) > 1 || std::fabs(y) > 1;
      lowest = std::min(lowest, y);
      highest = std::max(highest, y);
    }
    EXPECT_EQ(outside, 0) << "vertices out of the frame; from " << lowest << " to " << highest;
    EXPECT_GT(highest - lowest, kFilled) << "the relief fills too little of the frame: " << lowest << " to " << highest;
    panel_.reset();
  }
}

}  // namespace
