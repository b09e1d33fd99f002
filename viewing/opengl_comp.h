// The OpenGL component of a panel: a frame with one drawing area whose
// frames OpenGL renders. It chooses a pixel format, makes its (off-screen)
// rendering context, keeps the viewport in step with the area, hands the
// area's pointer, button and wheel events to virtual operations, renders
// on the area's redraw events and turns failures into readable messages.
// A rendered frame is read back and copied into the area's surface.
//
// OpenGLSettings are the colours, light and material values of the
// three-dimensional view, kept as the section "OpenGLSettings" of a
// settings file in the user's parameter directory.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/coordinates.h"
#include "foundation/settings.h"
#include "panels/panel_component.h"
#include "platform/gl_context.h"
#include "platform/surface.h"
#include "window/windows/panel_event.h"

class Gvrwin;

// Offsets from the ident base: the frame, the drawing area, and the first
// ident after the component.
enum : int32_t { OPENGL_FRAME = 101, OPENGL_AREA = 102, OPENGL_NEXT_IDENT = 103 };

// The colour bits and depth bits of the requested pixel format.
constexpr int kOpenGLRequestedColourBits = 16;
constexpr int kOpenGLRequestedDepthBits = 16;

class OpenGLComp : public CPanelComponent {
 public:
  // Registers with the panel; no window and no context yet.
  OpenGLComp(CPanel* panel, int32_t ident_base, int width, int height);
  ~OpenGLComp() override;

  // The frame b + 101 and in it the drawing area b + 102 of the size.
  void mBuildControls(PanelBuilder& builder, int row_mode) override;

  // The area's events; each answers a handler result (HANDLER_GO_ON by
  // default).
  virtual int mOnPointerMotion(PanelEvent* event);
  virtual int mOnButtonPress(PanelEvent* event);
  virtual int mOnButtonRelease(PanelEvent* event);
  virtual int mOnWheel(PanelEvent* event);
  // Once the context is current and the viewport set; false fails the
  // context's creation.
  virtual bool mInitGl();
  // Draws one frame with the context current.
  virtual void mDrawScene();

  // Takes the drawing area's window once the panel is open and makes the
  // context.
  void mAttachWindow();
  void mCreateContext();
  // Renders one frame, then puts the draw and event handlers on the area.
  void mInstallHandlers();
  // Makes the context current, draws, reads the frame back and copies it
  // into the area. Failures throw "Video Driver Problem".
  void mRender();
  // A height of 0 counts as 1.
  void mSetViewport(int width, int height);
  // Grows the area with the panel (CPanel::mGrowControlWindow) and keeps
  // the buffer and viewport in step; then redraws the area.
  void mResize(const Imgloc& offset, const Imgloc& minimum);
  void mActivateWindow();
  // Throws through mThrowError when OpenGL reports an error.
  void mCheckGlError();
  // Throws CTLException with the text and, when the system's last error
  // is set, "\nError : " and its message.
  [[noreturn]] void mThrowError(const char* text);
  // False without a context or when it cannot be made current.
  bool mMakeCurrent();

  // The format to use on the device: accelerated formats before generic
  // ones (generic only with no_acceleration), then the smallest depth
  // buffer of at least 16 bits; ties keep the higher number; the system's
  // choice when no format scores. 0 when the system has none.
  static int mChoosePixelFormat(const plat::GlDevice& device, const plat::GlPixelFormat& requested,
                                bool no_acceleration);
  static const plat::GlPixelFormat kRequestedFormat;

  int32_t mIdentBase() const { return m_identBase; }
  int mWidth() const { return m_width; }
  int mHeight() const { return m_height; }
  Gvrwin* mWindow() const { return m_window; }
  plat::GlContext* mContext() const { return m_context.get(); }
  // The last frame read back (top-down Rgb32).
  const plat::Surface& mFrame() const { return m_frame; }

 protected:
  int32_t m_identBase;
  int m_width;
  int m_height;
  Gvrwin* m_window = nullptr;
  std::unique_ptr<plat::GlContext> m_context;
  plat::Surface m_frame;
};

// The area's draw handler (redraw, expose and moved events render the
// component) and its event handler; the entry's owner is the component.
int opengl_draw_handler(PanelEvent* event, HandlerEntry* entry);
int opengl_event_handler(PanelEvent* event, HandlerEntry* entry);

// Colour values run 0..255, light and material components 0..1, the
// shininess 0..128 (what glMaterialf takes).
constexpr float kOpenGLColourMax = 255.0f;
constexpr float kOpenGLComponentMax = 1.0f;
constexpr float kOpenGLShininessMax = 128.0f;

using GlRgba = std::array<float, 4>;
using GlRgb = std::array<float, 3>;

class OpenGLSettings : public CSettings {
 public:
  OpenGLSettings();
  // Each key read as a number, clamped to its range; a missing key or one
  // that is no number keeps the default.
  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;
  // Stores the name; reads the section of "<name>.cfg" in the user's
  // parameter directory when the file holds it (true), else false with the
  // values as they were.
  bool mLoadFile(const std::string& name);
  // Writes the values into that file's section, keeping everything else.
  void mSaveFile(const std::string& name);
  void mCopyValues(const OpenGLSettings& other);

  std::string m_name;
  GlRgba m_lightAmbient;
  GlRgba m_lightDiffuse;
  GlRgba m_lightSpecular;
  GlRgba m_materialAmbient;
  GlRgba m_materialDiffuse;
  GlRgba m_materialSpecular;
  GlRgba m_materialEmission;
  float m_materialShininess;
  GlRgb m_background;
  GlRgb m_wireframe;
};

inline constexpr const char* kOpenGLSettingsSection = "OpenGLSettings";
inline constexpr const char* kDefaultOpenGLSettingsName = "Default OpenGL Settings";

// The settings file of a name: "<user parameter directory>/<name>.cfg".
std::string opengl_settings_path(const std::string& name);
// Saves default settings under kDefaultOpenGLSettingsName.
void opengl_settings_write_defaults();
