/*
 * Guides the user through calibrating a connected spot cutter, one wizard page per step. The
 * panel's constructor opens the cutter and adds the pages in order; the pages share its cutter,
 * container type and text of changes. A page whose step fails returns its current index from
 * mNextPage, so the wizard stays there. The larger operations come from a table of steps whose
 * empty members fall back to the cutter's own. Positions and heights go to the live settings at
 * once and are saved when the user moves on; cancelling reloads what was saved.
 */
#include "cutters/veyra_setup_wizard.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/field_service_password.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/spot_cutter_calibration.h"
#include "cutters/veyra_commands.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/sliders_gauges.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/skmenu/menu_services.h"
#include "window/windows/placement.h"

namespace {

constexpr const char* kClickNextText = "Click 'Next' when ready.";
constexpr int kSummaryRows = 15, kSummaryColumns = 50;
constexpr int kPasswordChars = 16;
constexpr int32_t kRadioGroup = 1;
constexpr int32_t kNoSizeGroup = 0;
// The focus page's head names by model.
constexpr const char* kGelHeadText = "Gel head.";
constexpr const char* kMembraneHeadText = "Membrane head";
constexpr int kYesAnswer = 0, kNoAnswer = 1;

// Gives null for a missing panel and for one without a record, so an alert can be raised before
// the panel has a window.
Gvrwin* window_of(const CPanel* panel) { return panel && panel->mGetRecord() ? panel->mGetRecord()->window : nullptr; }

void alert(const CPanel* panel, int kind, const char* message, const char* detail) {
  app_commands().mAlert(kind, message, detail, window_of(panel));
}

// %g keeps six significant digits, so 123.4567 appears in the log as 123.457.
std::string position_text(const CRealPoint& p) {
  char text[64];
  std::snprintf(text, sizeof text, "%g,%g", double(p.m_x), double(p.m_y));
  return text;
}

std::string height_text(float z) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", double(z));
  return text;
}

// Compares exactly, so the smallest shift counts as a change to be saved and logged.
bool same_position(const CRealPoint& a, const CRealPoint& b) { return a.m_x == b.m_x && a.m_y == b.m_y; }

// Runs a call whose failure the wizard ignores (the end of a run).
template <class Call>
void ignoring_failures(Call&& call) {
  try {
    call();
  } catch (...) {
  }
}

// The ident is taken by reference, so the caller's own counter goes on after the last line added
// here.
void add_labels(PanelBuilder& b, int32_t& ident, std::initializer_list<const char*> lines) {
  for (const char* line : lines) b.mAddLabel(ident++, ROW_NEW, line);
}

void add_picture(PanelBuilder& b, int32_t ident, const char* name) {
  b.mAddJpegImage(ident, ROW_NEW, wizard_picture_path(name).c_str());
}

// ---- the field-service page ----

class CVeyraSpotCutterCalibrateBadPixComponent : public CVeyraSetupWizardComponent {
 public:
  CVeyraSpotCutterCalibrateBadPixComponent(CPanel* panel, int32_t first)
      : CVeyraSetupWizardComponent(panel, first, VEYRA_BAD_PIXEL_PASSWORD + 1) {}
  // Covers a page that is destroyed without having been left; mOnLeave does the same wipe and also
  // clears the field.
  ~CVeyraSpotCutterCalibrateBadPixComponent() override { mWipe(); }
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    const int32_t f = m_firstIdent;
    b.mAddLabel(f + 1, row_mode, "Remove the lens from the camera and install the diffuser on the camera as shown.");
    add_picture(b, f + 2, "StrenixDiffuserInstalled.jpg");
    b.mAddLabel(f + 3, ROW_NEW, "Press 'Next' when ready.");
    b.mAddLabel(f + 4, ROW_NEW, "Field service password");
    // The length passed equals the size of m_typed, the longest password and its terminator;
    // change both together.
    pel* field = b.mAddTextInput(f + VEYRA_BAD_PIXEL_PASSWORD, ROW_SAME, m_typed.data(),
                                 kFieldServicePasswordMax + 1, kPasswordChars);
    field->state |= PEL_SECRET;
    // Each keystroke is checked, so that the exact word opens Next as it is
    // typed.
    field->extra_flags |= PEL_EXTRA_CHARACTERS;
  }
  bool mCanGoOn() override { return m_matches; }
  int mOnTextEvent(ControlEvent& event, PlacementDesc&) override {
    if (event.ident != m_firstIdent + VEYRA_BAD_PIXEL_PASSWORD) return PANEL_GO_ON;
    const pel* field = panel_find_pel(m_panel->mGetRecord(), event.ident);
    const char* typed = field && field->text ? field->text : m_typed.data();
    m_matches = field_service_password_matches(typed);
    // Every character is checked; a finished entry that is not the
    // password says whom to call.
    const bool finished = event.kind == CE_TEXT_RETURN || event.kind == CE_TEXT_COMMIT;
    if (finished && !m_matches) alert(m_panel, ALERT_ERROR, kVeyraFieldServiceText, kVeyraFieldServiceDetail);
    return PANEL_GO_ON;
  }
  // Going on is what creates the camera file. The password is tested again here, so the file is
  // not made on the strength of the Next button's state alone.
  int mNextPage(int current, void* data) override {
    if (!m_matches) return current;
    try {
      m_wizard->mSteps().make_camera_file(*mCutter(), mWindow());
    } catch (const CTLCanceledException&) {
      // A cancelled measurement keeps the page without an alert, unlike the failures below.
      return current;
    } catch (const CTLException& e) {
      alert(m_panel, ALERT_ERROR, kVeyraCameraFileFailedText, e.text());
      return current;
    } catch (...) {
      alert(m_panel, ALERT_ERROR, kVeyraCameraFileFailedText, kVeyraCameraFileUnknownText);
      return current;
    }
    m_wizard->mAddChange("Generated Camera Specification File.\n\n");
    // Written at once, so the log records the new file even if the wizard is cancelled on a later
    // page.
    m_wizard->mWriteLog();
    return CVeyraSetupWizardComponent::mNextPage(current, data);
  }
  void mOnLeave() override {
    mWipe();
    if (pel* field = panel_find_pel(m_panel->mGetRecord(), m_firstIdent + VEYRA_BAD_PIXEL_PASSWORD)) {
      // The characters held by the element are overwritten before the text is emptied, since
      // setting an empty text need not clear the old ones.
      if (field->text) std::fill(field->text, field->text + std::strlen(field->text), '\0');
      field->mSetText("");
    }
    // Coming back to the page means typing the password again.
    m_matches = false;
  }

 private:
  void mWipe() { std::fill(m_typed.begin(), m_typed.end(), '\0'); }

  std::array<char, kFieldServicePasswordMax + 1> m_typed{};
  bool m_matches = false;
};

// ---- focus ----

class CVeyraSpotCutterCalibrateFocusComponent : public CVeyraSetupWizardComponent {
 public:
  CVeyraSpotCutterCalibrateFocusComponent(CPanel* panel, int32_t first)
      : CVeyraSetupWizardComponent(panel, first, VEYRA_FOCUS_SKIP + 1) {}
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    const int32_t f = m_firstIdent;
    // Labels count up from here while the check boxes have fixed offsets, so the number of labels
    // added must stay below the first of those offsets.
    int32_t ident = f + 1;
    // Only a cutter that was calibrated before gets the two check boxes. Without them there is no
    // way round the focus step, which mNextPage enforces by the same test.
    if (m_wizard->mWasCalibrated()) {
      const bool membrane = m_wizard->mModel() == kModelStrenixMembraneHead;
      b.mAddLabel(ident++, row_mode,
                  (std::string("Detected Strenix Spot Cutter with ") + (membrane ? kMembraneHeadText : kGelHeadText))
                      .c_str());
      b.mAddLabel(ident++, ROW_NEW, ("Last calibrated on: " + m_wizard->mLastCalibration()).c_str());
      add_labels(b, ident,
                 {"You will need the calibration grid template and 9 calibration pucks.",
                  "If you have not aligned and focused the camera, place the grid\ntemplate on the gel tray, insert "
                  "the tray into the Strenix Spot Cutter,\nand check the box below."});
      b.mAddCheckBox(f + VEYRA_FOCUS_DO_FOCUS, ROW_NEW, "Perform focus/alignment step.", kNoSizeGroup);
      b.mAddCheckBox(f + VEYRA_FOCUS_SKIP, ROW_NEW, "Skip to plate position step.", kNoSizeGroup);
      b.mAddLabel(ident++, ROW_NEW, "Click 'Next' when ready.");
    } else {
      b.mAddLabel(ident++, row_mode, "This Wizard will guide you through calibration.");
      add_labels(b, ident,
                 {"You will need the grid template and 9 calibration pucks.",
                  "Place the grid template on the gel tray in the Strenix Spot Cutter as shown."});
      add_picture(b, ident++, "StrenixCalibGrid.jpg");
      b.mAddLabel(ident++, ROW_NEW, "Click 'Next' to start the focusing dialog.");
    }
  }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    const int32_t focus = m_firstIdent + VEYRA_FOCUS_DO_FOCUS, skip = m_firstIdent + VEYRA_FOCUS_SKIP;
    if (event.ident == focus || event.ident == skip) {
      // A ticked box disables the other one, because focusing and skipping ahead exclude each
      // other. Clearing it enables both again.
      m_panel->mEnableControl(skip, !m_panel->mIsChecked(focus));
      m_panel->mEnableControl(focus, !m_panel->mIsChecked(skip));
    }
    return PANEL_GO_ON;
  }
  int mNextPage(int current, void* data) override {
    const bool calibrated = m_wizard->mWasCalibrated();
    // Without an earlier calibration focusing is mandatory. Otherwise the first box runs it, the
    // second jumps ahead, and with neither ticked the following page comes up with nothing done or
    // logged.
    const bool focus = !calibrated || m_panel->mIsChecked(m_firstIdent + VEYRA_FOCUS_DO_FOCUS);
    if (focus) {
      if (!mRunStep([&] { m_wizard->mSteps().focus(*mCutter()); })) return current;
      m_wizard->mAddChange("Focused Camera.\n\n");
    } else if (m_panel->mIsChecked(m_firstIdent + VEYRA_FOCUS_SKIP)) {
      // Passes over the height, flat field, lens and system position pages and goes straight to
      // the choice of container.
      return m_wizard->mFindPage(VEYRA_PAGE_PLATE_SELECT);
    }
    return CVeyraSetupWizardComponent::mNextPage(current, data);
  }
};

// ---- the pages that move the head: height, well A1, the wash station ----

class MovePage : public CVeyraSetupWizardComponent {
 public:
  // Common behaviour of the pages that move the head in small steps. A subclass says where its
  // position and height are stored; this class works out the target, drives the head and writes
  // the new values back. With xy false the horizontal buttons and moves are left out and only the
  // height is adjusted.
  MovePage(CPanel* panel, int32_t first, bool xy) : CVeyraSetupWizardComponent(panel, first, VEYRA_MOVE_BACK + 1), m_xy(xy) {}

  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    const int32_t offset = event.ident - m_firstIdent;
    switch (offset) {
      // Z grows downwards, so raising subtracts a step and lowering adds one. In the same way the
      // front has the larger y and the right the larger x.
      case VEYRA_MOVE_RAISE: mMoveHead(0, 0, -kVeyraMoveStepMm); break;
      case VEYRA_MOVE_LOWER: mMoveHead(0, 0, kVeyraMoveStepMm); break;
      case VEYRA_MOVE_LEFT: mMoveHead(-kVeyraMoveStepMm, 0, 0); break;
      case VEYRA_MOVE_RIGHT: mMoveHead(kVeyraMoveStepMm, 0, 0); break;
      case VEYRA_MOVE_FRONT: mMoveHead(0, kVeyraMoveStepMm, 0); break;
      case VEYRA_MOVE_BACK: mMoveHead(0, -kVeyraMoveStepMm, 0); break;
      case VEYRA_MOVE_LOWERED:
        // Ticking the box takes the head down to the stored height and clearing it lifts the head.
        // The stored values do not change, so this can be used to look at the present setting.
        mRunStep([&] {
          if (m_panel->mIsChecked(event.ident)) mCutter()->mLink().mSetZ(mHeight());
          else mCutter()->mPenUp(true);
        });
        break;
      default: break;
    }
    return PANEL_GO_ON;
  }
  int mOnSliderEvent(ControlEvent& event, PlacementDesc&) override {
    if (event.ident == m_firstIdent + VEYRA_MOVE_SLIDER) {
      // The slider gives a fraction of the full Z travel. mMoveHead takes offsets, so the stored
      // height is subtracted: with 10 mm stored and the slider at 12 mm, dz is 2.
      const float z = panel_get_slider_value(m_panel->mGetRecord(), event.ident) * kVeyraZTravelMm;
      mMoveHead(0, 0, z - mHeight());
    }
    return PANEL_GO_ON;
  }

 protected:
  // The four functions a subclass fills in. They are read again for each move, so they must give
  // the current stored values and not a copy taken on entry.
  virtual CRealPoint mPosition() const = 0;
  virtual void mSetPosition(const CRealPoint& position) = 0;
  virtual float mHeight() const = 0;
  virtual void mSetHeight(float z) = 0;

  void mBuildMoves(PanelBuilder& b, const char* lowered) {
    const int32_t f = m_firstIdent;
    PanelBuilder buttons = b.mAddFrame(f + 9, ROW_NEW);
    // The first button opens a row and the later ones join it. Without the horizontal buttons
    // Raise is the first and takes the new row itself.
    int row = ROW_NEW;
    if (m_xy) {
      for (const auto& [offset, text] : {std::pair{VEYRA_MOVE_LEFT, "Left"}, std::pair{VEYRA_MOVE_RIGHT, "Right"},
                                         std::pair{VEYRA_MOVE_FRONT, "Front"}, std::pair{VEYRA_MOVE_BACK, "Back"}}) {
        buttons.mAddButton(f + offset, row, text, kNoSizeGroup);
        row = ROW_SAME;
      }
    }
    buttons.mAddButton(f + VEYRA_MOVE_RAISE, row, "Raise", kNoSizeGroup);
    buttons.mAddButton(f + VEYRA_MOVE_LOWER, ROW_SAME, "Lower", kNoSizeGroup);
    pel* e = b.mRecord()->mAddSlider(b.mElement(), f + VEYRA_MOVE_SLIDER, 0, 0, false);
    b.mPlaceInRow(e, ROW_NEW);
    // Starts at 0 here; mShowStored brings it to the real height when the page is entered.
    slider_create(e, 0, 0.0f, false);
    b.mAddCheckBox(f + VEYRA_MOVE_LOWERED, ROW_NEW, lowered, kNoSizeGroup);
  }
  // Takes the head to the stored position, lowered to the stored height.
  void mShowStored(bool lowered) {
    // mMoveHead reads this box to tell whether the head is down, so it has to agree with the move
    // made below.
    m_panel->mSetChecked(m_firstIdent + VEYRA_MOVE_LOWERED, lowered);
    mShowSlider();
    mRunStep([&] {
      // The horizontal move comes first, so that the lowering takes place over the target and not
      // on the way to it.
      if (m_xy) mCutter()->mMoveTo(mPosition(), true, true);
      if (lowered) mCutter()->mLink().mSetZ(mHeight());
    });
  }
  void mShowSlider() {
    // Clamped because a stored height outside the travel would give a fraction below 0 or above 1.
    panel_set_slider_value(m_panel->mGetRecord(), m_firstIdent + VEYRA_MOVE_SLIDER,
                           std::clamp(mHeight() / kVeyraZTravelMm, 0.0f, 1.0f));
  }
  // Used when a page is left, so that the next one does not start with the head down. It leaves
  // the check box and the stored height alone.
  void mRaise() {
    mRunStep([&] { mCutter()->mPenUp(true); });
  }

 private:
  // Offsets are relative to the stored position and height, not to where the head is found. The
  // buttons and the slider both end here.
  void mMoveHead(float dx, float dy, float dz) {
    const CRealPoint p = mPosition();
    const CRealPoint to(p.m_x + dx, p.m_y + dy);
    // Height is held within the travel: 0.2 mm stored and a dz of -0.5 give 0, not -0.3. The
    // horizontal target has no such limit at this point.
    const float z = std::clamp(mHeight() + dz, 0.0f, kVeyraZTravelMm);
    const bool lowered = m_panel->mIsChecked(m_firstIdent + VEYRA_MOVE_LOWERED);
    if (!mRunStep([&] {
          if (m_xy && (dx != 0 || dy != 0)) mCutter()->mMoveTo(to, !lowered, true);
          // With the head up a height change is not driven; it only alters the stored value, which
          // takes effect when the box is ticked.
          if (lowered && dz != 0) mCutter()->mLink().mSetZ(z);
        }))
      return;
    // Reached only when the step went through, so a failed move leaves the stored position and
    // height as they were.
    if (m_xy) mSetPosition(to);
    mSetHeight(z);
    // Brings the slider along after a button press, and back into range after a height that was
    // clamped.
    mShowSlider();
  }

  bool m_xy;
};

// Adjusts the stage height with the head over the middle of the cutting area. It reads and writes
// the live setting directly, so the height from entry is kept in m_start as the only record of
// what it was before.
class CVeyraSpotCutterCalibrateHeightComponent : public MovePage {
 public:
  CVeyraSpotCutterCalibrateHeightComponent(CPanel* panel, int32_t first) : MovePage(panel, first, false) {}
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    const int32_t f = m_firstIdent;
    const bool membrane = m_wizard->mModel() == kModelStrenixMembraneHead;
    b.mAddLabel(f + 1, row_mode, "Remove the grid template if present.");
    b.mAddLabel(f + 2, ROW_NEW, "Install the gel tray in the Strenix Spot Cutter.");
    b.mAddLabel(f + 3, ROW_NEW,
                membrane ? "Position the head so it just touches the gel tray as shown.\n\nThere should be no spring "
                           "compression or head twist, however,\nthere should be enough downward force to take up the "
                           "slack\nin the Z-motion mechanism.\n\nBe careful not to lower the head enough to score the "
                           "gel tray!"
                         : "Position the head so it just touches the gel tray as shown.\n\nThere should be no spring "
                           "compression, however,\nthere should be enough downward force to take up the slack\nin the "
                           "Z-motion mechanism.");
    add_picture(b, f + 4, membrane ? "StrenixMembraneHeight.jpg" : "StrenixGelHeight.jpg");
    mBuildMoves(b, "Lower head to adjust height");
  }
  void mOnEnter() override {
    // Taken before the user can move anything; mNextPage and mOnLeave compare with it to see
    // whether there is something to save and to log.
    m_start = mHeight();
    const CRealRect area = mCutter()->mGetCuttingArea();
    mRunStep([&] {
      // The centre is the mean of opposite edges: with left at 20 and right at 220 the head goes
      // to x 120. This page has to make the move itself, since mShowStored drives no horizontal
      // move when xy is false.
      mCutter()->mMoveTo(CRealPoint((area.m_left + area.m_right) / 2, (area.m_top + area.m_bottom) / 2), true, true);
    });
    // The page opens with the head up and the box clear; the user decides when it goes down to the
    // tray.
    mShowStored(false);
  }
  int mNextPage(int current, void* data) override {
    // An unchanged height skips both calls, so merely passing through the page neither resets the
    // default heights nor saves. When the step fails the page stays and the new height remains in
    // the live settings.
    if (mHeight() != m_start && !mRunStep([&] {
          mCutter()->mVeyraSettings().mSetDefaultHeights();
          mCutter()->mSaveSettings();
        }))
      return current;
    return MovePage::mNextPage(current, data);
  }
  void mOnLeave() override {
    // Logging and raising are tied to leaving the page, so they do not depend on Next having been
    // pressed.
    if (mHeight() != m_start) {
      m_wizard->mAddChange("Changed stage height from " + height_text(m_start) + " to " + height_text(mHeight()) +
                           "\n");
      m_wizard->mWriteLog();
    }
    mRaise();
  }

 protected:
  // MovePage asks for a position whenever it computes a move, but with xy false the result is
  // neither driven to nor stored, so an empty point will do.
  CRealPoint mPosition() const override { return {}; }
  void mSetPosition(const CRealPoint&) override {}
  float mHeight() const override { return mCutter()->mVeyraSettings().mHeightStage; }
  void mSetHeight(float z) override { mCutter()->mVeyraSettings().mHeightStage = z; }

 private:
  float m_start = 0;
};

// Well A1 and the eject height of the current container type, or the wash
// station and its height.
class PositionPage : public MovePage {
 public:
  // The wash flag picks which pair of settings the accessors below work on; everything else is
  // common to both pages.
  PositionPage(CPanel* panel, int32_t first, bool wash) : MovePage(panel, first, true), m_wash(wash) {}
  void mOnEnter() override {
    // These start values belong to the container type that is current on entry. The type must not
    // change until the page is left, or mChanged and the log would compare the settings of two
    // different types.
    m_startPosition = mPosition();
    m_startHeight = mHeight();
    mShowStored(true);
  }
  int mNextPage(int current, void* data) override {
    // Saved only when something differs from the start values. A failed save keeps the page, and
    // the container is then not marked as calibrated.
    if (mChanged() && !mRunStep([&] { mCutter()->mSaveSettings(); })) return current;
    // Accepting the stored position unchanged counts as well. The later question about another
    // container takes its default answer from these marks.
    if (!m_wash) m_wizard->mMarkContainerCalibrated();
    return MovePage::mNextPage(current, data);
  }
  void mOnLeave() override {
    // The wash station has no container type, so a name is looked up only for the plates and the
    // tube rack.
    const std::string type = m_wash ? std::string() : std::string(mtp_type_wells_name(m_wizard->mContainerType()));
    bool changed = false;
    if (!same_position(mPosition(), m_startPosition)) {
      m_wizard->mAddChange((m_wash ? std::string("Changed wash station position") : "Changed well A1 position for " + type) +
                           " from " + position_text(m_startPosition) + " to " + position_text(mPosition()) + "\n");
      changed = true;
    }
    if (mHeight() != m_startHeight) {
      m_wizard->mAddChange((m_wash ? std::string("Changed wash height") : "Changed eject height for " + type) +
                           " from " + height_text(m_startHeight) + " to " + height_text(mHeight()) + "\n");
      changed = true;
    }
    // One write covers both the position and the height; with neither changed the log is left
    // alone.
    if (changed) m_wizard->mWriteLog();
    mRaise();
  }

 protected:
  CRealPoint mPosition() const override {
    return m_wash ? mCutter()->mGetWashPosition() : mCutter()->mGetWellA1Position(m_wizard->mContainerType());
  }
  void mSetPosition(const CRealPoint& p) override {
    if (m_wash) mCutter()->mSetWashPosition(p);
    else mCutter()->mSetWellA1Position(m_wizard->mContainerType(), p);
  }
  float mHeight() const override {
    // Held by reference, as mSetHeight must write to the cutter's live settings and not to a copy.
    CVeyraSpotCutterSettings& s = mCutter()->mVeyraSettings();
    return m_wash ? s.mHeightWash : s.mGetEjectHeight(m_wizard->mContainerType());
  }
  void mSetHeight(float z) override {
    CVeyraSpotCutterSettings& s = mCutter()->mVeyraSettings();
    if (m_wash) s.mHeightWash = z;
    else s.mSetEjectHeight(m_wizard->mContainerType(), z);
  }

 private:
  bool mChanged() const { return !same_position(mPosition(), m_startPosition) || mHeight() != m_startHeight; }

  bool m_wash;
  CRealPoint m_startPosition;
  float m_startHeight = 0;
};

class CVeyraSpotCutterCalibratePlatePosComponent : public PositionPage {
 public:
  // Everything for the three container types is built once; mOnEnter then shows the parts that
  // belong to the chosen one, so the page can be visited again for another type.
  CVeyraSpotCutterCalibratePlatePosComponent(CPanel* panel, int32_t first) : PositionPage(panel, first, false) {}
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    const int32_t f = m_firstIdent;
    // Each type's text and picture; the page shows those of the current one.
    b.mAddLabel(f + 1, row_mode,
                "Position the head over well A1 of\nthe right, rear container as shown.\n\nIt should be centered over "
                "the well\nand the tip (when lowered) should\nbe slightly above the well.");
    b.mAddLabel(f + 2, ROW_SAME,
                "Position the head over well A1 of\nthe right, rear container as shown.\n\nIt should be centered over "
                "the well\nand the tip (when lowered) should\nbe ~1 mm into the well.");
    add_picture(b, f + 3, "StrenixGel96Well.jpg");
    add_picture(b, f + 4, "StrenixGel384Well.jpg");
    add_picture(b, f + 5, "StrenixGel96Tube.jpg");
    mBuildMoves(b, "Lower head to adjust eject height");
  }
  void mOnEnter() override {
    const int type = m_wizard->mContainerType();
    // The two microtiter plates share the first text, with the tip slightly above the well. The
    // tube rack has the second, with the tip about 1 mm inside.
    m_panel->mHideControl(m_firstIdent + 1, type == kPlate96Tube);
    m_panel->mHideControl(m_firstIdent + 2, type != kPlate96Tube);
    // The pictures have offsets 3, 4 and 5, so 2 + t reaches them only while the types are
    // numbered 1, 2 and 3. For type 2 the picture at offset 4 stays visible and the other two are
    // hidden.
    for (int t = kPlate96Well; t <= kPlate96Tube; ++t) m_panel->mHideControl(m_firstIdent + 2 + t, t != type);
    // Comes last, so the right instructions are already chosen when the head starts to move.
    PositionPage::mOnEnter();
  }
};

class CVeyraSpotCutterCalibrateWashPosComponent : public PositionPage {
 public:
  CVeyraSpotCutterCalibrateWashPosComponent(CPanel* panel, int32_t first) : PositionPage(panel, first, true) {}
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    const int32_t f = m_firstIdent;
    b.mAddLabel(f + 1, row_mode,
                "Position the head over the wash\nstation as shown.\n\nIt should be centered in the\nwell and the tip "
                "(when lowered)\nshould descend part way into\nthe wash station.");
    add_picture(b, f + 2,
                m_wizard->mModel() == kModelStrenixMembraneHead ? "StrenixMembraneWash.jpg" : "StrenixGelWash.jpg");
    mBuildMoves(b, "Lower head to adjust wash height");
  }
};

// ---- the flat field and the lens ----

class StepPage : public CVeyraSetupWizardComponent {
 public:
  using Step = std::function<void(CVeyraSetupWizardComponent&)>;
  // A page whose Next runs one operation and notes one fixed sentence. The picture goes before the
  // line with the index picture_at: of three lines and 2, it stands between the second and the
  // third. The ident count is taken from lines in the base initializer, which runs before the
  // vector is moved into m_lines. The texts are kept as bare pointers, so they must outlive the
  // page; the callers pass literals.
  StepPage(CPanel* panel, int32_t first, std::vector<const char*> lines, const char* picture, int picture_at,
           Step step, const char* change)
      : CVeyraSetupWizardComponent(panel, first, int32_t(lines.size()) + 2),
        m_lines(std::move(lines)),
        m_picture(picture),
        m_pictureAt(picture_at),
        m_step(std::move(step)),
        m_change(change) {}
  void mBuildControls(PanelBuilder& b, int) override {
    // Lines and picture draw on one counter, so the lines after the picture have idents one higher
    // than their index suggests.
    int32_t ident = m_firstIdent + 1;
    for (size_t i = 0; i < m_lines.size(); ++i) {
      if (int(i) == m_pictureAt) add_picture(b, ident++, m_picture);
      b.mAddLabel(ident++, ROW_NEW, m_lines[i]);
    }
  }
  int mNextPage(int current, void* data) override {
    if (!mRunStep([&] { m_step(*this); })) return current;
    // Only added to the run's text here. It reaches the log file when a later page calls
    // mWriteLog, as the system position page does.
    m_wizard->mAddChange(m_change);
    return CVeyraSetupWizardComponent::mNextPage(current, data);
  }
  // Gives the page's window to the step functions, which receive the page only as its base class.
  Gvrwin* mPlacement() const { return mWindow(); }

 private:
  std::vector<const char*> m_lines;
  const char* m_picture;
  int m_pictureAt;
  Step m_step;
  const char* m_change;
};

// ---- the system position ----

class CVeyraSpotCutterCalibrateRobotComponent : public CVeyraSetupWizardComponent {
 public:
  CVeyraSpotCutterCalibrateRobotComponent(CPanel* panel, int32_t first)
      : CVeyraSetupWizardComponent(panel, first, VEYRA_ROBOT_AUTO + 3) {}
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    const int32_t f = m_firstIdent;
    b.mAddLabel(f + 1, row_mode, "Remove the grid template from the gel tray.");
    b.mAddLabel(f + 2, ROW_NEW,
                "Place the calibration pucks in a 3x3 evenly-spaced grid on the gel tray\nmaking sure the well side is "
                "up as shown.");
    if (m_wizard->mModel() == kModelStrenixMembraneHead) {
      b.mAddLabel(f + 3, ROW_NEW, "Install protective sleeve on cutting head as shown.");
      add_picture(b, f + 4, "StrenixMembraneSleeve.jpg");
    }
    add_picture(b, f + 5, "StrenixPucks.jpg");
    add_picture(b, f + 6, "StrenixOnePuck.jpg");
    b.mAddCheckBox(f + VEYRA_ROBOT_AUTO, ROW_NEW, "Automatically move pucks to exact alignment position",
                   kNoSizeGroup);
    // Both explanations are built and mShowExplanation hides one of them, so the text can follow
    // the check box without the page being rebuilt.
    b.mAddLabel(f + VEYRA_ROBOT_AUTO + 1, ROW_NEW, mExplanation(true).c_str());
    b.mAddLabel(f + VEYRA_ROBOT_AUTO + 2, ROW_SAME, mExplanation(false).c_str());
    b.mAddLabel(f + 7, ROW_NEW, kClickNextText);
  }
  void mOnEnter() override { mShowExplanation(); }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    if (event.ident == m_firstIdent + VEYRA_ROBOT_AUTO) mShowExplanation();
    return PANEL_GO_ON;
  }
  int mNextPage(int current, void* data) override {
    const bool automatic = m_panel->mIsChecked(m_firstIdent + VEYRA_ROBOT_AUTO);
    // The state of the box is read once and used for the whole step: it decides whether the pucks
    // are moved automatically or the user is asked to place each one.
    if (!mRunStep([&] { m_wizard->mSteps().system_position(*mCutter(), automatic, mWindow()); })) return current;
    m_wizard->mAddChange("Performed System Position Calibration.\n\n");
    m_wizard->mWriteLog();
    return CVeyraSetupWizardComponent::mNextPage(current, data);
  }

 private:
  static std::string mExplanation(bool automatic) {
    const char* product = app_commands().mProductName();
    // A missing product name becomes an empty string, because a std::string must not be built from
    // a null pointer.
    return std::string(product ? product : "") +
           (automatic ? " will automatically position the pucks for you."
                      : " will move the cutting head and wait for you to position\neach puck under the head in "
                        "sequence.");
  }
  void mShowExplanation() {
    const bool automatic = m_panel->mIsChecked(m_firstIdent + VEYRA_ROBOT_AUTO);
    m_panel->mHideControl(m_firstIdent + VEYRA_ROBOT_AUTO + 1, !automatic);
    m_panel->mHideControl(m_firstIdent + VEYRA_ROBOT_AUTO + 2, automatic);
  }
};

// ---- the containers ----

class CVeyraSpotCutterCalibratePlateSelComponent : public CVeyraSetupWizardComponent {
 public:
  CVeyraSpotCutterCalibratePlateSelComponent(CPanel* panel, int32_t first)
      : CVeyraSetupWizardComponent(panel, first, VEYRA_SELECT_TUBES + 2) {}
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    const int32_t f = m_firstIdent;
    b.mAddLabel(f + 1, row_mode, "Remove the calibration pucks from the stage.");
    if (m_wizard->mModel() == kModelStrenixMembraneHead)
      b.mAddLabel(f + 2, ROW_NEW, "Remove protective sleeve from cutting head.");
    b.mAddLabel(f + 3, ROW_NEW, "Select the type of container you would like to calibrate.");
    b.mAddRadioButton(f + VEYRA_SELECT_96, ROW_NEW, "96-well Microtiter Plate", kRadioGroup, kNoSizeGroup);
    b.mAddRadioButton(f + VEYRA_SELECT_384, ROW_NEW, "384-well Microtiter Plate", kRadioGroup, kNoSizeGroup);
    b.mAddRadioButton(f + VEYRA_SELECT_TUBES, ROW_NEW, "96-tube Rack", kRadioGroup, kNoSizeGroup);
    b.mAddLabel(f + VEYRA_SELECT_TUBES + 1, ROW_NEW, "Click 'Next' to continue.");
  }
  void mOnEnter() override { mShowChoice(); }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    const int32_t offset = event.ident - m_firstIdent;
    // The three buttons have consecutive offsets that match consecutive container types: the
    // button at VEYRA_SELECT_96 + 1 gives kPlate96Well + 1. A new button needs its place in both
    // sequences.
    if (offset >= VEYRA_SELECT_96 && offset <= VEYRA_SELECT_TUBES)
      m_wizard->mSetContainerType(kPlate96Well + (offset - VEYRA_SELECT_96));
    // The buttons are set from the wizard's type after each event, so what is shown and what the
    // position page will use stay the same.
    mShowChoice();
    return PANEL_GO_ON;
  }

 private:
  void mShowChoice() {
    for (int t = kPlate96Well; t <= kPlate96Tube; ++t)
      m_panel->mSetChecked(m_firstIdent + VEYRA_SELECT_96 + (t - kPlate96Well), t == m_wizard->mContainerType());
  }
};

class CVeyraSpotCutterCalibratePlateMoreComponent : public CVeyraSetupWizardComponent {
 public:
  CVeyraSpotCutterCalibratePlateMoreComponent(CPanel* panel, int32_t first)
      : CVeyraSetupWizardComponent(panel, first, VEYRA_MORE_NO + 1) {}
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    const int32_t f = m_firstIdent;
    b.mAddLabel(f + 1, row_mode, "Would you like to calibrate the positioning of another type of container?");
    b.mAddRadioButton(f + VEYRA_MORE_YES, ROW_NEW, "Yes", kRadioGroup, kNoSizeGroup);
    b.mAddRadioButton(f + VEYRA_MORE_NO, ROW_NEW, "No", kRadioGroup, kNoSizeGroup);
  }
  void mOnEnter() override {
    // Suggests Yes while a container type is still uncalibrated and No once all are done. It is
    // only a default; the user may choose either.
    const bool yes = !m_wizard->mAllContainersCalibrated();
    m_panel->mSetChecked(m_firstIdent + VEYRA_MORE_YES, yes);
    m_panel->mSetChecked(m_firstIdent + VEYRA_MORE_NO, !yes);
  }
  int mNextPage(int current, void* data) override {
    if (m_panel->mIsChecked(m_firstIdent + VEYRA_MORE_YES)) {
      // Moves to the next type in order, even to one already calibrated, and returns to the
      // selection page, where another can still be picked.
      m_wizard->mAdvanceContainerType();
      return m_wizard->mFindPage(VEYRA_PAGE_PLATE_SELECT);
    }
    return CVeyraSetupWizardComponent::mNextPage(current, data);
  }
};

// ---- the summary ----

class CVeyraSpotCutterCalibrateCompleteComponent : public CVeyraSetupWizardComponent {
 public:
  CVeyraSpotCutterCalibrateCompleteComponent(CPanel* panel, int32_t first)
      : CVeyraSetupWizardComponent(panel, first, VEYRA_COMPLETE_VIEW_LOG + 1) {}
  void mBuildControls(PanelBuilder& b, int row_mode) override {
    b.mAddLabel(m_firstIdent + 1, row_mode, "Calibration Summary");
    b.mAddTextList(m_firstIdent + VEYRA_COMPLETE_TEXT, ROW_NEW, &m_text, kSummaryRows, kSummaryColumns);
    b.mAddButton(m_firstIdent + VEYRA_COMPLETE_VIEW_LOG, ROW_NEW, "View log", kNoSizeGroup);
  }
  bool mIsFinalPage() override { return true; }
  void mOnEnter() override {
    // A run without changes gets this sentence as its text, so mOnFinish writes it to the log as
    // well.
    if (m_wizard->mChanges().empty()) m_wizard->mAddChange(kVeyraNothingChangedText);
    m_text = m_wizard->mChanges();
    // The list was built when the wizard was made, before there were any changes, so its text has
    // to be set on entry and the control redrawn.
    if (pel* e = panel_find_pel(m_panel->mGetRecord(), m_firstIdent + VEYRA_COMPLETE_TEXT)) e->mSetText(m_text.c_str());
    m_panel->mRefreshControl(m_firstIdent + VEYRA_COMPLETE_TEXT, false);
  }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    if (event.ident == m_firstIdent + VEYRA_COMPLETE_VIEW_LOG) sc_view_setup_log();
    return PANEL_GO_ON;
  }
  // Writes the run's final text to the log. When that fails the user is told and the answer is
  // false, so the finish is not reported as successful.
  bool mOnFinish(void*) override {
    if (m_wizard->mWriteLog()) return true;
    alert(m_panel, ALERT_ERROR, kVeyraLogWriteFailedText, nullptr);
    return false;
  }

 private:
  std::string m_text;
};

// Shared by the command, the log viewer and the wizard. The steps hold replacements for the
// cutter's operations, where an empty member means the cutter's own. The pointer names the open
// wizard without owning it: the constructor sets it and the destructor clears it.
struct WizardGlobals {
  VeyraWizardSteps steps;
  CVeyraSetupWizardPanel* open = nullptr;
};
WizardGlobals g_wizard;

// The steps with every empty member replaced by the cutter's operation.
VeyraWizardSteps completed(VeyraWizardSteps s) {
  // The table comes in by value, so only this copy is filled and the global one keeps its empty
  // members.
  if (!s.camera_file_ok) s.camera_file_ok = [](CVeyraSpotCutter& c) { return c.mCheckCameraSpecification(); };
  if (!s.make_camera_file)
    s.make_camera_file = [](CVeyraSpotCutter& c, Gvrwin* w) { c.mCameraSpecificationTest(w); };
  if (!s.focus) s.focus = [](CVeyraSpotCutter& c) { c.mFocus(); };
  if (!s.flat_field) s.flat_field = [](CVeyraSpotCutter& c, Gvrwin* w) { c.mRunFlatFieldStep(w); };
  if (!s.lens) s.lens = [](CVeyraSpotCutter& c, Gvrwin* w) { c.mRunLensStep(w, 0); };
  if (!s.system_position)
    s.system_position = [](CVeyraSpotCutter& c, bool automatic, Gvrwin* w) {
      // The positions returned by the placing are the input of the robot step, so the two calls
      // belong together in this order and with the same automatic flag.
      const std::vector<CRealPoint> positions = c.mPlaceCalibrationTargets(automatic, w);
      c.mRunRobotStep(positions, automatic, w);
    };
  if (!s.show_log)
    s.show_log = [](const std::string& text) {
      CViewLogPanel panel(text);
      panel.mRunModal(0);
    };
  return s;
}

}  // namespace

// Gives access to the table itself. The constructor copies it, so a change made here affects
// wizards opened afterwards and not one already open.
VeyraWizardSteps& veyra_wizard_steps() { return g_wizard.steps; }

// ---- the wizard ----

CVeyraSetupWizardPanel::CVeyraSetupWizardPanel() : CWizardPanel(kFirstIdent) {
  mSetPictureName(kVeyraWizardPicture);
  mSetWizardTitle(kVeyraWizardTitle);
  m.steps = completed(g_wizard.steps);
  const int preferred = CSpotCutter::sGetPreferredModel();
  // The generic model is accepted at this stage, because which head is fitted is settled only by
  // the opened cutter's own model, tested further down.
  if (preferred < kModelStrenixGeneric || preferred > kModelStrenixMembraneHead) throw CTLException(kVeyraNotFoundText);
  std::unique_ptr<CSpotCutter> made;
  // A cancel goes through to the caller unchanged. Other failures leave the pointer empty and end
  // in the single error below.
  try {
    made = CSpotCutter::sNewCutter(preferred, false, false);
  } catch (const CTLCanceledException&) {
    throw;
  } catch (...) {
    made.reset();
  }
  // The result of the cast is tested while made still owns the object, so a cutter of another kind
  // is deleted when the exception leaves.
  auto* veyra = dynamic_cast<CVeyraSpotCutter*>(made.get());
  if (!veyra) throw CTLException(kVeyraUnableToOpenText);
  // Ownership passes to the wizard here; nothing between the two statements can throw and lose the
  // cutter.
  made.release();
  m.cutter.reset(veyra);
  m.model = veyra->mModel();
  // The pages choose their texts and pictures by head type, so only a definite gel or membrane
  // head will do.
  if (m.model != kModelStrenixGelHead && m.model != kModelStrenixMembraneHead) throw CTLException(kVeyraNotFoundText);
  if (!veyra->mCheckCalibrationStorage(nullptr)) throw CTLCanceledException();
  veyra->mMoveToHome(true);
  // Read before the service branch can clear the calibration, so the focus page describes the
  // cutter as it was found.
  m.calibrated_before = veyra->mIsCalibrated();
  m.last_calibration = veyra->mGetCalibrationStatus();
  // Stays on for the whole run, while the steps work with a calibration that is not finished;
  // mEndRun turns it off.
  veyra->mSetIgnoreCalibration(true);

  // A failed check decides by itself. The question is put only when the file is in order and
  // validation is enabled, through the cutter's own prompt if one is installed and the standard
  // alert otherwise.
  bool service = !m.steps.camera_file_ok(*veyra);
  if (!service && skmenu_validation_enabled()) {
    VeyraCutterPrompts& prompts = veyra->mPrompts();
    service = prompts.ask ? prompts.ask(kVeyraBadPixQuestion, "", false, nullptr)
                          : alert_query_yes_no(kVeyraBadPixQuestion, nullptr, kNoAnswer, nullptr) == kYesAnswer;
  }
  if (service) {
    // A real cutter loses its calibration before its camera file is made anew; a simulated one
    // keeps it.
    if (!veyra->mIsRobotSimulated()) veyra->mClearCalibration();
    // When this page is present the later ones stand one place further on, so jumps between pages
    // go through mFindPage and not through fixed indices.
    mAddPage("Generate Camera Specification File (Field Service Only!)",
             std::make_unique<CVeyraSpotCutterCalibrateBadPixComponent>(this, VEYRA_PAGE_BAD_PIXEL));
  }
  mAddPage("Strenix Calibration", std::make_unique<CVeyraSpotCutterCalibrateFocusComponent>(this, VEYRA_PAGE_FOCUS));
  mAddPage("Head Height Calibration",
           std::make_unique<CVeyraSpotCutterCalibrateHeightComponent>(this, VEYRA_PAGE_HEIGHT));
  mAddPage("Flat Field Calibration",
           std::make_unique<StepPage>(
               this, VEYRA_PAGE_FIELD,
               std::vector<const char*>{"Clean the light box surface and the gel tray.",
                                        "Make sure the gel tray is properly installed in the Strenix Spot Cutter as "
                                        "shown.",
                                        "Close the door and click 'Next'."},
               "StrenixEmptyStage.jpg", 2,
               [](CVeyraSetupWizardComponent& page) {
                 // The cast holds because a StepPage passes itself when it runs its step; these
                 // functions must not be given another kind of page.
                 page.mWizard()->mSteps().flat_field(*page.mCutter(), static_cast<StepPage&>(page).mPlacement());
               },
               "Performed Flat Field Calibration.\n\n"));
  mAddPage("Lens Calibration",
           std::make_unique<StepPage>(
               this, VEYRA_PAGE_LENS,
               std::vector<const char*>{
                   "This step requires the calibration template grid supplied with this system.",
                   "Make sure the grid is clean, dry, and flat.\n",
                   "Place the grid on the gel tray and pull it toward the front left corner\nso it is aligned with "
                   "the tray sides as shown below.",
                   "When the grid is properly aligned, close the door and click 'Next'."},
               "StrenixCalibGrid.jpg", 3,
               [](CVeyraSetupWizardComponent& page) {
                 page.mWizard()->mSteps().lens(*page.mCutter(), static_cast<StepPage&>(page).mPlacement());
               },
               "Performed Lens Calibration.\n\n"));
  mAddPage("System Position Calibration",
           std::make_unique<CVeyraSpotCutterCalibrateRobotComponent>(this, VEYRA_PAGE_ROBOT));
  // This page and the next two form a loop: choose a container, set its position, then ask whether
  // to do another. Yes leads back here and No goes on to the wash station.
  mAddPage("Plate Position Calibration",
           std::make_unique<CVeyraSpotCutterCalibratePlateSelComponent>(this, VEYRA_PAGE_PLATE_SELECT));
  mAddPage("Plate Position Calibration",
           std::make_unique<CVeyraSpotCutterCalibratePlatePosComponent>(this, VEYRA_PAGE_PLATE_POSITION));
  mAddPage("Plate Position Calibration",
           std::make_unique<CVeyraSpotCutterCalibratePlateMoreComponent>(this, VEYRA_PAGE_PLATE_MORE));
  mAddPage("Wash Station Position Calibration",
           std::make_unique<CVeyraSpotCutterCalibrateWashPosComponent>(this, VEYRA_PAGE_WASH));
  mAddPage("Calibration Complete!",
           std::make_unique<CVeyraSpotCutterCalibrateCompleteComponent>(this, VEYRA_PAGE_COMPLETE));
  // The size of the log before this run has written anything; mWriteLog passes it along with the
  // text each time.
  m.log_offset = sc_setup_log_size();
  // Registered as the last act, so a constructor that throws leaves no pointer to a wizard that
  // never existed.
  g_wizard.open = this;
}

CVeyraSetupWizardPanel::~CVeyraSetupWizardPanel() {
  // Clears the registration only if it is this wizard's own.
  if (g_wizard.open == this) g_wizard.open = nullptr;
}

CVeyraSetupWizardPanel* CVeyraSetupWizardPanel::sOpenWizard() { return g_wizard.open; }

void CVeyraSetupWizardPanel::mAfterOpen() {
  if (m.cutter) m.cutter->mSetIgnoreCalibration(true);
  CWizardPanel::mAfterOpen();
}

void CVeyraSetupWizardPanel::mOnCancel() { mEndRun(false); }
void CVeyraSetupWizardPanel::mOnFinish() { mEndRun(true); }

// Finishing stores the live settings, cancelling brings back the saved ones. The position and
// height pages save as the user moves on, so a cancel undoes only what was changed since the last
// save.
void CVeyraSetupWizardPanel::mEndRun(bool keep_settings) {
  if (!m.cutter) return;
  // Done before the calls that may fail, so the cutter does not go on ignoring its calibration
  // after an error.
  m.cutter->mSetIgnoreCalibration(false);
  ignoring_failures([&] {
    if (keep_settings) m.cutter->mSaveSettings();
    else m.cutter->mLoadSettings();
  });
  // A separate call, so the head is still sent home when saving or loading the settings has
  // failed.
  ignoring_failures([&] { m.cutter->mMoveToHome(true); });
}

// Hands over the whole text of the run each time, not just the newest change, so a page may call
// it as often as it has something to add.
bool CVeyraSetupWizardPanel::mWriteLog() { return sc_setup_log_write_run(m.model, m.changes, m.log_offset); }

void CVeyraSetupWizardPanel::mAdvanceContainerType() {
  // Goes round in a circle: after the tube rack comes the 96-well plate again.
  m.container_type = m.container_type >= kPlate96Tube ? kPlate96Well : m.container_type + 1;
}

bool CVeyraSetupWizardPanel::mAllContainersCalibrated() const {
  return std::all_of(m.calibrated_types.begin(), m.calibrated_types.end(), [](bool done) { return done; });
}

// ---- the pages' base ----

CVeyraSetupWizardComponent::CVeyraSetupWizardComponent(CPanel* panel, int32_t first_ident, int32_t idents)
    : CWizardComponent(panel, first_ident), m_wizard(dynamic_cast<CVeyraSetupWizardPanel*>(panel)) {
  // The pages use m_wizard without testing it, so a panel of another kind is refused at
  // construction.
  if (!m_wizard) throw CTLException();
  // The idents argument is one more than the highest offset a page uses, so the last ident lies
  // just past its controls.
  m_lastIdent = first_ident + idents;
}

void CVeyraSetupWizardComponent::mShowHelp(void*) { alert(m_panel, ALERT_MESSAGE, WIZ_NO_HELP, nullptr); }

Gvrwin* CVeyraSetupWizardComponent::mWindow() const { return window_of(m_panel); }

// Runs a step and answers whether it went through. A cancel is silent, an input or output error
// goes to the cutter's own handler, and other failures raise an alert. Callers use a false answer
// to stay on the page or to leave stored values alone.
bool CVeyraSetupWizardComponent::mRunStep(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const CTLCanceledException&) {
  } catch (const CTLIOException& e) {
    const std::string text = e.text();
    // The cutter's handler may throw in its turn, and the catch clauses below do not see what is
    // thrown inside this one, hence the inner try.
    try {
      mCutter()->mHandleRunError(text);
    } catch (const CTLCanceledException&) {
    } catch (const CTLException& again) {
      alert(m_panel, ALERT_ERROR, kVeyraCalibrationFailedText, again.text());
    }
  } catch (const CTLException& e) {
    // The exception may carry no message, in which case the general text is shown.
    alert(m_panel, ALERT_ERROR, kVeyraCalibrationFailedText, e.message ? e.message : kVeyraUnknownErrorText);
  } catch (...) {
    alert(m_panel, ALERT_ERROR, kVeyraCalibrationFailedText, kVeyraUnknownErrorText);
  }
  return false;
}

// ---- the log ----

CViewLogPanel::CViewLogPanel(std::string text) : m_text(std::move(text)) { mSetTitle(kVeyraLogPanelTitle); }

void CViewLogPanel::mBuildControls() {
  PanelBuilder b(this);
  pel* text = b.mAddTextList(VIEW_LOG_TEXT, ROW_NEW, &m_text, kRows, kColumns);
  text->state |= PEL_NO_INPUT;
  b.mAddDoneButton(VIEW_LOG_DONE, ROW_NEW, kNoSizeGroup, 0);
  // Done is both the default and the cancel control, as the panel only shows text and has nothing
  // to discard.
  mSetDefaultControl(VIEW_LOG_DONE);
  mSetCancelControl(VIEW_LOG_DONE);
}

int CViewLogPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  return event.ident == VIEW_LOG_DONE ? PANEL_END_MODAL : PANEL_GO_ON;
}

int CViewLogPanel::mOnCloseRequest(ControlEvent&, PlacementDesc&) { return PANEL_END_MODAL; }

void sc_view_setup_log() {
  std::string text;
  if (!sc_setup_log_read(text)) app_commands().mAlert(ALERT_ALERT, kVeyraLogEmptyText, nullptr, nullptr);
  // Completed anew on each call and not taken from an open wizard, so the log can also be shown
  // when there is none.
  const VeyraWizardSteps steps = completed(g_wizard.steps);
  steps.show_log(text);
}

// ---- the command ----

int veyra_setup_wizard_command(CommandRecord* record) {
  Gvrwin* window = record ? record->window : nullptr;
  // One wizard at a time: the open one owns its cutter and has live settings that a second would
  // not know of. The answer is 0 when a wizard was opened and -1 otherwise.
  if (CVeyraSetupWizardPanel::sOpenWizard()) {
    app_commands().mAlert(ALERT_ALERT, kVeyraCloseDialogsText, nullptr, window);
    return -1;
  }
  std::unique_ptr<CVeyraSetupWizardPanel> wizard;
  try {
    wizard = std::make_unique<CVeyraSetupWizardPanel>();
  } catch (const CTLCanceledException&) {
    // The user's own choice, so it ends without an alert; the failures below are reported.
    return -1;
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, e.message ? e.message : kVeyraUnableToOpenText, nullptr, window);
    return -1;
  } catch (...) {
    app_commands().mAlert(ALERT_ERROR, kVeyraUnableToOpenText, nullptr, window);
    return -1;
  }
  // Centred on the window the command came from; without one the panel keeps its default
  // placement.
  if (window) {
    PlacementDesc centred{};
    place_centre_on(&centred, window);
    wizard->mSetPlacement(&centred);
  }
  wizard->mShowDefault();
  // Released only after it is shown, so an exception from mShowDefault still deletes the wizard
  // and its cutter. From here on this function no longer owns the panel.
  wizard.release();
  return 0;
}
