// The processor's own state and its use of the status panel; the pipeline
// itself follows in this file's later sections.
#include "experiment/creation/experiment_processor.h"

#include "experiment/creation/experiment_status_panel.h"
#include "foundation/exceptions.h"
#include "window/commands/message_line.h"

namespace {

// The status panel that is open now: the target of the message line.
struct ProcessorState {
  ExperimentStatusPanel* open_panel = nullptr;
};
ProcessorState g_processor;

void message_to_panel(void* /*user*/, const char* text, int /*kind*/) {
  ExperimentProcessor::forwardMessageToStatusPanel(text);
}

}  // namespace

ExperimentProcessor::ExperimentProcessor(int32_t destination) : destination_(destination) {}

ExperimentProcessor::~ExperimentProcessor() { closeStatusPanel(); }

PlacementDesc ExperimentProcessor::openStatusPanel(MatchSet* experiment, const std::vector<int16_t>& members,
                                                   const std::string& title) {
  closeStatusPanel();
  status_panel_ = std::make_unique<ExperimentStatusPanel>(experiment, members, title);
  status_panel_->mShowDefault();
  g_processor.open_panel = status_panel_.get();
  skel_msg_set_callback(&message_to_panel, nullptr, false);
  return status_panel_->mPlacementOverPanel();
}

void ExperimentProcessor::closeStatusPanel() {
  if (!status_panel_) return;
  // The message line is the main window's again before the panel goes.
  skel_msg_set_callback(nullptr, nullptr, false);
  if (g_processor.open_panel == status_panel_.get()) g_processor.open_panel = nullptr;
  status_panel_.reset();
}

void ExperimentProcessor::forwardMessageToStatusPanel(const char* text) {
  if (g_processor.open_panel) g_processor.open_panel->mSetMessage(text);
}

void ExperimentProcessor::mLineState(int member, int state) {
  if (status_panel_) status_panel_->mSetLineState(int16_t(member), state);
}

void ExperimentProcessor::mLineCommand(int member, const std::string& text) {
  if (status_panel_) status_panel_->mSetLineCommand(int16_t(member), text.c_str());
}

void ExperimentProcessor::mPanelMessage(const std::string& text) {
  if (status_panel_) status_panel_->mSetMessage(text.c_str());
}

void ExperimentProcessor::mCancelCheck() {
  if (status_panel_ && status_panel_->mCancelRequested()) throw CTLCanceledException();
}

Gvrwin* ExperimentProcessor::mImageWindow() const {
  if (status_panel_ && status_panel_->mImageWindow()) return status_panel_->mImageWindow();
  return image_window_;
}
