// The alignment panel's display options and their settings file, and the
// rules of its steps that do not need a window: the size of its image
// panes, the walk of "Jump and confirm" over the cuts of low confidence and
// whether Proceed asks first.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "foundation/settings.h"

inline constexpr const char* kAlignmentSettingsSection = "ImageAlignmentPanel";
inline constexpr const char* kAlignmentSettingsFile = "ImageAlignmentPanel.cfg";
inline constexpr const char* kAlignmentUnconfirmedQuestion =
    "Not all spots are visually confirmed using 'Jump and confirm' button. Proceed anyway?";
inline constexpr const char* kAlignmentUnconfirmedDetail =
    "Press NO to go back and confirm the alignment.\nPress YES to proceed anyway. This may result in reduced "
    "positioning accuracy.";
inline constexpr const char* kAlignmentAllVisitedMessage = "All spots visited.";
inline constexpr const char* kAlignmentAllVisitedDetail =
    "Press Proceed to proceed with cutting, or Jump and confirm to repeat.";

// The panel's display options and confidence threshold (0 to 1).
struct AlignmentPanelOptions {
  bool draw_cut_area = true;
  bool draw_cut_marks = true;
  bool draw_overlaps = false;
  bool draw_point_pairs = true;
  bool auto_zoom = true;
  bool draw_multi_cuts = true;
  bool draw_data_box = true;
  double threshold = 1.0;
  bool operator==(const AlignmentPanelOptions&) const = default;
};

// The options kept in the section "ImageAlignmentPanel" of
// "ImageAlignmentPanel.cfg" in the user's parameter folder; booleans as 0
// or 1. Throws CTLException without options.
class CAlignmentPanelSettings : public CSettings {
 public:
  explicit CAlignmentPanelSettings(AlignmentPanelOptions* options);
  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;
  // Loads the options when the file has the section; a save replaces the
  // section and keeps the rest of the file (throws CTLException on failure).
  void mLoad();
  void mSave() const;
  static std::string sPath();

 private:
  AlignmentPanelOptions* m_options;
};

// The image panes: 600 x 600 on a screen wider than 1401 and taller than
// 1000 pixels, else half the width less 100 and the height less 400.
std::pair<int, int> alignment_pane_size(int screen_width, int screen_height);

// Cuts at or below the threshold need a look: the next of them from
// `from` on, or -1 past the last.
int alignment_next_unconfirmed(const std::vector<float>& confidences, float threshold, int from);
// Proceed asks first unless every low cut was visited or there is none.
bool alignment_proceed_asks(bool all_visited, int below);
// "Spot %d of %d".
std::string alignment_spot_text(int visited, int below);
