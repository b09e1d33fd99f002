// Text overlays: rich text placed on an image at one of four quarter turns,
// over a transparent or filled background, and the hidden template whose
// style the automatic volume labels take.
//
// A text overlay's box is not the user's: it is the measured size of the
// text in the window it was last laid out for, so it differs from window
// to window and with the zoom. The anchor, the image pixel where the text's
// top-left corner (before turning) lies, is always the corner of the box
// that the orientation selects.
//
// The record the overlay keeps is the reference: its runs stay at their
// stored sizes while the rich text holds them at the scale of the window
// (with "autoscale annotations" on). Every change of content clears and
// appends runs and ends by refreshing the record from the unscaled text.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/coordinates.h"
#include "overlays/overlay.h"
#include "overlays/overlay_record.h"
#include "overlays/text_overlay_settings.h"
#include "richtext/rich_text.h"

// Orientation codes: 0 horizontal, 1 turned 90 degrees counter-clockwise
// (reads upward), 2 turned 180 degrees, 3 turned 90 degrees clockwise.
enum : uint32_t {
  TEXT_ORIENTATION_HORIZONTAL = 0,
  TEXT_ORIENTATION_UP = 1,
  TEXT_ORIENTATION_UPSIDE_DOWN = 2,
  TEXT_ORIENTATION_DOWN = 3,
};
// Alignment codes of the lines.
enum : uint32_t {
  TEXT_ALIGNMENT_LEFT = 0,
  TEXT_ALIGNMENT_CENTRE = 1,
  TEXT_ALIGNMENT_RIGHT = 2,
};

// The size of plain text given to a new overlay, in points.
constexpr int32_t kTextPlainPoints = 10;
// The largest scale a window's magnification gives the font sizes.
constexpr float kTextMaxScale = 10.0f;
// The angle of each orientation, in tenths of a degree.
constexpr uint16_t kTextQuarterTurn = 900;
// What an audit entry of the properties is recorded as: the text command.
constexpr int32_t kTextToolCommand = 8004;

class CTextOverlay : public COverlay {
 public:
  ~CTextOverlay() override;

  // A clone, its anchor scaled from the source image's pixel size to the
  // target's; laid out again at its next drawing.
  COverlay* mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const override;
  // Rebuilt from the overlay's description.
  COverlay* mClone(CCompositeOverlay* parent) const override;
  // Lays the box out for the vgc; an overlay that was not modified stays
  // so.
  void mUpdateForView(vgc* g) override;
  // The runs at their stored sizes, orientation, alignment and background.
  void mDescribe(OverlaySave& record) const override;
  // The anchor goes to the orientation's corner of the new box.
  void mOnBoundsChanged(const CImageRect& now, const CImageRect& before) override;
  void mShowProperties(Gvrwin* window, vgc* g) override;
  // Lays out for the vgc when it is not the last one; the text, and the
  // box's outline when hovered or selected.
  void mDrawShape(vgc* g) override;
  void mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) override;
  // Marks the box's edges for repainting rather than drawing at once.
  int mDraw(vgc* g) override;
  OverlayKind mKind() const override { return OverlayKind::Text; }

  // ---- the text ----
  virtual bool mIsEmpty() const = 0;
  virtual int mGetRunCount() const = 0;
  // The run's record; false (and out untouched) for an index out of range.
  virtual bool mGetRun(int index, OverTextRun& out) const = 0;
  virtual void mDrawText(vgc* g) = 0;
  // The callers set the background fields themselves first.
  virtual void mSetBackground(bool transparent, uint32_t colour) = 0;
  virtual void mSetAlignment(uint32_t code) = 0;
  virtual void mSetOrientation(uint32_t code) = 0;
  virtual std::string mGetText() const = 0;
  // Appends a record's run: sizes held to the edit control's range, a lone '\r'
  // made "\r\n", the text cut where it would pass the rich text's limit; a
  // face that is not installed becomes Arial. An empty text adds nothing.
  virtual void mAppendRun(const OverTextRun& run) = 0;
  // The runs go; angle and alignment stay.
  virtual void mClearRuns() = 0;
  // The four corners of the turned text box with its top-left at the
  // anchor, in real units: top-left, top-right, bottom-right, bottom-left.
  virtual void mGetCorners(vgc* g, const CImagePoint& anchor, CRealPoint corners[4]) = 0;
  // The record described anew from the text (which holds unscaled runs).
  virtual void mRefreshRecord();
  // The record's runs at the factor (1 unless "autoscale annotations" is
  // on), each at least one point; a record without runs changes nothing.
  virtual void mSetScale(float factor);
  // With a vgc, its magnification clamped to 0..10, which is stored;
  // without one, the stored scale.
  virtual float mGetScale(vgc* g);

  // ---- the rest ----
  // The whole content replaced by one run.
  void mSetText(const OverTextRun& run);
  // Content, orientation, alignment and background from a record, then laid
  // out for the vgc.
  void mSetFromRecord(const OverlaySave& record, vgc* g);
  // The whole plain text as one run in the user's defaults of the kind
  // (TEXT_DEFAULTS_*), with their alignment, orientation and background.
  void mApplyDefaults(int32_t kind);
  // Scale for the vgc, measure, and the box around the turned text;
  // nothing for a null vgc.
  void mUpdateBoxForView(vgc* g);

  const CImagePoint& mGetAnchor() const { return m_anchor; }
  void mSetAnchor(const CImagePoint& anchor) {
    m_anchor = anchor;
    m_layoutView = nullptr;
  }
  uint32_t mGetOrientationCode() const { return m_orientation; }
  void mSetOrientationCode(uint32_t code);
  uint32_t mGetAlignmentCode() const { return m_alignment; }
  void mSetAlignmentCode(uint32_t code);
  uint32_t mGetBackgroundColor() const { return m_bkgColor; }
  bool mIsTransparent() const { return m_transparentBkg; }
  void mSetBackgroundFields(bool transparent, uint32_t colour) {
    m_transparentBkg = transparent;
    m_bkgColor = colour;
  }
  const OverlaySave& mGetRecord() const { return m_record; }
  bool mChangedByProperties() const { return m_changedByProperties; }
  int32_t mGetDefaultsKind() const { return m_defaultsKind; }
  void mSetDefaultsKind(int32_t kind) { m_defaultsKind = kind; }
  // Clears the layout: the next drawing lays the box out again.
  void mForgetLayout() { m_layoutView = nullptr; }

 protected:
  // The box given; the anchor is its (left, top).
  CTextOverlay(CCompositeOverlay* parent, const CImageRect& box);
  // Colour and box from the record, anchor (0, 0).
  CTextOverlay(CCompositeOverlay* parent, const OverlaySave& record);

  // The description with the runs read from the rich text.
  void mDescribeFromText(OverlaySave& record) const;
  // The factor the rich text's runs were last built at.
  float mAppliedFactor() const { return m_appliedFactor; }

 private:
  void mDescribeCommon(OverlaySave& record) const;
  CImagePoint mAnchorOf(const CImageRect& box) const;

  CImagePoint m_anchor;
  uint32_t m_orientation = TEXT_ORIENTATION_HORIZONTAL;
  uint32_t m_alignment = TEXT_ALIGNMENT_LEFT;
  uint32_t m_bkgColor = 0;
  bool m_transparentBkg = true;
  // The vgc the box was last computed for; only ever compared, never
  // followed (null forces a new layout).
  const vgc* m_layoutView = nullptr;
  float m_scale = 1.0f;
  float m_appliedFactor = 1.0f;
  OverlaySave m_record;
  bool m_changedByProperties = false;
  int32_t m_defaultsKind = TEXT_DEFAULTS_OVERLAY;
};

// The concrete text overlay, which holds the rich text.
class CTextOverlayPC : public CTextOverlay {
 public:
  CTextOverlayPC(CCompositeOverlay* parent, const CImageRect& box);
  CTextOverlayPC(CCompositeOverlay* parent, const OverlaySave& record);

  bool mIsEmpty() const override;
  int mGetRunCount() const override;
  bool mGetRun(int index, OverTextRun& out) const override;
  void mDrawText(vgc* g) override;
  void mSetBackground(bool, uint32_t) override {}
  void mSetAlignment(uint32_t code) override;
  void mSetOrientation(uint32_t code) override;
  std::string mGetText() const override;
  void mAppendRun(const OverTextRun& run) override;
  void mClearRuns() override;
  void mGetCorners(vgc* g, const CImagePoint& anchor, CRealPoint corners[4]) override;

  // The text as one run: Arial, 10 points, the colour, no styles.
  void mSetPlainText(const std::string& text, uint32_t colour);
  const CRichText& mGetRichText() const { return m_richText; }
  // The text as its editor left it; the record and the layout are the
  // caller's to bring up to date.
  void mSetRichText(const CRichText& text) { m_richText = text; }

 private:
  CRichText m_richText;
};

// The auto-label template of an image: never drawn, selected or scaled.
class CAutoRenameTemplatePC : public CTextOverlayPC {
 public:
  using CTextOverlayPC::CTextOverlayPC;

  bool mIsSelected() const override { return false; }
  void mDescribe(OverlaySave& record) const override;
  void mDrawShape(vgc*) override {}
  OverlayKind mKind() const override { return OverlayKind::AutoRenameTemplate; }
  void mRefreshRecord() override {}
  void mSetScale(float) override {}
  float mGetScale(vgc*) override { return 1.0f; }
};

// A text overlay under the parent, with the plain text (when not empty) in
// the colour, laid out for the vgc.
CTextOverlayPC* createTextOverlay(CCompositeOverlay* parent, const CImageRect& box, vgc* g, const char* text,
                                  uint32_t colour);
// The same for a window rectangle, taken to image pixels by the vgc's view.
CTextOverlayPC* createTextOverlayAtWindowRect(CCompositeOverlay* parent, const CWindowRect& rect, vgc* g,
                                              const char* text, uint32_t colour);
// A text overlay (type 11: the template) rebuilt from its record.
CTextOverlayPC* createTextOverlayFromRecord(CCompositeOverlay* parent, const OverlaySave& record);

// The properties panel of text overlays: it edits the overlay and answers
// 0 when it ended with OK. Until one is registered nothing opens (as if
// cancelled). Null returns to none.
using TextOverlayPropertiesPanel = int (*)(CTextOverlay* overlay, Gvrwin* window, vgc* g);
void text_overlay_set_properties_panel(TextOverlayPropertiesPanel panel);
// Back to a program without a properties panel.
void text_overlays_reset_state();
