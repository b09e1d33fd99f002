/*
 * Steps a review panel through an experiment's members, one at a time, beside the reference gel.
 * Arrow keys, buttons and the chooser all go through mSetMember, which checks the range, stores
 * the number, and has the derived review rebuild its view before the controls are updated. An
 * owner still attached is told when the review opens and closes.
 */
#include "quantities/normalization_member_review.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "experiment/match_set.h"
#include "quantities/normalization_model.h"
#include "quantities/normalization_panel.h"
#include "shell/text_inputs.h"
#include "window/commands/keysyms.h"
#include "window/windows/panel_event.h"

namespace {

// The size must be at least 1, or size - 1 wraps round. A text of 50 bytes in a 41-byte field
// keeps its first 40 and the closing zero.
void copy_cut(char* target, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

int review_keys(pnl*, PanelEvent* e, void* argument) {
  auto* review = static_cast<NormalizationMemberReview*>(argument);
  if (!review || !e || e->type != PE_KEY_PRESS) return 0;
  return review->mOnKey(int(e->keysym)) ? 1 : 0;
}

}  // namespace

int normalization_review_first_member(int reference, int members) {
  return reference == 1 && members > 1 ? 2 : 1;
}

NormalizationMemberReview::NormalizationMemberReview(MatchSet* experiment, NormalizationModel* model,
                                                     NormalizationPanel* owner, const MemberReviewControls& controls)
    : m_experiment(experiment), m_model(model), m_owner(owner), m_controls(controls) {
  m_reference = model->mReferenceMember();
  m_member = normalization_review_first_member(m_reference, model->mMemberCount());
  // The derived part does not exist yet, so the owner must not cause a call to mShowMember from
  // here.
  if (m_owner) m_owner->mReviewOpened(this);
}

NormalizationMemberReview::~NormalizationMemberReview() {
  if (NormalizationPanel* owner = m_owner) {
    // Cleared before the call, so that the owner finds itself already detached from this review.
    m_owner = nullptr;
    owner->mReviewClosed(this);
  }
}

bool NormalizationMemberReview::mSetMember(int member) {
  if (member < 1 || member > m_model->mMemberCount()) return false;
  m_member = member;
  mShowMember();
  mUpdateControls();
  return true;
}

bool NormalizationMemberReview::mOnKey(int key) {
  switch (key) {
    case XK_Left:
    // The key counts as handled even when the step is refused: at member 1, Left asks for 0 and
    // nothing changes.
    case XK_Up: mSetMember(m_member - 1); return true;
    case XK_Right:
    case XK_Down: mSetMember(m_member + 1); return true;
    default: return false;
  }
}

bool NormalizationMemberReview::mOnStepEvent(int32_t ident) {
  if (ident == m_controls.pick) {
    const int member = m_experiment->mChooseMember(this, m_controls.review, false, false);
    // A result of 0 or less keeps the present member.
    if (member > 0) mSetMember(member);
  } else if (ident == m_controls.previous) {
    mSetMember(m_member - 1);
  } else if (ident == m_controls.next) {
    mSetMember(m_member + 1);
  } else {
    return false;
  }
  return true;
}

void NormalizationMemberReview::mInstallKeys() { mSetKeyFilter(&review_keys, this); }

void NormalizationMemberReview::mShowStepping() {
  copy_cut(m_master, sizeof m_master, m_reference > 0 ? m_experiment->mGetMemberImageName(m_reference) : std::string());
  copy_cut(m_review, sizeof m_review, m_experiment->mGetMemberImageName(m_member));
  // The name buffers are filled before this check, so they are current even while the panel has no
  // record.
  if (!mGetRecord()) return;
  shell_input_show(this, m_controls.reference, m_master);
  shell_input_show(this, m_controls.review, m_review);
  mEnableControl(m_controls.previous, m_member > 1);
  mEnableControl(m_controls.next, m_member < m_model->mMemberCount());
}
