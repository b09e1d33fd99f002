#include "cutters/veyra_survey_windows.h"

#include <vector>

#include "foundation/coordinates.h"
#include "window/graphics/cvgc.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "workset/items/item_types.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_item.h"

namespace {

void mark_pixels(CVgc& g, const std::vector<VeyraPixel>& pixels, int colour) {
  const vgc_color saved = vgi_set_color_row(g.mGc(), colour);
  for (const VeyraPixel& p : pixels)
    g.mXMarker(CWindowPoint(CImagePoint(p.x, p.y), g.mGc()->view, 0), kVeyraPixelMarkSize, 0);
  vgi_restore_color(g.mGc(), saved);
}

// The draw handler of a survey frame's image window; it owns its copy of
// the record, which goes with the handler.
int survey_marks_handler(PanelEvent* event, HandlerEntry* entry) {
  auto* record = static_cast<VeyraCameraRecord*>(entry->owner);
  if (event->type == PE_REMOVED) {
    delete record;
    entry->owner = nullptr;
    return HANDLER_GO_ON;
  }
  if (record && event->gc && (event->type == PE_REDRAW || event->type == PE_EXPOSE))
    veyra_draw_survey_marks(event->gc, *record);
  return HANDLER_GO_ON;
}

}  // namespace

void veyra_show_survey_frame(ImageAccess& frame, const std::string& folder, const std::string& name) {
  // Named from the start, so that the item is a document of its own rather
  // than joining the version of another frame taken in the same minute.
  std::string file = name;
  if (const char* extension = ws_type_extension(WS_KIND_SCAN, SCN_SUB_SCAN)) file += extension;
  const WsScnFileItem named(SCN_SUB_SCAN, folder, file);
  // Without a window to show it in, the item goes again.
  frame.mMakeItem(&named, false)->mOpenWindow();
}

void veyra_mark_survey_pixels(const std::string& folder, const std::string& name, const VeyraCameraRecord& record) {
  const Wsitem* item = ws_find(ws_root_item(), false, [&](const Wsitem* i) {
    return i->mType() == WS_KIND_SCAN && i->mName() == name && i->mGetDirectory() == folder;
  });
  // The window that shows the frame, unless the user closed it meanwhile.
  Gvrwin* image = item ? ws_item_window(item) : nullptr;
  if (!image || image->mFindDrawHandler(&survey_marks_handler, nullptr)) return;
  image->mAddDrawHandler(&survey_marks_handler, new VeyraCameraRecord(record), 0);
  image->mRedrawHandlers();
}

void veyra_draw_survey_marks(vgc* g, const VeyraCameraRecord& record) {
  CVgc drawing(g);
  mark_pixels(drawing, record.dark, kVeyraDarkPixelColour);
  mark_pixels(drawing, record.hot, kVeyraHotPixelColour);
  mark_pixels(drawing, record.saturated, kVeyraSaturatedPixelColour);
}
