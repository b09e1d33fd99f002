// The one modal panel behind every message, question, warning, error and
// one-line text prompt of the program, and the plain functions that build,
// run and destroy it in one call and answer the pressed button's index.
// Panels that are alerts with extra content derive from it and override its
// content hooks.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"

class CMultiSelectList;
class PanelBuilder;

// Alert kinds (the kind picks the icon).
enum : int {
  ALERT_KIND_MESSAGE = 0, ALERT_KIND_INFO = 1, ALERT_KIND_QUERY = 2, ALERT_KIND_ALERT = 3,
  ALERT_KIND_ERROR = 4, ALERT_KIND_FATAL = 5, ALERT_KIND_COUNT = 6,
};

// Icons of alerts and their buttons.
enum : int {
  ALERT_ICON_NONE = 0, ALERT_ICON_INFO = 188, ALERT_ICON_QUERY = 204, ALERT_ICON_ALERT = 176,
  ALERT_ICON_ERROR = 186, ALERT_ICON_DONE = 311, ALERT_ICON_NO = 322, ALERT_ICON_CANCEL = 304,
  ALERT_ICON_APPLY = 302, ALERT_ICON_HELP = 317, ALERT_ICON_SCROLL_DOWN = 206,
};

// Control idents of an alert.
enum : int32_t {
  ALERT_ID_ICON_FRAME = 101, ALERT_ID_CONTENT = 102, ALERT_ID_MESSAGE_FRAME = 103,
  ALERT_ID_MESSAGE = 104, ALERT_ID_ICON = 105, ALERT_ID_ENTRIES = 107, ALERT_ID_DETAIL = 108,
  ALERT_ID_BUTTON_ROW = 112, ALERT_ID_CANCEL = 113, ALERT_ID_HELP = 114,
  ALERT_ID_FIRST_BUTTON = 115,    // + the button's index
  ALERT_ID_FIRST_ENTRY = 215,     // + 3 x the entry: label, text input, choice button
  ALERT_ID_CHOICE_LIST = 315,     // first ident of the choice list
};
constexpr int ALERT_IDENTS_PER_ENTRY = 3;
// Button indexes and entries beyond these would take the idents of the
// entries or of the choice list.
constexpr int ALERT_MAX_BUTTONS = ALERT_ID_FIRST_ENTRY - ALERT_ID_FIRST_BUTTON;                        // 100
constexpr int ALERT_MAX_ENTRIES = (ALERT_ID_CHOICE_LIST - ALERT_ID_FIRST_ENTRY) / ALERT_IDENTS_PER_ENTRY;  // 33

// Open flags of an alert run: plain (8), and the alert's own run with the
// flag the window layer adds on every opening.
constexpr uint32_t ALERT_OPEN_PLAIN = 0x8;
constexpr uint32_t ALERT_OPEN_RUN = 0x4000008;
// The buffer alert_system_error composes its detail in.
constexpr size_t ALERT_SYSTEM_ERROR_SIZE = 1024;

struct AlertButton {
  std::string name;
  int icon;
  int index;
  bool is_default;
};

struct AlertEntry {
  int key;
  std::string label;
  int length;                       // characters
  std::unique_ptr<char[]> buffer;  // length + 1 bytes
  int option;                       // non-zero: secret text
  std::vector<std::string> choices;
};

class CAlertPanel : public CPanel {
 public:
  CAlertPanel();
  CAlertPanel(const char* message, int icon, const PlacementDesc* placement);
  ~CAlertPanel() override;

  void mBuildControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  void mUnansweredText(std::string* message, std::string* detail) const override;
  // The content hooks, each with the builder cursor on its frame.
  virtual bool mHasMessage();
  virtual void mAddMessage(PanelBuilder& builder);
  virtual bool mHasEntries();
  virtual void mAddEntries(PanelBuilder& builder);
  // Answers the ident of the default button (0 when none).
  virtual int32_t mAddButtons(PanelBuilder& builder);

  void mSetMessage(const char* text, int icon);
  void mSetDetail(const char* text);
  // Refused (false) when the index would take an entry's ident.
  bool mAddButton(const char* name, int icon, int index, bool is_default);
  // Refused (false) when the entry would take the choice list's idents.
  bool mAddEntry(int key, const char* label, const char* initial, int length, int option,
                 const std::vector<std::string>& choices = {});
  void mSetChoiceList(const std::vector<std::string>& strings, int visible_rows, int width);
  // The current text of the first entry with the key; null when none.
  const char* mGetEntryText(int key) const;
  void mShowCancel(bool on) { m_showCancel = on; }
  void mSetHelpTopic(int topic) { m_helpTopic = topic; }
  // The window's title, kept for the build (which otherwise titles the
  // window with the program's name).
  void mSetWindowTitle(const std::string& title) { m_windowTitle = title; }
  int mRun();

  const std::string& mMessage() const { return m_message; }
  const std::string& mDetail() const { return m_detail; }
  int mMessageIcon() const { return m_icon; }
  const std::vector<AlertButton>& mButtons() const { return m_buttons; }
  // The choice list once built; null before and without choices.
  CMultiSelectList* mChoiceList() const { return m_choiceList.get(); }
  // The minimum width each button got at the last build.
  int mButtonWidth() const { return m_buttonWidth; }

 private:
  int mChooseForEntry(size_t entry);
  int mChoiceRow(const ControlEvent& event) const;

  std::string m_message = "Alert";
  int m_icon = ALERT_ICON_ALERT;
  std::string m_detail;
  std::vector<AlertButton> m_buttons;
  std::vector<AlertEntry> m_entries;
  std::vector<std::string> m_choices;
  int m_choiceRows = 0, m_choiceWidth = 0;
  std::unique_ptr<CMultiSelectList> m_choiceList;
  bool m_showCancel = true;
  int m_helpTopic = 0;
  int m_buttonWidth = 0;
  std::string m_windowTitle;
};

// The icon of a kind; kinds outside the table take the nearest kind's.
int alert_kind_icon(int kind);
// The icon of a button by its name, ignoring case; 0 for other names.
int alert_button_icon(const char* name);

int alert_run(int kind, const char* message, const char* detail, const char* const* names, int count,
              int default_index, const PlacementDesc* placement);
int alert_run_plain(int kind, const char* message, const char* detail, const char* const* names, int count,
                    int default_index, const PlacementDesc* placement);
int alert_run_with_help(int kind, const char* message, const char* detail, const char* const* names, int count,
                        int default_index, int help_topic, const PlacementDesc* placement);
int alert_message(const char* message, const char* detail, const PlacementDesc* placement);
int alert_info(const char* message, const char* detail, const PlacementDesc* placement);
int alert_query(const char* message, const char* detail, const char* const* names, int count, int default_index,
                const PlacementDesc* placement);
int alert_query_plain(const char* message, const char* detail, const char* const* names, int count,
                      int default_index, const PlacementDesc* placement);
int alert_query_yes_no(const char* message, const char* detail, int default_index, const PlacementDesc* placement);
int alert_show(const char* message, const char* detail, const PlacementDesc* placement);
int alert_yes_no(const char* message, const char* detail, int default_index, const PlacementDesc* placement);
int alert_error(const char* message, const char* detail, const PlacementDesc* placement);
// The detail followed by "\n\nReason: " and the text of the current errno.
int alert_system_error(const char* message, const char* detail, const PlacementDesc* placement);
// What alert_system_error shows: the composed detail, within
// ALERT_SYSTEM_ERROR_SIZE bytes with its terminator.
std::string alert_system_error_detail(const char* detail, const char* error_text);
int alert_kind(int kind, const char* message, const char* detail, const PlacementDesc* placement);
int alert_kind_yes_no(int kind, const char* message, const char* detail, int default_index,
                      const PlacementDesc* placement);
// One-line prompts: the buffer (length characters and the terminator) is
// written only when the prompt ends on its button (result 0).
int alert_prompt_text(const char* label, const char* initial, char* buffer, int length,
                      const PlacementDesc* placement);
int alert_prompt_text_kind(int kind, const char* message, const char* detail, char* buffer, int length,
                           const PlacementDesc* placement);

// Who shows the topic of an alert's Help button (the help engine, which
// lives above the toolkit); null: the button does nothing.
void alert_set_help_viewer(void (*viewer)(int topic));
// Shows a help topic through that viewer (nothing without one).
void alert_show_help_topic(int topic);
// Lets the window layer's alert stand-ins (CommandServices::mAlert and the
// message functions) show these alerts; runs at start-up.
void alert_install_hooks();
