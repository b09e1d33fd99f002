/*
 * Edits one annotation category in a panel that works on copies. The constructor copies the
 * category's texts and kind, events change the copies and mUpdateControls shows them. On Done,
 * mTakeInputs collects what was typed, mValidate may refuse it and mApply writes the differences
 * back; on Cancel the category is left as it was. A web link template is held beside the texts and
 * tied to the category by name, so a new name can bring another template. The modal result tells
 * mEditDialog which way the panel ended.
 */
#include "annotations/category_panel.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "annotations/spot_annotations.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "window/services/command_services.h"
#include "panels/panel_builder.h"
#include "reports/external_viewer.h"
#include "shell/file_select_panels.h"
#include "shell/text_inputs.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_lifecycle.h"
#include "window/panels/panel_element_state.h"
#include "window/windows/placement.h"

namespace {

constexpr int32_t kLabelGroup = 1;
constexpr int32_t kRadioGroup = 3;
constexpr int32_t kFileLabelGroup = 5;
constexpr int32_t kButtonGroup = 2;
constexpr int kDescVisible = 40;
constexpr int kFolderVisible = 40;
constexpr int kNameVisible = int(kAnnotNameBytes);

// Maps a category kind to its radio button. 0 means that no button stands for the kind, and the
// caller then switches none on.
int32_t radio_of(int32_t kind) {
  switch (kind) {
    case ANNOT_KIND_TEXT: return ACP_TEXT;
    case ANNOT_KIND_LIST: return ACP_KEYWORD;
    case ANNOT_KIND_OPEN_URL: return ACP_URL;
    case ANNOT_KIND_OPEN_FILE: return ACP_FILE;
    default: return 0;
  }
}

}  // namespace

CSpotAnnotCategPanel::CSpotAnnotCategPanel(MatchSet* experiment, CSpotAnnotCategory* category, const char* actionWord)
    : m_category(category), m_actionWord(actionWord) {
  if (!experiment || !category || !actionWord) throw CTLException(kAnnotTag);
  // The name can be typed for a category still being created, or for one whose present name passes
  // annot_is_from_ambrova. For others it is fixed, and mBuildControls, mTakeInputs and mValidate
  // follow this flag.
  m_nameEditable = (category->m_flags & ANNOT_CREATING) || annot_is_from_ambrova(category->m_text.name);
  // Working copies: the panel edits these and leaves the category alone until mApply.
  m_texts = category->m_text;
  m_kind = category->m_type;
  m_link = std::make_unique<AnnotLinkTemplate>(m_texts.name);
}

CSpotAnnotCategPanel::~CSpotAnnotCategPanel() { mReleaseResources(); }

void CSpotAnnotCategPanel::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder frame = root.mAddTitledFrame(ACP_FRAME, ROW_NEW, "Category", 0);
  frame.mAddValueLabel(ACP_NAME_LABEL, ROW_NEW, "Name", kLabelGroup);
  // The same control number is used for both forms, so mUpdateControls can show the name without
  // asking which one was built.
  if (m_nameEditable)
    frame.mAddTextInput(ACP_NAME, ROW_SAME, m_texts.name, int(sizeof m_texts.name), kNameVisible);
  else
    frame.mAddTextField(ACP_NAME, ROW_SAME, m_texts.name, int(sizeof m_texts.name), kNameVisible, false, false, false);
  frame.mAddValueLabel(ACP_DESC_LABEL, ROW_NEW, "Description", kLabelGroup);
  frame.mAddTextInput(ACP_DESC, ROW_SAME, m_texts.desc, int(sizeof m_texts.desc), kDescVisible);

  PanelBuilder type = root.mAddTitledFrame(ACP_TYPE_FRAME, ROW_NEW, "Type of entry", 0);
  PanelBuilder radios = type.mAddFrame(ACP_RADIO_FRAME, ROW_NEW);
  radios.mAddRadioButton(ACP_TEXT, ROW_NEW, "Text", kRadioGroup, 0);
  radios.mAddRadioButton(ACP_KEYWORD, ROW_SAME, "Keyword", kRadioGroup, 0);
  radios.mAddRadioButton(ACP_URL, ROW_SAME, "URL arg", kRadioGroup, 0);
  radios.mAddRadioButton(ACP_FILE, ROW_SAME, "Filename", kRadioGroup, 0);
  type.mAddFrame(ACP_TEXT_PAGE, ROW_NEW);
  type.mAddFrame(ACP_KEYWORD_PAGE, ROW_NEW);
  PanelBuilder link = type.mAddFrame(ACP_URL_PAGE, ROW_NEW);
  // The link template builds its own controls, numbered from ACP_LINK_FIRST. mTakeInputs finds
  // them by the same offset, so the two must stay in agreement.
  m_link->mBuildControls(link, ACP_LINK_FIRST, kLabelGroup);
  PanelBuilder file = type.mAddFrame(ACP_FILE_PAGE, ROW_NEW);
  file.mAddValueLabel(ACP_EXT_LABEL, ROW_NEW, "File extension", kFileLabelGroup);
  file.mAddTextInput(ACP_EXT, ROW_SAME, m_texts.opfile_ext, int(sizeof m_texts.opfile_ext), int(kAnnotExtBytes));
  file.mAddValueLabel(ACP_FOLDER_LABEL, ROW_NEW, "Files in folder", kFileLabelGroup);
  file.mAddTextField(ACP_FOLDER, ROW_SAME, m_texts.opfile_path, int(sizeof m_texts.opfile_path), kFolderVisible, false,
                     false, false);
  file.mAddButton(ACP_BROWSE, ROW_SAME, "Browse...", 0);

  root.mAddButton(ACP_DONE, ROW_NEW, "Done", kButtonGroup);
  root.mAddButton(ACP_CANCEL, ROW_SAME, "Cancel", kButtonGroup);
  root.mAddButton(ACP_HELP, ROW_SAME, "Help", kButtonGroup);
}

void CSpotAnnotCategPanel::mAfterBuild() {
  mSetDefaultControl(ACP_DONE);
  mSetCancelControl(ACP_CANCEL);
  // No radio for a rich-text category: its kind stays unless one is picked.
  if (const int32_t radio = radio_of(m_kind)) panel_set_element_on(mGetRecord(), radio, true, false, true);
  char title[64];
  std::snprintf(title, sizeof title, "%s Category", m_actionWord);
  mSetTitle(title);
  // Keyword cannot be picked here, yet a category that already has that kind still shows its
  // button as on.
  mEnableControl(ACP_KEYWORD, false);
  // Stands until Done sets 0, so closing the panel in another way is read by mEditDialog as not
  // accepted.
  mSetModalResult(-2);
}

void CSpotAnnotCategPanel::mUpdateControls() {
  shell_input_show(this, ACP_NAME, m_texts.name);
  shell_input_show(this, ACP_DESC, m_texts.desc);
  // The link and file pages are hidden unless the kind needs them, so with a text or keyword kind
  // neither is visible.
  mHideControl(ACP_URL_PAGE, m_kind != ANNOT_KIND_OPEN_URL);
  mHideControl(ACP_FILE_PAGE, m_kind != ANNOT_KIND_OPEN_FILE);
  if (m_kind == ANNOT_KIND_OPEN_URL) m_link->mRedraw(*this);
  if (m_kind == ANNOT_KIND_OPEN_FILE) {
    shell_input_show(this, ACP_EXT, m_texts.opfile_ext);
    shell_input_show(this, ACP_FOLDER, m_texts.opfile_path);
  }
}

// Reads the controls into the copies, for text that was typed but not yet committed. A fixed name
// has no input to read, and the link fields are read only while the kind is a link.
void CSpotAnnotCategPanel::mTakeInputs() {
  if (m_nameEditable) shell_input_take(this, ACP_NAME, m_texts.name, int(sizeof m_texts.name));
  shell_input_take(this, ACP_DESC, m_texts.desc, int(sizeof m_texts.desc));
  shell_input_take(this, ACP_EXT, m_texts.opfile_ext, int(sizeof m_texts.opfile_ext));
  if (m_kind == ANNOT_KIND_OPEN_URL) {
    shell_input_take(this, ACP_LINK_FIRST + LINK_NAME, m_link->linkname, int(kLinkFieldBytes));
    shell_input_take(this, ACP_LINK_FIRST + LINK_URL, m_link->linkurl, int(kLinkFieldBytes));
  }
}

// Shows an alert for the first problem found and returns false. A fixed name has to pass the blank
// test alone, since it cannot have been changed.
bool CSpotAnnotCategPanel::mValidate(const PlacementDesc* placement) {
  if (str_blank(m_texts.name)) {
    annot_alert(ALERT_ALERT, kAcpNoName, nullptr, placement);
    return false;
  }
  if (!m_nameEditable) return true;
  if ((m_category->m_flags & ANNOT_CREATING) && annot_is_from_ambrova(m_texts.name)) {
    annot_alert(ALERT_ALERT, kAcpAmbrovaName, nullptr, placement);
    return false;
  }
  // An unchanged name is accepted before the lookup in the store, which would otherwise find this
  // very category and report its name as in use.
  if (std::strcmp(m_texts.name, m_category->m_text.name) == 0) return true;
  CSpotAnnotStore* store = m_category->m_store;
  if (store && store->mFindCategory(m_texts.name)) {
    annot_alert(ALERT_ALERT, kAcpNameInUse, m_texts.name, placement);
    return false;
  }
  return true;
}

// Compares field by field and writes what differs, so pressing Done without an edit does not set
// ANNOT_CHANGED.
void CSpotAnnotCategPanel::mApply() {
  CSpotAnnotCategory& c = *m_category;
  bool changed = false;
  if (std::strcmp(m_texts.name, c.m_text.name) != 0) {
    // The rename comes before the link is stored, because the link takes its category name from
    // the category itself. In the other order the template would be filed under the old name.
    c.mSetName(m_texts.name);
    c.m_flags &= uint8_t(~ANNOT_CREATING);
    changed = true;
  }
  if (std::strcmp(m_texts.desc, c.m_text.desc) != 0) {
    c.mSetDescription(m_texts.desc);
    changed = true;
  }
  if (m_kind != c.m_type) {
    c.m_type = m_kind;
    changed = true;
  }
  // The template is stored separately from the category, so a change to the link alone does not
  // mark the category as changed.
  if (m_link->m_changed) {
    str_ncopy(m_link->catname, c.m_text.name, kLinkFieldBytes);
    m_link->mStore();
  }
  if (std::strcmp(m_texts.opfile_ext, c.m_text.opfile_ext) != 0 ||
      std::strcmp(m_texts.opfile_path, c.m_text.opfile_path) != 0) {
    str_ncopy(c.m_text.opfile_ext, m_texts.opfile_ext, sizeof c.m_text.opfile_ext);
    // Works on the category's own copy, so it has to follow the line that fills it.
    c.mTrimExtension();
    str_ncopy(c.m_text.opfile_path, m_texts.opfile_path, sizeof c.m_text.opfile_path);
    changed = true;
  }
  if (changed) c.m_flags |= ANNOT_CHANGED;
}

// A template already stored under the name wins. Failing that, the name "swissprot", in any letter
// case, gets a ready-made link and also has its description overwritten; other names start with an
// empty template.
void CSpotAnnotCategPanel::mSetDefaultLink() {
  str_ncopy(m_link->catname, m_texts.name, kLinkFieldBytes);
  if (m_link->mLoad(m_texts.name)) return;
  if (str_icmp(m_texts.name, "swissprot") == 0) {
    str_ncopy(m_texts.desc, "SwissProt key", sizeof m_texts.desc);
    m_link->mSetSwissProtDefault();
  } else {
    m_link->mSetEmptyDefault();
  }
}

void CSpotAnnotCategPanel::mBrowseFolder(const PlacementDesc* placement) {
  std::string folder;
  try {
    folder = file_select_directory(placement, m_texts.opfile_path, false);
  } catch (const CTLCanceledException&) {
    // Leaving the folder chooser keeps the folder that was there.
    return;
  }
  // Paths are written with "/"; a "\" typed or kept from elsewhere is one.
  for (char& c : folder)
    if (c == '\\') c = '/';
  str_ncopy(m_texts.opfile_path, folder.c_str(), sizeof m_texts.opfile_path);
}

// The link template gets its own controls first, and those events skip the redraw here. A change
// of kind, or a folder chosen, goes on to mUpdateControls.
int CSpotAnnotCategPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  if (m_link->mOwnsControl(event.ident)) {
    m_link->mOnControlAction(*this, event);
    return PANEL_GO_ON;
  }
  switch (event.ident) {
    case ACP_DONE:
      // Taking the inputs must precede the validation, or text still uncommitted would be neither
      // checked nor saved. If the check fails, the panel stays open with the category untouched.
      mTakeInputs();
      if (!mValidate(&placement)) return PANEL_GO_ON;
      mApply();
      mSetModalResult(0);
      [[fallthrough]];
    case ACP_CANCEL:
      // In a modal run the caller owns the panel, as mEditDialog does with its local object, so
      // the run is merely ended. Otherwise the panel has to close itself.
      if (mRunningModally()) return PANEL_END_MODAL;
      mClose();
      return PANEL_STOP;
    case ACP_HELP: guide_services().mShowHelpTopic(kAcpHelpTopic); return PANEL_GO_ON;
    case ACP_TEXT: m_kind = ANNOT_KIND_TEXT; break;
    case ACP_KEYWORD: m_kind = ANNOT_KIND_LIST; break;
    case ACP_FILE: m_kind = ANNOT_KIND_OPEN_FILE; break;
    case ACP_URL:
      // Collects the typed name first, because the template is looked up by it, and because the
      // redraw below would put the old texts back over uncommitted ones.
      mTakeInputs();
      m_kind = ANNOT_KIND_OPEN_URL;
      mSetDefaultLink();
      break;
    case ACP_BROWSE: mBrowseFolder(&placement); break;
    default: return PANEL_GO_ON;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

int CSpotAnnotCategPanel::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  if (m_link->mOwnsControl(event.ident)) {
    m_link->mOnControlEvent(event);
    return PANEL_GO_ON;
  }
  // Acts when a text is committed or Return is pressed; other text events are ignored, so no alert
  // interrupts typing.
  if (event.kind != CE_TEXT_COMMIT && event.kind != CE_TEXT_RETURN) return PANEL_GO_ON;
  if (event.ident == ACP_NAME) {
    shell_input_take(this, ACP_NAME, m_texts.name, int(sizeof m_texts.name));
    // For a link category a new name may have a template of its own, so it is loaded again, but
    // not under a name that was refused.
    if (m_kind == ANNOT_KIND_OPEN_URL && mValidate(&placement)) mSetDefaultLink();
    mUpdateControls();
  } else if (event.ident == ACP_EXT) {
    shell_input_take(this, ACP_EXT, m_texts.opfile_ext, int(sizeof m_texts.opfile_ext));
    const char* p = m_texts.opfile_ext;
    while (*p == '.') ++p;
    // Drops the leading dots: "..txt" becomes "txt". The two ranges overlap, which memmove allows
    // and memcpy does not, and the extra byte moves the terminating null along.
    std::memmove(m_texts.opfile_ext, p, std::strlen(p) + 1);
    if (*m_texts.opfile_ext) {
      ExternalViewer viewer(m_texts.opfile_ext);
      // This is a warning and no refusal: the extension is kept even if no viewer can be launched
      // for it.
      if (!viewer.mCanLaunch()) annot_alert(ALERT_ALERT, kAcpNoViewer, viewer.mErrorText().c_str(), &placement);
    }
    shell_input_show(this, ACP_EXT, m_texts.opfile_ext);
  }
  return PANEL_GO_ON;
}

// ---------------------------------------------------------------------------

bool CSpotAnnotCategory::mEditDialog(const char* actionWord, const PlacementDesc* placement) {
  // The category must belong to a store, which supplies the experiment. The panel lives on the
  // stack for the length of the modal run, and the result is true only if Done was accepted.
  CSpotAnnotCategPanel panel(m_store->mExperiment(), this, actionWord);
  if (placement) panel.mSetPlacement(placement);
  return panel.mRunModal(kAcpOpenFlags) == 0;
}
