/*
 * Draws the marks of annotated spots over a gel image and counts them while drawing. Constructing
 * a display fills a table from annotation key to master spot index, and both draw passes go from
 * an entry's key through that table to a master index, then through the gel's match list to the
 * spot to draw. One display merges all categories so that a spot is marked once, while the other
 * walks the entries of a single category that it looks up by name at each pass. The services
 * object at the end lets the spot attributes display ask for categories and displays without
 * knowing these classes.
 */
#include "annotations/spot_marks.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "annotations/spot_annotations.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/spot_display_tools.h"
#include "experiment/match_set.h"
#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "window/graphics/vgc.h"
#include "workset/items/wsitem.h"

namespace {

// The master is gel 0 of its experiment.
constexpr int kMarksMasterMember = 0;

}  // namespace

// The lookup by gel spots comes first and the walk over the members is the fallback. Null covers
// both the master and a foreign gel, so a caller that must tell them apart compares with the
// master first, as mTargetOf does.
SpotMatchList* annot_master_list_of(const MatchSet* experiment, const GelSpots* gel) {
  if (!experiment || !gel) return nullptr;
  if (SpotMatchList* list = experiment->mGetMasterMatchListForSpots(gel)) return list;
  // Members run from 1 up to and including m_memberCount, because 0 is the master.
  for (int n = 1; n <= experiment->m_memberCount; ++n)
    if (experiment->mGetGelSpots(n) == gel) return experiment->mGetMasterMatchList(n);
  return nullptr;
}

GelSpots* annot_window_spots(Gvrwin* window) {
  Wsitem* item = gsp_window_spots_item(window);
  return item ? item->mGetGelSpots() : nullptr;
}

std::string annot_marks_caption(const AnnotMarkCount& count) {
  char text[64];
  // The fixed text takes 21 characters and two ints at most 11 each, so 44 bytes with the
  // terminator fit the buffer.
  std::snprintf(text, sizeof text, "Annotated, Tot=%d, Win=%d", count.total, count.inWindow);
  return text;
}

std::string annot_label_text(const char* text, bool split) {
  std::string out = text ? text : "";
  if (!split) return out;
  const std::string separator = kAnnotValueSeparator;
  // The step after each replacement moves past the inserted line break: in "a{/}b" the match at 1
  // leaves "a\nb" and the search goes on at 2.
  for (std::size_t at = 0; (at = out.find(separator, at)) != std::string::npos; ++at) out.replace(at, separator.size(), "\n");
  return out;
}

void annot_draw_entry_text(vgc* g, const GelSpots* gs, int spot, const CGspTextFormat& format, const char* text,
                           bool split) {
  if (!g || !gs) return;
  gsp_draw_text_box(g, gs, spot, format, annot_label_text(text, split).c_str());
}

void annot_draw_highlight(vgc* g, const GelSpots* gs, int spot, const std::string& label, int colourTag) {
  if (!g || !gs) return;
  CGspSymbolFormat square;
  square.m_symbol = GSP_SYMBOL_SQUARE;
  square.m_style = GSP_STYLE_THICK;
  square.m_color = colourTag;
  const CGspTextFormat box(GSP_BKGD_OPAQUE, GSP_OUTLINE_SOLID, GSP_FONT_SCALED, GSP_COLOR_WHITE, GSP_COLOR_BLACK);
  gs->mDrawSpotSymbol(g, spot, square);
  gs->mDrawSpotText(g, spot, square, box, label.c_str());
}

// ---------------------------------------------------------------------------
// The display

CSpotAnnotDisplay::CSpotAnnotDisplay(MatchSet* experiment)
    : m_experiment(experiment),
      m_item(experiment ? experiment->m_item : nullptr),
      m_master(experiment ? experiment->mGetGelSpots(kMarksMasterMember) : nullptr),
      m_store(experiment ? annot_store_of(experiment) : nullptr) {
  // The other methods use m_master without a check and rely on this throw. A null experiment ends
  // here too, since the initialisers then leave all three pointers null.
  if (!m_item || !m_master || !m_store) throw CTLException(kAnnotTag);
  m_format = CGspTextFormat(GSP_BKGD_OPAQUE, GSP_OUTLINE_SOLID, GSP_FONT_SCALED, GSP_COLOR_WHITE, GSP_COLOR_BLACK);
  m_drawSymbols = true;
  m_drawTexts = false;
  m_symbolFormat.m_symbol = GSP_SYMBOL_ELLIPSE;
  m_symbolFormat.m_style = GSP_STYLE_OUTLINE;
  m_symbolFormat.m_color = GSP_COLOR_YELLOW;
  // The first spot of a number keeps it.
  for (int i = 0; i < m_master->totspots; ++i) {
    // Keys outside the range are left out of the table. If spots 3 and 9 both carry key 7, the
    // table holds 3.
    const int32_t key = m_master->mGetSpotAnnotationKey(i);
    if (key > 0 && key <= kAnnotMaxSpotKey) m_sspLookup.try_emplace(key, i);
  }
}

CSpotAnnotDisplay::~CSpotAnnotDisplay() = default;

void CSpotAnnotDisplay::mDraw(Gvrwin* window, vgc* g, const Imgbox& rect) {
  mDrawOn(window, g, rect, annot_window_spots(window));
}

// The range is tested on the 64-bit key before it is narrowed, since 4294967301 would otherwise
// turn into 5 and find a wrong spot.
int CSpotAnnotDisplay::mMasterIndexOf(int64_t key) const {
  if (key <= 0 || key > kAnnotMaxSpotKey) return -1;
  const auto it = m_sspLookup.find(int32_t(key));
  // The table dates from construction but the spot count is read now, so an index past the end of
  // a master that has since shrunk is refused.
  if (it == m_sspLookup.end() || it->second >= m_master->totspots) return -1;
  return it->second;
}

// A null list together with true means the master. After false the gel may be set with a null
// list, which looks the same, so the target may be used only when the result is true.
bool CSpotAnnotDisplay::mTargetOf(GelSpots* gel, Target* out) const {
  *out = {};
  if (!gel) return false;
  out->gel = gel;
  if (gel == m_master) return true;
  out->list = annot_master_list_of(m_experiment, gel);
  return out->list != nullptr;
}

// For the master the index passes through unchanged. The bounds are tested before mIsValidSpot is
// asked, and a negative match also ends as -1.
int CSpotAnnotDisplay::mSpotInGel(const Target& target, int masterIndex) const {
  const int spot = target.list ? target.list->mGetMatch(masterIndex) : masterIndex;
  if (spot < 0 || spot >= target.gel->totspots || !target.gel->mIsValidSpot(spot)) return -1;
  return spot;
}

CRealRect CSpotAnnotDisplay::sVisibleRect(vgc* g, const Imgbox& rect) {
  Crdbox real{};
  crd_box_to_real_edges(&real, rect, g->view.window);
  return CRealRect(real, true);
}

// ---------------------------------------------------------------------------
// Every annotated spot

CSpotAnnotAllCategsDisplay::CSpotAnnotAllCategsDisplay(MatchSet* experiment) : CSpotAnnotDisplay(experiment) {}

AnnotMarkCount CSpotAnnotAllCategsDisplay::mDrawOn(Gvrwin* window, vgc* g, const Imgbox& rect, GelSpots* gel) {
  AnnotMarkCount count;
  Target target;
  if (!g || !m_store || !mTargetOf(gel, &target)) return count;
  const CRealRect visible = sVisibleRect(g, rect);
  // One flag for each master spot: a spot with entries in three categories adds 1 to the total,
  // not 3, and is drawn once.
  std::vector<bool> marked(std::size_t(m_master->totspots), false);
  for (int c = 0; c < m_store->mCount(); ++c) {
    const CSpotAnnotCategory* category = m_store->mCategoryAt(c);
    for (int e = 0; e < category->mCount(); ++e)
      if (const int k = mMasterIndexOf(category->mEntryAt(e)->m_key); k >= 0) marked[std::size_t(k)] = true;
  }
  for (int k = 0; k < m_master->totspots; ++k) {
    if (!marked[std::size_t(k)]) continue;
    const int spot = mSpotInGel(target, k);
    if (spot < 0) continue;
    ++count.total;
    // The total is raised before this test, so it also counts spots scrolled out of view.
    if (!gel->mGetSymbolRect(spot, m_symbolFormat).mIntersects(visible)) continue;
    ++count.inWindow;
    gel->mDrawSpotSymbol(g, spot, m_symbolFormat);
  }
  if (window) gsp_draw_window_text_line(window, g, m_symbolFormat.m_color, annot_marks_caption(count).c_str());
  return count;
}

// ---------------------------------------------------------------------------
// One category

CSpotAnnotInCategDisplay::CSpotAnnotInCategDisplay(MatchSet* experiment, const CSpotAnnotCategory* category)
    : CSpotAnnotDisplay(experiment) {
  mSetCategory(category);
}

CSpotAnnotInCategDisplay::CSpotAnnotInCategDisplay(MatchSet* experiment, std::string name)
    : CSpotAnnotDisplay(experiment), m_name(std::move(name)) {}

// Only the name is kept, not the pointer. Each draw pass finds the category anew, and one that is
// gone by then draws nothing and counts 0.
void CSpotAnnotInCategDisplay::mSetCategory(const CSpotAnnotCategory* category) {
  m_name = category ? category->m_text.name : "";
}

AnnotMarkCount CSpotAnnotInCategDisplay::mDrawOn(Gvrwin*, vgc* g, const Imgbox& rect, GelSpots* gel) {
  AnnotMarkCount count;
  const CSpotAnnotCategory* category = m_store ? m_store->mFindCategory(m_name.c_str()) : nullptr;
  Target target;
  if (!g || !category || !mTargetOf(gel, &target)) return count;
  const CRealRect visible = sVisibleRect(g, rect);
  const bool split = annot_is_from_ambrova(category->m_text.name);
  for (int e = 0; e < category->mCount(); ++e) {
    const CSpotAnnotation* entry = category->mEntryAt(e);
    const int k = mMasterIndexOf(entry->m_key);
    const int spot = k >= 0 ? mSpotInGel(target, k) : -1;
    if (spot < 0) continue;
    ++count.total;
    if (gel->mGetSymbolRect(spot, m_symbolFormat).mIntersects(visible)) {
      ++count.inWindow;
      if (m_drawSymbols) gel->mDrawSpotSymbol(g, spot, m_symbolFormat);
    }
    // This stands outside the visibility test, so a label is drawn even where its symbol misses
    // the visible rectangle.
    if (m_drawTexts) annot_draw_entry_text(g, gel, spot, m_format, entry->mText(), split);
  }
  return count;
}

// ---------------------------------------------------------------------------
// What the spot attributes display asks

namespace {

class AnnotDisplayServices : public GspAnnotationServices {
 public:
  bool mHasAnnotations(MatchSet* experiment) override {
    const CSpotAnnotStore* store = experiment ? annot_store_of(experiment) : nullptr;
    return store && store->mHasCategories();
  }
  bool mHasCategory(MatchSet* experiment, const std::string& name) override {
    const CSpotAnnotStore* store = experiment ? annot_store_of(experiment) : nullptr;
    return store && store->mFindCategory(name.c_str());
  }
  // An empty string means that nothing was chosen or that there is no store.
  std::string mChooseCategory(MatchSet* experiment, CPanel*, int) override {
    CSpotAnnotStore* store = experiment ? annot_store_of(experiment) : nullptr;
    const CSpotAnnotCategory* chosen = store ? store->mChooseCategory(nullptr, nullptr) : nullptr;
    return chosen ? chosen->m_text.name : "";
  }
  // When the experiment lacks what a display needs, the constructor throws and a plain base
  // display is returned instead, so the caller gets an object either way.
  std::unique_ptr<GspAnnotDisplay> mMakeCategoryDisplay(MatchSet* experiment, const std::string& name) override {
    try {
      return std::make_unique<CSpotAnnotInCategDisplay>(experiment, name);
    } catch (const CTLException&) {
      return std::make_unique<GspAnnotDisplay>();
    }
  }
};

}  // namespace

// The object is built on the first call and lives until the program ends. Callers share it and
// must not delete it.
GspAnnotationServices* annot_display_services() {
  static AnnotDisplayServices services;
  return &services;
}
