// What the window layer asks of the viewing tools: the document-tools area
// of a document window and the reset of a view after a size change. The
// viewing tools register their implementation at start-up; until then no
// window has document tools and a reset view is a 1:1 mapping.
#pragma once

class Gvrwin;
struct vgc;

class ViewingServices {
 public:
  virtual ~ViewingServices() = default;
  virtual bool mHasDocumentTools(const Gvrwin* /*window*/) { return false; }
  // Width and height the document tools take from the client area.
  virtual void mDocumentToolsSize(const Gvrwin* /*window*/, int* width, int* height) {
    *width = *height = 0;
  }
  virtual void mResetView(vgc* g);
};

ViewingServices& viewing_services();
void viewing_set_services(ViewingServices* services);
// Back to the defaults.
void viewing_services_reset();

// Resets the graphics context to a 1:1 mapping of its full pixel size.
void vgi_reset_view(vgc* g);
