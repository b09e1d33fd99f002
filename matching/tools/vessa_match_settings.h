// The named settings of point-pattern matching: each set is a ".cmp" file of
// its own in the user's parameter directory, holding one section
// "MatchingSettings". A member's match list remembers the name of the set it
// was matched with, so that later matching and updates use the same values.
//
// A set's name becomes a file name: names with a path separator ('/' or
// '\'), a leading '.' or control characters, and the empty name, name no
// file; such a set is never read or written.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/settings.h"
#include "workset/items/wsitem.h"

class CPanel;
class MatchSet;

// The keys of the settings file, in the order they are described.
constexpr const char* kMatchOverlap = "kMatchOverlap";
constexpr const char* kMatchPreciseness = "kMatchPreciseness";
constexpr const char* kExtendMethode = "kExtendMethode";
constexpr const char* kExtendLibertyFactor = "kExtendLibertyFactor";
constexpr const char* kAddSpotsEnabled = "kAddSpotsEnabled";
constexpr const char* kAddSpotsSensibility = "kAddSpotsSensibility";

// The section of a settings file.
constexpr const char* kVessaSettingsSection = "MatchingSettings";

// How the primary matches are extended.
enum : int32_t {
  VESSA_EXTEND_DISABLED = 0,
  VESSA_EXTEND_RESTRICTED = 1,  // neighbour similarity with the liberty factor
  VESSA_EXTEND_CLASSIC = 2,     // three passes of the neighbour-list matcher
};

// The defaults of a new set.
constexpr int32_t kVessaDefaultPreciseness = 50;
constexpr int32_t kVessaDefaultLibertyFactor = 50;
constexpr int32_t kVessaDefaultSensibility = 50;

// What vessa_choose_settings answers.
enum : int {
  VESSA_CHOSEN = 0,
  VESSA_CHOOSE_FAILED = -1,  // no set, or the chosen file is unreadable
  VESSA_CHOOSE_CLOSED = -2,  // the chooser was closed without a choice
};

class VessaMatchSettings : public CSettings {
 public:
  // Defaults, no name.
  VessaMatchSettings() = default;
  // The other set's values; no name.
  VessaMatchSettings(const VessaMatchSettings& other);
  VessaMatchSettings& operator=(const VessaMatchSettings&) = delete;
  ~VessaMatchSettings() override = default;

  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;

  // Name and values.
  void mAssign(const VessaMatchSettings& other);
  // The six stored values (not the name, not the retry flag).
  bool mEquals(const VessaMatchSettings& other) const;
  // The name becomes the given one; true when its file exists and holds the
  // section (the values are read), else the values stay and false.
  bool mLoadByName(const std::string& name);
  // Writes the values into the file of the name (its other sections and
  // keys kept); the set keeps its own name. Throws CTLException naming the
  // name or the file when the name names no file or the file cannot be
  // written (the old file then stays as it was).
  void mSaveAs(const std::string& name) const;

  const std::string& mGetName() const { return m_name; }

  std::string m_name;
  bool m_overlap = false;
  int32_t m_preciseness = kVessaDefaultPreciseness;
  int32_t m_extendMethod = VESSA_EXTEND_DISABLED;
  int32_t m_libertyFactor = kVessaDefaultLibertyFactor;
  // Stored and carried with the set; no matching step reads them.
  bool m_addSpotsEnabled = false;
  int32_t m_addSpotsSensibility = kVessaDefaultSensibility;
  // Not stored: after an extension pass that added no pair, one more.
  bool m_extensionRetry = true;
};

const char* vessa_default_settings_name();
const char* vessa_automatch_settings_name();
const char* vessa_settings_extension();
bool vessa_is_default_settings_name(const std::string& name);
// Whether the name can be a file name in the parameter directory.
bool vessa_is_valid_settings_name(const std::string& name);
// The user's parameter directory joined with name + ".cmp"; empty for a
// name that names no file or without a parameter directory.
std::string vessa_settings_path(const std::string& name);
bool vessa_settings_exist(const std::string& name);
// Write the built-in sets (throw as mSaveAs does).
void vessa_create_default_settings();
void vessa_create_automatch_settings();
// Brings the installation's settings files into the user's parameter
// directory: those the user lacks (names compared without regard to case)
// and those newer than the user's copy. Single failures are passed over.
void vessa_install_settings_files();
// Lets the user pick a set beside the control: VESSA_CHOSEN with the name,
// VESSA_CHOOSE_FAILED (after an alert) or VESSA_CHOOSE_CLOSED.
int vessa_choose_settings(std::string* name, CPanel* panel, int32_t ident);
// The lines of an audit entry about a member matched with the set.
WsAuditDetails vessa_settings_summary(const VessaMatchSettings& settings, const MatchSet* experiment, int member);
