// The size edit of gels acquired with a camera: an alert that shows the
// scan and asks for the physical width, in mm, of the area shown. The
// height follows the scan's pixel aspect, so only the width is asked for.
#pragma once
#include <cstdint>

#include "panels/alert_panel.h"

class Wsitem;

// Control idents of the panel's entries.
enum : int32_t {
  GSA_ID_WIDTH_LABEL = 10000,
  GSA_ID_WIDTH = 10001,
  GSA_ID_UNITS = 10002,
  GSA_ID_IMAGE = 10003,
  GSA_ID_MEMBER_COUNT = 10004,
};
// The image window's shorter side in pixels.
constexpr int kGsaImageShortSide = 200;
// Widths outside these are refused; outside the typical range warned of.
constexpr float kGsaMinimumWidth = 10;
constexpr float kGsaMaximumWidth = 1000;
constexpr float kGsaTypicalMinimumWidth = 40;
constexpr float kGsaTypicalMaximumWidth = 400;
// The characters of the width entry.
constexpr int kGsaWidthChars = 10;

class CGelSizeAlertPanel : public CAlertPanel {
 public:
  // The scan item is shown, not owned: the caller keeps a hold on it while
  // the panel lives, since the window only watches it. Member count is the
  // number of members the size will be applied to.
  CGelSizeAlertPanel(Wsitem* scanItem, int32_t memberCount, const PlacementDesc* placement);
  ~CGelSizeAlertPanel() override;

  bool mHasEntries() override { return true; }
  void mAddEntries(PanelBuilder& builder) override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The width in mm as the entry last set it.
  float mGetWidth() const { return m_width; }
  float mGetHeight() const { return m_height; }
  int32_t mGetMemberCount() const { return m_memberCount; }
  const char* mGetWidthText() const { return m_widthText; }
  // The image window's size in pixels, as the last build made it.
  void mImageSize(int* width, int* height) const;

 private:
  Wsitem* m_scanItem = nullptr;
  float m_width = 0;
  float m_height = 0;
  int32_t m_memberCount = 0;
  char m_widthText[kGsaWidthChars + 1] = {};
};
