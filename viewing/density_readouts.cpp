/*
 * Computes and draws three readouts over an image window: the quantity at the dragged pointer, the
 * statistics of a dragged box and a bar plot of the visible pixels' distribution. Each command
 * finds its image through readout_source, builds a state object and hands it to a draw handler of
 * the window, which owns it from then on. The template readout_handler draws that state on redraw
 * and expose events and deletes it on removal. Its instances' addresses also serve as the keys by
 * which a window's readout is found again.
 */
#include "viewing/density_readouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "foundation/name_tables.h"
#include "panels/alert_panel.h"
#include "shell/context_check.h"
#include "shell/mouse_buttons.h"
#include "shell/text_grid.h"
#include "viewing/image_tool_source.h"
#include "window/commands/command_table.h"
#include "window/graphics/color_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/interactive_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"
#include "window/skmenu/menu_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_group.h"
#include "window/windows/window_list.h"
#include "window/windows/window_registry.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/wsitem.h"
#include "workset/scans/box_quantity.h"
#include "workset/scans/image_histogram.h"
#include "workset/scans/scan_image.h"

namespace {

constexpr const char* kNoDistribution = "Unable to calc distribution.";

// The pointer readout: 8 pixels from the pointer, a leader line in colour
// 202, the drag's cursor 17.
constexpr int kReadoutGap = 8;
constexpr int kReadoutLineTag = TAG_FIXED_WHITE;
static_assert(kReadoutLineTag == 202);
constexpr int kReadoutDragCursor = 17;
// The side has to stay odd: density_scan_reading halves it and reaches that far to each side, 3 /
// 2 = 1. The gel branch of read_at reaches one pixel by itself and does not follow this number.
constexpr int kReadoutAverageSide = 3;
// The "In Box" table: three columns in fonts 27, 30 and 27.
constexpr int kBoxColumns = 3;
constexpr int kBoxLabelFont = 27, kBoxValueFont = 30;
// The distribution plot: the right quarter of the window, filled in 217 and
// framed in 201, font 1, the mean marked in 222.
constexpr double kPlotLeftFraction = 0.75;
constexpr int kPlotFillTag = 217;
constexpr int kPlotFrameTag = TAG_FIXED_BLACK;
constexpr int kPlotMeanTag = 222;
constexpr int kPlotFont = 1;
constexpr int kPlotInset = 2;  // rows and the bar end kept free at the edges
constexpr int kPlotAxisGap = 8;
constexpr int kTickEvery = 5, kLabelEvery = 10;
constexpr int kLongTick = 4, kShortTick = 2;
constexpr float kBarWidth = 1.5f;
constexpr int kMeanMarkLength = 10;

// The bounded formatting every readout text goes through: the result never
// runs past kReadoutTextChars.
template <class... Args>
std::string bounded(const char* format, Args... args) {
  // One character more than the limit leaves room for the terminator. snprintf cuts longer output
  // and still ends the string, so a huge quantity costs the tail of the text and nothing else.
  char text[kReadoutTextChars + 1];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// In density_pointer_text two units of 64 characters and the fixed words take at most 157
// characters, which leaves 100 of the 257 for the two numbers.
std::string cut_unit(const std::string& unit) { return unit.substr(0, std::size_t(kReadoutUnitChars)); }

bool extended_mode() { return menu_services().mVerboseMode(); }

void refuse(CommandRecord* record, const char* text) { alert_message(text, nullptr, fun_placement_for(record)); }

// A command given for a document window (from its menus) reads the member
// of its group that is selected.
Gvrwin* acting_window(CommandRecord* record) {
  // A null record gives a null window, and an image window stands for itself. Otherwise the
  // group's selected member is taken, or the window itself when there is no group or no selection.
  Gvrwin* w = record ? record->window : nullptr;
  if (!w || w->mCurrentItemIsImage()) return w;
  const WindowGroup* group = w->mGetGroup();
  Gvrwin* selected = group ? group->mSelectedMember(true) : nullptr;
  return selected ? selected : w;
}

// The image tools' check on the acting window, without gel spots images.
std::unique_ptr<ImageToolSource> readout_source(CommandRecord* record, bool check_cursor) {
  return image_tool_source(record, acting_window(record), check_cursor, false);
}

// A gel image as the box statistics read it.
class GelBoxSource : public GimBoxSource {
 public:
  explicit GelBoxSource(GelImage* gel) : m_gel(gel) {}
  bool mClaimPixels() override { return m_gel->mClaimPixels(false) == 0; }
  void mReleasePixels() override { m_gel->mReleasePixels(false, false); }
  const void* mPixels() const override { return m_gel->pixels; }
  int mColumns() const override { return m_gel->h.nxpix; }
  int mRows() const override { return m_gel->h.nypix; }
  int mBytesPerPixel() const override { return int(sizeof(uint16_t)); }
  int mDataFormat() const override { return m_gel->h.data_fmt; }
  float mWidthMm() const override { return m_gel->h.img_size_x; }
  float mHeightMm() const override { return m_gel->h.img_size_y; }
  double mValuesPerDensityUnit() const override { return m_gel->h.hgt_to_den; }
  std::string mUnitText() const override { return gim_unit_name(m_gel); }
  bool mRealToPixel(float x, float y, int* column, int* row) const override {
    return gim_real_to_pixel(m_gel, x, y, column, row) == 0;
  }

 private:
  GelImage* m_gel;
};

// Divisor from stored pixel heights to density. A scale of zero or below counts as 1, so that
// read_at does not divide by zero.
double gel_value_scale(const GelImage* gel) { return gel->h.hgt_to_den > 0 ? gel->h.hgt_to_den : 1.0; }

// The draw handler of a readout: it owns the readout's state, draws it on
// the window's redraw and expose events and deletes it when it is removed.
template <class State, void (*Draw)(const PanelEvent&, State*)>
int readout_handler(PanelEvent* event, HandlerEntry* entry) {
  // The owner is the state that a command released into the handler. Removal sets it to null after
  // the delete, so a later event falls out at the next test.
  auto* s = entry ? static_cast<State*>(entry->owner) : nullptr;
  if (!event || !s) return 0;
  if (event->type == PE_REMOVED) {
    delete s;
    entry->owner = nullptr;
    return 0;
  }
  if ((event->type == PE_REDRAW || event->type == PE_EXPOSE) && event->gc) Draw(*event, s);
  return 0;
}

// ---- the pointer readout ----

struct PointerReadout {
  std::unique_ptr<ImageToolSource> source;
  // The last drawn text box and leader line in window pixels. readout_step exposes these two to
  // wipe the readout, so draw_readout has to record them with each drawing.
  Imgbox box{}, line{};
  // Kept in real coordinates, so that the readout stays on the same spot of the image after a zoom
  // or pan.
  Crdloc point{};
  bool has_point = false;
  bool drawn = false;
  // While the readout's own rectangles are exposed, it does not draw.
  bool hidden = false;
  std::string text;
};

void draw_readout(vgc* g, PointerReadout* s);
void on_readout_event(const PanelEvent& event, PointerReadout* s) {
  if (!s->hidden) draw_readout(event.gc, s);
}
constexpr handler_callback readout_draw_handler = &readout_handler<PointerReadout, &on_readout_event>;

PointerReadout* readout_of(Gvrwin* w) {
  HandlerEntry* e = gvrwin_find_draw_handler(w, readout_draw_handler, nullptr);
  return e ? static_cast<PointerReadout*>(e->owner) : nullptr;
}

// Turns the kept point into a window pixel of the current view, measures the text, has
// density_readout_place choose the box and paints fill, frame, text and leader in that order; the
// fill would cover the others if it came later. A point outside the drawable area draws nothing.
void draw_readout(vgc* g, PointerReadout* s) {
  if (!s->has_point || s->text.empty()) return;
  const Imgloc at = crd_real_to_pixel(s->point, g->view.window);
  if (!box_contains_point(g->drawable_box, at)) return;
  int h = 0, w = 0, lines = 0, longest = 0;
  vgi_text_block_size(g, 1.0, s->text.c_str(), &h, &w, &lines, &longest);
  pel label{};
  label.kind = PEL_LABEL;
  label.font = g->font.number;
  const int margin = 2 * pel_content_height(&label);
  const ReadoutPlace p = density_readout_place(at, w, h, margin);
  s->box = p.box;
  s->line = {{std::min(at.x, p.line_end.x), std::min(at.y, p.line_end.y)},
             {std::max(at.x, p.line_end.x), std::max(at.y, p.line_end.y)}};
  const vgc_color colour = g->color;
  vgi_set_color(g, TextGrid::kFillColour);
  vgi_fill_rect_r(g, p.box);
  vgi_set_color(g, TextGrid::kFrameColour);
  vgi_rect_r(g, p.box);
  // The lines from the top, half a margin inside the frame.
  int y = p.box.last.y - margin / 2 - g->font.ascent;
  std::size_t start = 0;
  while (start <= s->text.size()) {
    // Splits the text at its line breaks. After the last one find gives npos, min turns that into
    // the end of the text, and start = end + 1 then lies past the size and ends the loop.
    const std::size_t end = std::min(s->text.find('\n', start), s->text.size());
    vgi_text(g, p.box.first.x + margin / 2, y, s->text.substr(start, end - start).c_str());
    y -= g->font.line_spacing;
    start = end + 1;
  }
  vgi_set_color(g, kReadoutLineTag);
  vgi_set_line_width(g, 1);
  vgi_line(g, at.x, at.y, p.line_end.x, p.line_end.y);
  vgi_set_line_width(g, 0);
  vgi_restore_color(g, colour);
  s->drawn = true;
}

void read_at(vgc* g, PointerReadout* s) {
  const Imgloc pixel = crd_real_to_pixel(s->point, g->view.image);
  double value = 0, average = 0;
  std::string unit;
  if (!s->source) return;
  if (s->source->scan) {
    density_scan_reading(s->source->scan, pixel, &value, &average);
    unit = s->source->scan->mQtyUnitName(false);
  } else if (GelImage* gel = s->source->gel_image) {
    GelBoxSource source(gel);
    // With a unit scale of 1 and hgt_to_den of 200, a mean pixel of 500 reads 500 x 1 / 200 = 2.5.
    // Both readings take the same factor, so they can be compared.
    const double factor = unit_scale(gel->h.cal.units) / gel_value_scale(gel);
    // One pixel to each side of the point, clipped to the image like a
    // scan's 3 x 3 box (a corner outside the image would give no mean).
    const float dx = g->view.image.size_x, dy = g->view.image.size_y;
    const Imgbox around{crd_real_to_pixel({s->point.x - dx, s->point.y - dy}, g->view.image),
                        crd_real_to_pixel({s->point.x + dx, s->point.y + dy}, g->view.image)};
    value = gim_mean_pixel_in_box(&source, {pixel, pixel}) * factor;
    average = gim_mean_pixel_in_box(&source, around) * factor;
    unit = gim_unit_name(gel);
  }
  s->text = density_pointer_text(value, average, unit);
}

// The drag's callback, with the readout as its record; phases other than 1 are ignored. The order
// matters: the old readout is wiped while box and line still describe it, then the point moves,
// then the new text is read and drawn.
int readout_step(int phase, Gvrwin* window, vgc* g, void* record, Crdloc* point) {
  auto* s = static_cast<PointerReadout*>(record);
  if (phase != 1 || !s || !point) return 0;
  if (s->drawn) {
    // Exposing the rectangles reaches this readout's own draw handler too; without the flag it
    // would paint itself again at the old place.
    s->hidden = true;
    skel_expose(window, g, &s->box);
    skel_expose(window, g, &s->line);
    s->hidden = false;
    s->drawn = false;
  }
  s->point = *point;
  s->has_point = true;
  const Imgloc at = crd_real_to_pixel(*point, g->view.window);
  if (!box_contains_point(g->drawable_box, at)) return 0;
  read_at(g, s);
  draw_readout(g, s);
  return 0;
}

// Takes every pointer readout off every window.
void remove_all_readouts() {
  // A window can turn up in both lists below. The second visit finds no readout and returns before
  // the expose, so the window is not repainted twice.
  auto remove = [](Gvrwin* w) {
    if (!w || !readout_of(w)) return;
    while (readout_of(w)) gvrwin_remove_draw_handlers_from(w, readout_draw_handler, true);
    if (w->gc) skel_expose(w, w->gc, nullptr);
  };
  // The top-level windows and the members of the window groups.
  for (Gvrwin* w : gfx_window_list(false)) remove(w);
  if (WindowListPtr members = gvrwin_list_all())
    for (Gvrwin* w : *members) remove(w);
}

// ---- the box table ----

void on_box_table_event(const PanelEvent& event, TextGrid* grid) { grid->mDraw(event.gc); }
constexpr handler_callback box_table_handler = &readout_handler<TextGrid, &on_box_table_event>;

void fill_row(TextGrid* grid, int row, const char* a, const std::string& b, const std::string& c) {
  grid->mSetCell(row, 0, a);
  grid->mSetCell(row, 1, b.c_str());
  grid->mSetCell(row, 2, c.c_str());
}

// ---- the distribution ----

struct Distribution {
  std::unique_ptr<ImageHistogram> histogram;
};

std::string bin_label(ImageHistogram* h, int bin, bool extended) {
  const double q = h->mQuantityOfValue(bin);
  return extended ? bounded("%.2f (%d)", q, h->mValueOfBin(bin, HISTOGRAM_BIN_LAST)) : bounded("%.2f", q);
}

void draw_distribution(vgc* g, ImageHistogram* h) {
  const Imgbox& d = g->drawable_box;
  const int height = d.last.y - d.first.y + 1;
  // In a window 800 pixels wide the plot starts at 600 and runs to the right edge of the drawable
  // area. If that area ends at or before 600, or is four pixels high or less, nothing is drawn.
  const Imgbox plot{{int(kPlotLeftFraction * g->pixel_width), d.first.y}, {d.last.x, d.last.y}};
  if (plot.last.x <= plot.first.x || height <= 2 * kPlotInset) return;
  const vgc_color colour = g->color;
  vgi_set_color(g, kPlotFillTag);
  vgi_fill_rect_r(g, plot);
  vgi_set_color(g, kPlotFrameTag);
  vgi_rect_r(g, plot);
  vgi_set_font(g, kPlotFont, 0, 0);
  const bool extended = extended_mode();
  const int bins = h->mBins();
  const std::string last = bin_label(h, bins - 1, extended);
  // The last bin's label sets the room for the labels: 6 characters of 7 pixels put the axis 6 x 7
  // + 8 = 50 pixels from the plot's left edge.
  const int axis = plot.first.x + int(last.size()) * g->font.char_width + kPlotAxisGap;
  const int bars = axis + kPlotInset;
  for (int k = 0; k < bins; k += kTickEvery) {
    const int y = d.first.y + density_bin_row(k, height, bins);
    const bool tenth = k % kLabelEvery == 0;
    vgi_line(g, axis - (tenth ? kLongTick : kShortTick), y, axis, y);
    if (tenth && k > 0)
      vgi_text_clipped(g, plot.first.x, y - g->font.height / 2, plot.last.x, bin_label(h, k, extended).c_str(), 0);
  }
  vgi_line(g, axis, d.first.y, axis, d.last.y);
  vgi_set_line_width_scaled(g, kBarWidth);
  const int length = plot.last.x - kPlotInset - bars;
  for (const DistributionBar& b : density_distribution_bars(*h, height, length))
    vgi_line(g, bars, d.first.y + b.y, bars + b.length, d.first.y + b.y);
  // The mean is marked when there are counts. It is raised to 0 before the cast, since a negative
  // number would become a huge unsigned one, and a negative bin number is drawn as the top bin.
  if (h->mComputed() && h->mTotal() > 0) {
    const int bin = h->mBinOfValue(uint32_t(std::max(h->mMean(), 0)));
    const int y = d.first.y + density_bin_row(bin < 0 ? bins - 1 : bin, height, bins);
    vgi_set_color(g, kPlotMeanTag);
    vgi_line(g, bars - kPlotInset, y, bars + kMeanMarkLength, y);
    vgi_text(g, bars + kMeanMarkLength + kPlotInset, y, "avg");
  }
  vgi_set_line_width(g, 0);
  vgi_restore_color(g, colour);
}

// A redraw counts the pixels visible now; an expose draws the last counts.
void on_distribution_event(const PanelEvent& event, Distribution* dist) {
  if (event.type == PE_REDRAW) {
    try {
      dist->histogram->mCompute(event.gc->view.visible_image);
    } catch (const CTLException&) {
      // The exception must not leave the draw handler. A failed count skips this drawing and keeps
      // the readout installed for the next redraw.
      return;
    }
  }
  draw_distribution(event.gc, dist->histogram.get());
}
constexpr handler_callback distribution_handler = &readout_handler<Distribution, &on_distribution_event>;

}  // namespace

// The box goes left of the pointer when it fits there with its gap, else right, and is centred on
// the pointer's height. Width 80, height 20 and margin 10 make a box of 90 x 30: at x = 100 it
// spans 2 to 91, while at x = 98 the test 98 >= 98 sends it right, to 106 to 195. At y = 50 it
// covers 35 to 64 and the leader ends at 49.
ReadoutPlace density_readout_place(const Imgloc& pointer, int width, int height, int margin) {
  ReadoutPlace p{};
  const int w = width + margin, h = height + margin;
  if (w + kReadoutGap >= pointer.x) {
    p.box.first.x = pointer.x + kReadoutGap;
    p.box.last.x = pointer.x + w + kReadoutGap - 1;
    p.line_end.x = pointer.x + kReadoutGap;
  } else {
    p.box.first.x = pointer.x - w - kReadoutGap;
    p.box.last.x = pointer.x - kReadoutGap - 1;
    p.line_end.x = pointer.x - kReadoutGap - 1;
  }
  p.box.first.y = pointer.y - h / 2;
  p.box.last.y = p.box.first.y + h - 1;
  p.line_end.y = (2 * p.box.first.y + h - 1) / 2;
  return p;
}

std::string density_pointer_text(double value, double average, const std::string& unit) {
  const std::string u = cut_unit(unit);
  return bounded("At pointer : %.2f %s\n3x3 average: %.2f %s", value, u.c_str(), average, u.c_str());
}

void density_scan_reading(ScanImage* scan, const Imgloc& pixel, double* value, double* average) {
  constexpr int half = kReadoutAverageSide / 2;
  *value = scn_qty_at(scan, pixel);
  // The statistics clip the box to the scan.
  *average = scn_mean_qty_in_box(scan, {{pixel.x - half, pixel.y - half}, {pixel.x + half, pixel.y + half}});
}

int density_box_rows(bool scan, bool extended) {
  // These counts have to match the fill_row calls in density_box_table, rows 0 to 3 and 4 to 9. A
  // gel image gets the short table in either mode.
  constexpr int kPlainRows = 4, kExtendedRows = 10;
  return scan && extended ? kExtendedRows : kPlainRows;
}

std::unique_ptr<TextGrid> density_box_table(const BoxQuantity& b, bool scan, bool extended) {
  const int rows = density_box_rows(scan, extended);
  auto grid = std::make_unique<TextGrid>(rows, kBoxColumns);
  grid->mSetColumnFont(0, kBoxLabelFont);
  grid->mSetColumnFont(1, kBoxValueFont);
  grid->mSetColumnFont(2, kBoxLabelFont);
  grid->mSetTitle("In Box");
  const std::string unit = cut_unit(b.unit_name);
  fill_row(grid.get(), 0, "Area:", bounded("%3.2f", b.area), "mm^2");
  fill_row(grid.get(), 1, "",
           bounded("(%4.2f, %4.2f) to (%4.2f, %4.2f)", double(b.left), double(b.bottom), double(b.right),
                   double(b.top)),
           "mm");
  fill_row(grid.get(), 2, "Volume:", bounded("%4.2f", b.integrated_qty), bounded("%s x mm^2", unit.c_str()));
  fill_row(grid.get(), 3, "Average Quantity:", bounded("%4.2f", b.mean_qty), unit);
  if (rows > 4) {
    // A box without pixels would divide by zero and shows 0 instead. A raw sum of 900 over 9
    // pixels gives 100.00.
    const double raw_mean = b.pixel_count > 0 ? b.raw_sum / b.pixel_count : 0;
    fill_row(grid.get(), 4, "Area in Pixels:", bounded("%1d", b.pixel_count), "");
    fill_row(grid.get(), 5, "",
             bounded("(%1d, %1d) to (%1d, %1d)", b.first_column, b.first_row, b.last_column, b.last_row), "");
    fill_row(grid.get(), 6, "Total Encoding:", bounded("%3.0f", b.total_table_value), "");
    fill_row(grid.get(), 7, "Average Encoding:", bounded("%5.2f", b.mean_table_value), "");
    fill_row(grid.get(), 8, "Total Raw Code:", bounded("%3.0f", b.raw_sum), "");
    fill_row(grid.get(), 9, "Average Raw Code:", bounded("%5.2f", raw_mean), "");
  }
  return grid;
}

// With 260 pixels and 256 bins, bin 0 is row 0, bin 128 is 128 x 256 / 255, about 128.502 and so
// row 129, and bin 255 is row 256. One bin or none gives row 0, because bins - 1 is the divisor.
// The caller adds the lower edge of the drawable area.
int density_bin_row(int bin, int height, int bins) {
  if (bins <= 1) return 0;
  return int(std::lround(double(bin) * (height - 2 * kPlotInset) / double(bins - 1)));
}

// Goes by rows, not by bins, so a tall plot repeats a bin over several rows and a low one passes
// over some bins. With 260 pixels and 256 bins, row 2 shows bin 0, row 130 comes to 127.5 and
// shows bin 128, and row 258 shows bin 255.
std::vector<DistributionBar> density_distribution_bars(const ImageHistogram& h, int height, int length) {
  std::vector<DistributionBar> bars;
  const int bins = h.mBins();
  const uint32_t top = h.mMaxCount();
  const int span = height - 2 * kPlotInset;
  if (top == 0 || span <= 0 || bins < 1) return bars;
  for (int y = kPlotInset; y <= height - kPlotInset; ++y) {
    const int bin = int(std::lround(double(y - kPlotInset) * (bins - 1) / double(span)));
    if (bin < 0 || bin >= bins || h.mCount(bin) == 0) continue;
    // Lengths are relative to the fullest bin: 50 counts against a top of 200 on 100 pixels make
    // 25. A very small count can round to length 0 and still gets its entry.
    bars.push_back({y, bin, int(std::lround(double(h.mCount(bin)) * length / double(top)))});
  }
  return bars;
}

std::string density_readout_text(Gvrwin* window) {
  const PointerReadout* s = readout_of(window);
  return s ? s->text : std::string();
}

// The table belongs to its draw handler, so the pointer is good until the table is replaced or
// removed.
const TextGrid* density_box_table_of(Gvrwin* window) {
  HandlerEntry* e = gvrwin_find_draw_handler(window, box_table_handler, nullptr);
  return e ? static_cast<const TextGrid*>(e->owner) : nullptr;
}

const ImageHistogram* density_distribution_of(Gvrwin* window) {
  HandlerEntry* e = gvrwin_find_draw_handler(window, distribution_handler, nullptr);
  const auto* d = e ? static_cast<const Distribution*>(e->owner) : nullptr;
  return d ? d->histogram.get() : nullptr;
}

int cmd_density_at_cursor(CommandRecord* record) {
  // A record with one of these two mouse origins starts no drag: the first needs no work, the
  // second clears the readouts from the windows.
  if (record && record->origin == MOUSE_ORIGIN_ASSIGNED) return 0;
  if (record && record->origin == MOUSE_ORIGIN_UNASSIGNED) {
    remove_all_readouts();
    return 0;
  }
  std::unique_ptr<ImageToolSource> source = readout_source(record, true);
  if (!source) return -1;
  Gvrwin* w = source->window;
  PointerReadout* s = readout_of(w);
  if (!s) {
    auto made = std::make_unique<PointerReadout>();
    // The bare pointer is taken before release() passes ownership to the handler, which deletes
    // the readout on removal.
    s = made.get();
    gvrwin_add_draw_handler(w, readout_draw_handler, made.release(), 0);
  }
  // The window may show another image by now.
  s->source = std::move(source);
  Crdloc start = crd_pixel_to_real({record->x, record->y}, w->gc->view.window);
  vgi_drag_world(w, w->gc, &start, &readout_step, s, 0, kReadoutDragCursor);
  return 0;
}

int cmd_density_in_box(CommandRecord* record) {
  std::unique_ptr<ImageToolSource> source = readout_source(record, true);
  if (!source) return -1;
  Gvrwin* w = source->window;
  vgc* g = w->gc;
  // The old table goes before the new box is dragged, so that it does not cover the image
  // meanwhile. A drag that gives no box therefore leaves the window without a table.
  if (gvrwin_find_draw_handler(w, box_table_handler, nullptr)) {
    gvrwin_remove_draw_handlers_from(w, box_table_handler, true);
    skel_expose(w, g, nullptr);
  }
  Imgbox band{};
  if (vgi_rubber_band_box(w, g, &band, {record->x, record->y}, 0) != 0) return 0;
  Imgbox pixels{};
  crd_box_convert(&pixels, g->view.image, band, g->view.window);
  // The box may be dragged in any direction, so the corners are sorted before they become first
  // and last column and row.
  box_normalize(&pixels);
  BoxQuantity b;
  b.first_column = pixels.first.x;
  b.first_row = pixels.first.y;
  b.last_column = pixels.last.x;
  b.last_row = pixels.last.y;
  if (source->scan) {
    // A failed claim returns before the release, as there is nothing to give back; a successful
    // one is released right after the calculation.
    if (source->scan->mClaimPixels(false) != 0) return -1;
    scn_box_quantity(&b, source->scan);
    source->scan->mReleasePixels(false, false);
  } else {
    GelBoxSource gel(source->gel_image);
    if (!gel.mClaimPixels()) return -1;
    gim_box_quantity(&b, &gel);
    gel.mReleasePixels();
  }
  std::unique_ptr<TextGrid> grid = density_box_table(b, source->scan != nullptr, extended_mode());
  grid->mSetAnchor(CImageRect(b.last_row, b.first_column, b.last_column, b.first_row));
  grid->mSetFrameAnchor(true);
  w->mSetDrawHandler(box_table_handler, grid.release(), 0, 1, true);
  skel_expose(w, g, nullptr);
  return 0;
}

int cmd_density_distribution(CommandRecord* record) {
  // The cursor is not checked, since the plot reads the visible part of the image and needs no
  // point.
  std::unique_ptr<ImageToolSource> source = readout_source(record, false);
  if (!source) return -1;
  Gvrwin* w = source->window;
  auto dist = std::make_unique<Distribution>();
  try {
    // The first count is made before the handler is installed: if it throws, the alert is shown,
    // dist still owns the state and frees it, and the window's handlers are unchanged.
    dist->histogram = std::make_unique<ImageHistogram>(source->item, kDistributionBins);
    dist->histogram->mCompute(w->gc->view.visible_image);
  } catch (const CTLException&) {
    refuse(record, kNoDistribution);
    return -1;
  }
  w->mSetDrawHandler(distribution_handler, dist.release(), 0, 1, true);
  skel_expose(w, w->gc, nullptr);
  return 0;
}

void density_readouts_install() {
  // Readouts change nothing: every user may read, as he may move the view.
  constexpr uint32_t kReadoutRights = CFR_EVERYBODY | CFR_GUEST_OK;
  // Of the three commands this one alone tests the mouse origins, so it alone asks for the
  // notification.
  skel_add_command_handler({DENSITY_CMD_AT_CURSOR, &cmd_density_at_cursor, kReadoutRights | MOUSE_CMD_NOTIFY});
  skel_add_command_handler({DENSITY_CMD_DISTRIBUTION, &cmd_density_distribution, kReadoutRights});
  skel_add_command_handler({DENSITY_CMD_IN_BOX, &cmd_density_in_box, kReadoutRights});
}
