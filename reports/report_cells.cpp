/*
 * Draws the cells of a report page into a vgc and passes their text to an exporter. Each derived
 * mDraw first runs CReportCell::mDraw, which checks the mode, paints the selection fill or
 * background and then the border; if that answers false the cell stops there, otherwise its own
 * content goes on top. Exports of every cell kind end in mExportText. A text cell draws where
 * mPlaceText last put its text, so mPlaceText has to run first.
 */
#include "reports/report_cells.h"

#include <algorithm>
#include <cmath>

#include "reports/report_export.h"
#include "reports/window_snapshot.h"
#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/services/app_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"

namespace {

constexpr const char* kPixmapUnavailable = "PIXMAP UNAVAILABLE";
constexpr const char* kImageUnavailable = "IMAGE UNAVAILABLE";
constexpr float kTextSizeOwn = 0.0f;

void fill(vgc* g, const CWindowRect& r, int tag) {
  vgi_set_color_checked(g, tag);
  vgi_fill_rect(g, r.m_left, r.m_bottom, r.m_right, r.m_top);
}

}  // namespace

CReportCell::CReportCell(int32_t top, int32_t left, int32_t right, int32_t bottom, uint32_t colour, uint32_t flags)
    : m_rect(top, left, right, bottom), m_flags(flags), m_colour(colour) {}

// m_flags holds both the mode the cell was made in and its shown bits. A cell made with
// REPORT_MODE_PRINTER, 0x20000000, needs the bit four places lower, 0x2000000; without a mode bit
// the mask is 0 and the cell is not shown.
bool CReportCell::mIsShown() const {
  const uint32_t made = m_flags & REPORT_MODE_BITS;
  return (m_flags & report_shown_bit(made)) != 0;
}

// Outside the screen mode a selection leaves no mark. Both screen branches clear
// m_selection_changed, so one draw settles the change.
bool CReportCell::mDrawSelection(vgc* g) {
  if (!(m_flags & REPORT_MODE_SCREEN)) return false;
  if (m_selected) {
    fill(g, m_rect, REPORT_TAG_SELECTED_FILL);
    m_selection_changed = false;
    return true;
  }
  if (m_selection_changed) {
    // The highlight goes even where the cell has no fill of its own.
    m_selection_changed = false;
    fill(g, m_rect, int(m_colour));
  }
  return false;
}

bool CReportCell::mDraw(vgc* g) {
  if (!g || !mIsShown()) return false;
  // mDrawSelection stands first in the test because it must run even for a cell without a fill, to
  // remove an old highlight. The border comes after, or the fill would cover it.
  if (!mDrawSelection(g) && (m_flags & REPORT_CELL_FILL)) fill(g, m_rect, int(m_colour));
  if (m_flags & REPORT_CELL_BORDER) {
    vgi_set_color(g, REPORT_TAG_TEXT);
    vgi_rect(g, m_rect.m_left, m_rect.m_bottom, m_rect.m_right, m_rect.m_top);
  }
  return true;
}

bool CReportCell::mExport(CReportExporter* exporter) { return mExportText(exporter, std::string()); }

bool CReportCell::mExportText(CReportExporter* exporter, const std::string& text) {
  if (!exporter || !(m_flags & REPORT_SHOWN_EXPORT)) return false;
  if (exporter->m_selection_only && !m_selected) return false;
  return exporter->mWriteField(text);
}

// ---- text cells ----

CReportCellDesc report_cell_desc(const CWindowRect& rect, const std::string& text, int32_t font,
                                 uint32_t text_colour, uint32_t background, uint32_t flags) {
  CReportCellDesc d;
  d.top = rect.m_top;
  d.left = rect.m_left;
  d.right = rect.m_right;
  d.bottom = rect.m_bottom;
  d.text = text;
  d.font = font;
  d.text_colour = text_colour;
  d.background = background;
  d.flags = flags;
  return d;
}

CReportCellDesc report_cell_desc(const CWindowRect& r, const std::string& text, int32_t font, uint32_t background,
                                 uint32_t flags) {
  return report_cell_desc(r, text, font, REPORT_TAG_TEXT, background, flags);
}

CReportTextCell::CReportTextCell(const CReportCellDesc& d)
    : CReportCell(d.top, d.left, d.right, d.bottom, d.background, d.flags),
      m_text(d.text),
      m_font(d.font),
      m_text_colour(d.text_colour) {}

bool CReportTextCell::mPlaceText(vgc* g) {
  if (!g) return false;
  // The font is set before measuring, since the width and g->font.height both depend on it. A
  // later change of text, font, margin or rectangle needs another call, as mDraw uses the stored
  // position.
  vgi_set_font(g, m_font, 0, kTextSizeOwn);
  const int32_t tw = vgi_text_width(g, m_text.c_str());
  // The height of a text is its font's (nothing for no text): no need to
  // measure it again.
  const int32_t th = m_text.empty() ? 0 : g->font.height;
  // Both edges belong to the cell, hence the + 1. From left 10 to right 109 the width is 100: a
  // text 40 wide starts at 40 when centred, and at 65 with right alignment and a margin of 5,
  // ending at 104.
  const int32_t width = m_rect.m_right + 1 - m_rect.m_left;
  switch (m_flags & REPORT_CELL_ALIGN_MASK) {
    case REPORT_CELL_CENTRED: m_text_x = m_rect.m_left + (width - tw) / 2; break;
    case REPORT_CELL_RIGHT: m_text_x = m_rect.m_right + 1 - m_margin - tw; break;
    default: m_text_x = m_rect.m_left + m_margin; break;
  }
  m_text_y = m_rect.m_bottom + (m_rect.m_top - m_rect.m_bottom - th + 1) / 2;
  return true;
}

bool CReportTextCell::mDraw(vgc* g) {
  if (!CReportCell::mDraw(g)) return false;
  vgi_set_font(g, m_font, 0, kTextSizeOwn);
  vgi_set_color(g, m_selected ? REPORT_TAG_SELECTED_TEXT : int(m_text_colour));
  // The text's box, not its baseline, is centred in the cell.
  const int32_t baseline = m_text_y + g->font.descent;
  if (m_flags & REPORT_CELL_DECIMAL) {
    const int32_t width = m_rect.m_right + 1 - m_rect.m_left;
    // The decimal point's place is worked out here, not taken from m_text_x: with left 10, right
    // 109, margin 5 and a position of 0.25 it is 104 - 25 = 79.
    const int32_t x = int32_t(float(m_rect.m_right - m_margin) - m_decimal_position * float(width));
    vgi_text_decimal(g, x, baseline, m_text.c_str());
  } else {
    vgi_text(g, m_text_x, baseline, m_text.c_str());
  }
  const int32_t half = m_margin / 2;
  if (m_flags & REPORT_CELL_UNDERLINE) {
    const int32_t tw = vgi_text_width(g, m_text.c_str());
    vgi_line(g, m_text_x, m_text_y - half, m_text_x + tw + half, m_text_y - half);
  } else if (m_flags & REPORT_CELL_RULE) {
    vgi_line(g, m_rect.m_left + m_margin, m_rect.m_bottom, m_rect.m_right - m_margin, m_rect.m_bottom);
  }
  return true;
}

bool CReportTextCell::mExport(CReportExporter* exporter) { return mExportText(exporter, m_text); }

// ---- pixmap cells ----

CReportPixMapCell::CReportPixMapCell(int32_t top, int32_t left, int32_t right, int32_t bottom, uint32_t flags,
                                     vgc* pixmap)
    : CReportCell(top, left, right, bottom, 0, flags), m_pixmap(pixmap) {}

bool CReportPixMapCell::mDraw(vgc* g) {
  if (!CReportCell::mDraw(g)) return false;
  // Without a pixmap or its device, the background and border still count as a drawn cell. The
  // copy fills the whole rectangle, so the bitmap's shape is not kept.
  if (m_pixmap && m_pixmap->device) {
    Imgbox target = m_rect.mNormalized().mToBox();
    dsp_stretch_copy(m_pixmap, g, &m_pixmap->drawable_box, &target);
  }
  return true;
}

// The placeholder keeps the cell's place in the exported row; without it later fields would move
// one column left.
bool CReportPixMapCell::mExport(CReportExporter* exporter) { return mExportText(exporter, kPixmapUnavailable); }

// ---- image cells ----

CReportImageCell::CReportImageCell(int32_t top, int32_t left, int32_t right, int32_t bottom, uint32_t flags,
                                   Gvrwin* window)
    : CReportCell(top, left, right, bottom, 0, flags), m_window(window) {}

CReportImageCell::CReportImageCell(int32_t top, int32_t left, int32_t right, int32_t bottom, uint32_t flags,
                                   Gvrwin* window, const Crdbox& view)
    : CReportCell(top, left, right, bottom, 0, flags), m_window(window), m_view(view) {}

// The window's content is drawn off the page first, into a bitmap with the
// window's view (or the cell's own scale and centre, or view rectangle), and
// copied into the cell from there: the page's own mapping stays as it is.
bool CReportImageCell::mDrawContent(vgc* target, const CWindowRect& inner) {
  vgc* source = m_window ? m_window->gc : nullptr;
  if (!source || !source->device) return false;
  const int32_t iw = inner.m_right - inner.m_left + 1, ih = inner.m_top - inner.m_bottom + 1;
  // Fit view and window mapping take precedence over the scale and the view rectangle: they draw
  // at the window's own pixel size, the others at the cell's inner size.
  const bool whole = m_flags & (REPORT_IMAGE_FIT_VIEW | REPORT_IMAGE_WINDOW_MAPPING);
  const int32_t bw = whole ? source->pixel_width : iw, bh = whole ? source->pixel_height : ih;
  BitmapVgc bitmap(source, bw, bh);
  vgc* b = bitmap.get();
  if (!b) return false;
  vgi_set_view(b, &source->view.image, &source->view.window);
  if (whole && crd_view_update(&b->view) != 0) return false;
  if (!whole) {
    b->view.window.width = bw;
    b->view.window.height = bh;
    int r = m_flags & REPORT_IMAGE_SCALE_CENTRE ? vgi_set_scale_center(b, m_scale, m_centre, 0)
                                                : vgi_fit_rect(b, m_view, 0, 1);
    if (r != 0) return false;
  }
  vgi_clear(b, REPORT_TAG_IMAGE_BACKGROUND);
  skel_redraw(m_window, b, nullptr);
  if ((m_flags & REPORT_IMAGE_FIT_VIEW) && (m_flags & REPORT_IMAGE_OVERLAYS))
    if (COverlay* root = COverlayFindWindowRoot(m_window)) app_overlays().mDrawOverlay(root, b);
  Imgbox to = inner.mToBox();
  if (m_flags & REPORT_IMAGE_FIT_VIEW) {
    // The whole view, its shape kept, centred in the cell.
    const double s = std::min(double(iw) / bw, double(ih) / bh);
    // A window of 800 by 600 in a space of 400 by 400 gives s = 0.5, so 400 by 300 with 50 pixels
    // left below and above. The minimum of 1 keeps a very thin view from vanishing.
    const int32_t w = std::max(1, int32_t(bw * s)), h = std::max(1, int32_t(bh * s));
    to.first.x = inner.m_left + (iw - w) / 2;
    to.first.y = inner.m_bottom + (ih - h) / 2;
    to.last.x = to.first.x + w - 1;
    to.last.y = to.first.y + h - 1;
  } else {
    // Pixel for pixel from the top left corner; the clip keeps it inside.
    to.first.y = inner.m_top - bh + 1;
    to.last.x = inner.m_left + bw - 1;
  }
  const Imgbox clip = inner.mToBox();
  // The clip stays set on return; mDraw lifts it.
  vgi_set_clip(target, &clip);
  dsp_stretch_copy(b, target, &b->drawable_box, &to);
  return true;
}

bool CReportImageCell::mDraw(vgc* g) {
  if (!CReportCell::mDraw(g)) return false;
  const int32_t m = m_margin;
  CWindowRect inner =
      CWindowRect(m_rect.m_top - m, m_rect.m_left + m, m_rect.m_right - m, m_rect.m_bottom + m).mNormalized();
  bool result = false;
  if (m_flags & (REPORT_IMAGE_FIT_VIEW | REPORT_IMAGE_WINDOW_MAPPING | REPORT_IMAGE_SCALE_CENTRE |
                 REPORT_IMAGE_VIEW_RECT))
    result = mDrawContent(g, inner);
  // Lifted before the frame and also after a failed draw, so that cells drawn later are not cut
  // off.
  vgi_set_clip(g, nullptr);
  if (m_flags & REPORT_IMAGE_FRAME) {
    // The frame is pulled in to the drawable area, so an edge lying outside it shows at the border
    // of that area.
    const Imgbox& d = g->drawable_box;
    CWindowRect seen(std::min(inner.m_top, d.last.y), std::max(inner.m_left, d.first.x),
                     std::min(inner.m_right, d.last.x), std::max(inner.m_bottom, d.first.y));
    if (seen.mIsNormal()) {
      vgi_set_color(g, REPORT_TAG_TEXT);
      vgi_rect(g, seen.m_left, seen.m_bottom, seen.m_right, seen.m_top);
    }
  }
  // False means that the content is missing; the background, border and frame may be on the page
  // already.
  return result;
}

bool CReportImageCell::mExport(CReportExporter* exporter) { return mExportText(exporter, kImageUnavailable); }
