/*
 * Lays out the bar graphs of selected master spots page by page, draws them and answers clicks on
 * them. The selection holds the spots' data tables; mCalculatePlotsPerPage turns the largest graph
 * size into a slot, rows, columns and a page count, mBuildPage makes the current page's graphs,
 * and mDraw places and draws them. Sizes must therefore be calculated before a page is shown. With
 * a window, a draw handler and an event handler lead back to the page, and the event for a removed
 * draw handler deletes it. Marks live in the experiment's master spots, not in the page.
 */
#include "quantities/quan_graph_page.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/progress_panel.h"
#include "window/graphics/color_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/vgc.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"

namespace {

constexpr const char* kGatheringData = "Gathering data";
constexpr const char* kAlreadySelected = "This spot is already selected";

// The window's view scale: window pixels per image pixel (1 without one).
double view_scale(const vgc* g) {
  // Gives the image size over the window size, so 400 over 200 is 2. The test for positive sizes
  // keeps the division defined.
  const double w = g->view.window.size_x, i = g->view.image.size_x;
  return w > 0 && i > 0 ? i / w : 1.0;
}

// n div d of non-negative extents, 0 when either is not positive.
int count_of(int extent, int slot) { return extent > 0 && slot > 0 ? int(unsigned(extent) / unsigned(slot)) : 0; }

}  // namespace

QuanGraphPage::QuanGraphPage(const SpotQuanSource& source, Gvrwin* window, int mode)
    : m_source(std::make_unique<SpotQuanSource>(source)), m_window(window), m_mode(mode) {
  m_experiment = m_source->mGetExperiment();
  // The methods below use the experiment without testing it, so a page is not made without one,
  // nor without master spots.
  if (!m_experiment) throw CTLException();
  m_masterSpots = m_experiment->mGetGelSpots(0);
  if (!m_masterSpots) throw CTLException();
  if (m_experiment->m_treelevel > kMsetGelTreeLevel) m_flags |= QGP_FLAG_EXPERIMENT_NAMES;
  mRefreshPresence();
}

QuanGraphPage::~QuanGraphPage() {
  if (m_window) {
    // When the window itself removed the draw handler, m_installed is already false and the
    // handler is not removed a second time.
    if (m_installed) m_window->mRemoveDrawHandler(&QuanGraphPage::mDrawHandler, this);
    m_window->mRemoveEventHandler(&QuanGraphPage::mEventHandler, this);
  }
}

QuanGraphPage* QuanGraphPage::mFindInWindow(Gvrwin* window) {
  if (!window) return nullptr;
  HandlerEntry* entry = window->mFindDrawHandler(&QuanGraphPage::mDrawHandler, nullptr);
  return entry ? static_cast<QuanGraphPage*>(entry->owner) : nullptr;
}

void QuanGraphPage::mClear() {
  // The graphs point to tables held by the selection, so they go first.
  m_graphs.clear();
  m_selected.mClear();
}

void QuanGraphPage::mSetSpot(int spot, const Crdloc& position) {
  mClear();
  m_source->mAddSpotTable(m_selected, spot, position.x, position.y);
}

void QuanGraphPage::mSetSpots(const int* spots, int count) {
  // The old selection is dropped even when no spots are given, so an empty or null list leaves an
  // empty page.
  mClear();
  if (!spots || count <= 0) return;
  CProgressIndicator progress(true);
  progress.mSetText(kGatheringData);
  progress.mOpen(nullptr, false);
  for (int i = 0; i < count; ++i) {
    progress.mSetCount(i, count);
    m_source->mAddSpotTable(m_selected, spots[i]);
  }
  progress.mSetCount(count, count);
  progress.mClose();
}

void QuanGraphPage::mSetSpotList(const std::vector<int>& spots) { mSetSpots(spots.data(), int(spots.size())); }

void QuanGraphPage::mAddSpot(int spot, bool quiet, const PlacementDesc* placement) {
  if (m_selected.mContainsSpot(spot)) {
    if (!quiet) alert_message(kAlreadySelected, nullptr, placement);
    return;
  }
  m_source->mAddSpotTable(m_selected, spot, 0, 0);
  // One more spot can add a page. Before a first drawing context is known there is nothing to
  // calculate, and the count is made later.
  if (m_gc) mCalculatePlotsPerPage(m_gc);
}

// Names what the all-spot size depends on besides the font: the experiment's address, the
// averaging mode and the operands in their order. Mode 2 with two operands of kind 1 and ids 3 and
// 4 gives the address followed by /2:1,3:1,4.
std::string QuanGraphPage::mOperandKey() const {
  std::string key = std::to_string(reinterpret_cast<uintptr_t>(m_experiment));
  key += '/' + std::to_string(m_source->m_avgMode);
  for (const SpotQuanOperand& o : m_source->mGetOperands())
    key += ':' + std::to_string(o.m_kind) + ',' + std::to_string(o.m_id);
  return key;
}

void QuanGraphPage::mMeasureSlot(vgc* g) {
  // Has to be worked out before m_gc is replaced, or the comparison would hold for a new context
  // as well.
  const bool cached = m_maxWidth > 0 && m_maxHeight > 0 && g == m_gc;
  m_gc = g;
  if (cached) return;
  int width = 0, height = 0;
  auto take = [&](const SpotQuanTable* table) {
    const QuanSpotGraph graph(this, table, g);
    // Width and height are taken separately, so the slot may be larger than the biggest single
    // graph: 100 by 60 and 80 by 90 give 100 by 90.
    width = std::max(width, graph.m_width);
    height = std::max(height, graph.m_height);
  };
  if (!m_graphs.empty()) {
    for (const auto& graph : m_graphs) take(graph->m_table);
  } else if (m_selected.mSize() > 0) {
    for (int i = 0; i < m_selected.mSize(); ++i) take(m_selected.mAt(i));
  } else {
    // Every master spot of the experiment: worth doing once per experiment,
    // operands and font, not at every change of the context.
    const std::string key = mOperandKey();
    if (!(m_allSpotSize.valid && m_allSpotSize.key == key && m_allSpotSize.fontHeight == g->font.height)) {
      ++m_allSpotMeasures;
      SpotQuanTableList all;
      GelSpots* master = m_experiment->mGetGelSpots(0);
      for (int s = 0; master && s < master->totspots; ++s) {
        // The list is emptied for each spot, so it holds one spot's table at a time and not those
        // of the whole experiment.
        all.mClear();
        if (SpotQuanTable* table = m_source->mAddSpotTable(all, s)) take(table);
      }
      m_allSpotSize = {true, key, g->font.height, width, height};
    }
    width = m_allSpotSize.width;
    height = m_allSpotSize.height;
  }
  m_maxWidth = width;
  m_maxHeight = height;
}

void QuanGraphPage::mCalculatePlotsPerPage(vgc* g) {
  if (!g) return;
  // The font is selected before measuring, because the graph sizes are measured in this context.
  // The zeros are kept so that mDrawSpotGraph can select the same font.
  gfx_select_font(g, 0, 0, 0);
  m_fontNumber = 0;
  m_fontSize = 0;
  mRefreshPresence();
  mMeasureSlot(g);
  // A slot of no size (a master without spots) counts as one pixel, so
  // that the counts below are defined.
  m_slotWidth = std::max(m_maxWidth, 1);
  m_slotHeight = std::max(m_maxHeight + 2 * kQgpVerticalMargin, 1);
  const Imgbox& box = g->drawable_box;
  m_left = box.first.x, m_bottom = box.first.y, m_right = box.last.x, m_top = box.last.y;
  // The box includes its last pixel, hence the added one. A width of 500 with slots of 120 gives 4
  // columns; the remainder is not a column.
  const int width = m_right - m_left + 1, height = m_top - m_bottom + 1;
  m_columns = count_of(width, m_slotWidth);
  m_rows = count_of(height, m_slotHeight);
  switch (m_mode) {
    case QGP_MODE_BESIDE: {
      m_plotsPerPage = 1;
      // The height left over by whole rows is split between top and bottom. With a height of 500
      // and 4 rows of 120, 20 remain and both edges move in by 10.
      const int spare = (height - m_rows * m_slotHeight) / 2;
      if (spare > 0) {
        m_bottom += spare;
        m_top -= spare;
      }
      break;
    }
    case QGP_MODE_COLUMNS:
      m_plotsPerPage = std::max(2 * m_rows, 1);
      break;
    default:
      // This is 0 when a slot is larger than the box. The page count is then 1 and mBuildPage
      // makes no graphs.
      m_plotsPerPage = m_columns * m_rows;
      break;
  }
  dbg_printf_logging("mCalculatePlotsPerPage(): rect %d,%d %d,%d nplots %d\n", m_left, m_bottom, m_right, m_top,
                     m_plotsPerPage);
  const int selected = m_selected.mSize();
  // Rounds up, so a partly filled last page counts: 25 spots at 12 a page give (12 + 25 - 1) / 12
  // = 3. The current page is then brought into range, as the count may have shrunk.
  m_pageCount = m_plotsPerPage > 0 && selected > 0 ? (m_plotsPerPage + selected - 1) / m_plotsPerPage : 1;
  m_currentPage = std::clamp(m_currentPage, 1, m_pageCount);
}

bool QuanGraphPage::mSpotPresent(int spot) const {
  const GelSpots* master = m_experiment->mGetGelSpots(0);
  // Spot numbers start at 0. The set array is required too, because the marks are read from and
  // written to it.
  return master && spot >= 0 && spot < master->totspots && master->set;
}

void QuanGraphPage::mRefreshPresence() {
  // Operands are found by id: a member gel or a replicate group that left
  // the experiment since the tables were filled draws no bars.
  const std::vector<SpotQuanOperand>& operands = m_source->mGetOperands();
  // One entry per operand, in the same order. Operands that are neither gels nor replicate groups
  // keep this true.
  m_operandPresent.assign(operands.size(), true);
  for (std::size_t c = 0; c < operands.size(); ++c) {
    const SpotQuanOperand& o = operands[c];
    if (o.m_kind == SQ_OPERAND_GELS || o.m_kind == SQ_OPERAND_GELS_2) {
      bool found = false;
      for (int m = 1; m <= m_experiment->mUsedMemberCount() && !found; ++m)
        found = m_experiment->mGetMemberGspId(m) == o.m_id;
      m_operandPresent[c] = found;
    } else if ((o.m_kind == SQ_OPERAND_REPLICATES || o.m_kind == SQ_OPERAND_REPLICATES_2) &&
               spot_quan_is_replicate_group_id(o.m_id)) {
      // A group is there while the list names it or a member is in it.
      const int id = spot_quan_replicate_group_of_id(o.m_id);
      bool found = false;
      for (const MatchSetGroup& group : m_experiment->m_replicateGroups) found = found || group.m_id == id;
      for (int m = 1; m <= m_experiment->mUsedMemberCount() && !found; ++m) {
        const MatchSetMember* member = m_experiment->mFindMember(m);
        found = member && member->mGetReplGroup() == id;
      }
      m_operandPresent[c] = found;
    }
  }
}

void QuanGraphPage::mBuildPage(vgc* g) {
  m_graphs.clear();
  if (!g) return;
  // Pages count from 1 and the table indexes from 0. Page 2 at 12 a page with 20 spots selected
  // covers 12 to 19.
  const int first = std::max((m_currentPage - 1) * m_plotsPerPage, 0);
  const int last = std::min(m_currentPage * m_plotsPerPage, m_selected.mSize()) - 1;
  for (int i = first; i <= last; ++i) {
    const SpotQuanTable* table = m_selected.mAt(i);
    // A spot the master no longer has is left out.
    if (!table || !mSpotPresent(table->m_masterSpot)) continue;
    m_graphs.push_back(std::make_unique<QuanSpotGraph>(this, table, g));
  }
  if (m_mode == QGP_MODE_COLUMNS) {
    auto byX = [](const auto& a, const auto& b) { return a->m_spotX < b->m_spotX; };
    auto byYDown = [](const auto& a, const auto& b) { return a->m_spotY > b->m_spotY; };
    std::stable_sort(m_graphs.begin(), m_graphs.end(), byX);
    // The left half takes the odd graph, so 5 graphs split into 3 and 2. mPlaceGraph divides them
    // the same way, and the two must agree. Within a half the largest y comes first, and equal
    // values keep their order.
    const auto half = m_graphs.begin() + std::ptrdiff_t((m_graphs.size() + 1) / 2);
    std::stable_sort(m_graphs.begin(), half, byYDown);
    std::stable_sort(half, m_graphs.end(), byYDown);
  }
}

void QuanGraphPage::mPlaceGraph(QuanSpotGraph& graph, int j, int n, vgc* g) const {
  const int S = m_slotHeight;
  auto rowAt = [this](int row) { return std::clamp(row, 0, std::max(m_rows - 1, 0)); };
  switch (m_mode) {
    case QGP_MODE_GRID: {
      if (m_columns <= 0 || m_rows <= 0) return;
      // Graphs fill a row from left to right before the next one starts. With 4 columns graph 5
      // stands in row 1, column 1; from a box of 0 to 499 and slots of 120, the spare 379 over 3
      // gaps puts it at x 126.
      const int row = std::min(m_rows - 1, j / m_columns);
      int x = 0;
      const int spare = m_right - m_left - m_slotWidth;
      if (m_columns > 1 && spare > 0)
        x = int(std::lround(double(spare) / double(m_columns - 1) * double(j % m_columns)));
      graph.mSetPosition(x, m_top - S * (row + 1));
      break;
    }
    case QGP_MODE_COLUMNS: {
      const int h = (n + 1) / 2;
      const bool left = j < h;
      const int row = rowAt(left ? j : j - h);
      graph.mSetPosition(left ? m_left : m_right - m_slotWidth, m_top - S * (row + 1));
      // The anchor lies halfway up the edge that faces the other column. It is read from the
      // graph's own edges, so the position must be set first.
      graph.m_anchor = {left ? graph.m_right : graph.m_left, graph.m_bottom + graph.m_height / 2};
      break;
    }
    default: {
      const Imgloc p = quan_graph_image_to_window(g, graph.m_spotX, graph.m_spotY);
      int side = m_labelSide == QGP_SIDE_AUTOMATIC ? 0 : m_labelSide == QGP_SIDE_LEFT ? QGP_SIDE_LEFT : QGP_SIDE_RIGHT;
      int row = 0;
      if (side == 0) {
        // In automatic mode a spot in the right half gets its graph on the left, and the reverse.
        // The row follows the spot's height: a top of 490, y of 250 and slots of 120 give row 2. A
        // fixed side uses row 0.
        side = p.x >= m_left + (m_right - m_left) / 2 ? QGP_SIDE_LEFT : QGP_SIDE_RIGHT;
        row = rowAt(S > 0 ? std::abs(m_top - p.y) / S : 0);
      }
      const int d = int(kQgpBesideGap * view_scale(g));
      // The graph stands a gap away from the spot but is held at the edge of the box when there is
      // too little room.
      const int x = side == QGP_SIDE_LEFT ? std::max(m_left, p.x - m_slotWidth - d)
                                          : std::min(m_right - m_slotWidth, p.x + d);
      graph.mSetPosition(x, m_top - S * (row + 1));
      graph.m_anchor = {side == QGP_SIDE_LEFT ? graph.m_right : graph.m_left, graph.m_bottom + graph.m_height / 2};
      break;
    }
  }
}

void QuanGraphPage::mDraw(vgc* g) {
  if (!g) return;
  // Spots and operands are looked up afresh: whatever went since the last
  // drawing is left out rather than read.
  mRefreshPresence();
  mBuildPage(g);
  // In the other modes the graphs are drawn over what the context already shows, so nothing is
  // cleared.
  if (m_mode == QGP_MODE_GRID && !quan_graph_printing(g)) vgi_clear(g, QG_TAG_BACKGROUND);
  const int n = int(m_graphs.size());
  for (int j = 0; j < n; ++j) {
    QuanSpotGraph& graph = *m_graphs[std::size_t(j)];
    mPlaceGraph(graph, j, n, g);
    graph.mDraw(g);
  }
}

void QuanGraphPage::mRegister() {
  if (!m_window) return;
  HandlerEntry* draw = m_window->mFindDrawHandler(&QuanGraphPage::mDrawHandler, this);
  const auto& handlers = m_window->mDrawHandlers();
  // A grid clears the background as it draws, so its handler is taken out and added again when it
  // is not the last in the list.
  if (m_mode == QGP_MODE_GRID && draw && handlers.back() != draw) {
    m_window->mRemoveDrawHandler(&QuanGraphPage::mDrawHandler, this);
    draw = nullptr;
  }
  if (!draw) m_window->mAddDrawHandler(&QuanGraphPage::mDrawHandler, this, 0);
  m_installed = true;
  if (!m_window->mFindEventHandler(&QuanGraphPage::mEventHandler, this))
    m_window->mPushEventHandler(&QuanGraphPage::mEventHandler, this, 0);
}

void QuanGraphPage::mShowPage() {
  if (!m_gc) return;
  if (m_window) {
    // With a window, drawing is left to the draw handler, which must be registered before the
    // window is exposed. Without one the page is drawn at once.
    mBuildPage(m_gc);
    mRegister();
    skel_expose_all(m_window);
  } else {
    mDraw(m_gc);
  }
}

void QuanGraphPage::mShowPageOfSpot(int spot) {
  if (!m_window || !m_gc) return;
  int page = 1;
  for (int i = 0; i < m_selected.mSize(); ++i)
    if (m_selected.mAt(i)->m_masterSpot == spot) {
      // The spot at index 25 with 12 a page is on page 3. A spot that is not selected leads to
      // page 1.
      page = m_plotsPerPage > 0 ? i / m_plotsPerPage + 1 : 1;
      break;
    }
  if (page > m_pageCount) return;
  m_currentPage = page;
  mShowPage();
}

void QuanGraphPage::mNextPage() {
  if (m_currentPage >= m_pageCount) return;
  ++m_currentPage;
  mShowPage();
}

void QuanGraphPage::mPreviousPage() {
  if (m_currentPage <= 1) return;
  --m_currentPage;
  mShowPage();
}

void QuanGraphPage::mOnResize(vgc* g, bool reinstall) {
  mCalculatePlotsPerPage(g);
  if (m_window && reinstall) {
    // Other pages on the window go: their handlers are removed with them.
    for (QuanGraphPage* other = nullptr;;) {
      // Deleting a page takes its handlers out of the list being walked, so the search starts
      // afresh after each deletion until no other page is found.
      other = nullptr;
      for (HandlerEntry* e : m_window->mDrawHandlers())
        if (e->callback == &QuanGraphPage::mDrawHandler && e->owner != this) other = static_cast<QuanGraphPage*>(e->owner);
      if (!other) break;
      delete other;
    }
  }
  mRegister();
  if (m_pageCount >= 1 && m_selected.mSize() > 0) {
    m_currentPage = 1;
    mShowPage();
  }
}

bool QuanGraphPage::mIsMarked(int spot) const {
  const GelSpots* master = m_experiment->mGetGelSpots(0);
  return mSpotPresent(spot) && (master->set[spot] & kQgpGraphMark) != 0;
}

void QuanGraphPage::mSetMark(int spot, bool on) {
  if (!mSpotPresent(spot)) return;
  GelSpots* master = m_experiment->mGetGelSpots(0);
  // Changes the bit and not m_markedCount; callers that count marks adjust the number themselves.
  // Other bits of the spot's word stay as they are.
  if (on) master->set[spot] |= kQgpGraphMark;
  else master->set[spot] &= ~kQgpGraphMark;
}

void QuanGraphPage::mApplyClickOptions(int spot) {
  if (m_clickOptions & (QGP_CLICK_CENTER | QGP_CLICK_CENTER_EXACT)) m_experiment->mCenterImages(spot, m_centerArgument != 0);
  if (m_clickOptions & QGP_CLICK_SHOW_MATCH) m_experiment->mShowMatchOfMasterSpot(spot);
}

void QuanGraphPage::mToggleMark(int spot) {
  if (!mSpotPresent(spot)) return;
  const bool on = !mIsMarked(spot);
  mSetMark(spot, on);
  if (on) {
    ++m_markedCount;
    // The click options run when a mark is set, not when it is taken away.
    mApplyClickOptions(spot);
  } else {
    --m_markedCount;
  }
}

void QuanGraphPage::mRedrawWindow() {
  if (m_window) skel_redraw_all(m_window);
}

void QuanGraphPage::mClearMarks() {
  GelSpots* master = m_experiment->mGetGelSpots(0);
  // Clears the mark on the whole master, including spots that are not selected on this page.
  for (int s = 0; master && master->set && s < master->totspots; ++s) master->set[s] &= ~kQgpGraphMark;
  m_markedCount = 0;
  mRedrawWindow();
}

void QuanGraphPage::mSetHighlightMarks(bool on) {
  if (on) {
    m_flags |= QGP_FLAG_HIGHLIGHT_MARKS;
    // Highlighting starts with no marks. Unlike mClearMarks this does not redraw the window.
    GelSpots* master = m_experiment->mGetGelSpots(0);
    for (int s = 0; master && master->set && s < master->totspots; ++s) master->set[s] &= ~kQgpGraphMark;
    m_markedCount = 0;
  } else {
    m_flags &= ~uint32_t(QGP_FLAG_HIGHLIGHT_MARKS);
  }
}

// The four sorts reorder the selection and leave the graphs already made alone; the new order
// appears when the page is built again. Fewer than two tables need no sorting.
void QuanGraphPage::mSortByDsn(bool descending) {
  if (m_selected.mSize() >= 2) m_selected.mSortByDsn(descending);
}
void QuanGraphPage::mSortBySsp(bool descending) {
  if (m_selected.mSize() >= 2) m_selected.mSortBySsp(descending);
}
void QuanGraphPage::mSortByTrend(bool descending) {
  if (m_selected.mSize() >= 2) m_selected.mSortByTrend(0, descending);
}
void QuanGraphPage::mSortByMaximum(bool descending) {
  if (m_selected.mSize() >= 2) m_selected.mSortByMax(0, descending);
}

int QuanGraphPage::mGetSelectedSpot(int i) const {
  const SpotQuanTable* table = m_selected.mAt(i);
  return table ? table->m_masterSpot : -1;
}

bool QuanGraphPage::mDrawSpotGraph(int i, vgc* g, const Imgloc& position, bool mark) {
  const SpotQuanTable* table = m_selected.mAt(i);
  if (!table || !g) return false;
  // The mark is written to the master spot and stays there after the drawing. The graph below is
  // temporary and does not enter m_graphs, so a click cannot find it.
  mSetMark(table->m_masterSpot, mark);
  gfx_select_font(g, m_fontNumber, 0, m_fontSize);
  mRefreshPresence();
  QuanSpotGraph graph(this, table, g);
  graph.mSetPosition(position.x, position.y);
  graph.mDraw(g);
  return true;
}

int QuanGraphPage::mDrawHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* page = entry ? static_cast<QuanGraphPage*>(entry->owner) : nullptr;
  if (!event || !page) return HANDLER_GO_ON;
  switch (event->type) {
    case PE_REDRAW:
      // A redraw works out the layout again before drawing, while an expose draws with the layout
      // it has.
      page->mCalculatePlotsPerPage(event->gc);
      page->mDraw(event->gc);
      break;
    case PE_EXPOSE:
      page->mDraw(event->gc);
      break;
    case PE_RESIZE:
      page->mCalculatePlotsPerPage(event->gc);
      break;
    case PE_REMOVED:
      // Cleared before the deletion, so that the destructor leaves the draw handler alone. The
      // page must have been made with new and is not used afterwards.
      page->m_installed = false;
      delete page;
      break;
    default:
      break;
  }
  return HANDLER_GO_ON;
}

int QuanGraphPage::mEventHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* page = entry ? static_cast<QuanGraphPage*>(entry->owner) : nullptr;
  if (!event || !page || event->type != PE_BUTTON_PRESS) return HANDLER_GO_ON;
  for (const auto& graph : page->m_graphs) {
    if (event->x < graph->m_left || event->x > graph->m_right || event->y < graph->m_bottom || event->y > graph->m_top)
      continue;
    // The number is copied because a redraw may rebuild the graphs and end the one found here. For
    // the same reason the loop is left right after the click is handled.
    const int spot = graph->m_table->m_masterSpot;
    if (event->mShiftDown()) {
      page->mApplyClickOptions(spot);
    } else {
      page->mToggleMark(spot);
      page->mRedrawWindow();
    }
    return HANDLER_STOP;
  }
  return HANDLER_GO_ON;
}
