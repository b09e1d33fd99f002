// Drawing in the units of an image access object over an image window.
#pragma once

#include "foundation/coordinate_systems.h"
#include "window/graphics/vgc.h"
#include "workset/scans/image_access.h"

// While it lives, world points in the engine's units (the image access
// object's) land on the window pixels of their image pixels. The window's
// view may count its world in other units than the access object, and the
// engine's drawings take their points as world points.
class PeakEngineUnits {
 public:
  PeakEngineUnits(vgc* g, const ImageAccess& image) : m_g(g), m_saved(g->view.window) {
    const crd_system& im = g->view.image;
    const double ax = image.mPixelWidth(), ay = image.mPixelHeight();
    if (ax == 0 || ay == 0 || im.size_x == 0 || im.size_y == 0) return;
    const CRealPoint o = image.mOrigin();
    // An engine unit e is image pixel (e - o) / a, which the view puts at
    // world c + k e.
    const double kx = im.size_x / ax, ky = im.size_y / ay;
    const double cx = im.origin_x - (o.m_x / ax + im.reference_x) * im.size_x;
    const double cy = im.origin_y - (o.m_y / ay + im.reference_y) * im.size_y;
    crd_system& w = g->view.window;
    w.origin_x = float((m_saved.origin_x - cx) / kx);
    w.origin_y = float((m_saved.origin_y - cy) / ky);
    w.size_x = float(m_saved.size_x / kx);
    w.size_y = float(m_saved.size_y / ky);
    crd_update_inverse(&w);
  }
  ~PeakEngineUnits() { m_g->view.window = m_saved; }
  PeakEngineUnits(const PeakEngineUnits&) = delete;
  PeakEngineUnits& operator=(const PeakEngineUnits&) = delete;

 private:
  vgc* m_g;
  crd_system m_saved;
};

