/*
 * Renders a panel's drawing area with OpenGL off screen, copies each frame into the area's window
 * surface, and stores the view's colour and light settings. The calls build on one another:
 * mBuildControls adds the area, mAttachWindow finds its window and makes the context, and
 * mInstallHandlers draws a first frame and hooks the two handler functions to the window. From
 * then on events drive the component through those handlers into mRender and the virtual
 * operations. The component's own failures go through mThrowError as a CTLException. The settings
 * are read and written through one shared list of keys.
 */
#include "viewing/opengl_comp.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "platform/device_context.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gvrwin_native.h"

// These values go only to the system's own choice; the scoring in mChoosePixelFormat compares with
// the device's colour depth, not with the bits asked for here.
const plat::GlPixelFormat OpenGLComp::kRequestedFormat = {
    plat::kGlFormatDrawToWindow | plat::kGlFormatSupportOpenGl | plat::kGlFormatDoubleBuffer, true,
    kOpenGLRequestedColourBits, kOpenGLRequestedDepthBits};

namespace {

// A format needs at least this many depth bits; from the preferred depth
// on, the smaller buffer scores higher below this ceiling.
constexpr int kLeastDepthBits = 9;
constexpr int kPreferredDepthBits = 16;
constexpr int kDepthScoreCeiling = 128;
// What an accelerated format scores over a generic one.
constexpr int kAcceleratedBonus = 1024;

// A device context without a surface counts as 32 bits, like every surface that is not Index8.
int surface_bits(const plat::DeviceContext& dc) {
  constexpr int kIndexBits = 8, kRgbBits = 32;
  const plat::Surface* s = dc.surface();
  return s && s->format() == plat::PixelFormat::Index8 ? kIndexBits : kRgbBits;
}

}  // namespace

OpenGLComp::OpenGLComp(CPanel* panel, int32_t ident_base, int width, int height)
    : CPanelComponent(panel, ident_base), m_identBase(ident_base), m_width(width), m_height(height) {
  m_lastIdent = ident_base + OPENGL_AREA;
}

// The panel is asked again for the area's window, and the handlers are taken off only if it is
// still the one stored. They carry this object as their owner, so one left on a living window
// would call into a destroyed component.
OpenGLComp::~OpenGLComp() {
  // The handlers may outlive the component on a window that stays.
  if (m_window && m_panel && m_panel->mGetControlWindow(m_identBase + OPENGL_AREA) == m_window) {
    gvrwin_remove_draw_handler(m_window, opengl_draw_handler, this);
    gvrwin_remove_event_handler(m_window, opengl_event_handler, this);
  }
}

void OpenGLComp::mBuildControls(PanelBuilder& builder, int row_mode) {
  PanelBuilder frame = builder.mAddFrame(m_identBase + OPENGL_FRAME, row_mode);
  // mAttachWindow, mResize and the destructor find the area again by this ident, so all of them
  // must change together.
  frame.mAddDrawingArea(m_identBase + OPENGL_AREA, ROW_NEW, m_width, m_height);
}

int OpenGLComp::mOnPointerMotion(PanelEvent*) { return HANDLER_GO_ON; }
int OpenGLComp::mOnButtonPress(PanelEvent*) { return HANDLER_GO_ON; }
int OpenGLComp::mOnButtonRelease(PanelEvent*) { return HANDLER_GO_ON; }
int OpenGLComp::mOnWheel(PanelEvent*) { return HANDLER_GO_ON; }
// Answering true lets a component with nothing to set up pass mCreateContext.
bool OpenGLComp::mInitGl() { return true; }
void OpenGLComp::mDrawScene() {}

// Without a panel or an area window nothing is thrown here; m_context stays empty and a later
// mRender fails instead.
void OpenGLComp::mAttachWindow() {
  m_window = m_panel ? m_panel->mGetControlWindow(m_identBase + OPENGL_AREA) : nullptr;
  if (m_window) mCreateContext();
}

void OpenGLComp::mCreateContext() {
  if (!m_window || !m_window->win || !m_window->win->handle) return;
  plat::gl_last_error();  // only this creation's error counts
  const plat::DeviceContext* dc = m_window->win->dc;
  if (!dc) mThrowError("Can't Create a GL Device Context.");
  const plat::GlDevice device = plat::gl_display_device(surface_bits(*dc));
  const int format = mChoosePixelFormat(device, kRequestedFormat, user_preferences().display.disable_hw_accel);
  if (format == 0) mThrowError("Can't Find a Suitable PixelFormat.");
  // Format numbers count from 1, so a number equal to the list's size is still valid.
  if (size_t(format) > device.formats.size()) mThrowError("Can't Set the PixelFormat.");
  std::string reason;
  m_context = plat::GlContext::create(format, m_width, std::max(m_height, 1), &reason);
  if (!m_context) mThrowError("Can't Create a GL Rendering Context.");
  if (!m_context->makeCurrent()) mThrowError("Can't Activate the GL Rendering Context.");
  // The context is already current at this point, which the GL calls in mSetViewport and in an
  // overriding mInitGl need.
  mActivateWindow();
  mSetViewport(m_width, m_height);
  if (!mInitGl()) mThrowError("GL Initialization Failed.");
}

// The first frame is drawn before a handler is added, so its failure reaches the caller as an
// exception instead of ending in the log of opengl_draw_handler. The lookups keep a second call
// from adding the same handlers twice.
void OpenGLComp::mInstallHandlers() {
  mRender();
  if (!gvrwin_find_draw_handler(m_window, opengl_draw_handler, this))
    gvrwin_add_draw_handler(m_window, opengl_draw_handler, this, 0);
  if (!gvrwin_find_event_handler(m_window, opengl_event_handler, this))
    gvrwin_push_event_handler(m_window, opengl_event_handler, this, 0);
}

bool OpenGLComp::mMakeCurrent() { return m_context && m_context->makeCurrent(); }

// Whatever type the drawing throws becomes a CTLException here, the one type opengl_draw_handler
// catches. The inner text is dropped in favour of the common message.
void OpenGLComp::mRender() {
  try {
    // Passing this check also proves that m_context is not null, which readFrame below relies on.
    if (!mMakeCurrent()) throw CTLException("The context cannot be made current.");
    mDrawScene();
    m_context->readFrame(m_frame);
  } catch (...) {
    mThrowError("Video Driver Problem");
  }
  // The swap: the frame goes into the area's retained surface.
  if (m_window && m_window->win && m_window->win->dc)
    m_window->win->dc->blit(0, 0, m_frame.width(), m_frame.height(), m_frame, 0, 0);
}

// The corrected height is what gets stored, so a height of 0 leaves m_height at 1 and an aspect
// ratio computed from it stays defined.
void OpenGLComp::mSetViewport(int width, int height) {
  if (height == 0) height = 1;
  m_width = width;
  m_height = height;
  if (m_context) m_context->resize(width, height);
  glViewport(0, 0, width, height);
}

void OpenGLComp::mResize(const Imgloc& offset, const Imgloc& minimum) {
  if (!m_panel) return;
  const int32_t area = m_identBase + OPENGL_AREA;
  constexpr int kAreaChanged = 3;
  if (m_panel->mGrowControlWindow(area, offset, minimum) == kAreaChanged) {
    // The size is read back from the panel, which decides how far the area really grows within the
    // offset and minimum.
    int width = 0, height = 0;
    m_panel->mGetControlWindowSize(area, &width, &height);
    mSetViewport(width, height);
  }
  m_panel->mRedrawControlWindow(area);
}

void OpenGLComp::mActivateWindow() { gvrwin_activate(m_window, true); }

// glGetError hands out one recorded error and clears it, so the error reported may stem from any
// GL call since the last check. A code without a text is shown as its number.
void OpenGLComp::mCheckGlError() {
  const GLenum code = glGetError();
  if (code == GL_NO_ERROR) return;
  const auto* text = reinterpret_cast<const char*>(gluErrorString(code));
  mThrowError(("OpenGL error: " + (text ? std::string(text) : std::to_string(code)) + ".").c_str());
}

// A null text counts as empty, and a system code without a message is shown as a number: code 5
// would add "Error : 5" on a new line.
void OpenGLComp::mThrowError(const char* text) {
  std::string message = text ? text : "";
  if (const int code = plat::gl_last_error(); code != 0) {
    std::string system = plat::gl_error_text(code);
    message += "\nError : " + (system.empty() ? std::to_string(code) : system);
  }
  throw CTLException(message);
}

// An accelerated format with 16 depth bits scores 1024 + 128 - 16 = 1136, one with 24 bits 1128
// and one with 12 bits 1024, while a generic one with 16 bits scores 112. The bonus thus outweighs
// depth. Walking down from the highest number and replacing only on a greater score settles ties.
int OpenGLComp::mChoosePixelFormat(const plat::GlDevice& device, const plat::GlPixelFormat& requested,
                                   bool no_acceleration) {
  int chosen = plat::gl_system_format(device, requested);
  if (chosen == 0) return 0;
  // Starting from 0 means that a generic format with 9 to 15 depth bits, which scores 0, cannot
  // displace the system's choice.
  int best = 0;
  for (int f = int(device.formats.size()); f >= 1; --f) {
    const plat::GlPixelFormat& p = device.formats[size_t(f) - 1];
    if (p.colour_bits != device.bits_per_pixel || (p.flags & plat::kGlFormatNeeded) != plat::kGlFormatNeeded ||
        p.depth_bits < kLeastDepthBits || !p.rgba)
      continue;
    int score = p.depth_bits < kPreferredDepthBits ? 0 : kDepthScoreCeiling - p.depth_bits;
    if (!(p.flags & plat::kGlFormatGeneric)) {
      if (no_acceleration) continue;
      score += kAcceleratedBonus;
    }
    if (score > best) {
      chosen = f;
      best = score;
    }
  }
  return chosen;
}

int opengl_draw_handler(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry) return 0;
  switch (event->type) {
    case PE_REDRAW:
    case PE_EXPOSE:
    case PE_MOVED:
      // A frame that fails later on (the driver gone, memory short) leaves
      // the area as it was: the event pump is no place for the exception,
      // and the launcher has reported failures of the first frame.
      try {
        static_cast<OpenGLComp*>(entry->owner)->mRender();
      } catch (const CTLException& x) {
        log_printf("%s(): the 3-D frame was not drawn: %s\n", dbg_default_tag, x.text());
      }
      break;
    default:
      break;
  }
  return 0;
}

int opengl_event_handler(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry) return 0;
  auto* comp = static_cast<OpenGLComp*>(entry->owner);
  switch (event->type) {
    case PE_MOTION: return comp->mOnPointerMotion(event);
    case PE_BUTTON_PRESS: return comp->mOnButtonPress(event);
    case PE_BUTTON_RELEASE: return comp->mOnButtonRelease(event);
    case PE_WHEEL: return comp->mOnWheel(event);
    case PE_ENTER:
    case PE_FOCUS_IN:
      // A thread has one current context at a time, so the area takes it back when the pointer or
      // focus arrives. The result can be ignored because mRender makes the context current itself
      // and reports a failure.
      comp->mMakeCurrent();
      return HANDLER_GO_ON;
    default: return HANDLER_GO_ON;
  }
}

// ---- settings ----

namespace {

// Every stored value with its key and its greatest value, in the order the
// keys are written. The alpha components are not stored.
template <class Settings, class Visit>
void for_each_value(Settings& s, Visit visit) {
  // The settings may be const or not, so the same list serves reading, writing and collecting
  // defaults. The key spellings are the file format: after a change to one, values stored under
  // the old key are no longer found and the default applies.
  auto rgb = [&](const char* prefix, auto& values, float max) {
    static constexpr const char* kComponents[] = {"R", "G", "B"};
    for (size_t i = 0; i < std::size(kComponents); ++i) visit(std::string(prefix) + kComponents[i], values[i], max);
  };
  rgb("kColorBackground", s.m_background, kOpenGLColourMax);
  rgb("kColorWireframe", s.m_wireframe, kOpenGLColourMax);
  rgb("kLightAmbient", s.m_lightAmbient, kOpenGLComponentMax);
  rgb("kLightDiffuse", s.m_lightDiffuse, kOpenGLComponentMax);
  rgb("kLightSpecular", s.m_lightSpecular, kOpenGLComponentMax);
  rgb("kMaterialAmbient", s.m_materialAmbient, kOpenGLComponentMax);
  rgb("kMaterialDiffuse", s.m_materialDiffuse, kOpenGLComponentMax);
  rgb("kMaterialSpecular", s.m_materialSpecular, kOpenGLComponentMax);
  rgb("kMaterialEmisson", s.m_materialEmission, kOpenGLComponentMax);
  visit(std::string("kMaterialShininess"), s.m_materialShininess, kOpenGLShininessMax);
}

}  // namespace

// mRead takes its fallbacks from a freshly built object, so a change here also changes what an
// absent key yields.
OpenGLSettings::OpenGLSettings()
    : m_lightAmbient{0.2f, 0.2f, 0.2f, 1.0f},
      m_lightDiffuse{1.0f, 1.0f, 1.0f, 1.0f},
      m_lightSpecular{0.1f, 0.1f, 0.1f, 1.0f},
      m_materialAmbient{0.53f, 0.79f, 0.47f, 1.0f},
      m_materialDiffuse{0.87f, 0.59f, 0.54f, 1.0f},
      m_materialSpecular{1.0f, 1.0f, 0.03f, 1.0f},
      m_materialEmission{0.0f, 0.04f, 0.27f, 1.0f},
      m_materialShininess(128.0f),
      m_background{100.0f, 100.0f, 255.0f},
      m_wireframe{10.0f, 10.0f, 10.0f} {}

void OpenGLSettings::mRead(const CSettingsSection& section) {
  // The defaults walk alongside: a missing key, or a value that is no
  // number, keeps its default; the others are clamped to their range.
  const OpenGLSettings defaults;
  std::vector<float> fallback;
  for_each_value(defaults, [&](const std::string&, const float& v, float) { fallback.push_back(v); });
  // Both walks visit the values in the same order, so the index must advance exactly once per
  // visit to pair each value with its own default.
  size_t i = 0;
  for_each_value(*this, [&](const std::string& key, float& v, float max) {
    const float own = fallback[i++];
    const double read = section.mGetDouble(key, own);
    // A background component of 300 becomes 255 and one of -3 becomes 0. The finite test comes
    // first because clamping would let a NaN through.
    v = std::isfinite(read) ? float(std::clamp(read, 0.0, double(max))) : own;
  });
}

void OpenGLSettings::mWrite(CSettingsSection& section) const {
  for_each_value(*this, [&](const std::string& key, const float& v, float) { section.mSetDouble(key, v); });
}

std::string opengl_settings_path(const std::string& name) {
  return (std::filesystem::path(install_paths().user_prm_dir) / (name + ".cfg")).string();
}

bool OpenGLSettings::mLoadFile(const std::string& name) {
  m_name = name;
  const std::string path = opengl_settings_path(name);
  std::error_code error;
  // With the error argument a path that cannot be examined does not throw but counts as absent.
  if (!std::filesystem::exists(path, error)) return false;
  CSettingsSection section(kOpenGLSettingsSection, path);
  if (!section.mLoad()) return false;
  mRead(section);
  return true;
}

void OpenGLSettings::mSaveFile(const std::string& name) {
  CSettingsSection section(kOpenGLSettingsSection, opengl_settings_path(name));
  // Loading first brings in the file's other contents so that saving keeps them; the result is not
  // checked, as the file need not exist yet.
  section.mLoad();
  mWrite(section);
  section.mSave();
}

void OpenGLSettings::mCopyValues(const OpenGLSettings& other) {
  // The assignment below copies the other object's name too, so this one's is set aside first.
  const std::string name = m_name;
  *this = other;
  m_name = name;
}

void opengl_settings_write_defaults() { OpenGLSettings().mSaveFile(kDefaultOpenGLSettingsName); }
