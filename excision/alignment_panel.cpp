#include "excision/alignment_panel.h"

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "shell/install_paths.h"

namespace {

constexpr int kWideScreenAbove = 1401, kTallScreenAbove = 1000;
constexpr int kLargePane = 600;
constexpr int kNarrowPaneMargin = 100, kLowPaneMargin = 400;

}  // namespace

CAlignmentPanelSettings::CAlignmentPanelSettings(AlignmentPanelOptions* options) : m_options(options) {
  if (!m_options) throw CTLException();
}

void CAlignmentPanelSettings::mRead(const CSettingsSection& s) {
  AlignmentPanelOptions& o = *m_options;
  const AlignmentPanelOptions defaults;
  o.draw_cut_area = s.mGetBool("drawCutArea", defaults.draw_cut_area);
  o.draw_cut_marks = s.mGetBool("drawCutMarks", defaults.draw_cut_marks);
  o.draw_overlaps = s.mGetBool("drawOverlaps", defaults.draw_overlaps);
  o.draw_point_pairs = s.mGetBool("drawPointPairs", defaults.draw_point_pairs);
  o.auto_zoom = s.mGetBool("autoZoomImage", defaults.auto_zoom);
  o.draw_multi_cuts = s.mGetBool("drawMultiCuts", defaults.draw_multi_cuts);
  o.draw_data_box = s.mGetBool("drawDataBox", defaults.draw_data_box);
  o.threshold = s.mGetDouble("confidence", defaults.threshold);
}

void CAlignmentPanelSettings::mWrite(CSettingsSection& s) const {
  const AlignmentPanelOptions& o = *m_options;
  s.mSetBool("drawCutArea", o.draw_cut_area);
  s.mSetBool("drawCutMarks", o.draw_cut_marks);
  s.mSetBool("drawOverlaps", o.draw_overlaps);
  s.mSetBool("drawPointPairs", o.draw_point_pairs);
  s.mSetBool("autoZoomImage", o.auto_zoom);
  s.mSetBool("drawMultiCuts", o.draw_multi_cuts);
  s.mSetBool("drawDataBox", o.draw_data_box);
  s.mSetDouble("confidence", o.threshold);
}

std::string CAlignmentPanelSettings::sPath() {
  return path_join(install_paths().user_prm_dir, kAlignmentSettingsFile);
}

void CAlignmentPanelSettings::mLoad() {
  CSettingsSection section(kAlignmentSettingsSection, sPath());
  if (section.mLoad()) mRead(section);
}

void CAlignmentPanelSettings::mSave() const {
  CSettingsSection section(kAlignmentSettingsSection, sPath());
  section.mLoad();
  mWrite(section);
  section.mSave();
}

std::pair<int, int> alignment_pane_size(int screen_width, int screen_height) {
  const int w = screen_width > kWideScreenAbove ? kLargePane : screen_width / 2 - kNarrowPaneMargin;
  const int h = screen_height > kTallScreenAbove ? kLargePane : screen_height - kLowPaneMargin;
  return {w, h};
}

int alignment_next_unconfirmed(const std::vector<float>& confidences, float threshold, int from) {
  for (int i = from < 0 ? 0 : from; i < int(confidences.size()); ++i)
    if (threshold >= confidences[std::size_t(i)]) return i;
  return -1;
}

bool alignment_proceed_asks(bool all_visited, int below) { return !all_visited && below > 0; }

std::string alignment_spot_text(int visited, int below) {
  return "Spot " + std::to_string(visited) + " of " + std::to_string(below);
}
