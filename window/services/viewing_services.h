// What the window layer asks of the viewing tools: the reset of a view
// after a size change (the document tools' area is document_tools.h's). The
// viewing tools register their implementation at start-up; until then a
// reset view is a 1:1 mapping.
#pragma once

class Gvrwin;
struct vgc;

class ViewingServices {
 public:
  virtual ~ViewingServices() = default;
  virtual void mResetView(vgc* g);
};

ViewingServices& viewing_services();
void viewing_set_services(ViewingServices* services);
// Back to the defaults.
void viewing_services_reset();

// Resets the graphics context to a 1:1 mapping of its full pixel size.
void vgi_reset_view(vgc* g);
