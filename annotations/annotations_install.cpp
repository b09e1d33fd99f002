/*
 * Connects the annotation code to the rest of the program through hooks. A pair of forwarding
 * classes joins the companion chain, so that experiments get a CSpotAnnotStore and saving reaches
 * it. The install function also sets the preferences' server tester and the annotation display
 * services, and registers the command handlers. One shared state object remembers whether the
 * chain is in place, which both install and uninstall consult before acting.
 */
#include "annotations/annotations_install.h"

#include <cstdint>
#include <memory>
#include <string>

#include "annotations/ambrova_interface.h"
#include "annotations/ambrova_log_panel.h"
#include "annotations/ambrova_synch_panels.h"
#include "annotations/annotate_spot_tool.h"
#include "annotations/annotation_export.h"
#include "annotations/annotation_import.h"
#include "annotations/annotation_transfer.h"
#include "annotations/link_templates.h"
#include "annotations/spot_annotation_panel.h"
#include "annotations/spot_annotations.h"
#include "annotations/spot_marks.h"
#include "annotations/spot_page.h"
#include "detection/spot_attribute_services.h"
#include "experiment/companion_chain.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "shell/prefs_option_pages.h"
#include "window/services/app_services.h"

namespace {

// The code a failed annotation save carries.
constexpr int kAnnotSaveFailedCode = 1;

class AnnotationCompanionServices : public ForwardingCompanionServices {
 public:
  using ForwardingCompanionServices::ForwardingCompanionServices;
  // This layer answers by itself and does not ask the next one, so the store it makes takes the
  // place of any that a lower layer would have supplied.
  std::unique_ptr<ExperimentAnnotationStore> mNewAnnotationStore(MatchSet* set) override {
    return std::make_unique<CSpotAnnotStore>(set);
  }
};

class AnnotationCompanionStorage : public ForwardingCompanionStorage {
 public:
  using ForwardingCompanionStorage::ForwardingCompanionStorage;
  // The next layer is asked only when the experiment has no spot annotation store; otherwise that
  // store's own save stands alone. Whatever nonzero value mSave returns is reported as the single
  // code 1.
  int mSaveAnnotations(MatchSet& set) override {
    CSpotAnnotStore* store = annot_store_of(&set);
    if (!store) return m_next->mSaveAnnotations(set);
    return store->mSave() == 0 ? 0 : kAnnotSaveFailedCode;
  }
};

// Adapts the one-request signature the preferences expect to the client's list of separate
// arguments, whose order has to be kept.
void test_identification_server(const ServiceTestRequest& r) {
  ambrova_test_server(r.host, r.port, r.path, r.soap_namespace, r.service_name, r.argument_name, r.use_authorization,
                      nullptr);
}

struct AnnotationsInstallState {
  CompanionChain<AnnotationCompanionServices, AnnotationCompanionStorage> companions;
};

// Built on the first call and then shared, so install and uninstall see the same chain, and
// nothing depends on the order in which static objects of different sources are constructed.
AnnotationsInstallState& install_state() {
  static AnnotationsInstallState state;
  return state;
}

}  // namespace

void annotations_install_services() {
  AnnotationsInstallState& state = install_state();
  // A repeated call does nothing. Without this test the handlers would be registered again and the
  // chain installed over itself.
  if (state.companions.mInstalled()) return;
  state.companions.mInstall();
  prefs_set_service_tester(&test_identification_server);
  gsp_set_annotation_services(annot_display_services());
  for (int32_t code : {ANNOT_CMD_BROWSE, ANNOT_CMD_FIND_FILE, ANNOT_CMD_OPEN_AMBROVA})
    skel_add_command_handler({code, &annot_browse_spot, 0});
  skel_add_command_handler({kAnnotateSpotCommand, &annot_spot_command, 0});
  skel_add_command_handler({kAnnotManagerCommand, &annot_manager_command, 0});
  skel_add_command_handler({kAnnotSelectToolCommand, &annot_select_tool_command, 0});
  skel_add_command_handler({kAnnotExportCommand, &annot_export_command, 0});
  skel_add_command_handler({kAnnotImportCommand, &annot_import_command, 0});
  skel_add_command_handler({kAnnotTransferCommand, &annot_transfer_command, 0});
  skel_add_command_handler({kAmbrovaSynchSetupCommand, &ambrova_open_synch_setup, 0});
  skel_add_command_handler({kAmbrovaSynchLogCommand, &ambrova_open_synch_log, 0});
  skel_add_command_handler({kAmbrovaSynchContinueCommand, &ambrova_continue_synch, 0});
  for (int32_t code : {kAmbrovaSynchSendCommand, kAmbrovaSynchSendReceiveCommand})
    skel_add_command_handler({code, &ambrova_start_synch, 0});
}

void annotations_uninstall_services() {
  AnnotationsInstallState& state = install_state();
  // Without a preceding install there is nothing to undo, and clearing the hooks could remove
  // services that someone else had set.
  if (!state.companions.mInstalled()) return;
  annot_link_templates_reset();
  gsp_set_annotation_services(nullptr);
  prefs_set_service_tester(nullptr);
  // The chain goes last; it also carries the installed state, so a later install is let through
  // again.
  state.companions.mUninstall();
}
