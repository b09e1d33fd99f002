// The export of the pixel-based normalisation panel: the average ratios of
// the members, or per spot of an analysis set the members' pixel volumes or
// ratios, as tab-separated lines.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/file_utils.h"
#include "platform/dialogs.h"
#include "quantities/multiplex_gels.h"
#include "quantities/tools/pixel_normalization_panel.h"
#include "window/services/command_services.h"
#include "workset/items/wsitem.h"

namespace {

// Turns the panel's export settings into a file in two stages, so the target is opened only once
// the whole text exists in memory. mExportPixelRatios checks the chosen set and asks for a path,
// then mWriteExport takes the string from mExportText and puts it in place. Member numbers run
// from 1 to m_memberCount, while number 0 gives the master, whose spots define the rows.
constexpr const char* kLineEnd = "\r\n";

// Text beyond 63 characters is cut by snprintf, not written past the buffer.
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

Gvrwin* window_of(const PlacementDesc* placement) { return placement ? placement->window : nullptr; }

}  // namespace

// Without a set or a master the result is empty; a set without a spot list still gives the heading
// line.
std::string DIGETestPanel::mExportText() const {
  const int n = m_experiment->m_memberCount;
  std::string out;
  // The factors need no analysis set: one line of image names, one of ratios in the same order.
  if (m_exportMethod == PBN_EXPORT_FACTORS) {
    for (int m = 1; m <= n; ++m) out += (m > 1 ? "\t" : "") + m_experiment->mGetMemberImageName(m);
    out += kLineEnd;
    for (int m = 1; m <= n; ++m)
      out += (m > 1 ? "\t" : "") + fixed(m_manager->mGetAverageRatio(int16_t(m)), 5);
    out += kLineEnd;
    return out;
  }
  AnalysisSetManager* sets = m_setId ? aset_manager_of(m_experiment) : nullptr;
  AnalysisSet* set = sets ? sets->mFindSetById(m_setId, false) : nullptr;
  GelSpots* master = m_experiment->mGetMemberGelSpots(0);
  if (!set || !master) return out;
  out += "SSP";
  for (int m = 1; m <= n; ++m) out += "\t" + m_experiment->mGetMemberImageName(m);
  out += kLineEnd;
  if (!set->mHasSpotList()) return out;
  for (const int32_t* s = set->mGetSpotListBegin(); s != set->mGetSpotListEnd(); ++s) {
    out += master->mGetSspText(*s);
    for (int m = 1; m <= n; ++m) {
      // The tab comes before the checks, so a member without a valid spot leaves an empty cell and
      // later columns stay aligned: values in members 1 and 3 only give "SSP, tab, v1, tab, tab,
      // v3".
      out += "\t";
      GelSpots* gs = m_experiment->mGetMemberGelSpots(m);
      const int k = m_experiment->mMemberSpotOfMasterSpot(m, *s);
      if (!gs || !gs->mIsValidSpot(k)) continue;
      const double volume = gs->pixel_ratio ? double(gs->pixel_ratio[k]) : 0.0;
      const double average = m_manager->mGetAverageRatio(int16_t(m));
      double ratio = 0;
      switch (m_exportMethod) {
        case PBN_EXPORT_PIXEL_VOLUME: out += fixed(volume, 1); break;
        case PBN_EXPORT_NORMALIZED_VOLUME:
          // A member without an average ratio has no normalised volume.
          if (average != 0) out += fixed(volume / average, 1);
          break;
        case PBN_EXPORT_PIXEL_RATIO:
        case PBN_EXPORT_NORMALIZED_RATIO:
          // A ratio without value (no standard spot, no average) stays empty
          // rather than reading as a ratio of -1.
          ratio = m_manager->mPixelRatio(int16_t(m), k, m_exportMethod == PBN_EXPORT_NORMALIZED_RATIO, false);
          if (ratio >= 0) out += fixed(ratio, 5);
          break;
        default: break;
      }
    }
    out += kLineEnd;
  }
  return out;
}

bool DIGETestPanel::mWriteExport(const std::string& path, const PlacementDesc* placement) const {
  const std::string text = mExportText();
  file_replace_state state;
  FILE* file = file_replace_open(&state, path.c_str());
  if (!file) {
    app_commands().mAlert(ALERT_ALERT, kPbnCannotOpen, path.c_str(), window_of(placement));
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The commit runs only after a complete write, and the abort only after a short one. The reason
  // is built before the abort, whose own calls could change the error code.
  if (!written || file_replace_commit(&state) != 0) {
    const std::string reason = path + "\n" + errno_text(errno_code());
    if (!written) file_replace_abort(&state);
    app_commands().mAlert(ALERT_ALERT, kPbnWriteFailed, reason.c_str(), window_of(placement));
    return false;
  }
  return true;
}

void DIGETestPanel::mExportPixelRatios(const PlacementDesc* placement) {
  // Checked before the file dialog, so the user isn't asked for a name when no set can be found.
  // An id of 0 means no set.
  if (m_exportMethod != PBN_EXPORT_FACTORS) {
    AnalysisSetManager* sets = m_setId ? aset_manager_of(m_experiment) : nullptr;
    if (!sets || !sets->mFindSetById(m_setId, false)) {
      app_commands().mAlert(ALERT_ALERT, kPbnSelectSet, nullptr, window_of(placement));
      return;
    }
  }
  char name[512];
  std::snprintf(name, sizeof name, kPbnExportName, m_experiment->m_item ? m_experiment->m_item->mName().c_str() : "");
  plat::SaveFileRequest request;
  request.title = kPbnExportTitle;
  request.fileName = name;
  const plat::DialogAnswer answer = plat::dialogs().saveFile(request);
  // A cancelled dialog or an empty name ends quietly; this also makes path[0] below valid.
  if (!answer.ok || answer.names.empty() || answer.names[0].empty()) return;
  std::string path = answer.names[0];
  // A relative name is joined to the dialog's directory with exactly one added slash if needed:
  // "/tmp" or "/tmp/" with "a.txt" both give "/tmp/a.txt".
  if (path[0] != '/' && !answer.directory.empty())
    path = answer.directory.back() == '/' ? answer.directory + path : answer.directory + "/" + path;
  // The result can be dropped because mWriteExport has already alerted the user on failure.
  mWriteExport(path, placement);
}
