// Event-handler objects: image-window tools installed on a window as one
// draw entry (painting their layer) and, unless they only draw, one event
// entry on top of the stack (seeing pointer events first).
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "window/windows/panel_event.h"

class Gvrwin;
class Wsitem;
class CDocumentWindowToolManager;

class CSkelEventHandlerTypes {};

class CSkelEventHandler : public virtual CSkelEventHandlerTypes {
 public:
  CSkelEventHandler(CDocumentWindowToolManager* owner, int ident);
  CSkelEventHandler(CDocumentWindowToolManager* owner, int ident, const char* name);
  virtual ~CSkelEventHandler();

  virtual void detach(int /*window_flag*/) {}
  // mode 1 redraw, 0 expose, 2 overlay layer.
  virtual int draw(Gvrwin*, vgc*, const Imgbox&, int /*mode*/) { return 0; }
  virtual int resize(Gvrwin*, vgc*, int /*width*/, int /*height*/) { return 0; }
  virtual int motion(Gvrwin*, vgc*, const Imgloc&) { return HANDLER_GO_ON; }
  virtual int button(Gvrwin*, vgc*, const Imgloc&, int /*button*/, bool /*pressed*/) {
    return HANDLER_GO_ON;
  }
  virtual int value(Gvrwin*, vgc*, int) { return HANDLER_GO_ON; }
  virtual int crossing(Gvrwin*, vgc*, bool /*entered*/) { return HANDLER_GO_ON; }

  void mStopWatching();

  int32_t state1 = 2;
  int32_t state2 = 0;
  int32_t enabled = 1;
  CDocumentWindowToolManager* owner;
  int ident;
  char* name = nullptr;
  int32_t spare = 0;
  Gvrwin* watched_in = nullptr;
  Wsitem* watched_item = nullptr;
};

class CCrosshairsEventHandler : public CSkelEventHandler {
 public:
  using CSkelEventHandler::CSkelEventHandler;
  ~CCrosshairsEventHandler() override = default;
  int draw(Gvrwin* w, vgc* g, const Imgbox& rect, int mode) override;
  void mWatchItem(Wsitem* item);
};

int CSkelEventHandler_dispatch_event(PanelEvent* e, HandlerEntry* entry);
int CSkelEventHandler_dispatch_draw(PanelEvent* e, HandlerEntry* entry);
void CSkelEventHandler_item_changed(int notice, Wsitem* item, void* object);
