// The category editor: the modal dialog in which a category is made or
// changed: name, description, type of entry, and by type the link template
// of an "openURL" category or the file extension and folder of an
// "openFile" one. Nothing reaches the category before Done passes the
// checks of the name.
#pragma once
#include <cstdint>
#include <memory>

#include "annotations/link_templates.h"
#include "annotations/spot_annotations.h"
#include "panels/panel_base.h"

enum : int32_t {
  ACP_DONE = 101,
  ACP_CANCEL = 102,
  ACP_HELP = 103,
  ACP_FRAME = 104,
  ACP_NAME_LABEL = 105,
  ACP_NAME = 106,
  ACP_DESC_LABEL = 107,
  ACP_DESC = 108,
  ACP_TYPE_FRAME = 109,
  ACP_RADIO_FRAME = 110,
  ACP_TEXT = 111,
  ACP_KEYWORD = 112,
  ACP_URL = 113,
  ACP_FILE = 114,
  ACP_TEXT_PAGE = 115,
  ACP_KEYWORD_PAGE = 116,
  ACP_URL_PAGE = 117,
  ACP_FILE_PAGE = 118,
  ACP_EXT_LABEL = 125,
  ACP_EXT = 126,
  ACP_FOLDER_LABEL = 127,
  ACP_FOLDER = 128,
  ACP_BROWSE = 129,
  ACP_LINK_FIRST = 500,
};
constexpr int32_t kAcpHelpTopic = 50601;
constexpr uint32_t kAcpOpenFlags = 8;
constexpr const char* kAcpNoName = "Please enter a name.";
constexpr const char* kAcpAmbrovaName = "You may not use a name in Ambrova format.";
constexpr const char* kAcpNameInUse = "This name is in use.";
constexpr const char* kAcpNoViewer = "The application which opens this\ntype of file can not be found.";

class CSpotAnnotCategPanel : public CPanel {
 public:
  // CTLException "HA" when any of the three is missing.
  CSpotAnnotCategPanel(MatchSet* experiment, CSpotAnnotCategory* category, const char* actionWord);
  ~CSpotAnnotCategPanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  bool mValidate(const PlacementDesc* placement);
  void mApply();
  void mSetDefaultLink();
  void mBrowseFolder(const PlacementDesc* placement);

  int32_t mKind() const { return m_kind; }
  const CSpotAnnotCategory::Texts& mTexts() const { return m_texts; }
  const AnnotLinkTemplate& mLinkTemplate() const { return *m_link; }
  bool mNameEditable() const { return m_nameEditable; }

 private:
  // The inputs' texts as the user sees them.
  void mTakeInputs();

  CSpotAnnotCategory* m_category;
  const char* m_actionWord;
  bool m_nameEditable = false;
  CSpotAnnotCategory::Texts m_texts;
  int32_t m_kind = ANNOT_KIND_TEXT;
  std::unique_ptr<AnnotLinkTemplate> m_link;
};
