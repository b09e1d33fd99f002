/*
 * Puts a page of quantity graphs on an image window and makes that page the answer to the spot
 * tools' graph request. Installing wraps the current match view in one that passes its queries on
 * and answers mGraphMasterSpots by calling quan_graph_show_master_spots. That call loads the
 * experiment's active configuration, builds the page, removes the window's old one and hands the
 * new page over. Install and uninstall share one static state.
 */
#include "quantities/quan_graph_commands.h"

#include <memory>

#include "detection/spot_match_view.h"
#include "foundation/exceptions.h"
#include "quantities/quan_graph_page.h"
#include "quantities/spot_quantity_source.h"
#include "window/windows/gvrwin.h"

namespace {

// The spot tools' view of the experiment as it was installed, with the
// graphs answered here.
class GraphingMatchView : public GspMatchView {
 public:
  explicit GraphingMatchView(GspMatchView* previous) : m_previous(previous) {}

  // The queries go on to the previous view, so wrapping it changes only the graph request.
  int mMemberCount(MatchSet* e) override { return m_previous->mMemberCount(e); }
  GelSpots* mMemberSpots(MatchSet* e, int m) override { return m_previous->mMemberSpots(e, m); }
  SpotMatchList* mMemberMatchList(MatchSet* e, int m) override { return m_previous->mMemberMatchList(e, m); }
  int mMemberNumber(MatchSet* e, const GelSpots* s) override { return m_previous->mMemberNumber(e, s); }
  int mTreeLevel(MatchSet* e) override { return m_previous->mTreeLevel(e); }
  const char* mQuantityUnits(MatchSet* e) override { return m_previous->mQuantityUnits(e); }
  int mGetMatch(SpotMatchList* l, int s) override { return m_previous->mGetMatch(l, s); }
  int mGetReverseMatch(SpotMatchList* l, int s) override { return m_previous->mGetReverseMatch(l, s); }
  char mGetMatchSymbol(SpotMatchList* l, int s) override { return m_previous->mGetMatchSymbol(l, s); }
  int mDirectoryHoldsExperiment(const char* d, const char* n) override {
    return m_previous->mDirectoryHoldsExperiment(d, n);
  }
  bool mGraphMasterSpots(MatchSet* e, Gvrwin* w, const std::vector<int>& spots) override {
    return quan_graph_show_master_spots(e, w, spots);
  }

  // Not owned; it has to outlive this wrapper.
  GspMatchView* m_previous;
};

struct GraphPagesState {
  std::unique_ptr<GraphingMatchView> view;
};

GraphPagesState& state() {
  static GraphPagesState s;
  return s;
}

}  // namespace

std::unique_ptr<SpotQuanSource> quan_graph_active_source(MatchSet* experiment) {
  if (!experiment) return nullptr;
  try {
    auto source = std::make_unique<SpotQuanSource>(experiment);
    source->mLoadActiveConfig();
    return source;
  } catch (const CTLException&) {
    // The source has told the user why (an invalid normalisation).
    return nullptr;
  }
}

bool quan_graph_show_master_spots(MatchSet* experiment, Gvrwin* window, const std::vector<int>& masterSpots) {
  if (!experiment || !window || masterSpots.empty()) return false;
  std::unique_ptr<SpotQuanSource> source = quan_graph_active_source(experiment);
  if (!source) return false;
  std::unique_ptr<QuanGraphPage> page;
  try {
    page = std::make_unique<QuanGraphPage>(*source, window, QGP_MODE_COLUMNS);
  } catch (const CTLException&) {
    return false;  // a master without gel spots has nothing to graph
  }
  // The old page goes only once the new one is built, so a failure above leaves the window with
  // its graphs.
  delete QuanGraphPage::mFindInWindow(window);
  page->mSetSpotList(masterSpots);
  page->mOnResize(window->gc, true);
  // From here the window's handlers own the page.
  page.release();
  return true;
}

void quan_graph_pages_install() {
  GraphPagesState& s = state();
  // A second install would wrap our own view and then destroy it by the assignment below, leaving
  // m_previous dangling.
  if (s.view) return;
  s.view = std::make_unique<GraphingMatchView>(&gsp_match_view());
  gsp_set_match_view(s.view.get());
}

void quan_graph_pages_uninstall() {
  GraphPagesState& s = state();
  if (!s.view) return;
  GspMatchView* previous = s.view->m_previous;
  // With our view taken out, gsp_match_view() gives the fallback; the previous view needs setting
  // again only if it is a different one. The wrapper is destroyed last, when it is no longer
  // installed.
  gsp_set_match_view(nullptr);
  if (previous != &gsp_match_view()) gsp_set_match_view(previous);
  s.view.reset();
}
