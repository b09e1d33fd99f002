// New filtered gel images of every member: made again from the scan, then
// smoothed and their background taken off, each step the command it is on
// the status panel's image window, as the processing of a new experiment
// runs them.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "experiment/creation/experiment_status_panel.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "imaging/filter_commands.h"
#include "quantities/tools/pixel_normalization_panel.h"
#include "shell/context_menus.h"
#include "shell/item_list.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/windows/gvrwin.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

int run_command(int32_t code, Gvrwin* window, const std::string& argument = {}) {
  return fun_exec_cmd(code, window, nullptr, FUN_ORIGIN_PROGRAM, argument.empty() ? nullptr : argument.c_str(),
                      nullptr);
}

// Shows the item in the window and fits the whole image into it.
void show_entire(Wsitem* item, Gvrwin* window) {
  if (!item || !window) return;
  if (gvrwin_slot_item(window) != item) item->mShowInWindow(window, 0, WS_CLAIM_WATCH);
  fun_exec_at_centre(CMD_CTX_VIEW_ENTIRE, -1, window);
  fun_run_queue();
}

std::string member_text(const char* format, const std::string& name) {
  char text[512];
  std::snprintf(text, sizeof text, format, name.c_str());
  return text;
}

}  // namespace

int32_t DIGETestPanel::mSmoothCommand() const {
  return m_filter == PBN_FILTER_DISABLED ? 0 : smooth_filter_command(m_filter, m_kernel + 1);
}

void DIGETestPanel::mGenerateFilteredImages(const PlacementDesc* placement) {
  if (m_filter == PBN_FILTER_DISABLED && m_radius == 0) {
    app_commands().mAlert(ALERT_ALERT, kPbnNothingToDo, kPbnNothingDetail, placement ? placement->window : nullptr);
    return;
  }
  std::vector<int16_t> members;
  for (int m = 1; m <= m_experiment->m_memberCount; ++m) members.push_back(int16_t(m));
  // The panel goes however the loop ends; members done keep their images.
  auto status = std::make_unique<ExperimentStatusPanel>(m_experiment, members, kPbnStatusTitle);
  status->mShowDefault();
  struct Finish {
    MatchSet* experiment;
    std::unique_ptr<ExperimentStatusPanel>& status;
    ~Finish() {
      status.reset();
      experiment->mSetChanged(true, true);
    }
  } finish{m_experiment, status};

  Gvrwin* window = status->mImageWindow();
  if (!window) throw CTLException("The status panel has no image area.");
  const int32_t smooth = mSmoothCommand();
  const std::string smoothName = smooth ? filter_command_row(filter_table_lookup(m_filter, m_kernel + 1)).name : "";
  for (int16_t j : members) {
    MatchSetMember* member = m_experiment->mGetMember(j);
    status->mSetLineState(j, EXP_LINE_WORKING);
    Wsitem* scan = m_experiment->mGetMemberScanItem(j);
    if (!member || !scan || !scan->mGetScanImage()) {
      status->mSetLineState(j, EXP_LINE_FAILED);
      throw CTLException(member_text("The scan of member '%s' is not open.", m_experiment->mGetMemberName(j)));
    }
    window->mClearSlot(false, SLOT_CURRENT);
    show_entire(scan, window);

    // The old gel image goes; the member holds none until the new one is
    // made.
    std::string directory;
    if (Wsitem* old = scan->mFindRelated(WS_KIND_FILTERED, 0, 0)) {
      directory = old->mGetDirectory();
      if (member->m_gimItem == old) member->mSetGimItem(nullptr);
      old->mClearFlags(WS_NO_DELETE, false);
      ws_delete_item(old);
    }
    status->mSetLineCommand(j, kPbnMakeGelImage);
    run_command(CMD_MAKE_GEL_IMAGE_BATCH, window);
    Wsitem* gelImage = scan->mFindRelated(WS_KIND_FILTERED, 0, 0);
    if (!gelImage) {
      status->mSetLineState(j, EXP_LINE_FAILED);
      throw CTLException(kPbnNoGelImage);
    }
    if (!gelImage->mGetGelImage()) {
      status->mSetLineState(j, EXP_LINE_FAILED);
      throw CTLException(member_text("The new gel image of member '%s' holds no image.", member->mGetName()));
    }
    show_entire(gelImage, window);
    if (smooth) {
      status->mSetLineCommand(j, smoothName.c_str());
      run_command(smooth, window);
    }
    // A radius of 0 is no background removal, as the entry says.
    if (m_radius > 0) {
      status->mSetLineCommand(j, kPbnBackground);
      char argument[32];
      std::snprintf(argument, sizeof argument, "(%d)", m_radius);
      run_command(CMD_BKGD_FLOATER, window, argument);
    }
    status->mSetLineState(j, EXP_LINE_DONE);
    status->mSetLineCommand(j, kPbnDone);
    if (!directory.empty()) gelImage->mSetDirectory(directory);
    gelImage->mMarkUnsaved(true);
    if (auto* item = dynamic_cast<WsGimFileItem*>(gelImage)) {
      member->mSetGimItem(item);
      member->mRefreshGimRef(item);
    }
    if (status->mCancelRequested()) break;
  }
}
