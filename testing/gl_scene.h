// A known OpenGL scene for tests of the OpenGL component: a panel whose
// component draws it, and the colour each pixel must have.
#pragma once
#include <GL/gl.h>

#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "platform/surface.h"
#include "viewing/opengl_comp.h"
#include "window/windows/panel_event.h"

namespace glscene {

constexpr int32_t kBase = 1000;
constexpr int kWidth = 64, kHeight = 48;
inline constexpr plat::Rgb kBackground{10, 20, 30}, kNear{0, 255, 0}, kFar{255, 0, 0};

// With the depth test on: a green band across the middle (x -0.5..0.5)
// near the eye, drawn first, and behind it a red triangle in the top-left
// corner above the diagonal y = x + 1. Where they overlap the green one
// must stay; along the diagonal a multisampled buffer would blend.
class SceneComp : public OpenGLComp {
 public:
  using OpenGLComp::OpenGLComp;
  bool init_result = true;
  plat::Rgb background = kBackground;
  int frames = 0;
  bool bad_call = false;  // makes an OpenGL error in the frame
  std::vector<std::string> calls;

  bool mInitGl() override {
    glEnable(GL_DEPTH_TEST);
    return init_result;
  }
  void mDrawScene() override {
    ++frames;
    glClearColor(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    auto quad = [](plat::Rgb c, float x0, float y0, float x1, float y1, float z) {
      glColor3ub(c.r, c.g, c.b);
      glBegin(GL_QUADS);
      glVertex3f(x0, y0, z);
      glVertex3f(x1, y0, z);
      glVertex3f(x1, y1, z);
      glVertex3f(x0, y1, z);
      glEnd();
    };
    quad(kNear, -0.5f, -1.0f, 0.5f, 1.0f, -0.5f);
    glColor3ub(kFar.r, kFar.g, kFar.b);
    glBegin(GL_TRIANGLES);
    glVertex3f(-1.0f, 0.0f, 0.5f);
    glVertex3f(0.0f, 1.0f, 0.5f);
    glVertex3f(-1.0f, 1.0f, 0.5f);
    glEnd();
    if (bad_call) glEnable(GL_TRIANGLES);  // not a capability
    mCheckGlError();
  }
  int mOnPointerMotion(PanelEvent*) override { return note("motion", 11); }
  int mOnButtonPress(PanelEvent*) override { return note("press", 12); }
  int mOnButtonRelease(PanelEvent*) override { return note("release", 13); }
  int mOnWheel(PanelEvent*) override { return note("wheel", 14); }

 private:
  int note(const char* what, int result) {
    calls.push_back(what);
    return result;
  }
};

// The colour of a pixel (x right, y down) by where its centre lies in
// normalised device coordinates: no centre lies on an edge at these sizes
// (on the diagonal 6x + 8y would be 185 at 64 x 48, 2x + 4y 77 at 80 x 40
// and 58x + 84y 2365 at 84 x 58).
inline plat::Rgb expected_pixel(int x, int y, int width, int height, plat::Rgb background) {
  double nx = (x + 0.5) / width * 2 - 1, ny = 1 - (y + 0.5) / height * 2;
  if (nx > -0.5 && nx < 0.5) return kNear;
  if (nx < 0 && ny > 0 && ny > nx + 1) return kFar;
  return background;
}

// Counts the pixels of the width x height block at (left, top) of a
// surface that differ from the scene.
inline int wrong_pixels(const plat::Surface& s, int width, int height, plat::Rgb background, int left = 0,
                        int top = 0) {
  if (s.width() < left + width || s.height() < top + height) return width * height;
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (!(s.pixel(left + x, top + y, plat::defaultPalette()) == expected_pixel(x, y, width, height, background)))
        ++wrong;
  return wrong;
}

class ScenePanel : public CPanel {
 public:
  SceneComp comp{this, kBase, kWidth, kHeight};
  void mBuildControls() override {
    PanelBuilder b(this);
    comp.mBuildControls(b, ROW_NEW);
  }
};

}  // namespace glscene
