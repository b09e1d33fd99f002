// What the two reviews of the normalisation tool share: one member of the
// experiment reviewed at a time against the reference gel (the member whose
// spots the master holds), stepped by the previous and next buttons, the
// arrow keys and the member chooser within 1 .. member count; the names of
// both gels; and the tie to the tool whose model the review borrows.
#pragma once
#include <cstdint>

#include "panels/panel_base.h"

class MatchSet;
class NormalizationModel;
class NormalizationPanel;

// The idents of a review's stepping controls.
struct MemberReviewControls {
  int32_t reference;  // the reference gel's name
  int32_t review;     // the reviewed member's name, with its chooser
  int32_t pick;
  int32_t previous;
  int32_t next;
};

constexpr int kNormReviewNameChars = 40;
constexpr int32_t kNormReviewPreviousIcon = 466;
constexpr int32_t kNormReviewNextIcon = 462;

class NormalizationMemberReview : public CPanel {
 public:
  // Borrows the model. The owner (may be null) has its input disabled
  // while the review lives and is told when it goes; an owner that goes
  // first closes the review.
  NormalizationMemberReview(MatchSet* experiment, NormalizationModel* model, NormalizationPanel* owner,
                            const MemberReviewControls& controls);
  ~NormalizationMemberReview() override;

  // Shows another member; a number outside 1 .. member count changes
  // nothing and answers false.
  bool mSetMember(int member);
  // Left and Up step back, Right and Down on; true for those keys, also at
  // the ends, where they do nothing.
  bool mOnKey(int key);

  int mMember() const { return m_member; }
  int mReference() const { return m_reference; }
  const char* mReviewText() const { return m_review; }
  const char* mReferenceText() const { return m_master; }
  NormalizationPanel* mOwner() const { return m_owner; }
  // The owner is going: nothing is given back to it.
  void mForgetOwner() { m_owner = nullptr; }

 protected:
  // The reviewed member changed: what the review shows is made anew.
  virtual void mShowMember() = 0;
  // The chooser, previous and next; true when the event was one of them.
  bool mOnStepEvent(int32_t ident);
  // The arrow keys; from mAfterOpen, once the panel's record exists.
  void mInstallKeys();
  // Both names into their fields, and the steps that lead somewhere
  // enabled.
  void mShowStepping();

  MatchSet* m_experiment;
  NormalizationModel* m_model;
  NormalizationPanel* m_owner;
  MemberReviewControls m_controls;
  int m_reference = 0;
  int m_member = 1;
  char m_master[kNormReviewNameChars + 1] = "";
  char m_review[kNormReviewNameChars + 1] = "";
};

// The first member a review shows: 1, or 2 when member 1 is the reference
// (1 again for a single member).
int normalization_review_first_member(int reference, int members);
