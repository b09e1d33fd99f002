/*
 * Turns the text files of older sets into analysis sets of the kinds the manager knows. A file's
 * bytes are cut into lines, each line fills part of a LegacySetRecord, the finished record is
 * normalised, and mCreateFromLegacy picks a kind whose mInitFromLegacy copies the record into the
 * set's own fields. Normalising has to wait for the last line, because it combines the operator
 * with bounds that may come in any order. Boolean operands stay as names until the whole folder is
 * read, since a set may name one whose file comes later; mResolveLegacyOperands then looks them
 * up.
 */
#include "analysis/legacy_set_files.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_numbers.h"
#include "experiment/match_set.h"
#include "foundation/drives_backups.h"
#include "foundation/file_utils.h"
#include "foundation/text_encoding.h"
#include "foundation/text_files.h"
#include "quantities/spot_quantity_operand.h"
#include "window/commands/message_line.h"
#include "workset/items/wsitem.h"

// The position of a text is its LegacySetType value, so entries cannot be moved or removed without
// changing the enum as well.
const char* const kLegacySetTypeNames[kLegacySetTypeCount] = {"Quantitative", "Qualitative", "Arbitrary", "Boolean",
                                                              "Statistic",    "Annotation",  "Transferred"};
// Indexed by LegacyOperandType, and in step with kLegacyKindOfOperand below, which gives the set
// kinds' own value for each entry.
const char* const kLegacyOperandTypeNames[kLegacyOperandTypeCount] = {"gels", "sets", "grps"};
// The repeated "none" entries fill places 0, 9, 19 and 26, so that the names after them keep their
// LegacyOperator numbers. A look-up of "none" stops at the first of them and gives 0.
const char* const kLegacyOperatorNames[kLegacyOperatorCount] = {
    "none",          "> upper",           "< lower",         "> lower and < upper", "< lower and > upper",
    "increased",     "decreased",         "changed",         "conserved",           "none",
    "ON",            "OFF",               "AND",             "NOT AND",             "AND NOT",
    "OR",            "NOR",               "OR NOT",          "XOR",                 "none",
    "all spots",     "unique spots",      "no spots",        "matched spots",       "unmatched spots",
    "saturated spots", "none",            "student-t test",  "log student-t test",  "mann-whitney test"};

namespace {

// A spot line: the characters after the first digit that are looked at
// for the ends of its tokens.
constexpr std::size_t kLegacySpotScanFirst = 1;
// Together with the first position this bounds the scan: a ':' or ';' beyond the character at
// index 10 is not seen, and the token before it is then ignored.
constexpr std::size_t kLegacySpotScanLast = 10;
// A spot index has at most this many digits (it stays well inside 32 bits).
constexpr std::size_t kLegacyIndexDigits = 9;
// Kinds of operand a legacy set names.
constexpr int32_t kLegacyKindOfOperand[kLegacyOperandTypeCount] = {SpotQuanTypes::SQ_OPERAND_GELS,
                                                                   SpotQuanTypes::SQ_OPERAND_ANALYSIS_SETS,
                                                                   SpotQuanTypes::SQ_OPERAND_REPLICATES};
// Sequence-number endings of a gel name have one or two digits.
constexpr std::size_t kLegacySeqDigits = 2;

bool starts_with_nocase(const std::string& line, const char* key) {
  const std::size_t n = std::strlen(key);
  // A match guarantees that the line is at least as long as the key, which the caller needs before
  // it cuts the key off with substr.
  return line.size() >= n && strncasecmp(line.c_str(), key, n) == 0;
}

std::string cut(const std::string& text, std::size_t chars) { return text.substr(0, std::min(text.size(), chars)); }

// The index of the text in a table, any case; 0 when it is in none. Blanks
// after the value are no part of it.
template <std::size_t N>
int16_t table_index(const char* const (&table)[N], std::string value) {
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
  for (std::size_t i = 0; i < N; ++i)
    if (strcasecmp(value.c_str(), table[i]) == 0) return int16_t(i);
  // An unknown text is thus read as the first entry of its table: Quantitative for a set type,
  // gels for an operand type, none for an operator.
  return 0;
}

// A fold bound of the older files: within -1..1 no fold (1), a fold below
// -1 the reciprocal of its size.
float fold_of(float value) {
  // For example 0.5 gives 1, 3 stays 3 and -4 gives 0.25. This test also keeps 0 away from the
  // division below.
  if (value >= -1.0f && value <= 1.0f) return 1.0f;
  if (value > 1.0f) return value;
  return -1.0f / value;
}

// A bound that no line gave is 0 and is raised to 0.01 here, so its reciprocal in the normalising
// is 100 instead of infinite.
float floored(float value) { return value < kLegacyFoldFloor ? kLegacyFoldFloor : value; }

// An empty text is refused too: std::stoll throws when it finds no digit, and this test is what
// stands in front of it.
bool all_digits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The spot must not be negative, since it is converted to an unsigned index; both calls in
// parse_spot_line test for that. The held marks grow to the highest spot seen, while spots keeps
// the order of reading.
void add_spot(LegacySetRecord& record, int32_t spot) {
  if (std::size_t(spot) >= record.held.size()) record.held.resize(std::size_t(spot) + 1, false);
  if (record.held[std::size_t(spot)]) return;
  record.held[std::size_t(spot)] = true;
  record.spots.push_back(spot);
}

// A token ended by ':' is an SSP number and one ended by ';' a spot index. In "1203:57;" the first
// token is 1203 and the second 57, and spot 57 is added because an index goes before the SSP
// number. "1203:" alone is looked up in the SSP index. Characters after the last separator have no
// effect.
void parse_spot_line(LegacySetRecord& record, const std::string& line, const GelSpots& master, const SspIndex* index) {
  int32_t ssp = kSspNoNumber;
  int64_t spot = -1;
  bool have_index = false;
  std::size_t start = 0;
  for (std::size_t i = kLegacySpotScanFirst; i <= kLegacySpotScanLast && i < line.size(); ++i) {
    if (line[i] != ':' && line[i] != ';') continue;
    const std::string token = line.substr(start, i - start);
    if (line[i] == ':') {
      ssp = ssp_parse(token.c_str());
    } else if (all_digits(token) && token.size() <= kLegacyIndexDigits) {
      spot = std::stoll(token);
      have_index = true;
    }
    start = i + 1;
  }
  if (have_index) {
    // An index the master does not hold would name no spot, or another
    // gel's: the line is passed over.
    if (spot >= 0 && spot < master.totspots) add_spot(record, int32_t(spot));
    // Returning even when the index was out of range keeps such a line from falling back on its
    // SSP number.
    return;
  }
  if (ssp < 1) return;
  const int found = index ? index->mFind(ssp) : -1;
  if (found >= 0) add_spot(record, found);
}

// The operand of a legacy set in the manager's heap.
void legacy_operand(AnalysisSetOperand& operand, const LegacySetRecord& record, const std::string& text,
                    MatchSet* experiment) {
  // A fresh operand on the same heap is filled and then assigned, so what is not set below comes
  // from the constructor and not from the old contents. Operands of type LEGACY_SETS take neither
  // branch and end up as constructed.
  AnalysisSetOperand made(operand.m_mmName.heap);
  if (record.operandType == LEGACY_GELS) {
    // Without an experiment the answer is 0, the same as for a name that no member has, and the
    // operand keeps the file's text with id -1.
    const int member = experiment ? aset_legacy_member(*experiment, text) : 0;
    if (member > 0) {
      made.m_kind = SpotQuanTypes::SQ_OPERAND_GELS;
      made.m_id = experiment->mGetMemberGspId(member);
      Wsitem* item = experiment->mGetMemberGspItem(member);
      const GelSpots* gs = experiment->mGetMemberGelSpots(member);
      // The item's name is preferred; the gel spots' name stands in when there is no item, and an
      // empty name when there are neither.
      made.mSetName(item ? item->mName() : std::string(gs ? gs->name : ""));
    } else {
      // Found by no member: the set's resolution reports it.
      made.m_kind = SpotQuanTypes::SQ_OPERAND_GELS;
      made.m_id = -1;
      made.mSetName(text);
    }
  } else if (record.operandType == LEGACY_GROUPS) {
    // Groups are given by number: atoi reads the leading digits, so "3" gives group 3 and a text
    // without a number gives group 0.
    const int group = std::atoi(text.c_str());
    made.m_kind = SpotQuanTypes::SQ_OPERAND_REPLICATES;
    made.m_id = spot_quan_replicate_group_id(group);
    if (experiment) made.mSetName(experiment->mGetGroupName(group));
  }
  operand = made;
}

// What every kind takes from a record.
void init_common(AnalysisSet& set, const LegacySetRecord& record) {
  set.mAssignNewId();
  set.mSetName(record.name);
  set.mSetDescription(record.description);
  // The range is tested before the table is indexed, so a record with an operand type outside the
  // three gets SQ_OPERAND_NONE.
  set.m_oprndType = record.operandType >= 0 && record.operandType < kLegacyOperandTypeCount
                        ? kLegacyKindOfOperand[record.operandType]
                        : SpotQuanTypes::SQ_OPERAND_NONE;
  // The list has to exist before the reserve below goes through m_spotList. It is then emptied, so
  // the set holds the record's spots and nothing from its creation.
  set.mEnsureSpotList();
  set.mClearSpots();
  // The record's spots are distinct master indexes, so the master's spot count is an upper bound
  // for the list. Without a master the reserve is skipped and the spots are added all the same.
  if (MatchSet* experiment = set.mGetMatchSet())
    if (GelSpots* master = experiment->mGetGelSpots(0); master && master->totspots > 0)
      set.m_spotList->mReserve(uint32_t(master->totspots));
  for (int32_t spot : record.spots) set.mAddSpot(spot);
  set.m_loading = false;
}

// The common part of the qualitative, quantitative and statistical kinds: the left operand becomes
// A and the right one B. Their init methods call this first and then set the method and factors.
void init_comparison(ComparisonAnalysisSet& set, const LegacySetRecord& record) {
  init_common(set, record);
  legacy_operand(set.m_operandA, record, record.leftOperand, set.mGetMatchSet());
  legacy_operand(set.m_operandB, record, record.rightOperand, set.mGetMatchSet());
  // No key line is read for these two, so comparison sets made from a record start with the same
  // values.
  set.m_estimateMissing = 0;
  set.m_estimateSaturated = 1;
}

// The ending of a gel name that gives its sequence number: " (n)", "-n" or
// "sn" with one or two digits. False when the text has none.
bool split_sequence(const std::string& text, std::string* base, int* number) {
  // "Liver (12)" gives base "Liver" and number 12, "Liver-3" gives "Liver" and 3, and "gels7"
  // gives "gel" and 7. On false, base and number are left untouched, and aset_legacy_member relies
  // on that for its defaults.
  std::size_t digits_end = text.size();
  const bool parenthesised = !text.empty() && text.back() == ')';
  if (parenthesised) --digits_end;
  std::size_t digits_start = digits_end;
  while (digits_start > 0 && std::isdigit(static_cast<unsigned char>(text[digits_start - 1]))) --digits_start;
  const std::size_t count = digits_end - digits_start;
  // Longer runs of digits belong to the name: "Gel-100" has no sequence ending.
  if (count == 0 || count > kLegacySeqDigits) return false;
  const std::string digits = text.substr(digits_start, count);
  if (parenthesised) {
    // The blank before the bracket is required, since the base is cut two characters ahead of the
    // digits.
    if (digits_start < 2 || text[digits_start - 1] != '(' || text[digits_start - 2] != ' ') return false;
    *base = text.substr(0, digits_start - 2);
  } else {
    // A text made up of digits alone has no mark in front of them, and the look at the character
    // before would leave the string.
    if (digits_start < 1) return false;
    const char mark = text[digits_start - 1];
    if (mark != '-' && mark != 's' && mark != 'S') return false;
    *base = text.substr(0, digits_start - 1);
  }
  *number = std::atoi(digits.c_str());
  return true;
}

// The file's bytes as lines of at most kLegacyLineChars characters: any of
// LF, CR, CR LF and LF CR ends a line, and the rest of a longer line is
// passed over.
std::vector<std::string> legacy_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = at;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    // A last line without a line end is kept as well, while a line end at the very end of the file
    // adds no empty line.
    lines.push_back(bytes.substr(at, std::min(end - at, kLegacyLineChars)));
    if (end < bytes.size()) {
      const char first = bytes[end];
      ++end;
      // The second character is taken only when it differs from the first: CR LF is one line end,
      // but LF LF is two and yields an empty line between them.
      if (end < bytes.size() && (bytes[end] == '\n' || bytes[end] == '\r') && bytes[end] != first) ++end;
    }
    at = end;
  }
  return lines;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading a record.

void aset_parse_legacy_line(LegacySetRecord& record, const std::string& line, const GelSpots& master,
                            const SspIndex* index) {
  if (line.empty() || line[0] == '*') return;
  // None of the keys below begins with a digit, so the first character is enough to tell a spot
  // line from a key line.
  if (std::isdigit(static_cast<unsigned char>(line[0]))) {
    parse_spot_line(record, line, master, index);
    return;
  }
  // To be called with the key that has just matched; substr throws if the line is shorter than the
  // key.
  auto value = [&line](const char* key) { return line.substr(std::strlen(key)); };
  if (starts_with_nocase(line, "description = ")) {
    record.description = cut(value("description = "), kLegacyDescriptionChars);
  } else if (starts_with_nocase(line, "set type = ")) {
    record.setType = table_index(kLegacySetTypeNames, value("set type = "));
  } else if (starts_with_nocase(line, "operand type = ")) {
    record.operandType = table_index(kLegacyOperandTypeNames, value("operand type = "));
  } else if (starts_with_nocase(line, "operator = ")) {
    record.op = table_index(kLegacyOperatorNames, value("operator = "));
  } else if (starts_with_nocase(line, "left operand = ")) {
    record.leftOperand = cut(value("left operand = "), kLegacyOperandChars);
  } else if (starts_with_nocase(line, "right operand = ")) {
    record.rightOperand = cut(value("right operand = "), kLegacyOperandChars);
  } else if (starts_with_nocase(line, "fold bounds = ")) {
    // The locals start from the record's bounds and each is stored only if it was read: "fold
    // bounds = -4" sets foldLow to 0.25 and leaves foldHigh alone.
    float low = record.foldLow, high = record.foldHigh;
    const int read = std::sscanf(value("fold bounds = ").c_str(), "%f %f", &low, &high);
    if (read >= 1) record.foldLow = fold_of(low);
    if (read >= 2) record.foldHigh = fold_of(high);
  } else if (starts_with_nocase(line, "bound factors = ")) {
    // These go into the same two fields as the fold bounds, but as they stand, without fold_of.
    // When a file has both lines, the later one wins.
    std::sscanf(value("bound factors = ").c_str(), "%f %f", &record.foldLow, &record.foldHigh);
  } else if (starts_with_nocase(line, "quan factors = ")) {
    float* q = record.quanFactors;
    // sscanf stops at the first text that is no number, so a short line changes the leading
    // factors and leaves the rest at their earlier values, 2 by default.
    std::sscanf(value("quan factors = ").c_str(), "%f %f %f %f %f %f", &q[0], &q[1], &q[2], &q[3], &q[4], &q[5]);
  } else if (starts_with_nocase(line, "qualit chg factor = ")) {
    std::sscanf(value("qualit chg factor = ").c_str(), "%f", &record.qualitChgFactor);
  }
  // The keys of the minimum quantity, the confidence level and the units
  // and normalisation of the older program ("qualit min dpm = ", "conf
  // level = ", "quantitation units = ", "normalization type = ", "...
  // basis = ", "... units = ") change nothing in the sets made; nor do
  // unknown lines.
}

// After this the init methods find an operator and operand type that fit the set type. For
// quantitative sets the older bound operators are rewritten to the factor operators, with the
// bounds moved into the slots of quanFactors that QuantitativeAnalysisSet::mInitFromLegacy reads
// for the new operator.
void aset_normalize_legacy_record(LegacySetRecord& r) {
  float* q = r.quanFactors;
  auto gels_or_groups = [&r] {
    if (r.operandType != LEGACY_GELS && r.operandType != LEGACY_GROUPS) r.operandType = LEGACY_GELS;
  };
  switch (r.setType) {
    case LEGACY_QUANTITATIVE:
      switch (r.op) {
        // The comparison changes direction: an upper bound of 4 is stored as q[1] = 4, and the
        // init method turns that into a lower factor of 1 / 4 = 0.25.
        case LEGACY_OP_ABOVE_UPPER:
          r.op = LEGACY_OP_DECREASED;
          q[1] = floored(r.foldHigh);
          break;
        // The mirror case: a lower bound of 0.25 becomes q[0] = 4, which is used as the upper
        // factor.
        case LEGACY_OP_BELOW_LOWER:
          r.op = LEGACY_OP_INCREASED;
          q[0] = 1.0f / floored(r.foldLow);
          break;
        case LEGACY_OP_BETWEEN:
          r.op = LEGACY_OP_CONSERVED;
          q[4] = 1.0f / floored(r.foldHigh);
          q[5] = floored(r.foldLow);
          break;
        // Both turns at once: bounds 0.5 and 4 give q[2] = 2 and q[3] = 4, hence an upper factor
        // of 2 and a lower factor of 0.25.
        case LEGACY_OP_OUTSIDE:
          r.op = LEGACY_OP_CHANGED;
          q[2] = 1.0f / floored(r.foldLow);
          q[3] = floored(r.foldHigh);
          break;
        // These operators already work with the quan factors, so the file's bounds are ignored.
        case LEGACY_OP_INCREASED:
        case LEGACY_OP_DECREASED:
        case LEGACY_OP_CHANGED:
        case LEGACY_OP_CONSERVED:
          break;
        default:
          r.op = LEGACY_OP_INCREASED;
          // Any other operator counts as an increase by the larger bound: 0.25 and 3 give a factor
          // of 3.
          q[0] = floored(std::max(r.foldLow, r.foldHigh));
          break;
      }
      gels_or_groups();
      break;
    case LEGACY_QUALITATIVE:
      if (r.op != LEGACY_OP_ON && r.op != LEGACY_OP_OFF) r.op = LEGACY_OP_ON;
      gels_or_groups();
      break;
    case LEGACY_ARBITRARY:
      if (r.op < LEGACY_OP_ALL_SPOTS || r.op > LEGACY_OP_SATURATED_SPOTS) r.op = LEGACY_OP_NO_SPOTS;
      break;
    case LEGACY_BOOLEAN:
      r.operandType = LEGACY_SETS;
      // The Boolean init method has no case for these two, and the range test on the next line
      // would let them through, as 16 and 17 lie between AND and XOR.
      if (r.op == LEGACY_OP_NOR || r.op == LEGACY_OP_OR_NOT) r.op = LEGACY_OP_AND;
      if (r.op < LEGACY_OP_AND || r.op > LEGACY_OP_XOR) r.op = LEGACY_OP_OR;
      break;
    case LEGACY_STATISTIC:
      if (r.op < LEGACY_OP_T_TEST || r.op > LEGACY_OP_MANN_WHITNEY) r.op = LEGACY_OP_T_TEST;
      r.operandType = LEGACY_GROUPS;
      break;
    // Left as read, because mCreateFromLegacy makes no set of these types.
    case LEGACY_ANNOTATION:
    case LEGACY_TRANSFERRED:
      break;
    default:
      r.setType = LEGACY_ARBITRARY;
      r.op = LEGACY_OP_NO_SPOTS;
      break;
  }
}

// Two passes over the members. For "Liver-2" the first looks for a gel named "Liver" with sequence
// number 2, and the second for one whose whole name is "Liver-2", whatever its number. The first
// pass runs to its end before the second begins, so a split name wins even over an earlier member
// with the full name.
int aset_legacy_member(const MatchSet& experiment, const std::string& text) {
  if (text.find_first_not_of(" \t") == std::string::npos) return 0;
  std::string base = text;
  int number = 1;
  split_sequence(text, &base, &number);
  const int members = experiment.mUsedMemberCount();
  for (int m = 1; m <= members; ++m)
    if (const GelSpots* gs = experiment.mGetMemberGelSpots(m))
      if (strcasecmp(gs->name, base.c_str()) == 0 && gs->mset_seq_num == number) return m;
  for (int m = 1; m <= members; ++m)
    if (const GelSpots* gs = experiment.mGetMemberGelSpots(m))
      if (strcasecmp(gs->name, text.c_str()) == 0) return m;
  return 0;
}

// ---------------------------------------------------------------------------
// The kinds made from a record.

void ArbitraryAnalysisSet::mInitFromLegacy(const LegacySetRecord& record) {
  init_common(*this, record);
  legacy_operand(m_operand, record, record.leftOperand, mGetMatchSet());
  // An operator without a branch here, such as LEGACY_OP_NONE_26, leaves m_method as the set's
  // creation gave it.
  if (record.op == LEGACY_OP_ALL_SPOTS) m_method = ARBIT_ALL_IN_MEMBER;
  else if (record.op == LEGACY_OP_NO_SPOTS) m_method = ARBIT_NO_SPOTS;
  else if (record.op == LEGACY_OP_SATURATED_SPOTS) m_method = ARBIT_SATURATED;
}

void MatchingAnalysisSet::mInitFromLegacy(const LegacySetRecord& record) {
  init_common(*this, record);
  legacy_operand(m_operand, record, record.leftOperand, mGetMatchSet());
  // The three operators tested are those of the arbitrary range that mCreateFromLegacy does not
  // send to ArbitraryAnalysisSet.
  if (record.op == LEGACY_OP_UNIQUE_SPOTS) m_method = MATCH_UNIQUE_TO_MEMBER;
  else if (record.op == LEGACY_OP_MATCHED_SPOTS) m_method = MATCH_IN_EVERY_MEMBER;
  else if (record.op == LEGACY_OP_UNMATCHED_SPOTS) m_method = MATCH_UNMATCHED_AT_MOST;
}

void QualitativeAnalysisSet::mInitFromLegacy(const LegacySetRecord& record) {
  init_comparison(*this, record);
  if (record.op == LEGACY_OP_ON || record.op == LEGACY_OP_OFF) {
    // ON means present in B, the right operand, and OFF present in A, the left one.
    m_method = record.op == LEGACY_OP_ON ? QUALIT_ON_IN_B : QUALIT_ON_IN_A;
    m_qualitFactor = record.qualitChgFactor;
  }
}

void QuantitativeAnalysisSet::mInitFromLegacy(const LegacySetRecord& record) {
  init_comparison(*this, record);
  const float* q = record.quanFactors;
  // Lower factors are stored as reciprocals: the default quan factor of 2 gives a lower factor of
  // 0.5. A normalised record arrives with one of the operators 5 to 8.
  switch (record.op) {
    case LEGACY_OP_ABOVE_UPPER:
    case LEGACY_OP_INCREASED:
      m_method = QUANT_ABOVE;
      m_upperFactor = q[0];
      break;
    case LEGACY_OP_BELOW_LOWER:
    case LEGACY_OP_DECREASED:
      m_method = QUANT_BELOW;
      m_lowerFactor = 1.0f / q[1];
      break;
    case LEGACY_OP_BETWEEN:
    case LEGACY_OP_CONSERVED:
      m_method = QUANT_BETWEEN;
      m_upperFactor = q[4];
      m_lowerFactor = 1.0f / q[5];
      break;
    case LEGACY_OP_OUTSIDE:
    case LEGACY_OP_CHANGED:
      m_method = QUANT_OUTSIDE;
      m_upperFactor = q[2];
      m_lowerFactor = 1.0f / q[3];
      break;
    default:
      break;
  }
}

void StatisticalAnalysisSet::mInitFromLegacy(const LegacySetRecord& record) {
  init_comparison(*this, record);
  if (record.op < LEGACY_OP_T_TEST || record.op > LEGACY_OP_MANN_WHITNEY) return;
  m_method = record.op == LEGACY_OP_MANN_WHITNEY ? STAT_MANN_WHITNEY : STAT_T_TEST;
  // The log test shares STAT_T_TEST with the plain one and is told apart by the transform alone.
  m_transform = record.op == LEGACY_OP_LOG_T_TEST ? 1 : 0;
  m_significance = STAT_SIGNIF_95;
}

void BooleanAnalysisSet::mInitFromLegacy(const LegacySetRecord& record) {
  init_common(*this, record);
  // Only the names are kept at this point, as the sets they name may not exist yet.
  m_legacyOperandNames[0] = record.leftOperand;
  m_legacyOperandNames[1] = record.rightOperand;
  switch (record.op) {
    case LEGACY_OP_AND: m_method = BOOL_INTERSECTION; break;
    case LEGACY_OP_NOT_AND: m_method = BOOL_NOT_A_BUT_B; break;
    case LEGACY_OP_AND_NOT: m_method = BOOL_A_BUT_NOT_B; break;
    case LEGACY_OP_OR: m_method = BOOL_UNION; break;
    case LEGACY_OP_XOR: m_method = BOOL_ONLY_A_OR_ONLY_B; break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// The manager's part.

AnalysisSet* AnalysisSetManager::mCreateFromLegacy(const LegacySetRecord& record) {
  AnalysisSet* set = nullptr;
  switch (record.setType) {
    case LEGACY_QUANTITATIVE: set = mCreateQuantitativeSet(); break;
    case LEGACY_QUALITATIVE: set = mCreateQualitativeSet(); break;
    case LEGACY_ARBITRARY:
      // One legacy type covers two kinds: all, no and saturated spots make an arbitrary set, while
      // unique, matched and unmatched spots make a matching set.
      if (record.op == LEGACY_OP_ALL_SPOTS || record.op == LEGACY_OP_NO_SPOTS ||
          record.op == LEGACY_OP_SATURATED_SPOTS || record.op == LEGACY_OP_NONE_26)
        set = mCreateArbitrarySet();
      else
        set = mCreateMatchingSet();
      break;
    case LEGACY_BOOLEAN: set = mCreateBooleanSet(); break;
    case LEGACY_STATISTIC: set = mCreateStatisticalSet(); break;
    // Annotation and transferred records end here without a set. The file reader does not look at
    // the result, so such a file still counts as read.
    default: return nullptr;
  }
  set->mInitFromLegacy(record);
  return set;
}

void AnalysisSetManager::mResolveLegacyOperands() {
  for (AnalysisSet* set : mGetKindSets(ASET_BOOLEAN)) {
    auto* b = static_cast<BooleanAnalysisSet*>(set);
    if (!b->m_operandIdList) b->m_operandIdList = std::make_unique<AnalysisSetIdMvec>(mGetHeap(), 0);
    // Left comes before right, so the ids keep the operands' order; an empty or unknown name adds
    // no id. The names are not cleared, so a second call would append the ids again.
    for (const std::string& name : b->m_legacyOperandNames)
      if (AnalysisSet* operand = name.empty() ? nullptr : mFindSetByName(name, 0))
        b->m_operandIdList->mAppend(operand->m_setId);
  }
}

// ---------------------------------------------------------------------------
// The files.

int analysis_set_read_legacy_file(const std::string& fileName, AnalysisSetManager& manager,
                                  const std::string& setName, std::string& error) {
  MatchSet* experiment = manager.mGetMatchSet();
  GelSpots* master = experiment ? experiment->mGetGelSpots(0) : nullptr;
  // No message is added in this case; error is filled only when the file itself cannot be read.
  if (!master) return -1;
  const std::string path = path_join(experiment->m_dataDirectory, fileName);
  const TextFileRead file = text_file_read(path);
  if (file.status != TextFileRead::kRead) {
    char line[512];
    std::snprintf(line, sizeof line, kLegacyOpenFailedFormat, setName.c_str());
    error += line;
    // This status carries an error number for strerror; the other failures concern the file's
    // contents and are worded by text_file_problem.
    if (file.status == TextFileRead::kUnreadable) {
      std::snprintf(line, sizeof line, kLegacySystemErrorFormat, std::strerror(file.error));
      error += line;
    } else {
      error += text_file_problem(file) + "\n";
    }
    return -1;
  }
  LegacySetRecord record;
  record.name = cut(setName, kLegacyNameChars);
  // The master's own SSP numbers, whether or not it keeps a numbering.
  const SspIndex index(*master);
  for (const std::string& line : legacy_lines(file.text)) aset_parse_legacy_line(record, line, *master, &index);
  // Must stand between the last line and the creation, since the choice of kind and the init
  // methods both go by the normalised operator.
  aset_normalize_legacy_record(record);
  manager.mCreateFromLegacy(record);
  return 0;
}

int analysis_set_import_legacy(AnalysisSetManager& manager, std::string& error) {
  MatchSet* experiment = manager.mGetMatchSet();
  if (!experiment) return -1;
  GelSpots* master = experiment->mGetGelSpots(0);
  // No master is not an error: there is nothing the spot lines could refer to, so the import ends
  // with 0.
  if (!master) return 0;
  for (int i = 0; i < master->totspots; ++i) master->set[i] &= ~kLegacyShownSetBit;
  int count = 0;
  char** names = dir_list(experiment->m_dataDirectory.c_str(), nullptr, &count, 2,
                          (std::string("*") + kLegacyExtension).c_str());
  int result = 0;
  const std::size_t extension = std::strlen(kLegacyExtension);
  // The test of names covers a listing that gave no array.
  for (int i = 0; names && i < count; ++i) {
    const std::string file = names[i];
    std::string set = file;
    if (set.size() >= extension && strcasecmp(set.c_str() + set.size() - extension, kLegacyExtension) == 0)
      set.resize(set.size() - extension);
    // The file system's name, the set's program text.
    set = utf8_to_text(set);
    skel_msgf(kLegacyLoadingFormat, set.c_str());
    // A file that cannot be read is named in the load's message; the
    // others are read all the same.
    if (analysis_set_read_legacy_file(file, manager, set, error) != 0) result = -1;
  }
  str_array_free(names, nullptr, count);
  // Runs after the loop, when a set read early can find an operand whose file was read late.
  manager.mResolveLegacyOperands();
  skel_clear_msg();
  // -1 does not mean that nothing was loaded: sets from the readable files are already in the
  // manager.
  return result;
}
