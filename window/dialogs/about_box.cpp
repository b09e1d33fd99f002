/*
 * Shows a picture with the version written over it, in a box that a press on the picture or the Ok
 * button closes. skel_show_about_box creates an AboutPanel, whose constructor records it in
 * g_about; mShow builds the controls, opens the panel and attaches the picture's handlers. The
 * ways to close it meet in mClose, which deletes a modeless box. The destructor then detaches the
 * handlers, closes the panel and clears the record, so the next request creates a new box.
 */
#include "window/dialogs/about_box.h"

#include <unistd.h>

#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/panels/panel_windows.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"

namespace {

// The version and build the about box shows, as the shell set them, and the
// box that is open.
struct AboutState {
  std::string version = "1.0";
  std::string build = "1";
  AboutPanel* open = nullptr;
};
AboutState g_about;

constexpr int kPictureWidth = 400, kPictureHeight = 75;
constexpr const char* kPictureFile = "about.jpg";

// The version line over the picture, centred, its baseline 20 pixels above
// the picture's bottom.
int draw_version(PanelEvent* e, HandlerEntry*) {
  if (e->type != PE_REDRAW && e->type != PE_EXPOSE && e->type != PE_MOVED) return HANDLER_GO_ON;
  vgc* g = e->gc;
  if (!g) return HANDLER_GO_ON;
  vgi_select_font(g, 2, 0);
  // The drawing colour belongs to the shared context, so it is put back after the text.
  vgc_color saved = vgi_set_color(g, TAG_FIXED_BLACK);
  std::string text = about_version_text();
  const Imgbox& d = g->drawable_box;
  vgi_text_centered(g, (d.first.x + d.last.x) / 2, d.first.y + 20, text.c_str());
  vgi_restore_color(g, saved);
  vgi_invalidate(g, d);
  return HANDLER_GO_ON;
}

// A press on the picture closes the box. Stopping (not popping) matters:
// the window is gone once the box is deleted.
int picture_events(PanelEvent* e, HandlerEntry* entry) {
  auto* box = static_cast<AboutPanel*>(entry->owner);
  // The owner is only compared until it proves to be the open box; it is not read before that, and
  // a handler left from another box takes itself off.
  if (AboutPanel::mOpen() != box) return HANDLER_POP_GO_ON;
  if (e->type == PE_REMOVED) return HANDLER_GO_ON;
  if (e->type != PE_BUTTON_PRESS) return HANDLER_STOP;
  box->mClose();
  return HANDLER_STOP;
}

int control_events(pnl* p, void* data) {
  auto* box = static_cast<AboutPanel*>(data);
  const ControlEvent& ce = p->frames[0];
  if (ce.kind == CE_QUIT) {
    // A modeless box is gone after this call, so nothing after it may use box.
    box->mClose();
    return 1;
  }
  if (ce.kind != CE_ACTION) return 0;
  return box->mControlEvent(ce.ident);
}

}  // namespace

void about_set_version(const char* version, const char* build) {
  g_about.version = version ? version : "";
  g_about.build = build ? build : "";
}

std::string about_picture_path() { return std::string(skel_picture_directory()) + "/" + kPictureFile; }

std::string about_version_text() { return "Version " + g_about.version + " build " + g_about.build; }

void about_reset() { reset_module_state(g_about); }

AboutPanel* AboutPanel::mOpen() { return g_about.open; }

AboutPanel::AboutPanel() { g_about.open = this; }

AboutPanel::~AboutPanel() {
  if (panel_) {
    // The handlers come off with the same function and owner they were added with, and before
    // panel_close, while the picture's window can still be reached.
    if (Gvrwin* w = picture_window()) {
      w->mRemoveDrawHandler(draw_version, this);
      w->mRemoveEventHandler(picture_events, this);
    }
    panel_close(panel_);
  }
  // A box created later has put itself in the record, and that entry must stay.
  if (g_about.open == this) g_about.open = nullptr;
}

void AboutPanel::mBuildControls() {
  panel_desc_row rows[] = {
      {ABOUT_PICTURE, PD_TYPE, 42, nullptr},
      {ABOUT_OK, PD_TYPE, 25, nullptr}, {-1, PD_TEXT, 0, "Ok"}, {-1, PD_ROW, -2, nullptr},
      {0, PD_END, 0, nullptr},
  };
  panel_desc d{rows, static_cast<int32_t>(sizeof rows / sizeof rows[0])};
  int32_t row = 0;
  panel_ = panel_create_from_desc(&d, &row);
  if (!panel_) return;
  panel_->root->mSetBackgroundColor(TAG_FIXED_WHITE);
  if (pel* pic = pnl_find(panel_, ABOUT_PICTURE)) {
    // The size is set before the file is looked for, so the version line has an area to be drawn
    // in without a picture.
    pic->width = kPictureWidth;
    pic->height = kPictureHeight;
    std::string path = about_picture_path();
    if (::access(path.c_str(), R_OK) == 0) {
      pel_set_picture(pic, path.c_str());
      // The picture's own size; an unreadable one keeps the empty area's.
      int w = 0, h = 0;
      if (panel_picture_size(path.c_str(), &w, &h)) pic->width = w, pic->height = h;
    }
  }
  panel_->default_ident = ABOUT_OK;
  panel_set_title(panel_, "About Gelvara");
}

int AboutPanel::mShow() {
  mBuildControls();
  // The box itself is passed as the data that control_events casts back. Without a panel, opening
  // is not tried.
  if (!panel_ || panel_open_modeless(panel_, control_events, this) != 0) return -1;
  mAfterOpen();
  return 0;
}

Gvrwin* AboutPanel::picture_window() const {
  pel* pic = panel_ ? pnl_find(panel_, ABOUT_PICTURE) : nullptr;
  return pic ? pic->embedded : nullptr;
}

void AboutPanel::mAfterOpen() {
  // The handlers go on the picture's own window, so this runs after the panel has opened. The draw
  // handler was absent at the first drawing; the expose below brings the version line up.
  Gvrwin* w = picture_window();
  if (!w) return;
  w->mAddDrawHandler(draw_version, this, 0);
  w->mPushEventHandler(picture_events, this, 0);
  skel_expose_all(w);
}

int AboutPanel::mControlEvent(int32_t ident) {
  if (ident != ABOUT_OK) return 0;
  // Read first, because mClose deletes a modeless box and the member with it.
  bool was_modal = modal;
  mClose();
  return was_modal ? 6 : 1;
}

void AboutPanel::mClose() {
  quit_ = true;
  // A modal box is only marked through quit_; deleting it is left to the code that runs it.
  if (!modal) delete this;
}

int skel_show_about_box() {
  if (AboutPanel* open = AboutPanel::mOpen()) {
    if (open->panel() && open->panel()->window) gvrwin_raise(open->panel()->window);
    return 0;
  }
  auto* box = new AboutPanel;
  // Deleting a box that failed to open also clears the record, so a later call can try again. One
  // that opened lives until mClose.
  if (box->mShow() != 0) delete box;
  return 0;
}

void skel_close_about_box() {
  if (AboutPanel* open = AboutPanel::mOpen()) open->mClose();
}

int skel_cmd_about_box(CommandRecord*) { return skel_show_about_box(); }
