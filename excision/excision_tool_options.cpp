/*
 * Keeps the user's spot-cutting choices in memory and moves them to and from an XML file,
 * translating between codes, file keys and shown labels through small tables. Building the object
 * reads the file at once, and tip or plate lists that the file's root leaves empty are filled with
 * built-in ones. Setters built on mAssign compare before they store, so they mark a change only
 * for a real difference, while loading writes the fields directly. Saving builds the whole
 * document first and commits it only once every byte has been written. The choosers run a modal
 * list beside a panel control and pass the pick to the same setters.
 */
#include "excision/excision_tool_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "excision/excision_option_components.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cutter.h"
#include "foundation/document_save.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/xml_document.h"
#include "panels/choosers.h"
#include "panels/multi_select_list.h"
#include "shell/install_paths.h"
#include "window/services/command_services.h"

namespace {

// A row of a lookup table: the code used in memory, the key written to the file and the label
// shown to the user. Tables that are never searched by label leave it null, so a label search must
// stay on kMaterials.
struct Named {
  int code;
  const char* key;
  const char* label;
};
// The row for code 0 must stay first, because sMaterialKey takes row 0 as its answer for a code
// that is not here.
constexpr Named kMaterials[] = {{0, "UnknownMaterial", "Other material"},
                                {1, "FreeGel", "Free gel"},
                                {2, "PlasticBackedGel", "Plastic-backed gel"},
                                {3, "GlassBackedGel", "Glass-backed gel"},
                                {4, "PVDFMembrane", "PVDF membrane"}};
constexpr Named kPlateTypes[] = {{MTP_TYPE_96_WELL, "96WellMtp", nullptr},
                                 {MTP_TYPE_384_WELL, "384WellMtp", nullptr},
                                 {MTP_TYPE_96_TUBE, "96TubePlate", nullptr}};
constexpr Named kLoadingOrders[] = {{MTP_FILL_BY_ROWS, "A1A2", nullptr}, {MTP_FILL_BY_COLUMNS, "A1B1", nullptr}};
constexpr const char* kUnknownMaterialLabel = "Unknown material";
// This key is in no table row, so a plate saved with it reads back as type 0 and mLoad turns it
// away with an alert.
constexpr const char* kUnknownPlateKey = "UnknownPlateType";
constexpr const char* kUnknownOrderKey = "UnknownWellSort";

// Tip sizes are told apart by their nearest whole number of tenths.
constexpr double kTenthsPerMm = 10;
constexpr long kTip10Tenths = 10;
constexpr long kTip15Tenths = 15;
// Half the tip size, since the requests work with a radius: 1.0 mm gives 0.5 and 1.5 mm gives
// 0.75.
constexpr float kTip10RadiusMm = 0.5f;
constexpr float kTip15RadiusMm = 0.75f;
constexpr float kDefaultTipSizes[] = {1.0f, 1.5f};
// The well volume list: as wide as this, a row per volume, 1 to 10 shown.
constexpr int kVolumeChooserChars = 15;
constexpr std::size_t kVolumeTextBytes = 32;

struct DefaultPlate {
  int type;
  bool selected;
  std::vector<float> volumes;
};
// Built on the first call and shared after that. One type is marked selected, so fresh options
// already have a plate to answer with.
const std::vector<DefaultPlate>& default_plates() {
  static const std::vector<DefaultPlate> plates = {
      {MTP_TYPE_96_WELL, true, {0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 2.0f}},
      {MTP_TYPE_384_WELL, false, {0.05f, 0.1f, 0.2f, 0.4f}},
      {MTP_TYPE_96_TUBE, false, {1.0f, 1.2f}}};
  return plates;
}

// Returns null for a code without a row; each caller picks its own fallback text.
template <std::size_t N>
const Named* by_code(const Named (&table)[N], int code) {
  for (const Named& n : table)
    if (n.code == code) return &n;
  return nullptr;
}
// 0 stands for "not found", which works because no plate type or order key in use here may map to
// it. For materials it is also the code of a real row, so an unknown key and "UnknownMaterial"
// read the same.
template <std::size_t N>
int code_of_key(const Named (&table)[N], const std::string& key) {
  for (const Named& n : table)
    if (key == n.key) return n.code;
  return 0;
}

// Rounding to tenths absorbs the error of a float that went through text: 1.04 gives 10 and counts
// as the 1.0 mm tip, while 1.2 gives 12 and matches neither.
int tip_choice_of_size(float size_mm) {
  const long tenths = std::lround(size_mm * kTenthsPerMm);
  if (tenths == kTip10Tenths) return CExcisionToolOptions::kTip10;
  if (tenths == kTip15Tenths) return CExcisionToolOptions::kTip15;
  return CExcisionToolOptions::kTipNone;
}

// An empty detail goes on as null, so callers can pass "" when there is nothing to add.
void alert(int kind, const char* message, const std::string& detail, Gvrwin* placement) {
  app_commands().mAlert(kind, message, detail.empty() ? nullptr : detail.c_str(), placement);
}

// The element's children of a name, in file order.
std::vector<XMLDocNode*> children_named(const XMLDocNode* parent, const char* name) {
  std::vector<XMLDocNode*> out;
  // A null parent gives an empty list, so mLoad can loop over a section that the file does not
  // have without testing for it first.
  if (parent) parent->mFindChildren(name, &out);
  return out;
}

}  // namespace

CExcisionToolOptions::CExcisionToolOptions() { mLoadFile(); }

std::string CExcisionToolOptions::sFilePath() { return path_join(install_paths().user_prm_dir, kExcisionOptionsFileName); }

// Ends in one of three ways: no file gives the built-in lists, a parsed file goes to mLoad, and a
// damaged one raises the alert, sets the flag that mSave acts on and then gives the built-in lists
// too.
void CExcisionToolOptions::mLoadFile() {
  const std::string path = sFilePath();
  if (file_exists(path.c_str())) {
    XMLDocument document;
    std::string error;
    if (document.mReadFile(path, &error)) {
      mLoad(document);
      // mLoad adds the built-in lists itself where they are needed; going on to the calls below
      // would append them a second time.
      return;
    }
    // What was read before the damage is not trusted: the defaults stand.
    m_unreadable = true;
    alert(ALERT_ERROR, kExcisionOptionsUnreadableText, path + "\n" + error, nullptr);
  }
  mAddDefaultTips();
  mAddDefaultPlates();
}

// Neither size is marked selected here. The choice in force is m_tipChoice, and mSave works out
// the selected marks from it.
void CExcisionToolOptions::mAddDefaultTips() {
  for (float size : kDefaultTipSizes) m_tips.push_back({size, false});
  mChange();
}

void CExcisionToolOptions::mAddDefaultPlates() {
  for (const DefaultPlate& d : default_plates()) {
    Plate plate{d.type, d.selected, {}};
    // The second value is worked out before the push, so wells is still empty for the first volume
    // alone and that one becomes the selected volume.
    for (float volume : d.volumes) plate.wells.push_back({volume, plate.wells.empty()});
    m_plates.push_back(plate);
  }
  mChange();
}

// Sections that are absent leave their fields at the values from the class. Fields are set without
// mAssign, so reading a complete file does not mark the options changed; adding built-in tips or
// plates does.
void CExcisionToolOptions::mLoad(const XMLDocNode& document) {
  const XMLDocNode* root = document.mFindDescendant("options_root", true);
  if (!root) return;
  if (const XMLDocNode* gel = root->mFindDescendant("gel_mode", false)) {
    // Any text other than "auto", a missing one included, means manual.
    m_gelMode = gel->mGetAttribute("selection") == "auto" ? kGelModeAuto : kGelModeManual;
    if (const XMLDocNode* automatic = gel->mFindDescendant("auto", false)) {
      m_includeQuality = automatic->mGetAttributeBool("include_quality");
      m_selectionRatio = float(automatic->mGetAttributeDouble("selection_ratio"));
    }
  }
  if (const XMLDocNode* cut = root->mFindDescendant("cut_mode", false)) {
    m_multipleCuts = cut->mGetAttributeBool("multi");
    m_maxCuts = cut->mGetAttributeInt("max_cuts");
    m_material = sMaterialFromKey(cut->mGetAttribute("material"));
  }
  for (const XMLDocNode* tip : children_named(root->mFindDescendant("tips", false), "tip")) {
    const Tip t{float(tip->mGetAttributeDouble("size")), tip->mGetAttributeBool("selected")};
    m_tips.push_back(t);
    // With several tips marked, the last one in the file wins. A marked tip of another size, say
    // 2.0, gives 20 tenths and so kTipNone; with no mark at all the choice keeps its earlier
    // value.
    if (t.selected) m_tipChoice = tip_choice_of_size(t.size_mm);
  }
  if (m_tips.empty()) mAddDefaultTips();
  const XMLDocNode* plates = root->mFindDescendant("plates", false);
  for (const XMLDocNode* node : children_named(plates, "plate")) {
    const std::string key = node->mGetAttribute("type");
    const int type = sPlateTypeFromKey(key);
    // An unknown type is reported with its key and left out, and the remaining plates are still
    // read. As mSave writes m_plates only, such an entry is not written back.
    if (type == 0) {
      alert(ALERT_ERROR, kExcisionUnknownPlateText, key, nullptr);
      continue;
    }
    Plate plate{type, node->mGetAttributeBool("selected"), {}};
    for (const XMLDocNode* well : children_named(node->mFindDescendant("wells", false), "well"))
      plate.wells.push_back({float(well->mGetAttributeDouble("volume")), well->mGetAttributeBool("selected")});
    m_plates.push_back(plate);
  }
  if (plates)
    if (const XMLDocNode* order = plates->mFindDescendant("loading_order", false))
      m_loadingOrder = sLoadingOrderFromKey(order->mGetText());
  // Also reached when each plate in the file was of an unknown type, so the user is not left
  // without a plate to pick.
  if (m_plates.empty()) mAddDefaultPlates();
}

// The document is complete in memory before the disk is touched. Any failure shows an alert and
// returns false.
bool CExcisionToolOptions::mSave() {
  XMLDocument document;
  XMLDocNode* root = document.mAddElement("options_root");
  XMLDocNode* gel = root->mAddElement("gel_mode");
  gel->mSetAttribute("selection", m_gelMode == kGelModeAuto ? "auto" : "manual");
  XMLDocNode* automatic = gel->mAddElement("auto");
  automatic->mSetAttribute("include_quality", m_includeQuality);
  automatic->mSetAttribute("selection_ratio", double(m_selectionRatio));
  XMLDocNode* cut = root->mAddElement("cut_mode");
  cut->mSetAttribute("multi", m_multipleCuts);
  cut->mSetAttribute("max_cuts", m_maxCuts);
  cut->mSetAttribute("material", sMaterialKey(m_material));
  XMLDocNode* tips = root->mAddElement("tips");
  for (const Tip& t : m_tips) {
    XMLDocNode* tip = tips->mAddElement("tip");
    tip->mSetAttribute("size", double(t.size_mm));
    const int choice = tip_choice_of_size(t.size_mm);
    // The mark comes from m_tipChoice and not from the tip's own flag, because mSetTipChoice
    // changes only the former. The test for kTipNone matters when no tip is chosen: a 2.0 mm tip
    // also gives kTipNone and would otherwise be written as selected.
    tip->mSetAttribute("selected", choice != kTipNone && choice == m_tipChoice);
  }
  XMLDocNode* plates = root->mAddElement("plates");
  for (const Plate& p : m_plates) {
    XMLDocNode* plate = plates->mAddElement("plate");
    plate->mSetAttribute("type", sPlateTypeKey(p.type));
    plate->mSetAttribute("selected", p.selected);
    XMLDocNode* wells = plate->mAddElement("wells");
    for (const Well& w : p.wells) {
      XMLDocNode* well = wells->mAddElement("well");
      well->mSetAttribute("volume", double(w.volume_ml));
      well->mSetAttribute("selected", w.selected);
    }
  }
  plates->mAddTextElement("loading_order", sLoadingOrderKey(m_loadingOrder));

  const std::string path = sFilePath();
  try {
    // This has to come before the replacement below, which would destroy the damaged file. When it
    // throws, the save stops and the flag stays set, so the next save tries again.
    if (m_unreadable) document_keep_unreadable(path);
  } catch (const CTLException& failure) {
    alert(ALERT_ERROR, kExcisionOptionsSaveFailedText, failure.text(), nullptr);
    return false;
  }
  // Cleared once the old file has been put aside, even if the write below fails; a later save then
  // does not put it aside twice.
  m_unreadable = false;
  const std::string text = document.mWriteText(XML_DECL_PLAIN, XML_EOL_LF, true);
  file_replace_state state;
  FILE* out = file_replace_open(&state, path.c_str());
  // A short write counts as a failure. Only a full one is committed, otherwise the replacement is
  // abandoned, and a commit that does not answer 0 is a failure as well.
  bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out) {
    if (!written)
      file_replace_abort(&state);
    else
      written = file_replace_commit(&state) == 0;
  }
  if (!written) {
    alert(ALERT_ERROR, kExcisionOptionsSaveFailedText, path + "\n" + errno_text(errno_code()), nullptr);
    return false;
  }
  return true;
}

// ---- setters ----

void CExcisionToolOptions::mSetGelMode(int mode) {
  mAssign(m_gelMode, mode);
}
void CExcisionToolOptions::mSetIncludeQuality(bool include) {
  mAssign(m_includeQuality, include);
}
void CExcisionToolOptions::mSetSelectionRatio(float ratio) {
  mAssign(m_selectionRatio, ratio);
}
void CExcisionToolOptions::mSetMaxCuts(int cuts) {
  const unsigned u = unsigned(cuts);
  // The unsigned conversion saves a separate test for negatives: -1 becomes a huge value and takes
  // the same branch as 12.
  const int clamped = u == 0 ? kMinCuts : u > unsigned(kMaxCuts) ? kMaxCuts : cuts;
  mAssign(m_maxCuts, clamped);
}
void CExcisionToolOptions::mSetMultipleCuts(bool multiple) {
  mAssign(m_multipleCuts, multiple);
}
void CExcisionToolOptions::mSetMaterial(int material) {
  mAssign(m_material, material);
}
void CExcisionToolOptions::mSetTipChoice(int choice) {
  mAssign(m_tipChoice, choice);
}
void CExcisionToolOptions::mSetLoadingOrder(int order) {
  mAssign(m_loadingOrder, order);
}

bool CExcisionToolOptions::mTypeMaxCuts(const std::string& text, Gvrwin* placement) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old error would make a good number
  // look bad.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be used up: "7" passes, "7x" and "7 " stop early and are refused. Leading
  // spaces are skipped by strtol and accepted.
  const bool number = !text.empty() && end && *end == '\0' && errno == 0;
  if (!number || value < kMinCuts || value > kMaxCuts) {
    alert(ALERT_ALERT, kExcisionMaxCutsRangeText, "", placement);
    return false;
  }
  mSetMaxCuts(int(value));
  return true;
}

float CExcisionToolOptions::mGetTipRadius() const {
  switch (m_tipChoice) {
    case kTip10: return kTip10RadiusMm;
    case kTip15: return kTip15RadiusMm;
    default: return 0;
  }
}

// ---- plates ----

int CExcisionToolOptions::mGetSelectedPlateType() const {
  for (const Plate& p : m_plates)
    if (p.selected) return p.type;
  return 0;
}

int CExcisionToolOptions::mGetSelectedPlateWellCount() const { return mtp_type_well_count(mGetSelectedPlateType()); }

void CExcisionToolOptions::mSelectPlateType(int type) {
  bool newly = false;
  for (Plate& p : m_plates) {
    // Choosing the type that is already selected leaves newly false, so the options are not marked
    // changed. The flag has to be read before the next line overwrites it.
    if (p.type == type && !p.selected) newly = true;
    p.selected = p.type == type;
  }
  if (newly) mChange();
}

float CExcisionToolOptions::mGetSelectedVolume() const { return mGetSelectedVolume(mGetSelectedPlateType()); }

float CExcisionToolOptions::mGetSelectedVolume(int type) const {
  for (const Plate& p : m_plates) {
    if (p.type != type) continue;
    for (const Well& w : p.wells)
      if (w.selected) return w.volume_ml;
    // The first entry of the type decides; a second entry of the same type is not searched even if
    // this one has no selected volume.
    return 0;
  }
  return 0;
}

void CExcisionToolOptions::mSelectVolume(int type, std::size_t index) {
  for (Plate& p : m_plates) {
    if (p.type != type) continue;
    // Exactly one volume stays selected when the index is in range; an index past the end clears
    // them all.
    for (std::size_t i = 0; i < p.wells.size(); ++i) p.wells[i].selected = i == index;
    return;
  }
}

std::unique_ptr<CExcisionToolOptionsCutOptionsPanelComponent> CExcisionToolOptions::mNewCutOptionsComponent(
    CPanel* panel, int32_t first_ident) {
  return std::make_unique<CExcisionToolOptionsCutOptionsPanelComponent>(panel, first_ident, this);
}

std::unique_ptr<CExcisionToolOptionsPlateTypePanelComponent> CExcisionToolOptions::mNewPlateTypeComponent(
    CPanel* panel, int32_t first_ident, bool offer_tubes, bool check_well_a1) {
  return std::make_unique<CExcisionToolOptionsPlateTypePanelComponent>(panel, first_ident, this, offer_tubes,
                                                                       check_well_a1);
}

// ---- choosers ----

void CExcisionToolOptions::mChooseMaterial(CPanel* panel, int32_t control_ident) {
  std::vector<std::string> labels;
  for (const Named& n : kMaterials)
    if (mIsMaterialAllowed(n.code)) labels.push_back(n.label);
  CComboBoxChooser chooser(labels, panel, control_ident);
  // The list may lack some materials, so a row number is not a material code. With 1 and 3
  // allowed, row 1 is "Glass-backed gel", code 3, hence the way back through the label. A negative
  // answer means no pick.
  if (chooser.mRunModal(0) >= 0) mSetMaterial(sMaterialFromLabel(chooser.mGetSelectedText()));
}

bool CExcisionToolOptions::mChooseVolume(int type, CPanel* panel, int32_t control_ident) {
  auto entry = std::find_if(m_plates.begin(), m_plates.end(), [type](const Plate& p) { return p.type == type; });
  if (entry == m_plates.end()) return true;
  // At least one row even for an entry without volumes, and at most CHOOSER_MAX_ROWS.
  const int rows = std::clamp(int(entry->wells.size()), 1, CHOOSER_MAX_ROWS);
  CComboBoxChooser chooser(rows, kVolumeChooserChars, panel, control_ident);
  for (std::size_t i = 0; i < entry->wells.size(); ++i) {
    char text[kVolumeTextBytes];
    std::snprintf(text, sizeof text, "%.2f", double(entry->wells[i].volume_ml));
    chooser.mGetList()->mAddRowWithData(text, 0, int64_t(i));
  }
  // Gives the list one blank row to show. Picking it returns row 0, for which mSelectVolume finds
  // nothing to mark.
  if (entry->wells.empty()) chooser.mGetList()->mAddRow("", 0);
  const int picked = chooser.mRunModal(0);
  if (picked < 0) return false;
  // Rows were added in the order of the wells, so the row number is the volume's index.
  // mSelectVolume searches from the front like find_if above and reaches the same entry.
  mSelectVolume(type, std::size_t(picked));
  return true;
}

// ---- materials ----

void CExcisionToolOptions::mSetAllowedMaterials(const std::vector<int>& materials) {
  m_allowedMaterials = materials;
  // A material that is no longer allowed gives way to the first of the list: with 1 set and 2 and
  // 3 allowed, it becomes 2 and the options count as changed. An empty list lifts the restriction
  // and keeps the material.
  if (!materials.empty() && !mIsMaterialAllowed(m_material)) mSetMaterial(materials.front());
}

void CExcisionToolOptions::mAllowCutterMaterials(CSpotCutter& cutter) {
  // A cutter without restrictions leaves the present list of allowed materials as it is.
  if (!cutter.mRestrictsMaterials()) return;
  std::vector<int> materials;
  cutter.mGetMaterials(materials);
  mSetAllowedMaterials(materials);
}

bool CExcisionToolOptions::mIsMaterialAllowed(int material) const {
  return m_allowedMaterials.empty() ||
         std::find(m_allowedMaterials.begin(), m_allowedMaterials.end(), material) != m_allowedMaterials.end();
}

const char* CExcisionToolOptions::sMaterialKey(int material) {
  const Named* n = by_code(kMaterials, material);
  return n ? n->key : kMaterials[0].key;
}
// The fallback differs from the label of code 0, so an unlisted code shows "Unknown material" and
// not "Other material".
const char* CExcisionToolOptions::sMaterialLabel(int material) {
  const Named* n = by_code(kMaterials, material);
  return n ? n->label : kUnknownMaterialLabel;
}
int CExcisionToolOptions::sMaterialFromKey(const std::string& key) { return code_of_key(kMaterials, key); }
int CExcisionToolOptions::sMaterialFromLabel(const std::string& label) {
  for (const Named& n : kMaterials)
    if (label == n.label) return n.code;
  return 0;
}
const char* CExcisionToolOptions::sPlateTypeKey(int type) {
  const Named* n = by_code(kPlateTypes, type);
  return n ? n->key : kUnknownPlateKey;
}
int CExcisionToolOptions::sPlateTypeFromKey(const std::string& key) { return code_of_key(kPlateTypes, key); }
const char* CExcisionToolOptions::sLoadingOrderKey(int order) {
  const Named* n = by_code(kLoadingOrders, order);
  return n ? n->key : kUnknownOrderKey;
}
int CExcisionToolOptions::sLoadingOrderFromKey(const std::string& key) { return code_of_key(kLoadingOrders, key); }
