// Stand-in shapes for the tests and benchmarks of the overlay tree: a box
// that draws its outline and counts what is asked of it, of any kind, and a
// group of any kind (a volume, a matrix) that records its notifications and
// can be selected as a matrix is.
#pragma once
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "overlays/overlay.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"

namespace ovtest {

// The vgc's view at image pixels of x by y world units; window pixels of
// window_units world units, or the window system kept when that is 0.
inline void set_view_pixel_size(vgc* g, float x, float y, float window_units = 1) {
  crd_system im;
  im.size_x = x;
  im.size_y = y;
  im.inverse_x = 1 / x;
  im.inverse_y = 1 / y;
  crd_system win;
  win.size_x = win.size_y = window_units;
  win.inverse_x = win.inverse_y = window_units > 0 ? 1 / window_units : 0;
  vgi_set_view(g, &im, window_units > 0 ? &win : nullptr);
}

// Names of overlays in the order they were drawn, shared by every shape
// that is given it.
using DrawLog = std::vector<std::string>;

class BoxShape : public COverlay {
 public:
  BoxShape(CCompositeOverlay* parent, const CImageRect& box, std::string name = {},
           OverlayKind kind = OverlayKind::FreeHand, DrawLog* log = nullptr)
      : COverlay(parent), name(std::move(name)), kind(kind), log(log) {
    mSetBounds(box);
  }
  BoxShape(const BoxShape& source, CCompositeOverlay* parent)
      : COverlay(source, parent), name(source.name), kind(source.kind), log(source.log), hollow(source.hollow) {}

  COverlay* mClone(CCompositeOverlay* parent) const override { return new BoxShape(*this, parent); }
  OverlayKind mKind() const override { return kind; }
  void mDrawShape(vgc* g) override {
    ++shape_draws;
    last_color = g ? g->color.tag : -1;
    if (log) log->push_back(name);
    if (g) {
      const CWindowRect r = CWindowRect(mGetBounds(), g->view).mNormalized();
      vgi_rect(g, r.m_left, r.m_bottom, r.m_right, r.m_top);
    }
  }
  int mDrawHandles(vgc*) override { return ++handle_draws, 0; }
  // A hollow box is hit on its box only, as an outline is.
  bool mContainsPoint(vgc* g, const CWindowPoint& p) override {
    if (!hollow || !g) return true;
    const CImagePoint at(p, g->view);
    const CImageRect& b = mGetBounds();
    return at.m_x == b.m_left || at.m_x == b.m_right || at.m_y == b.m_bottom || at.m_y == b.m_top;
  }
  void mMatchShape(const COverlay& other) override {
    const CImageRect& o = other.mGetBounds();
    const CImagePoint c = mGetCenter();
    const int32_t w = o.m_right - o.m_left, h = o.m_top - o.m_bottom;
    mSetBounds(CImageRect(c.m_y - h / 2 + h, c.m_x - w / 2, c.m_x - w / 2 + w, c.m_y - h / 2));
  }
  const CLasso* mGetOutline() const override { return outline; }

  std::string name;
  OverlayKind kind;
  DrawLog* log;
  bool hollow = false;
  const CLasso* outline = nullptr;
  int shape_draws = 0;
  int handle_draws = 0;
  int last_color = -1;
};

// A volume standing in for the real kind where only its label counts: a
// box of the volume kind with a label.
class LabelledBox : public BoxShape {
 public:
  LabelledBox(CCompositeOverlay* parent, const CImageRect& b, std::string label = "Spot 7")
      : BoxShape(parent, b, "volume", OverlayKind::Volume), label(std::move(label)) {}
  std::string mGetLabel() const override { return label; }
  std::string label;
};

class GroupShape : public CCompositeOverlay {
 public:
  GroupShape(CCompositeOverlay* parent, std::string name = {}, OverlayKind kind = OverlayKind::Composite)
      : CCompositeOverlay(parent), name(std::move(name)), kind(kind) {}

  OverlayKind mKind() const override { return kind; }
  // A matrix is selected itself.
  void mSelect(vgc*) override {
    if (kind != OverlayKind::Matrix) return;
    mSetSelectedFlag(true);
    mSetColor(OVERLAY_COLOR_SELECTED);
  }
  COverlay* mDeselect() override {
    if (kind != OverlayKind::Matrix) return nullptr;
    mSetSelectedFlag(false);
    mSetColor(OVERLAY_COLOR_NORMAL);
    return this;
  }
  void mOnChildAdded(COverlay*) override { events.push_back("added"); }
  void mOnChildRemoved(COverlay*) override { events.push_back("removed"); }
  void mOnChildrenChanged(COverlay* cause) override {
    events.push_back(cause ? "changed" : "changed (no cause)");
  }
  void mShowLabel(bool show, vgc*) override { events.push_back(show ? "label shown" : "label hidden"); }
  void mUngroup() override { events.push_back("ungrouped"); }
  void mShowProperties(Gvrwin*, vgc*) override { events.push_back("properties"); }
  std::string mGetLabel() const override { return name; }

  std::string name;
  OverlayKind kind;
  std::vector<std::string> events;
};

}  // namespace ovtest
