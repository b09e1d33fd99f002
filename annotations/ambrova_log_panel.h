// "Synchronization Log..." (1608): the experiment's synchronisation log as
// it was when the panel opened, one row a synchronisation (its date, the
// wells sent, the spots received and whether it failed) and, for the chosen
// one, the plates sent, the spots received with the service's status and
// what the import did, and the error texts. From it the service's plate and
// sample pages open, the images centre on a received spot, and
// "Re-synchronize..." opens the set-up panel. One panel at a time.
//
// A log that is there but cannot be read is named on the "Errors" page
// rather than shown as an empty log: the next synchronisation keeps it
// aside, and the user should know where it is.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/xml_document.h"
#include "panels/panel_base.h"

class CMultiSelectList;
class Wsitem;
struct CommandRecord;

constexpr int kAmbrovaLogHelpTopic = 65021;
constexpr const char* kAmbrovaLogTitle = "Ambrova Synchronization Log - ";
constexpr const char* kAmbrovaLogOpenFailed = "Unable to open synchronization log.";
constexpr const char* kAmbrovaPlateViewerFailed = "Unable to open Ambrova plate viewer.";
constexpr const char* kAmbrovaLogUnreadable = "The synchronization log could not be read:\n";
// The error texts are wrapped at this many columns.
constexpr int kAmbrovaLogWrapColumns = 48;

enum : int32_t {
  ALP_SYNCH_FRAME = 102,
  ALP_DETAILS_FRAME = 103,
  ALP_SPOTS_PAGE = 104,
  ALP_PLATES_PAGE = 105,
  ALP_ERRORS_PAGE = 106,
  ALP_PLATES_TOGGLE = 108,
  ALP_SPOTS_TOGGLE = 109,
  ALP_ERRORS_TOGGLE = 110,
  ALP_ERROR_TEXT = 111,
  ALP_SHOW_ALL = 112,
  ALP_OPEN_AMBROVA = 113,
  ALP_BUTTONS = 114,
  ALP_DONE = 115,
  ALP_RESYNCH = 116,
  ALP_HELP = 117,
  ALP_SYNCH_LIST = 118,
  ALP_PLATES_LIST = 10118,
  ALP_SPOTS_LIST = 20118,
};

class CAmbrovaInterfaceLogPanel : public CPanel {
 public:
  explicit CAmbrovaInterfaceLogPanel(Wsitem* item);
  ~CAmbrovaInterfaceLogPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The one open log panel, or null.
  static CAmbrovaInterfaceLogPanel* sOpenPanel();

  // What the panel shows.
  CMultiSelectList* mSynchList() const { return m_synchList.get(); }
  CMultiSelectList* mPlatesList() const { return m_platesList.get(); }
  CMultiSelectList* mSpotsList() const { return m_spotsList.get(); }
  const std::string& mErrorText() const { return m_errorText; }
  // The toggle of the page shown.
  int32_t mPage() const { return m_page; }
  int mSynchCount() const { return int(m_synchs.size()); }

  void mShowSynchDetails();
  void mOpenPlatePage();
  void mOpenSamplePage();
  void mCenterOnSpot();

 private:
  void mBuildSynchList();
  void mFillSynchRows();
  void mBuildPlatesList(const XMLDocNode* synch);
  void mBuildSpotsList(const XMLDocNode* synch);
  void mShowPage(int32_t toggle);
  void mShowErrorText();
  const XMLDocNode* mSelectedSynch() const;
  const XMLDocNode* mSelectedSpot() const;

  Wsitem* m_item;
  std::unique_ptr<CMultiSelectList> m_synchList;
  std::unique_ptr<CMultiSelectList> m_platesList;
  std::unique_ptr<CMultiSelectList> m_spotsList;
  XMLDocument m_document;
  std::vector<XMLDocNode*> m_synchs;
  std::vector<XMLDocNode*> m_spotElements;
  std::vector<XMLDocNode*> m_spotRows;
  std::string m_errorText;
  // The log file when it is there but could not be read.
  std::string m_unreadable;
  bool m_showAll = true;
  int m_selectedRow = -1;
  int32_t m_page = ALP_PLATES_TOGGLE;
};

int ambrova_open_synch_log(CommandRecord* record);
