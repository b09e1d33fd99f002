/*
 * Draws the pixel row and column that pass through a cursor point as two profiles in strips over
 * an image window, with position and quantities written in the corner between them. The command
 * finds or creates the window's plot, places the cursor, hands a new plot to the window's draw
 * handlers and then runs a drag whose motions redraw it. Each redraw derives the cursor pixel from
 * the stored world point, lays the strips out again for the current view, and reads and draws
 * channel by channel. Layout, font metrics and channel data are shared state in the plot, so the
 * layout must precede the validity test, and the texts must precede the channels, which use the
 * character size chosen there. Once installed, the plot belongs to its handler entry and is
 * deleted when that entry is removed.
 */
#include "viewing/cross_section_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/spot_edit_commands.h"
#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "numerics/profile.h"
#include "shell/context_check.h"
#include "viewing/density_traces.h"
#include "viewing/image_tool_source.h"
#include "window/commands/command_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/image_panels.h"
#include "window/images/interactive_drawing.h"
#include "window/images/rgb_mapper.h"
#include "window/services/app_services.h"
#include "window/skmenu/menu_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

constexpr const char* kCursorInPlot =
    "The cursor is in the plot area.\n\nCenter the image on the area of interest\nand try again.";
// Colour tags: the boxes, their edges, the cursor lines and the texts.
constexpr int kBoxFillTag = 216;
constexpr int kEdgeTag = 202;
constexpr int kCursorLineTag = 220;
constexpr int kTextTag = 201;
// Profile and model colours of the plain window (0) and the channels 1-3.
constexpr int kProfileTags[] = {201, 228, 230, 231};
// Indexed by channel like the profile tags, so entry 0 serves the plain window.
constexpr int kModelTags[] = {230, 229, 233, 232};
constexpr int kModelLineStyle = 2;
// Fonts tried for the texts, largest first, and the target sizes (strip
// divided by 24 in a colour window, by 16 otherwise).
constexpr int kFonts[] = {3, 2, 1, 0};
constexpr int kChannelTextDivisor = 24, kPlainTextDivisor = 16;
constexpr double kLineSpacing = 1.2, kSectionSpacing = 1.6;
// World units are tenths of a millimetre.
constexpr double kWorldToMm = 0.1;
constexpr std::size_t kUnitMax = 32;
constexpr int kStripDivisor = 4;
// The drag's cursor number.
constexpr int kPlotDragCursor = 1;

bool is_colour_window(const vgc* g) { return g && g->kind == VGC_WINDOW_RGB; }

// The channels a window draws: 1-3 whose slots hold an item in a colour
// window, else 0.
std::vector<int> drawn_channels(Gvrwin* w) {
  // A plain window yields the single index 0, which mSetUpChannels turns into the current slot; a
  // colour window with empty channel slots yields no channels at all.
  if (!is_colour_window(w->gc)) return {RGB_CHANNEL_NONE};
  std::vector<int> out;
  for (int c = RGB_CHANNEL_RED; c <= RGB_CHANNEL_BLUE; ++c)
    if (w->slots[c].item) out.push_back(c);
  return out;
}

// Tests the new point before storing it, so a drag over the strips or off the image leaves the
// plot at its last valid position. The layout is refreshed first because the test depends on the
// strips and the visible range.
int drag_motion(int phase, Gvrwin*, vgc* g, void* record, Crdloc* point) {
  auto* plot = static_cast<CrossSectionPlot*>(record);
  if (phase != 1 || !point) return 0;
  const Imgloc p = crd_real_to_pixel(*point, g->view.window);
  plot->mLayOut(g);
  if (!cross_section_valid(plot->layout, plot->range, p)) return 0;
  plot->mSetCursorWorld(g, *point);
  plot->mDraw(g);
  return 0;
}

}  // namespace

// Destroying or moving a channel handles the ImageAccess it owns, so these members are defined
// where that type is complete.
CrossSectionChannel::CrossSectionChannel() = default;
CrossSectionChannel::~CrossSectionChannel() = default;
CrossSectionChannel::CrossSectionChannel(CrossSectionChannel&&) noexcept = default;
CrossSectionChannel& CrossSectionChannel::operator=(CrossSectionChannel&&) noexcept = default;

// A quarter of the shorter side, rounded down: an 800 by 600 window gives strips 150 pixels thick.
int cross_section_strip(int width, int height) { return std::min(width, height) / kStripDivisor; }

// Here r is the visible image range, b the drawable box and c the strip thickness; pixel y grows
// upwards. The strips sit just outside the image where there is room and otherwise move inwards
// over it. With b and r both 0..799 by 0..599 and c = 150, t is 150, v is 449 and u is 0: the
// horizontal strip covers x 150..799, y 450..599, the vertical one x 0..149, y 0..449, and the
// corner fills the square between them.
CrossSectionLayout cross_section_layout(const Imgbox& r, const Imgbox& b, int c) {
  const int t = std::max(c + b.first.x, r.first.x);
  const int v = std::min(r.last.y, b.last.y - c);
  // Since t and u are limited by the same two edges, t - u equals c, which keeps the corner
  // exactly as wide as the vertical strip.
  const int u = std::max(b.first.x, r.first.x - c);
  CrossSectionLayout l;
  l.strip = c;
  l.horizontal = {{t, v + 1}, {r.last.x, v + c}};
  l.vertical = {{u, r.first.y}, {u + c - 1, v}};
  l.corner = {{u, v + 1}, {t - 1, v + c}};
  return l;
}

// The cursor must lie on the visible image and under none of the three boxes. In the 800 by 600
// example (400, 300) is accepted, while (100, 300) falls in the vertical strip and is refused.
bool cross_section_valid(const CrossSectionLayout& l, const Imgbox& range, const Imgloc& p) {
  return box_contains_point(range, p) && !box_contains_point(l.horizontal, p) && !box_contains_point(l.vertical, p) &&
         !box_contains_point(l.corner, p);
}

// Rows run downwards from the top of the corner by subtracting from y. With top 599, character
// height 10, one channel and no verbose line, the position title is at 589, the position at 577,
// the quantity title at 561, its value at 549, the maximum title at 533 and its value at 521.
CrossSectionTextRows cross_section_text_rows(int top, int char_height, bool verbose, int channels) {
  const auto lines = [&](double n) { return int(n * char_height); };
  CrossSectionTextRows r;
  r.position_title = top - char_height;
  r.position = r.position_title - lines(kLineSpacing);
  // Without verbose mode the pixel row coincides with the position row, so the sections below
  // close up by one line.
  r.pixel = verbose ? r.position - lines(kLineSpacing) : r.position;
  r.quantity_title = r.pixel - lines(kSectionSpacing);
  for (int k = 1; k <= channels; ++k) r.values.push_back(r.quantity_title - lines(k * kLineSpacing));
  r.max_title = (r.values.empty() ? r.quantity_title : r.values.back()) - lines(kSectionSpacing);
  for (int k = 1; k <= channels; ++k) r.maxima.push_back(r.max_title - lines(k * kLineSpacing));
  return r;
}

// A window without a graphics context is rejected here, because the draw handler falls back on
// window->gc when an event carries none.
CrossSectionPlot::CrossSectionPlot(Gvrwin* w) : window(w) {
  if (!w || !w->gc) throw CTLException("CrossSectionPlot");
}

CrossSectionPlot::~CrossSectionPlot() = default;

// The plot is recovered from the owner of the handler entry, so the window's handler list is the
// only record of which plot it has.
CrossSectionPlot* CrossSectionPlot::mFind(Gvrwin* w) {
  HandlerEntry* e = w ? w->mFindDrawHandler(&CrossSectionPlot::mDrawHandler, nullptr) : nullptr;
  return e ? static_cast<CrossSectionPlot*>(e->owner) : nullptr;
}

// The entry keeps this pointer and the handler deletes it on removal, so only a plot created with
// new may be installed, and its creator must give up ownership.
void CrossSectionPlot::mInstall() { window->mAddDrawHandler(&CrossSectionPlot::mDrawHandler, this, 0); }

int CrossSectionPlot::mDrawHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* plot = entry ? static_cast<CrossSectionPlot*>(entry->owner) : nullptr;
  if (!event || !plot) return HANDLER_GO_ON;
  switch (event->type) {
    case PE_REDRAW:
    case PE_EXPOSE: {
      vgc* g = event->gc ? event->gc : plot->window->gc;
      // The channels are rebuilt on each redraw because the slots may hold other items than last
      // time.
      plot->mSetUpChannels();
      // The image under the lines was just painted.
      plot->horizontal_drawn = plot->vertical_drawn = false;
      if (plot->window->mGetSlot(SLOT_CURRENT)->item) plot->mDraw(g);
      break;
    }
    // The plot is gone after this case, so nothing below may touch it.
    case PE_REMOVED: delete plot; break;
    default: break;
  }
  return HANDLER_GO_ON;
}

// Computes strip, range and layout from the current view. In a colour window the range is the part
// visible in the mapped channels together, so that the cursor can be placed where they overlap.
void CrossSectionPlot::mLayOut(vgc* g) {
  strip = cross_section_strip(g->pixel_width, g->pixel_height);
  range = g->view.visible_window;
  if (is_colour_window(g)) {
    CRGBMapper* mapper = vgi_get_rgb_mapper(g);
    const int current = mapper ? mapper->current_channel : RGB_CHANNEL_NONE;
    bool first = true;
    for (int c = RGB_CHANNEL_RED; c <= RGB_CHANNEL_BLUE; ++c) {
      if (!vgi_rgb_channel_mapped(g, c) || !vgi_select_rgb_channel(g, c)) continue;
      // The first selectable channel replaces the initial range and later ones narrow it. A
      // channel that does not overlap leaves the range as it was, so it never becomes empty
      // through this step.
      Imgbox meet{};
      if (first) range = g->view.visible_window;
      else if (box_intersect(range, g->view.visible_window, &meet)) range = meet;
      first = false;
    }
    // Selecting a channel changes the view in g, so the channel that was current is selected again
    // before the caller goes on.
    if (current != RGB_CHANNEL_NONE) vgi_select_rgb_channel(g, current);
  }
  layout = cross_section_layout(range, g->drawable_box, strip);
}

// Returns false with the cursor unchanged when the pixel is off the image or under a strip; only
// the layout has been refreshed by then.
bool CrossSectionPlot::mSetCursorPixel(vgc* g, const Imgloc& p) {
  mLayOut(g);
  if (!cross_section_valid(layout, range, p)) return false;
  mSetCursorWorld(g, crd_pixel_to_real(p, g->view.window));
  return true;
}

// The world point is the master value and both pixel positions are derived from it, which keeps
// the cursor on the same spot of the image when the view is zoomed or scrolled.
void CrossSectionPlot::mSetCursorWorld(vgc* g, const Crdloc& w) {
  world = w;
  pixel = crd_real_to_pixel(world, g->view.window);
  image_pixel = crd_real_to_pixel(world, g->view.image);
}

void CrossSectionPlot::mSetUpChannels() {
  channels.clear();
  for (int c : drawn_channels(window)) {
    // Colour channels use the slot of their own number, while index 0 stands for whichever slot is
    // current.
    Wsitem* item = window->slots[c == RGB_CHANNEL_NONE ? window->mSlotIndex(SLOT_CURRENT) : c].item;
    if (!item) continue;
    CrossSectionChannel ch;
    ch.index = c;
    ch.item = item;
    ch.access = std::make_unique<ImageAccess>(item);
    ch.scan = item->mGetScanImage();
    ch.gel_image = item->mGetGelImage();
    ch.gel_spots = item->mGetGelSpots();
    // An item without spots of its own borrows those of a related Gaussian item, if there is one;
    // otherwise the pointer stays null and no model is drawn.
    if (!ch.gel_spots)
      if (Wsitem* beside = item->mFindRelated(GVR_ITEM_GAUSSIAN, 0, 0x1)) ch.gel_spots = beside->mGetGelSpots();
    channels.push_back(std::move(ch));
  }
}

// Reads the whole image row and column through the cursor. The shared window pixel is converted
// with the selected channel's view, so g must already have that channel selected.
void CrossSectionPlot::mReadChannel(vgc* g, CrossSectionChannel& c) {
  // The same window point through the channel's view.
  c.world = crd_pixel_to_real(pixel, g->view.window);
  c.image_pixel = crd_real_to_pixel(c.world, g->view.image);
  ImageAccess& a = *c.access;
  const CImageSize counts = a.mPixelCounts();
  const int width = int(counts.m_width), height = int(counts.m_height);
  // Everything is zeroed before the bounds test, so a channel whose image does not reach the
  // cursor shows 0.00 and draws no profile instead of keeping old data.
  c.row.assign(std::size_t(std::max(width, 0)), 0.0);
  c.column.assign(std::size_t(std::max(height, 0)), 0.0);
  c.value = 0;
  c.raw = 0;
  c.pixel_scale = a.mPixelScale();
  c.unit_factor = 1;
  c.unit = a.mGetUnitsName(false).substr(0, kUnitMax);
  const CImagePoint at(c.image_pixel.x, c.image_pixel.y);
  // Leaves before anything is claimed, so there is nothing to release on this path.
  if (!a.mContainsPoint(at)) return;
  a.mClaimBuffer(ACCESS_READ);
  const uint16_t* table = a.mScan() ? a.mClaimQtyTable() : nullptr;
  const int length = table ? a.mQtyTableLength() : 0;
  // Raw pixels go through the quantity table when there is one. A raw value at or beyond the
  // table's length is used as it is: with 1024 entries, raw 2000 stays 2000.
  const auto value = [&](int x, int y) {
    const uint16_t raw = a.mPixelAtPoint(CImagePoint(x, y));
    return double(table && raw < length ? table[raw] : raw);
  };
  for (int x = 0; x < width; ++x) c.row[std::size_t(x)] = value(x, at.m_y);
  for (int y = 0; y < height; ++y) c.column[std::size_t(y)] = value(at.m_x, y);
  c.raw = a.mPixelAtPoint(at);
  c.value = value(at.m_x, at.m_y);
  // The table is released only if it was obtained, and before the buffer, in the reverse order of
  // the claims.
  if (table) a.mReleaseQtyTable();
  a.mReleaseBuffer(false);
}

namespace {

// The image columns under a window x range and the image rows under a y
// range, within n values.
double largest_under(const std::vector<double>& values, int from, int to, const crd_system& image,
                     const crd_system& window, bool columns) {
  // Starting from 0 means an empty range, or one that lies wholly outside the image, gives 0,
  // which the caller takes as nothing to draw.
  double m = 0;
  for (int p = from; p <= to; ++p) {
    const int i = columns ? crd_pixel_convert_x(image, p, window) : crd_pixel_convert_y(image, p, window);
    if (i >= 0 && i < int(values.size())) m = std::max(m, values[std::size_t(i)]);
  }
  return m;
}

// A profile as a polyline: the vertical one grows leftwards from the
// strip's right edge, the horizontal one upwards from its bottom.
void draw_profiles(vgc* g, const CrossSectionLayout& l, const std::vector<double>& row,
                   const std::vector<double>& column, double scale) {
  const crd_view& v = g->view;
  std::vector<Imgloc> points;
  // With a strip of 150 at x 0..149 and a scale that makes the largest value 148, zero lands at x
  // 148 and the largest at x 0, so the profile stays inside the box.
  const auto x_of = [&](double value) { return l.vertical.last.x - int(std::rint(scale * value)) - 1; };
  const auto y_of = [&](double value) { return int(std::rint(scale * value)) + l.horizontal.first.y + 1; };
  // Depending on the relative pixel sizes, the walk goes over window pixels and looks up image
  // rows, or over image rows and converts them to window positions. Both ways skip indexes outside
  // the data.
  if (std::fabs(v.window.size_y) > std::fabs(v.image.size_y)) {
    for (int y = l.vertical.first.y; y <= l.vertical.last.y; ++y)
      if (const int r = crd_pixel_convert_y(v.image, y, v.window); r >= 0 && r < int(column.size()))
        points.push_back({x_of(column[std::size_t(r)]), y});
  } else {
    // The two ends may come out in either order, depending on the direction of the axes, so the
    // loop sorts them and then limits them to the column.
    const int a = crd_pixel_convert_y(v.image, l.vertical.first.y, v.window);
    const int b = crd_pixel_convert_y(v.image, l.vertical.last.y, v.window);
    for (int r = std::max(0, std::min(a, b)); r <= std::min(int(column.size()) - 1, std::max(a, b)); ++r)
      points.push_back({x_of(column[std::size_t(r)]), crd_pixel_convert_y(v.window, r, v.image)});
  }
  if (!points.empty()) vgi_polyline(g, int(points.size()), points.data());
  points.clear();
  if (std::fabs(v.window.size_x) > std::fabs(v.image.size_x)) {
    for (int x = l.horizontal.first.x; x <= l.horizontal.last.x; ++x)
      if (const int c = crd_pixel_convert_x(v.image, x, v.window); c >= 0 && c < int(row.size()))
        points.push_back({x, y_of(row[std::size_t(c)])});
  } else {
    const int a = crd_pixel_convert_x(v.image, l.horizontal.first.x, v.window);
    const int b = crd_pixel_convert_x(v.image, l.horizontal.last.x, v.window);
    for (int c = std::max(0, std::min(a, b)); c <= std::min(int(row.size()) - 1, std::max(a, b)); ++c)
      points.push_back({crd_pixel_convert_x(v.window, c, v.image), y_of(row[std::size_t(c)])});
  }
  if (!points.empty()) vgi_polyline(g, int(points.size()), points.data());
}

// Copies the model into a vector that starts at 0, the indexing draw_profiles uses for measured
// rows and columns. A count of zero or less gives an empty vector, for which no line is drawn.
std::vector<double> model_values(const CProfile& p) {
  std::vector<double> out(std::size_t(std::max(p.mCount(), 0)));
  for (int k = 0; k < p.mCount(); ++k) out[std::size_t(k)] = p[p.mFirst() + k];
  return out;
}

}  // namespace

// Reads the channel, writes its value and maximum on text row line, then draws the measured
// profiles and, where possible, the fitted ones. Needs the layout and the character size already
// set for this drawing.
void CrossSectionPlot::mDrawChannel(vgc* g, CrossSectionChannel& c, int line) {
  mReadChannel(g, c);
  const crd_view& v = g->view;
  // The maximum covers only the image parts that lie along the strips, so both the scale and the
  // printed maximum follow zooming and scrolling.
  c.largest = std::max(largest_under(c.row, layout.horizontal.first.x, layout.horizontal.last.x, v.image, v.window, true),
                       largest_under(c.column, layout.vertical.first.y, layout.vertical.last.y, v.image, v.window, false));
  const int tag = kProfileTags[std::clamp(c.index, 0, 3)];
  const bool verbose = menu_services().mVerboseMode();
  char text[257];
  const int x = layout.corner.first.x + char_width * 2;
  const CrossSectionTextRows rows =
      cross_section_text_rows(layout.corner.last.y, char_height, verbose, std::max(int(channels.size()), 1));
  const std::size_t at = std::size_t(std::clamp(line, 0, int(rows.values.size()) - 1));
  trace_set_colors(g, tag);
  // Only the printed figures are converted to the display unit; the profiles are scaled from the
  // unconverted quantities.
  const double shown = c.value * c.unit_factor * c.pixel_scale;
  if (verbose)
    std::snprintf(text, sizeof text, "%.2f %s (%d<%d)", shown, c.unit.c_str(), c.raw, int(c.value));
  else
    std::snprintf(text, sizeof text, "%.2f %s", shown, c.unit.c_str());
  vgi_text(g, x, rows.values[at], text);
  std::snprintf(text, sizeof text, "%.2f %s", c.largest * c.unit_factor * c.pixel_scale, c.unit.c_str());
  vgi_text(g, x, rows.maxima[at], text);
  c.profile_drawn = c.model_drawn = false;
  // Avoids a division by zero in the scale below; the texts are already written by now.
  if (c.largest <= 0) return;
  // Row and column share one scale so their heights can be compared. Two pixels are held back for
  // the one-pixel offsets in draw_profiles: a strip of 150 gives the largest value 148 pixels.
  const double scale = double(strip - 2) / c.largest;
  draw_profiles(g, layout, c.row, c.column, scale);
  c.profile_drawn = true;
  // The fitted model through the same point, dashed.
  const int type = c.item ? c.item->mType() : 0;
  // Models are drawn only over scan and filtered items that have spots.
  if (!c.gel_spots || (type != GVR_ITEM_SCAN && type != GVR_ITEM_FILTERED)) return;
  std::unique_ptr<CProfile> row_model, column_model;
  // Both models must be obtained before either is drawn, so a failure leaves the measured profiles
  // alone in the strips.
  if (gsp_model_profile(&row_model, GSP_PROFILE_ROW, v.image, c.world, c.gel_spots) != 0 ||
      gsp_model_profile(&column_model, GSP_PROFILE_COLUMN, v.image, c.world, c.gel_spots) != 0)
    return;
  trace_set_colors(g, kModelTags[std::clamp(c.index, 0, 3)]);
  const int style = vgi_set_line_style(g, kModelLineStyle);
  // The model uses the scale of the measured data, not its own maximum, so the distance between
  // the two curves shows the quality of the fit.
  draw_profiles(g, layout, model_values(*row_model), model_values(*column_model), scale);
  vgi_set_line_style(g, style);
  c.model_drawn = true;
}

// Chooses the font, stores its size for mDrawChannel and writes the titles and the position. A
// strip of 150 accepts characters narrower than 9 pixels in a plain window and narrower than 6 in
// a colour window; font 0 is taken when none is narrow enough.
void CrossSectionPlot::mDrawTexts(vgc* g) {
  const int target = strip / (is_colour_window(g) ? kChannelTextDivisor : kPlainTextDivisor);
  font = 0;
  for (int f : kFonts) {
    vgi_select_font(g, f, 0);
    if (g->font.char_width < target) {
      font = f;
      break;
    }
  }
  vgi_select_font(g, font, 0);
  char_width = g->font.char_width;
  char_height = g->font.height;
  trace_set_colors(g, kTextTag);
  const bool verbose = menu_services().mVerboseMode();
  // These arguments must match those in mDrawChannel, or the values would no longer line up under
  // their titles.
  const CrossSectionTextRows rows =
      cross_section_text_rows(layout.corner.last.y, char_height, verbose, std::max(int(channels.size()), 1));
  const int x0 = layout.corner.first.x;
  vgi_text(g, x0 + char_width, rows.position_title, "Position");
  char text[257];
  std::snprintf(text, sizeof text, "%.2f, %.2f mm", world.x * kWorldToMm, world.y * kWorldToMm);
  vgi_text(g, x0 + 2 * char_width, rows.position, text);
  if (verbose) {
    // Converting the image pixel back gives that pixel's own position, which can differ from the
    // exact cursor position printed above it.
    const Crdloc centre = crd_pixel_to_real(image_pixel, g->view.image);
    std::snprintf(text, sizeof text, "%d, %d pix  %.2f, %.2f cen", image_pixel.x, image_pixel.y,
                  centre.x * kWorldToMm, centre.y * kWorldToMm);
    vgi_text(g, x0 + 2 * char_width, rows.pixel, text);
  }
  vgi_text(g, x0 + char_width, rows.quantity_title, "Quantity");
  vgi_text(g, x0 + char_width, rows.max_title, "Max. Quant.");
}

// Redraws the whole plot for the stored cursor and returns false, with nothing drawn, when that
// point is hidden by the strips or scrolled out of view.
bool CrossSectionPlot::mDraw(vgc* g) {
  if (!g) return false;
  // A stored point outside the window's world box is replaced by the world position now under the
  // old cursor pixel.
  const Crdbox& wb = g->world_box;
  if (world.x < std::min(wb.first.x, wb.last.x) || world.x > std::max(wb.first.x, wb.last.x) ||
      world.y < std::min(wb.first.y, wb.last.y) || world.y > std::max(wb.first.y, wb.last.y))
    world = crd_pixel_to_real(pixel, g->view.window);
  mSetCursorWorld(g, world);
  mLayOut(g);
  if (!cross_section_valid(layout, range, pixel)) return false;
  vgi_set_line_width(g, 1);
  // The previous lines are removed first, while their old coordinates are still stored; the flags
  // are false after a repaint, when there is nothing to remove.
  if (horizontal_drawn) panel_image_display_error(window, g, &horizontal_line);
  if (vertical_drawn) panel_image_display_error(window, g, &vertical_line);
  // The lines run on through the strips, so they also mark the cursor's place on each profile.
  horizontal_line = {{layout.vertical.first.x, pixel.y}, {layout.horizontal.last.x, pixel.y}};
  vertical_line = {{pixel.x, layout.vertical.first.y}, {pixel.x, layout.horizontal.last.y}};
  trace_set_colors(g, kBoxFillTag);
  // Filling the boxes wipes the previous profiles and texts, so this must come before the lines,
  // texts and channels are drawn.
  for (const Imgbox* b : {&layout.horizontal, &layout.vertical, &layout.corner}) vgi_fill_rect_r(g, *b);
  trace_set_colors(g, kEdgeTag);
  vgi_line(g, layout.horizontal.first.x, layout.horizontal.first.y, layout.horizontal.last.x, layout.horizontal.first.y);
  vgi_line(g, layout.horizontal.first.x, layout.horizontal.last.y, layout.horizontal.last.x, layout.horizontal.last.y);
  vgi_line(g, layout.vertical.last.x, layout.vertical.first.y, layout.vertical.last.x, layout.vertical.last.y);
  vgi_line(g, layout.corner.first.x, layout.corner.last.y, layout.corner.last.x, layout.corner.last.y);
  trace_set_colors(g, kCursorLineTag);
  vgi_line_r(g, horizontal_line.first, horizontal_line.last);
  vgi_line_r(g, vertical_line.first, vertical_line.last);
  horizontal_drawn = vertical_drawn = true;
  mDrawTexts(g);
  CRGBMapper* mapper = is_colour_window(g) ? vgi_get_rgb_mapper(g) : nullptr;
  const int current = mapper ? mapper->current_channel : RGB_CHANNEL_NONE;
  int line = 0;
  for (CrossSectionChannel& c : channels) {
    // A channel that cannot be selected is skipped without using up a text row, so the values
    // below it move up.
    if (c.index != RGB_CHANNEL_NONE && !vgi_select_rgb_channel(g, c.index)) continue;
    mDrawChannel(g, c, line++);
  }
  if (current != RGB_CHANNEL_NONE) vgi_select_rgb_channel(g, current);
  return true;
}

// Returns -1 when there is no image source or the click is refused, and 0 once the plot has been
// shown. An existing plot of the window is moved rather than joined by a second one.
int cmd_cross_section(CommandRecord* record) {
  std::unique_ptr<ImageToolSource> source = image_tool_source(record, true, true);
  if (!source) return -1;
  Gvrwin* window = record->window;
  vgc* g = window->gc;
  CrossSectionPlot* plot = CrossSectionPlot::mFind(window);
  std::unique_ptr<CrossSectionPlot> fresh;
  if (!plot) {
    fresh = std::make_unique<CrossSectionPlot>(window);
    plot = fresh.get();
  }
  // The cursor is checked before installation, so a refused click adds no handler to the window.
  if (!plot->mSetCursorPixel(g, Imgloc{record->x, record->y})) {
    fun_refuse(record, kCursorInPlot, nullptr);
    return -1;  // a new plot goes with fresh
  }
  plot->mSetUpChannels();
  if (fresh) {
    // Ownership passes to the window's handler entry here, and fresh lets go only after the plot
    // is registered.
    plot->mInstall();
    (void)fresh.release();
  }
  // Each channel claims its pixels while it reads them: a redraw during the
  // drag may set the channels up anew.
  Crdloc at = plot->world;
  vgi_drag_world(window, g, &at, &drag_motion, plot, 0, kPlotDragCursor);
  // The plot may have been removed and deleted during the drag, so the window is asked for it
  // again before the pointer is used.
  if (CrossSectionPlot::mFind(window) != plot) return 0;
  plot->mDraw(g);
  return 0;
}

void cross_section_install() { skel_add_command_handler({XS_CMD_CROSS_SECTION, &cmd_cross_section, 0}); }
