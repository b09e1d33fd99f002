// gv_scatter EXPERIMENT A B [--ratio]: the scatter plot of member gel B
// against member gel A of an experiment file, opened with its gels as File
// > Open opens it. Prints the plotted points as CSV (master spot index, its
// standard spot number, the two quantities, and the plotted x and y in
// log10 units: log10 A and log10 B, or with --ratio the log mean
// (log10 A + log10 B) / 2 and the log ratio log10 B - log10 A), then an
// empty line, the plot's report lines (correlation, slope, intercept, spot
// count) and, when the points fix a line, its fit in full precision
// ("fit: slope=S intercept=I r=R").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_managers.h"
#include "bench/tools/tool_output.h"
#include "detection/gsp_item.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "quantities/spot_quantity_source.h"
#include "viewing/tools/scatter_plot_model.h"
#include "workset/items/item_types.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kInputError = 1;

int usage(const char* why) {
  if (why) std::fprintf(stderr, "gv_scatter: %s\n", why);
  std::fprintf(stderr,
               "usage: gv_scatter EXPERIMENT.ms A B [--ratio]\n"
               "  A, B: member gel numbers (1 to the member count): B is plotted against A.\n"
               "  Prints spot,ssp,a,b,x,y (x, y in log10 units: log10 A and log10 B, or with\n"
               "  --ratio (log10 A + log10 B) / 2 and log10 B - log10 A), an empty line and\n"
               "  the report lines of the plot, then \"fit: slope=S intercept=I r=R\" in\n"
               "  full precision when the points fix a line.\n");
  return kUsageError;
}

bool member_number(const char* text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end || v < 1 || v > 32767) return false;
  *out = int(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    usage(nullptr);
    return 0;
  }
  bool ratio = false;
  if (argc == 5 && std::strcmp(argv[4], "--ratio") == 0) {
    ratio = true;
  } else if (argc != 4) {
    return usage(nullptr);
  }
  const std::string path = argv[1];
  int a = 0, b = 0;
  if (!member_number(argv[2], &a)) return usage(("not a member number: " + std::string(argv[2])).c_str());
  if (!member_number(argv[3], &b)) return usage(("not a member number: " + std::string(argv[3])).c_str());
  bench_ensure_managers();
  ws_reset_state();
  gsp_install_item_hooks();
  mset_install_item_hooks();
  std::string dir, name;
  path_split_std(path, dir, name);
  try {
    WsMsetFileItem* item = mset_open_item(MSET_SUB_GELS, dir.c_str(), name.c_str(), MSET_OPEN_QUIET);
    item->mAttachToRoot(false);
    item->mLoadData();
    MatchSet* set = item->mGetMatchSet();
    if (!set) throw CTLException("the file holds no experiment");
    for (int m : {a, b})
      if (m > set->mUsedMemberCount() || !set->mGetMemberGelSpots(m)) {
        std::fprintf(stderr, "gv_scatter: %s: no member gel %d with spots (the experiment has %d members)\n",
                     path.c_str(), m, set->mUsedMemberCount());
        return kInputError;
      }
    std::unique_ptr<ScatterPlotModel> plot = ScatterPlotModel::mInit(set, ratio);
    plot->mSetOperands(a, b);
    std::printf("spot,ssp,a,b,x,y\n");
    // Seventeen digits give every float exactly, so that an outside fit
    // reads the very values the plot fitted.
    SpotQuanTable table;
    for (const ScatterPoint& p : plot->m_points) {
      plot->m_source->mFillTable(table, p.m_spot);
      std::printf("%d,%d,%.17g,%.17g,%.17g,%.17g\n", p.m_spot, p.m_ssp, double(table.mGetCell(0, 0, 0).m_value),
                  double(table.mGetCell(0, 1, 0).m_value), double(p.m_x), double(p.m_y));
    }
    std::printf("\n");
    for (const std::string& line : plot->mReportLines()) std::printf("%s\n", line.c_str());
    if (plot->mHasFit())
      std::printf("fit: slope=%.17g intercept=%.17g r=%.17g\n", plot->m_slope, plot->m_intercept, plot->m_correlation);
    plot.reset();
    ws_delete_item(item);
  } catch (const CTLException& e) {
    std::fprintf(stderr, "gv_scatter: %s: %s\n", path.c_str(), *e.text() ? e.text() : "cannot be opened");
    return kInputError;
  }
  if (!tool_stdout_written()) {
    std::fprintf(stderr, "gv_scatter: the points could not be written to standard output\n");
    return kInputError;
  }
  return 0;
}
