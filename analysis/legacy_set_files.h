// The analysis sets of older experiments: one text file per set, named
// after the set with the extension ".ust", in the experiment's data
// directory. They are read when an experiment has no set file of its own;
// nothing writes them. Each file becomes a record of key lines and spot
// lines, the record is brought into the ranges the set kinds take, and a
// set of the matching kind is made from it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class AnalysisSetManager;
class GelSpots;
class MatchSet;
class SspIndex;

// Indexes into the tables below.
enum LegacySetType : int16_t {
  LEGACY_QUANTITATIVE = 0,
  LEGACY_QUALITATIVE = 1,
  LEGACY_ARBITRARY = 2,
  LEGACY_BOOLEAN = 3,
  LEGACY_STATISTIC = 4,
  LEGACY_ANNOTATION = 5,
  LEGACY_TRANSFERRED = 6,
};
enum LegacyOperandType : int16_t { LEGACY_GELS = 0, LEGACY_SETS = 1, LEGACY_GROUPS = 2 };
// Operators: quantitative 1-8, qualitative 10-11, Boolean 12-18, arbitrary
// and matching 20-25, statistical 27-29 (0, 9, 19 and 26 are "none").
enum LegacyOperator : int16_t {
  LEGACY_OP_NONE = 0,
  LEGACY_OP_ABOVE_UPPER = 1,
  LEGACY_OP_BELOW_LOWER = 2,
  LEGACY_OP_BETWEEN = 3,
  LEGACY_OP_OUTSIDE = 4,
  LEGACY_OP_INCREASED = 5,
  LEGACY_OP_DECREASED = 6,
  LEGACY_OP_CHANGED = 7,
  LEGACY_OP_CONSERVED = 8,
  LEGACY_OP_ON = 10,
  LEGACY_OP_OFF = 11,
  LEGACY_OP_AND = 12,
  LEGACY_OP_NOT_AND = 13,
  LEGACY_OP_AND_NOT = 14,
  LEGACY_OP_OR = 15,
  LEGACY_OP_NOR = 16,
  LEGACY_OP_OR_NOT = 17,
  LEGACY_OP_XOR = 18,
  LEGACY_OP_ALL_SPOTS = 20,
  LEGACY_OP_UNIQUE_SPOTS = 21,
  LEGACY_OP_NO_SPOTS = 22,
  LEGACY_OP_MATCHED_SPOTS = 23,
  LEGACY_OP_UNMATCHED_SPOTS = 24,
  LEGACY_OP_SATURATED_SPOTS = 25,
  LEGACY_OP_NONE_26 = 26,
  LEGACY_OP_T_TEST = 27,
  LEGACY_OP_LOG_T_TEST = 28,
  LEGACY_OP_MANN_WHITNEY = 29,
};

constexpr int kLegacySetTypeCount = 7;
constexpr int kLegacyOperandTypeCount = 3;
constexpr int kLegacyOperatorCount = 30;
extern const char* const kLegacySetTypeNames[kLegacySetTypeCount];
extern const char* const kLegacyOperandTypeNames[kLegacyOperandTypeCount];
extern const char* const kLegacyOperatorNames[kLegacyOperatorCount];

// Field sizes of the record (characters), the line length read, the quan
// factors' count and defaults.
constexpr std::size_t kLegacyNameChars = 24;
constexpr std::size_t kLegacyDescriptionChars = 79;
constexpr std::size_t kLegacyOperandChars = 64;
constexpr std::size_t kLegacyLineChars = 127;
constexpr int kLegacyQuanFactors = 6;
constexpr float kLegacyDefaultQuanFactor = 2.0f;
constexpr float kLegacyDefaultQualitFactor = 20.0f;
// The smallest fold a quantitative record keeps.
constexpr float kLegacyFoldFloor = 0.01f;
// The flag-word bit of master spots in the shown set, cleared before an
// import.
constexpr uint32_t kLegacyShownSetBit = 0x00100000;

inline constexpr const char* kLegacyExtension = ".ust";
inline constexpr const char* kLegacyLoadingFormat = "Loading set '%s'.";
inline constexpr const char* kLegacyOpenFailedFormat = "Unable to open Analysis Set %s\n";
inline constexpr const char* kLegacySystemErrorFormat = "System error: %s\n";

// One file as read (in memory only).
struct LegacySetRecord {
  std::string name;
  std::string description;
  int16_t setType = LEGACY_QUANTITATIVE;
  int16_t operandType = LEGACY_GELS;
  int16_t op = LEGACY_OP_NONE;
  std::string leftOperand;
  std::string rightOperand;
  float foldLow = 0;
  float foldHigh = 0;
  float quanFactors[kLegacyQuanFactors] = {kLegacyDefaultQuanFactor, kLegacyDefaultQuanFactor,
                                           kLegacyDefaultQuanFactor, kLegacyDefaultQuanFactor,
                                           kLegacyDefaultQuanFactor, kLegacyDefaultQuanFactor};
  float qualitChgFactor = kLegacyDefaultQualitFactor;
  // Master spot indexes in the order read, each once; held marks them, so
  // that a spot repeated costs no search of the list.
  std::vector<int32_t> spots;
  std::vector<bool> held;
};

// One line (its line end cut off) into the record, against the master's
// spots and their SSP numbers (index null: the master has none). A spot
// line that names no spot of the master adds nothing.
void aset_parse_legacy_line(LegacySetRecord& record, const std::string& line, const GelSpots& master,
                            const SspIndex* index);
// Brings the record's type, operator, operand type and factors into the
// ranges of the kinds.
void aset_normalize_legacy_record(LegacySetRecord& record);
// The member (1..n) a legacy gel operand names: "name", "name (n)",
// "name-n" or "namesn" by the gel spots' name (any case) and sequence
// number n (1 without an ending), else the gel spots name equal to the
// whole text; 0 for none.
int aset_legacy_member(const MatchSet& experiment, const std::string& text);

// Reads dataDirectory/fileName into a set of the manager (a UTF-8 file
// converted to the program's texts): 0, or -1 with two lines appended to
// error ("Unable to open Analysis Set <set>", then "System error: <reason>",
// or the size or the line of a character the texts cannot hold).
int analysis_set_read_legacy_file(const std::string& fileName, AnalysisSetManager& manager,
                                  const std::string& setName, std::string& error);
// Reads every ".ust" file of the manager's experiment, in name order, and
// resolves the Boolean sets' operands: -1 when the manager has no
// experiment or any file could not be read (each is named in error, the
// others are read), else 0. Without master gel spots nothing is read.
int analysis_set_import_legacy(AnalysisSetManager& manager, std::string& error);
