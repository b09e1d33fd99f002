// The OpenGL component: the pixel format it picks from a device's table,
// a real frame of a known scene rendered by Mesa off screen and found in the
// drawing area's window, the area's handlers, and the settings file with
// its clamps.
#include "viewing/opengl_comp.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "panels/panel_base.h"
#include "platform/headless.h"
#include "shell/install_paths.h"
#include "testing/file_text.h"
#include "testing/gl_scene.h"
#include "testing/panel_fixture.h"
#include "testing/temp_dir.h"
#include "testing/thrown_text.h"
#include "window/panels/panel_desc.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"

namespace {

using plat::GlPixelFormat;

// kUsable and kGeneric both meet every needed flag and differ only in the generic bit, so a row
// that pairs them shows how that bit alone sways the choice.
constexpr uint32_t kUsable = plat::kGlFormatNeeded;
constexpr uint32_t kGeneric = plat::kGlFormatNeeded | plat::kGlFormatGeneric;
constexpr int kScreenBits = 32;

// The depth comes before the colour bits here, the reverse of their order in GlPixelFormat.
// format(kUsable, 24, 16) is therefore 24 depth bits with 16 colour bits, which does not match the
// 32-bit screen.
GlPixelFormat format(uint32_t flags, int depth, int colour = kScreenBits, bool rgba = true) {
  return {flags, rgba, colour, depth};
}

TEST(OpenGLPixelFormat, ChoiceOverTheDeviceTable) {
  struct Case {
    const char* what;
    std::vector<GlPixelFormat> formats;
    bool no_acceleration;
    // Formats are numbered from 1, so 2 means the second entry of the table and 0 means that no
    // format was found.
    int expected;
  };
  // Rows that start with a 16-bit colour format use it as a marker. The scoring skips it for its
  // colour depth, so an answer of 1 shows that the second format scored nothing either and the
  // system's own choice was taken. The row with only accelerated formats works alike: with
  // acceleration disabled neither counts, and the answer is 1 although the second has the
  // preferred 16 depth bits.
  const Case cases[] = {
      {"16-bit depth before 24", {format(kUsable, 24), format(kUsable, 16)}, false, 2},
      {"16-bit depth before 24 whatever the order", {format(kUsable, 16), format(kUsable, 24)}, false, 1},
      {"24 before 32", {format(kUsable, 32), format(kUsable, 24)}, false, 2},
      {"accelerated before generic", {format(kGeneric, 16), format(kUsable, 32)}, false, 2},
      {"disable hw accel keeps to generic", {format(kUsable, 16), format(kGeneric, 24)}, true, 2},
      {"disable hw accel with only accelerated: the system's choice",
       {format(kUsable, 24), format(kUsable, 16)}, true, 1},
      {"ties keep the higher number", {format(kUsable, 16), format(kUsable, 16)}, false, 2},
      {"other colour bits are skipped", {format(kUsable, 16, 16), format(kUsable, 24)}, false, 2},
      {"a generic format under 16 depth bits scores nothing", {format(kUsable, 24, 16), format(kGeneric, 12)}, false, 1},
      {"an accelerated one under 16 still wins over generic", {format(kGeneric, 16), format(kUsable, 12)}, false, 2},
      {"under 9 depth bits is skipped", {format(kUsable, 24, 16), format(kUsable, 8)}, false, 1},
      {"without double buffer", {format(kUsable, 24, 16), format(plat::kGlFormatSupportOpenGl | plat::kGlFormatDrawToWindow, 16)}, false, 1},
      {"colour-index pixels", {format(kUsable, 24, 16), format(kUsable, 16, kScreenBits, false)}, false, 1},
      {"no OpenGL at all: none", {format(plat::kGlFormatDrawToWindow, 16)}, false, 0},
      {"an empty table: none", {}, false, 0},
  };
  for (const Case& c : cases) {
    plat::GlDevice device{kScreenBits, c.formats};
    EXPECT_EQ(OpenGLComp::mChoosePixelFormat(device, OpenGLComp::kRequestedFormat, c.no_acceleration), c.expected)
        << c.what;
  }
}

// The display Mesa offers has a format the component can use, and it is
// one of the screen's colour depth with a 16-bit depth buffer.
TEST(OpenGLPixelFormat, MesaOffersTheRequestedFormat) {
  plat::GlDevice device = plat::gl_display_device(kScreenBits);
  ASSERT_FALSE(device.formats.empty());
  // The result has to be above 0 before it can serve as an index below: 0 means none, and
  // size_t(f) - 1 would then wrap round to a huge position.
  int f = OpenGLComp::mChoosePixelFormat(device, OpenGLComp::kRequestedFormat, false);
  ASSERT_GT(f, 0);
  EXPECT_EQ(device.formats[size_t(f) - 1].colour_bits, kScreenBits);
  EXPECT_EQ(device.formats[size_t(f) - 1].depth_bits, kOpenGLRequestedDepthBits);
}

// ---- rendering ----

using glscene::kBackground;
using glscene::kBase;
using glscene::kHeight;
using glscene::kWidth;
using glscene::SceneComp;
using glscene::ScenePanel;
using glscene::wrong_pixels;

// Each test gets a fresh panel that is already on screen, but the component has no window or
// context until the test calls mAttachWindow.
class OpenGLCompTest : public PanelTest {
 protected:
  // The base fixture has to be up before the panel is shown. Settling afterwards handles the
  // pending events, so a test starts from a panel that is fully drawn.
  void SetUp() override {
    PanelTest::SetUp();
    panel_.mShow(PNL_OPEN_MODELESS);
    settle();
  }
  // The reverse of SetUp: the panel closes while the base fixture it was opened under still
  // stands.
  void TearDown() override {
    panel_.mClose();
    PanelTest::TearDown();
  }
  SceneComp& comp() { return panel_.comp; }
  // Settles first, so that a redraw still waiting in the queue reaches the window before its
  // pixels are copied. It follows mWindow without a check, so the component must be attached.
  plat::Surface area_pixels() {
    settle();
    return plat::headless::windowPixels(comp().mWindow()->win->handle);
  }
  ScenePanel panel_;
};

TEST_F(OpenGLCompTest, RendersTheSceneIntoTheDrawingArea) {
  ASSERT_NE(panel_.mGetControlWindow(kBase + OPENGL_AREA), nullptr);
  EXPECT_EQ(comp().mWindow(), nullptr);  // nothing before it is attached
  comp().mAttachWindow();
  ASSERT_NE(comp().mContext(), nullptr);
  comp().mInstallHandlers();
  // Attaching and installing together give exactly one frame. The picture is then checked twice,
  // in the component's own buffer and in the window, since a good frame could still be lost on its
  // way to the screen.
  EXPECT_EQ(comp().frames, 1);
  EXPECT_EQ(wrong_pixels(comp().mFrame(), kWidth, kHeight, kBackground), 0);
  EXPECT_EQ(wrong_pixels(area_pixels(), kWidth, kHeight, kBackground), 0);

  // A redraw of the area renders again through the draw handler, which is
  // installed once.
  const size_t draw_handlers = comp().mWindow()->mDrawHandlers().size();
  const size_t event_handlers = comp().mWindow()->mEventHandlers().size();
  comp().mInstallHandlers();
  EXPECT_EQ(comp().mWindow()->mDrawHandlers().size(), draw_handlers);
  EXPECT_EQ(comp().mWindow()->mEventHandlers().size(), event_handlers);
  // With a new background colour, the old picture left standing in the window cannot pass for a
  // redrawn one.
  comp().background = {200, 100, 50};
  const int before = comp().frames;
  panel_.mRedrawControlWindow(kBase + OPENGL_AREA);
  plat::Surface redrawn = area_pixels();
  // Only growth is asked for, since one redraw request may lead to more than one draw event.
  EXPECT_GT(comp().frames, before);
  EXPECT_EQ(wrong_pixels(redrawn, kWidth, kHeight, comp().background), 0);
}

TEST_F(OpenGLCompTest, TheBufferFollowsTheViewport) {
  comp().mAttachWindow();
  comp().mInstallHandlers();
  comp().mSetViewport(80, 0);  // a height of 0 counts as 1
  EXPECT_EQ(comp().mHeight(), 1);
  comp().mSetViewport(80, 40);
  // The viewport is set without relying on a redraw, so the frame is rendered by hand before its
  // size is read.
  comp().mRender();
  EXPECT_EQ(comp().mFrame().width(), 80);
  EXPECT_EQ(comp().mFrame().height(), 40);
  EXPECT_EQ(wrong_pixels(comp().mFrame(), 80, 40, kBackground), 0);

  // Growing with the panel: the area's requested size gains the offset, and
  // the buffer, the viewport and the next frame follow (the redraw renders).
  comp().mSetViewport(kWidth, kHeight);
  // Counted after the viewport is back at the scene's size, so only frames caused by the resize
  // make the difference.
  const int before = comp().frames;
  comp().mResize({20, 10}, {0, 0});
  settle();
  EXPECT_EQ(comp().mWidth(), kWidth + 20);
  EXPECT_EQ(comp().mHeight(), kHeight + 10);
  EXPECT_GT(comp().frames, before);
  EXPECT_EQ(wrong_pixels(comp().mFrame(), kWidth + 20, kHeight + 10, kBackground), 0);
}

TEST_F(OpenGLCompTest, CreationFailuresAreReadable) {
  // Makes the scene's own initialization report failure, which mAttachWindow has to turn into an
  // exception.
  comp().init_result = false;
  EXPECT_EQ(thrown_text([&] { comp().mAttachWindow(); }), "GL Initialization Failed.");
  // EGL's last error follows the text.
  eglMakeCurrent(EGL_NO_DISPLAY, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  // Making nothing current on EGL_NO_DISPLAY leaves a bad display error in EGL. Reading that error
  // also clears it, so the first throw carries the extra line and the same call just below gives
  // the bare text.
  EXPECT_EQ(thrown_text([&] { comp().mThrowError("Can't Set the PixelFormat."); }),
            "Can't Set the PixelFormat.\nError : The display is not valid.");
  EXPECT_EQ(thrown_text([&] { comp().mThrowError("Can't Set the PixelFormat."); }), "Can't Set the PixelFormat.");
  // OpenGL's own errors in GLU's words.
  ASSERT_TRUE(comp().mMakeCurrent());
  // OpenGL records errors in the current context, so mMakeCurrent has to succeed first. It does so
  // even though the attach at the top of the test threw: the context outlives a failed
  // initialization.
  glEnable(GL_TRIANGLES);  // not a capability
  EXPECT_EQ(thrown_text([&] { comp().mCheckGlError(); }), "OpenGL error: invalid enumerant.");
  comp().mCheckGlError();  // reading the error cleared it
  // An error while drawing fails the frame.
  comp().bad_call = true;
  EXPECT_EQ(thrown_text([&] { comp().mRender(); }), "Video Driver Problem");
  // Without a window nothing is made.
  OpenGLComp bare(nullptr, kBase, kWidth, kHeight);
  // The component was built with a null panel; attaching must return quietly instead of throwing.
  bare.mAttachWindow();
  EXPECT_EQ(bare.mContext(), nullptr);
}

TEST_F(OpenGLCompTest, TheAreaEventsReachTheirOperations) {
  comp().mAttachWindow();
  // The handlers are free functions, and the entry is what carries the component to them. Calling
  // them directly with it tests the dispatch without sending events through the window.
  HandlerEntry entry(opengl_event_handler, &comp(), 0);
  struct Case {
    int32_t type;
    int result;
    const char* call;
  };
  const Case cases[] = {
      {PE_MOTION, 11, "motion"},     {PE_BUTTON_PRESS, 12, "press"}, {PE_BUTTON_RELEASE, 13, "release"},
      {PE_WHEEL, 14, "wheel"},       {PE_ENTER, HANDLER_GO_ON, ""},  {PE_FOCUS_IN, HANDLER_GO_ON, ""},
      {PE_KEY_PRESS, HANDLER_GO_ON, ""},
  };
  for (const Case& c : cases) {
    // Cleared for each event, so that front() is the call this event made and an empty list means
    // that none was made.
    comp().calls.clear();
    PanelEvent e{};
    e.type = c.type;
    // The operation's own result must come back unchanged, hence a different number for each.
    // Events without an operation give HANDLER_GO_ON.
    EXPECT_EQ(opengl_event_handler(&e, &entry), c.result) << c.type;
    EXPECT_EQ(comp().calls.empty() ? "" : comp().calls.front(), std::string(c.call)) << c.type;
  }
  PanelEvent e{};
  EXPECT_EQ(opengl_event_handler(nullptr, &entry), 0);
  EXPECT_EQ(opengl_event_handler(&e, nullptr), 0);

  // Redraw, expose and moved render; a resize does not.
  HandlerEntry draw(opengl_draw_handler, &comp(), 0);
  for (int32_t type : {PE_REDRAW, PE_EXPOSE, PE_MOVED, PE_RESIZE}) {
    // Taken anew for each event type, so the difference is exactly the frames of that one event.
    const int before = comp().frames;
    e.type = type;
    EXPECT_EQ(opengl_draw_handler(&e, &draw), 0);
    EXPECT_EQ(comp().frames - before, type == PE_RESIZE ? 0 : 1) << type;
  }
  // A frame that fails on a redraw stays in the handler, out of the event pump.
  comp().bad_call = true;
  e.type = PE_REDRAW;
  // The same bad_call makes mRender throw when called directly; here the handler has to swallow
  // the exception and still return 0.
  EXPECT_NO_THROW(EXPECT_EQ(opengl_draw_handler(&e, &draw), 0));
  comp().bad_call = false;
}

// ---- settings ----

class OpenGLSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // install_paths() is shared by the whole program. It is saved before the user directory is
    // pointed at the temporary one, and TearDown puts it back, so no test touches the real
    // settings or leaves its directory to the next.
    saved_ = install_paths();
    install_paths().user_prm_dir = dir_.root();
  }
  void TearDown() override { install_paths() = saved_; }
  std::string file(const std::string& name) { return dir_.path(name + ".cfg"); }
  TempDir dir_{"opengl_settings"};
  InstallPaths saved_;
};

TEST_F(OpenGLSettingsTest, DefaultsAreWrittenUnderTheirKeysAndReadBack) {
  opengl_settings_write_defaults();
  // Reads the file through the general section reader and not through OpenGLSettings, so a key
  // misnamed alike in saving and loading would still show up.
  CSettingsSection section(kOpenGLSettingsSection, file(kDefaultOpenGLSettingsName));
  ASSERT_TRUE(section.mLoad());
  const std::map<std::string, double> expected = {
      {"kColorBackgroundR", 100}, {"kColorBackgroundG", 100}, {"kColorBackgroundB", 255},
      {"kColorWireframeR", 10},   {"kColorWireframeG", 10},   {"kColorWireframeB", 10},
      {"kLightAmbientR", 0.2},    {"kLightAmbientG", 0.2},    {"kLightAmbientB", 0.2},
      {"kLightDiffuseR", 1},      {"kLightDiffuseG", 1},      {"kLightDiffuseB", 1},
      {"kLightSpecularR", 0.1},   {"kLightSpecularG", 0.1},   {"kLightSpecularB", 0.1},
      {"kMaterialAmbientR", 0.53}, {"kMaterialAmbientG", 0.79}, {"kMaterialAmbientB", 0.47},
      {"kMaterialDiffuseR", 0.87}, {"kMaterialDiffuseG", 0.59}, {"kMaterialDiffuseB", 0.54},
      {"kMaterialSpecularR", 1},  {"kMaterialSpecularG", 1},  {"kMaterialSpecularB", 0.03},
      {"kMaterialEmissonR", 0},   {"kMaterialEmissonG", 0.04}, {"kMaterialEmissonB", 0.27},
      {"kMaterialShininess", 128},
  };
  std::map<std::string, double> written;
  // A value that is no number becomes -1, which no expected entry equals.
  for (const auto& [key, value] : section.mValues()) written[key] = section.mGetDouble(key, -1.0);
  // The sizes come first because written[key] below gives 0 for an absent key, and 0 is just what
  // kMaterialEmissonR expects.
  ASSERT_EQ(written.size(), expected.size());
  for (const auto& [key, value] : expected) EXPECT_NEAR(written[key], value, 1e-6) << key;

  OpenGLSettings changed;
  changed.m_materialShininess = 5;
  changed.m_background = {1, 2, 3};
  // Halves, quarters and eighths are exact in binary, so the values can be compared for equality
  // after the trip through text. The alpha of 0.5 is there to show that it comes back as 1.
  changed.m_materialEmission = {0.5f, 0.25f, 0.125f, 0.5f};
  changed.mSaveFile("mine");
  OpenGLSettings read;
  ASSERT_TRUE(read.mLoadFile("mine"));
  EXPECT_EQ(read.m_name, "mine");
  EXPECT_EQ(read.m_materialShininess, 5.0f);
  EXPECT_EQ(read.m_background, (GlRgb{1, 2, 3}));
  // Alpha is neither written nor read.
  EXPECT_EQ(read.m_materialEmission, (GlRgba{0.5f, 0.25f, 0.125f, 1.0f}));
  EXPECT_EQ(read.m_lightDiffuse, OpenGLSettings().m_lightDiffuse);
}

TEST_F(OpenGLSettingsTest, OutsideValuesAreClampedOrKeepTheirDefaults) {
  const OpenGLSettings defaults;
  struct Case {
    const char* file_text;
    float shininess;
    GlRgb background;
    float light_ambient_r;
  };
  // The upper limit for shininess and its default are both 128, so that column cannot tell
  // clamping from falling back. The background can: red 300 becomes 255 and green -4 becomes 0,
  // where the default is 100 for both, while nan keeps the 100.
  const Case cases[] = {
      // Only some keys: the others are the defaults.
      {"[OpenGLSettings]\nkMaterialShininess = 64\n", 64, defaults.m_background, 0.2f},
      // Out of range: glMaterialf would refuse a shininess over 128.
      {"[OpenGLSettings]\nkMaterialShininess = 500\nkColorBackgroundR = 300\nkColorBackgroundG = -4\n"
       "kLightAmbientR = 2\n",
       128, {255, 0, 255}, 1.0f},
      // No numbers.
      {"[OpenGLSettings]\nkMaterialShininess = lots\nkColorBackgroundR = nan\nkLightAmbientR = \n", 128,
       defaults.m_background, 0.2f},
  };
  for (const Case& c : cases) {
    dir_.write("case.cfg", c.file_text);
    // A new object for each file, so a key that is absent or unreadable shows the default and not
    // a value from the case before.
    OpenGLSettings s;
    // Loading succeeds as long as the section is there, however bad its values are.
    ASSERT_TRUE(s.mLoadFile("case")) << c.file_text;
    EXPECT_EQ(s.m_materialShininess, c.shininess) << c.file_text;
    EXPECT_EQ(s.m_background, c.background) << c.file_text;
    EXPECT_FLOAT_EQ(s.m_lightAmbient[0], c.light_ambient_r) << c.file_text;
  }
}

TEST_F(OpenGLSettingsTest, AMissingSectionIsAppendedAndOtherSectionsStay) {
  // The same key stands in a foreign section with the value 3, so a loader that ignored section
  // names would be caught.
  const std::string other = "[Elsewhere]\nkMaterialShininess = 3\n";
  dir_.write(std::string(kDefaultOpenGLSettingsName) + ".cfg", other);
  OpenGLSettings s;
  // 7 is neither the 3 in the file nor the default of 128, so it shows that a failed load changes
  // nothing.
  s.m_materialShininess = 7;
  EXPECT_FALSE(s.mLoadFile(kDefaultOpenGLSettingsName));
  EXPECT_EQ(s.m_materialShininess, 7.0f);  // left as it was
  EXPECT_FALSE(s.mLoadFile("absent"));
  EXPECT_FALSE(std::filesystem::exists(file("absent")));  // loading makes no file

  opengl_settings_write_defaults();
  const std::string text = read_file_text(file(kDefaultOpenGLSettingsName));
  // Searching backwards from position 0 can match only at the very start, so this holds just when
  // the file still begins with the foreign section unchanged.
  EXPECT_EQ(text.rfind(other, 0), size_t(0)) << text;
  EXPECT_NE(text.find("[OpenGLSettings]"), std::string::npos);
  ASSERT_TRUE(s.mLoadFile(kDefaultOpenGLSettingsName));
  // Now that the section exists, the load replaces the 7 with the written default.
  EXPECT_EQ(s.m_materialShininess, 128.0f);

  OpenGLSettings copy;
  copy.mCopyValues(s);
  EXPECT_EQ(copy.m_materialShininess, 128.0f);
}

}  // namespace
