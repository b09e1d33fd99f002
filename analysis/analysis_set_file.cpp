/*
 * Saves a manager of analysis sets to a structured binary file and builds it again from one. Plain
 * structures mirror the stored records, and field tables describe them to the dictionary, while a
 * separate table pins their offsets in the file. On a write, a builder copies the manager into a
 * graph of these records, which goes out from its root to a temporary file that then replaces the
 * old one. On a read, the records are checked and copied into owned values first, then dropped,
 * and the manager is built from the copies. The file groups sets by kind, so a stored rank carries
 * their order in the list from the write to the read.
 */
#include "analysis/analysis_set_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <type_traits>

#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "detection/spot_formats.h"
#include "experiment/match_set.h"
#include "foundation/coordinate_records.h"
#include "foundation/document_save.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "window/commands/app_flags.h"

namespace {

constexpr uint16_t kMmStringType = kStoredTextType;
constexpr uint32_t kOneRecord = kStoredOneRecord;
// Enum members are held as int32_t in the structures below, so this width has to stay equal to
// theirs.
constexpr uint32_t kEnumBytes = 4;
constexpr int kSpotSetKeys = 3;
// A set's rank keeps its place in the list up to this place.
constexpr int kMostRankedPlace = std::numeric_limits<int16_t>::max();

// ---- the stored records, in memory ----
//
// Each mirrors one record type of the file; the file layout is pinned to the
// format's offsets below (aset_file_layouts), whatever these structures'
// own layout.

template <typename Target>
struct PtrRec {
  // A list of sets does not hold the set records themselves but an array of these, so a set is
  // reached in three steps: list record, pointer record, set record. Each step has a record type
  // of its own.
  Target* p;
};
using SpotListRec = StoredListRec<int32_t>;
using IdListRec = StoredListRec<int64_t>;

// Lies by value inside the set records. Its member order is free to differ from the file's, where
// the colour (offset 60) comes before the name (offset 72), because fields are matched by id and
// not by position.
struct OperandRec {
  int32_t m_type;
  int64_t m_opId;
  mm_string m_mmName;
  uint32_t m_rgbColor;
};

// The fields every kind's record starts with.
struct CommonRec {
  // Repeats the kind that the record type already implies. A read refuses the file when the two
  // disagree.
  int32_t m_setType;
  int64_t m_setId;
  int32_t m_oprndType;
  mm_string m_name;
  mm_string m_description;
  uint32_t m_createDate;
  uint8_t m_normEnabled;
  uint8_t m_estimateMissing;
  uint8_t m_estimateSaturated;
  uint8_t m_filterEnabled;
  uint8_t m_inclQualit;
  float m_qualitFactor;
  int32_t m_quanUnits;
  int32_t m_normBasis;
  int16_t m_normUnits;
  // Null means the set has no spot list. A list without spots is a different state: a list record
  // whose used count is 0. Write and read both keep the two apart.
  SpotListRec* m_spotList;
  uint8_t m_display;
  CGspSymbolFormat m_symbolFormat;
  // One-based place in the manager's list on a write, held at 32767 for later places, since 16
  // bits can take no more.
  int16_t m_sortRank;
  uint8_t m_saveInDBServer;
  int64_t m_spotSetPK[kSpotSetKeys];
};

struct ArbitraryRec {
  CommonRec c;
  int32_t m_method;
  OperandRec m_operand;
};
struct BooleanRec {
  CommonRec c;
  int32_t m_method;
  // Null when the set has no id list, which is not the same as an empty one.
  IdListRec* m_operandIdList;
};
struct MatchingRec {
  CommonRec c;
  int32_t m_method;
  OperandRec m_operand;
  int32_t m_unMatchCount;
};
struct QualitativeRec {
  CommonRec c;
  int32_t m_method;
  OperandRec m_operandA;
  OperandRec m_operandB;
};
struct QuantitativeRec {
  CommonRec c;
  int32_t m_method;
  OperandRec m_operandA;
  OperandRec m_operandB;
  float m_upperFactor;
  float m_lowerFactor;
};
struct StatisticalRec {
  CommonRec c;
  int32_t m_method;
  OperandRec m_operandA;
  OperandRec m_operandB;
  int32_t m_significance;
  int32_t m_transform;
  uint8_t m_estimateSpots;
  uint8_t m_preFilter;
  uint8_t m_useConvergence;
  uint8_t m_useJackknife;
  uint8_t m_scaleSpots;
  float m_signifCutoffFrac;
};
struct TransferredRec {
  CommonRec c;
  int64_t m_operandId;
};

// The element type is a pointer record, so the list's own size does not depend on the kind of set
// it leads to.
template <typename Set>
using SetListRec = StoredListRec<PtrRec<Set>>;

// The root of the stored graph. Each list pointer stays null when the manager has no set of that
// kind, so an empty manager is stored as this one record without lists.
struct ManagerRec {
  uint8_t m_evaluateAfterEdit;
  SetListRec<ArbitraryRec>* m_arbitrarySets;
  SetListRec<BooleanRec>* m_booleanSets;
  SetListRec<MatchingRec>* m_matchingSets;
  SetListRec<QualitativeRec>* m_qualitativeSets;
  SetListRec<QuantitativeRec>* m_quantitativeSets;
  SetListRec<StatisticalRec>* m_statisticalSets;
  SetListRec<TransferredRec>* m_transferredSets;
  CGspTextFormat m_textFormat;
  uint8_t m_showSSPs;
  uint8_t m_showLabels;
  int32_t m_markMode;
};

// The persisted kinds: set record, kind and the manager's field for them.
struct KindRecord {
  int32_t kind;
  uint16_t type;
  const char* name;  // of the set record; the pointer and vector add to it
};
// The order matters twice: Types picks the entries by index, 0 to 6, to pair them with their
// structures, and the registration walks the table from front to back. An entry put in the middle
// would shift the indexes and give a kind the fields of another.
constexpr KindRecord kStoredKinds[] = {
    {ASET_ARBITRARY, ASIO_REC_ARBITRARY, "ArbitraryAnalysisSet"},
    {ASET_BOOLEAN, ASIO_REC_BOOLEAN, "BooleanAnalysisSet"},
    {ASET_MATCHING, ASIO_REC_MATCHING, "MatchingAnalysisSet"},
    {ASET_QUALITATIVE, ASIO_REC_QUALITATIVE, "QualitativeAnalysisSet"},
    {ASET_QUANTITATIVE, ASIO_REC_QUANTITATIVE, "QuantitativeAnalysisSet"},
    {ASET_STATISTICAL, ASIO_REC_STATISTICAL, "StatisticalAnalysisSet"},
    {ASET_TRANSFERRED, ASIO_REC_TRANSFERRED, "TransferredAnalysisSet"},
};

// Gives the enum's width explicitly as the last argument, which the plain fields leave to their
// default.
Field enumField(uint16_t id, std::size_t offset, const char* name) {
  return sf_field(id, SF_enum, int32_t(offset), name, 1, nullptr, kEnumBytes);
}
Field plainField(uint16_t id, uint16_t kind, std::size_t offset, const char* name, uint32_t count = 1) {
  return sf_field(id, kind, int32_t(offset), name, count);
}
// The pointer leads to exactly one record of type "to". Lists are reached this way too: the
// pointer goes to one list record, and that record holds the array.
Field ownedPointer(uint16_t id, std::size_t offset, const char* name, uint16_t to) {
  return sf_pointer_field(id, int32_t(offset), name, to, 0, kOneRecord);
}

// The 21 fields every kind's record starts with, the record's common part
// lying at base.
void commonFields(std::vector<Field>& f, std::size_t base) {
  // Shifts an offset inside CommonRec to one inside the whole set record. The callers pass the
  // offset of their member c, so the common fields stay right even if c were no longer the first
  // member.
  auto at = [base](std::size_t offset) { return base + offset; };
  f.push_back(enumField(1, at(offsetof(CommonRec, m_setType)), "m_setType"));
  f.push_back(plainField(2, SF_slong_8, at(offsetof(CommonRec, m_setId)), "m_setId"));
  f.push_back(enumField(3, at(offsetof(CommonRec, m_oprndType)), "m_oprndType"));
  f.push_back(plainField(4, kMmStringType, at(offsetof(CommonRec, m_name)), "m_name"));
  f.push_back(plainField(5, kMmStringType, at(offsetof(CommonRec, m_description)), "m_description"));
  f.push_back(plainField(6, SF_ulong, at(offsetof(CommonRec, m_createDate)), "m_createDate"));
  f.push_back(plainField(7, SF_ubyte, at(offsetof(CommonRec, m_normEnabled)), "m_normEnabled"));
  f.push_back(plainField(8, SF_ubyte, at(offsetof(CommonRec, m_estimateMissing)), "m_estimateMissing"));
  f.push_back(plainField(9, SF_ubyte, at(offsetof(CommonRec, m_estimateSaturated)), "m_estimateSaturated"));
  f.push_back(plainField(10, SF_ubyte, at(offsetof(CommonRec, m_filterEnabled)), "m_filterEnabled"));
  f.push_back(plainField(11, SF_ubyte, at(offsetof(CommonRec, m_inclQualit)), "m_inclQualit"));
  f.push_back(plainField(12, SF_float, at(offsetof(CommonRec, m_qualitFactor)), "m_qualitFactor"));
  f.push_back(enumField(13, at(offsetof(CommonRec, m_quanUnits)), "m_quanUnits"));
  f.push_back(enumField(14, at(offsetof(CommonRec, m_normBasis)), "m_normBasis"));
  f.push_back(plainField(15, SF_sshort, at(offsetof(CommonRec, m_normUnits)), "m_normUnits"));
  f.push_back(ownedPointer(16, at(offsetof(CommonRec, m_spotList)), "m_spotList", ASIO_REC_SPOT_LIST));
  f.push_back(plainField(17, SF_ubyte, at(offsetof(CommonRec, m_display)), "m_display"));
  f.push_back(plainField(18, GSP_TYPE_SYMBOL_FORMAT, at(offsetof(CommonRec, m_symbolFormat)), "m_symbolFormat"));
  f.push_back(plainField(19, SF_sshort, at(offsetof(CommonRec, m_sortRank)), "m_sortRank"));
  f.push_back(plainField(20, SF_ubyte, at(offsetof(CommonRec, m_saveInDBServer)), "m_saveInDBServer"));
  // One field with a count of three, not three fields: the keys lie side by side as an array.
  f.push_back(plainField(21, SF_slong_8, at(offsetof(CommonRec, m_spotSetPK)), "m_spotSetPK", kSpotSetKeys));
}

// A vector record: the element array (as many as used), used and room.
std::vector<Field> listFields(uint16_t elementType) {
  const std::array<Field, 3> f = stored_list_fields(elementType);
  return {f.begin(), f.end()};
}
// The field table of a list is made from the element's record type alone, with one set of offsets
// for all element types. These checks stop the build if the used count ever moved with the element
// type.
static_assert(offsetof(SpotListRec, m_mmvectorUsed) == offsetof(IdListRec, m_mmvectorUsed));
static_assert(offsetof(SpotListRec, m_mmvectorUsed) == offsetof(SetListRec<ArbitraryRec>, m_mmvectorUsed));

// The offset is 0 because a pointer record holds nothing but its pointer. The name may be null
// here; the caller then has to fill it in before the type is registered.
std::vector<Field> pointerFields(const char* name, uint16_t to) { return {ownedPointer(1, 0, name, to)}; }

}  // namespace

// The record types of one IO object, in the order they are registered. Each
// object has its own, so that the dictionary's analysis of them (which
// orders their fields) never reaches another object's.
struct AnalysisSetIO::Types {
  struct Entry {
    // The entry owns its name and fields. The Record made from it is given pointers to both, so an
    // entry must not be moved or changed once it has been registered.
    uint16_t type;
    std::string name;
    uint32_t size;
    std::vector<Field> fields;
  };
  // A deque, since adding to its end leaves the earlier entries in place, and with them the name
  // texts that field tables point to.
  std::deque<Entry> own;
  // The dictionary is handed addresses of these elements, so the vector must not reallocate while
  // they are registered. The registration reserves the full room first.
  std::vector<Record> records;

  void add(uint16_t type, std::string name, uint32_t size, std::vector<Field> fields) {
    own.push_back(Entry{type, std::move(name), size, std::move(fields)});
  }
  // The const_cast only takes off the const that this method's signature adds: the entries
  // themselves are not const, and the dictionary may reorder their fields.
  Record record(const Entry& e) const {
    return sf_record(e.type, e.name.c_str(), e.size, const_cast<Field*>(e.fields.data()), uint16_t(e.fields.size()),
                     ASIO_VERSION, ASIO_RECORD_FLAGS);
  }
  // A plain search by type number, so the order of the add calls does not affect it. A number that
  // was never added throws, rather than registering a wrong or empty type.
  const Entry& find(uint16_t type) const {
    for (const Entry& e : own)
      if (e.type == type) return e;
    throw CTLException(kAsetHeapTag);
  }

  Types() {
    add(ASIO_REC_SPOT_LIST, "SpotNumberMvec", sizeof(SpotListRec), listFields(SF_slong));
    add(ASIO_REC_SPOT_LIST_PTR, "SpotNumberMvecPtr", sizeof(PtrRec<SpotListRec>),
        pointerFields("ptr to mm_vector", ASIO_REC_SPOT_LIST));
    add(ASIO_REC_ID_LIST, "AnalysisSetIdMvec", sizeof(IdListRec), listFields(SF_slong_8));
    add(ASIO_REC_ID_LIST_PTR, "AnalysisSetIdMvecPtr", sizeof(PtrRec<IdListRec>),
        pointerFields("ptr to mm_vector", ASIO_REC_ID_LIST));
    // The field ids have gaps: 2, 5, 6, 8 and 13 are not used. They are the numbers the pinned
    // layout refers to, so they must not be closed up or renumbered; a new field here needs an
    // entry in aset_file_layouts as well.
    add(ASIO_REC_MANAGER, "AnalysisSetManager", sizeof(ManagerRec),
        {plainField(1, SF_ubyte, offsetof(ManagerRec, m_evaluateAfterEdit), "m_evaluateAfterEdit"),
         ownedPointer(3, offsetof(ManagerRec, m_arbitrarySets), "m_arbitrarySets",
                      ASIO_REC_ARBITRARY + ASIO_REC_LIST_OFFSET),
         ownedPointer(4, offsetof(ManagerRec, m_booleanSets), "m_booleanSets", ASIO_REC_BOOLEAN + ASIO_REC_LIST_OFFSET),
         ownedPointer(7, offsetof(ManagerRec, m_matchingSets), "m_matchingSets",
                      ASIO_REC_MATCHING + ASIO_REC_LIST_OFFSET),
         ownedPointer(9, offsetof(ManagerRec, m_qualitativeSets), "m_qualitativeSets",
                      ASIO_REC_QUALITATIVE + ASIO_REC_LIST_OFFSET),
         ownedPointer(10, offsetof(ManagerRec, m_quantitativeSets), "m_quantitativeSets",
                      ASIO_REC_QUANTITATIVE + ASIO_REC_LIST_OFFSET),
         ownedPointer(11, offsetof(ManagerRec, m_statisticalSets), "m_statisticalSets",
                      ASIO_REC_STATISTICAL + ASIO_REC_LIST_OFFSET),
         ownedPointer(12, offsetof(ManagerRec, m_transferredSets), "m_transferredSets",
                      ASIO_REC_TRANSFERRED + ASIO_REC_LIST_OFFSET),
         plainField(14, GSP_TYPE_TEXT_FORMAT, offsetof(ManagerRec, m_textFormat), "m_textFormat"),
         plainField(15, SF_ubyte, offsetof(ManagerRec, m_showSSPs), "m_showSSPs"),
         plainField(16, SF_ubyte, offsetof(ManagerRec, m_showLabels), "m_showLabels"),
         enumField(17, offsetof(ManagerRec, m_markMode), "m_markMode")});

    // Adds the three types a kind needs: the set record, the pointer to it and the list of such
    // pointers. The second and third numbers come from the first by fixed offsets, which the
    // manager's fields, the layouts and the reader use in the same way.
    auto kind = [&](const KindRecord& k, uint32_t size, std::vector<Field> fields) {
      const std::string name = k.name;
      add(k.type, name, size, std::move(fields));
      add(uint16_t(k.type + ASIO_REC_PTR_OFFSET), name + "Ptr", sizeof(PtrRec<void>), pointerFields(nullptr, k.type));
      // The pointer field carries the pointer type's own name (the deque
      // keeps the name where it is).
      own.back().fields[0].name = own.back().name.c_str();
      // The size of a list of void pointers serves for all kinds, since the record holds a pointer
      // to its array and not the elements.
      add(uint16_t(k.type + ASIO_REC_LIST_OFFSET), name + "PtrMvec", sizeof(SetListRec<void>),
          listFields(uint16_t(k.type + ASIO_REC_PTR_OFFSET)));
    };
    // The operand's record type is used as the field's type, so the operand is embedded in the set
    // record and has no pointer that could be null.
    auto operandField = [](uint16_t id, std::size_t offset, const char* name) {
      return plainField(id, ASIO_REC_OPERAND, offset, name);
    };
    {
      std::vector<Field> f;
      commonFields(f, offsetof(ArbitraryRec, c));
      // The common fields take the ids 1 to 21, and a kind's own fields start at 50. The ids from
      // 50 up are reused from kind to kind with other meanings: 51 is an operand here but a
      // pointer to an id list in the Boolean record.
      f.push_back(enumField(50, offsetof(ArbitraryRec, m_method), "m_method"));
      f.push_back(operandField(51, offsetof(ArbitraryRec, m_operand), "m_operand"));
      kind(kStoredKinds[0], sizeof(ArbitraryRec), std::move(f));
    }
    {
      std::vector<Field> f;
      commonFields(f, offsetof(BooleanRec, c));
      f.push_back(enumField(50, offsetof(BooleanRec, m_method), "m_method"));
      f.push_back(ownedPointer(51, offsetof(BooleanRec, m_operandIdList), "m_operandIdList", ASIO_REC_ID_LIST));
      kind(kStoredKinds[1], sizeof(BooleanRec), std::move(f));
    }
    {
      std::vector<Field> f;
      commonFields(f, offsetof(MatchingRec, c));
      f.push_back(enumField(50, offsetof(MatchingRec, m_method), "m_method"));
      f.push_back(operandField(51, offsetof(MatchingRec, m_operand), "m_operand"));
      f.push_back(plainField(52, SF_slong, offsetof(MatchingRec, m_unMatchCount), "m_unMatchCount"));
      kind(kStoredKinds[2], sizeof(MatchingRec), std::move(f));
    }
    {
      std::vector<Field> f;
      commonFields(f, offsetof(QualitativeRec, c));
      f.push_back(enumField(50, offsetof(QualitativeRec, m_method), "m_method"));
      f.push_back(operandField(51, offsetof(QualitativeRec, m_operandA), "m_operandA"));
      f.push_back(operandField(52, offsetof(QualitativeRec, m_operandB), "m_operandB"));
      kind(kStoredKinds[3], sizeof(QualitativeRec), std::move(f));
    }
    {
      std::vector<Field> f;
      commonFields(f, offsetof(QuantitativeRec, c));
      f.push_back(enumField(50, offsetof(QuantitativeRec, m_method), "m_method"));
      f.push_back(operandField(51, offsetof(QuantitativeRec, m_operandA), "m_operandA"));
      f.push_back(operandField(52, offsetof(QuantitativeRec, m_operandB), "m_operandB"));
      f.push_back(plainField(53, SF_float, offsetof(QuantitativeRec, m_upperFactor), "m_upperFactor"));
      f.push_back(plainField(54, SF_float, offsetof(QuantitativeRec, m_lowerFactor), "m_lowerFactor"));
      kind(kStoredKinds[4], sizeof(QuantitativeRec), std::move(f));
    }
    {
      std::vector<Field> f;
      commonFields(f, offsetof(StatisticalRec, c));
      f.push_back(enumField(50, offsetof(StatisticalRec, m_method), "m_method"));
      f.push_back(operandField(51, offsetof(StatisticalRec, m_operandA), "m_operandA"));
      f.push_back(operandField(52, offsetof(StatisticalRec, m_operandB), "m_operandB"));
      f.push_back(enumField(53, offsetof(StatisticalRec, m_significance), "m_significance"));
      f.push_back(enumField(54, offsetof(StatisticalRec, m_transform), "m_transform"));
      f.push_back(plainField(55, SF_ubyte, offsetof(StatisticalRec, m_estimateSpots), "m_estimateSpots"));
      // The format lists the pre-filter switch before the three that follow
      // it in the record.
      f.push_back(plainField(60, SF_ubyte, offsetof(StatisticalRec, m_preFilter), "m_preFilter"));
      f.push_back(plainField(56, SF_ubyte, offsetof(StatisticalRec, m_useConvergence), "m_useConvergence"));
      f.push_back(plainField(57, SF_ubyte, offsetof(StatisticalRec, m_useJackknife), "m_useJackknife"));
      f.push_back(plainField(58, SF_ubyte, offsetof(StatisticalRec, m_scaleSpots), "m_scaleSpots"));
      f.push_back(plainField(59, SF_float, offsetof(StatisticalRec, m_signifCutoffFrac), "m_signifCutoffFrac"));
      kind(kStoredKinds[5], sizeof(StatisticalRec), std::move(f));
    }
    {
      std::vector<Field> f;
      commonFields(f, offsetof(TransferredRec, c));
      // This kind has no method, so its field 50 is an eight-byte id, where the other kinds have a
      // four-byte enum.
      f.push_back(plainField(50, SF_slong_8, offsetof(TransferredRec, m_operandId), "m_operandId"));
      kind(kStoredKinds[6], sizeof(TransferredRec), std::move(f));
    }
    // Added after the kinds that embed it, which is no trouble: they name it by type number, and
    // the number is looked up only when the types are registered.
    add(ASIO_REC_OPERAND, "AnalysisSetOperand", sizeof(OperandRec),
        {enumField(10, offsetof(OperandRec, m_type), "m_type"),
         plainField(11, SF_slong_8, offsetof(OperandRec, m_opId), "m_opId"),
         plainField(12, kMmStringType, offsetof(OperandRec, m_mmName), "m_mmName"),
         plainField(13, SF_ulong, offsetof(OperandRec, m_rgbColor), "m_rgbColor")});
    add(ASIO_REC_OPERAND_PTR, "AnalysisSetOperandPtr", sizeof(PtrRec<OperandRec>),
        pointerFields("AnalysisSetOperandPtr", ASIO_REC_OPERAND));
  }
};

// Record types of neighbouring kinds lie ten apart, which leaves room for a kind's pointer and
// list types. A kind three above ASET_ANNOTATION gives ASIO_REC_ANNOTATION + 30. A kind outside
// the range gives 0, so callers have to treat 0 as no type.
uint16_t aset_record_type_of_kind(int32_t kind) {
  if (kind < ASET_ANNOTATION || kind > ASET_TREND) return 0;
  return uint16_t(ASIO_REC_ANNOTATION + (kind - ASET_ANNOTATION) * 10);
}

// The reverse of aset_record_type_of_kind. A number that is not a whole multiple of ten from the
// first, such as ASIO_REC_ANNOTATION + 13, is no set record and gives 0, while + 30 gives the kind
// three above ASET_ANNOTATION.
int32_t aset_kind_of_record_type(int type) {
  if (type < ASIO_REC_ANNOTATION || type > ASIO_REC_TREND || (type - ASIO_REC_ANNOTATION) % 10 != 0) return 0;
  return ASET_ANNOTATION + (type - ASIO_REC_ANNOTATION) / 10;
}

// Lists, for each record type, its size in the file and the offset of each field id. The table is
// built at the first call and shared afterwards. Pointers take 4 bytes here, whatever their size
// in memory. The numbers fit together: an operand takes 88 bytes, so in the quantitative record
// operand A at 160 ends at 248, where B starts, and B ends at 336, where the upper factor lies.
const std::vector<StoredRecordLayout>& aset_file_layouts() {
  static const std::vector<StoredRecordLayout> layouts = [] {
    const std::vector<StoredFieldPlace> list = {{1, 0}, {2, 4}, {3, 8}};
    const std::vector<StoredFieldPlace> ptr = {{1, 0}};
    const std::vector<StoredFieldPlace> common = {{1, 20},  {2, 24},  {3, 32},  {4, 36},  {5, 48},  {6, 60},  {7, 65},
                                                  {8, 66},  {9, 67},  {10, 64}, {11, 68}, {12, 72}, {13, 76}, {14, 80},
                                                  {15, 84}, {16, 88}, {17, 92}, {18, 96}, {19, 108}, {20, 110},
                                                  {21, 112}};
    // Puts a kind's own places after a fresh copy of the common ones, so the common part has the
    // same offsets in each set record.
    auto set = [&](std::initializer_list<StoredFieldPlace> own) {
      std::vector<StoredFieldPlace> places = common;
      places.insert(places.end(), own);
      return places;
    };
    std::vector<StoredRecordLayout> out = {
        {ASIO_REC_SPOT_LIST, 16, list},
        {ASIO_REC_SPOT_LIST_PTR, 4, ptr},
        {ASIO_REC_ID_LIST, 16, list},
        {ASIO_REC_ID_LIST_PTR, 4, ptr},
        {ASIO_REC_OPERAND, 88, {{10, 16}, {11, 24}, {12, 72}, {13, 60}}},
        {ASIO_REC_OPERAND_PTR, 4, ptr},
        {ASIO_REC_MANAGER,
         504,
         {{1, 456}, {3, 396}, {4, 400}, {7, 412}, {9, 420}, {10, 424}, {11, 428}, {12, 432}, {14, 460}, {15, 480},
          {16, 481}, {17, 484}}},
        {ASIO_REC_ARBITRARY, 252, set({{50, 152}, {51, 160}})},
        {ASIO_REC_BOOLEAN, 188, set({{50, 152}, {51, 156}})},
        {ASIO_REC_MATCHING, 260, set({{50, 152}, {51, 160}, {52, 248}})},
        {ASIO_REC_QUALITATIVE, 340, set({{50, 152}, {51, 160}, {52, 248}})},
        {ASIO_REC_QUANTITATIVE, 348, set({{50, 152}, {51, 160}, {52, 248}, {53, 336}, {54, 340}})},
        {ASIO_REC_STATISTICAL,
         388,
         set({{50, 152}, {51, 160}, {52, 248}, {53, 336}, {54, 340}, {55, 344}, {60, 356}, {56, 345}, {57, 346},
              {58, 347}, {59, 348}})},
        {ASIO_REC_TRANSFERRED, 164, set({{50, 152}})},
    };
    // The pointer and list records look alike for all kinds, so they are added in a loop with the
    // same number offsets that Types uses.
    for (const KindRecord& k : kStoredKinds) {
      out.push_back({uint16_t(k.type + ASIO_REC_PTR_OFFSET), 4, ptr});
      out.push_back({uint16_t(k.type + ASIO_REC_LIST_OFFSET), 16, list});
    }
    return out;
  }();
  return layouts;
}

// ---------------------------------------------------------------------------
// The IO object.

AnalysisSetIO::AnalysisSetIO(const std::string& path) : m_types(std::make_unique<Types>()) {
  // The types have been built by the initializer, and the path and the order flag are set before
  // the registration runs, which fills the dictionary from those types.
  m_path = path;
  m_registrationOrder = true;
  mRegisterRecordTypes();
}

// Defined here and not in the header because m_types owns a Types, and that structure is complete
// only in this file.
AnalysisSetIO::~AnalysisSetIO() = default;

// Fills the dictionary with the file's identity and its record types. The sequence of the calls is
// part of the format, so a type must not be moved, even where the order looks arbitrary.
void AnalysisSetIO::mRegisterRecordTypes() {
  m_dictionary->type = ASIO_FILE_TYPE;
  m_dictionary->version = ASIO_VERSION;
  m_dictionary->flags = 0;
  m_dictionary->name = kAsetSchemaName;
  Types& t = *m_types;
  t.records.clear();
  // Makes the Record of one of the object's own types and registers it by address. The shared
  // types, such as the text and symbol formats, are registered directly and take no place in the
  // records vector.
  auto own = [&](uint16_t type) {
    t.records.push_back(t.record(t.find(type)));
    mAddRecordType(&t.records.back());
  };
  // Has to come before the first use of own: a push that reallocated would leave the dictionary
  // with dangling addresses. The room is exact: 5 types, 3 for each of the 7 kinds and 2 for the
  // operand make 28, one for each entry.
  t.records.reserve(t.own.size());
  mAddRecordType(gsp_symbol_format_schema_type());
  mAddRecordType(mm_string_type());
  for (uint16_t type : {ASIO_REC_SPOT_LIST, ASIO_REC_SPOT_LIST_PTR, ASIO_REC_ID_LIST, ASIO_REC_ID_LIST_PTR,
                        ASIO_REC_MANAGER})
    own(type);
  for (const KindRecord& k : kStoredKinds)
    for (uint16_t offset : {uint16_t(0), uint16_t(ASIO_REC_PTR_OFFSET), uint16_t(ASIO_REC_LIST_OFFSET)})
      own(uint16_t(k.type + offset));
  // The format has always listed the symbol format a second time here.
  mAddRecordType(gsp_symbol_format_schema_type());
  mAddRecordType(gsp_symbol_format_ptr_schema_type());
  mAddRecordType(gsp_text_format_schema_type());
  mAddRecordType(gsp_text_format_ptr_schema_type());
  own(ASIO_REC_OPERAND);
  own(ASIO_REC_OPERAND_PTR);
  mRegisterBuiltinTypes();
  // Comes last, when the types whose offsets it pins are already in the dictionary.
  mPinLayouts(aset_file_layouts(), kAsetHeapTag);
}

// ---------------------------------------------------------------------------
// Writing: the manager's stored records, built beside it.

namespace {

// Copies the colour's first four bytes as they lie in memory, without treating them as a number.
// On a little-endian machine the bytes 1, 2, 3, 0 become 0x00030201. colourOf is the exact
// reverse, so both must keep the same way of copying.
uint32_t colourWord(const ColorSpec& c) {
  uint32_t w;
  std::memcpy(&w, c.bytes, sizeof w);
  return w;
}
ColorSpec colourOf(uint32_t w) {
  ColorSpec c;
  std::memcpy(c.bytes, &w, sizeof w);
  return c;
}

// Holds the records of one kind for the time of a write. The pointers lead into sets, and the list
// leads into a vector in pointers, so all three must live equally long.
template <typename Rec>
struct KindStore {
  std::deque<Rec> sets;
  std::deque<std::vector<PtrRec<Rec>>> pointers;
  std::deque<SetListRec<Rec>> lists;
};

// Builds the graph in its constructor and owns all that root leads to, including copies of the
// texts. It has to outlive the write, and it must not be copied or moved, since the pointers of a
// copy would still lead into the first object.
class GraphBuilder {
 public:
  ManagerRec root{};

  explicit GraphBuilder(const AnalysisSetManager& m) {
    // Must run before the lists are built, because common looks the ranks up. Places start at 1:
    // the first set gets 1, the third 3, and from the 32767th on all get 32767.
    for (int i = 0; i < m.mGetSetCount(); ++i) places_[m.mGetSet(i)] = int16_t(std::min(i + 1, kMostRankedPlace));
    root.m_evaluateAfterEdit = m.m_evaluateAfterEdit;
    root.m_textFormat = m.m_textFormat;
    root.m_showSSPs = m.m_showSSPs;
    root.m_showLabels = m.m_showLabels;
    root.m_markMode = m.m_markMode;
    // The cast is not checked at run time. It relies on mGetKindSets returning only sets of the
    // class that belongs to the kind asked for, as do the casts for the other kinds.
    root.m_arbitrarySets = list(arbitrary_, m.mGetKindSets(ASET_ARBITRARY), [&](const AnalysisSet& s, ArbitraryRec& r) {
      auto& a = static_cast<const ArbitraryAnalysisSet&>(s);
      r.m_method = a.m_method;
      operand(a.m_operand, r.m_operand);
    });
    root.m_booleanSets = list(boolean_, m.mGetKindSets(ASET_BOOLEAN), [&](const AnalysisSet& s, BooleanRec& r) {
      auto& b = static_cast<const BooleanAnalysisSet&>(s);
      r.m_method = b.m_method;
      // Keeps a missing id list apart from an empty one; going by the ids alone would merge the
      // two.
      r.m_operandIdList = b.m_operandIdList ? idList(b.mGetOperandIds()) : nullptr;
    });
    root.m_matchingSets = list(matching_, m.mGetKindSets(ASET_MATCHING), [&](const AnalysisSet& s, MatchingRec& r) {
      auto& a = static_cast<const MatchingAnalysisSet&>(s);
      r.m_method = a.m_method;
      operand(a.m_operand, r.m_operand);
      r.m_unMatchCount = a.m_unMatchCount;
    });
    root.m_qualitativeSets =
        list(qualitative_, m.mGetKindSets(ASET_QUALITATIVE), [&](const AnalysisSet& s, QualitativeRec& r) {
          auto& a = static_cast<const QualitativeAnalysisSet&>(s);
          r.m_method = a.m_method;
          operand(a.m_operandA, r.m_operandA);
          operand(a.m_operandB, r.m_operandB);
        });
    root.m_quantitativeSets =
        list(quantitative_, m.mGetKindSets(ASET_QUANTITATIVE), [&](const AnalysisSet& s, QuantitativeRec& r) {
          auto& a = static_cast<const QuantitativeAnalysisSet&>(s);
          r.m_method = a.m_method;
          operand(a.m_operandA, r.m_operandA);
          operand(a.m_operandB, r.m_operandB);
          r.m_upperFactor = a.m_upperFactor;
          r.m_lowerFactor = a.m_lowerFactor;
        });
    root.m_statisticalSets =
        list(statistical_, m.mGetKindSets(ASET_STATISTICAL), [&](const AnalysisSet& s, StatisticalRec& r) {
          auto& a = static_cast<const StatisticalAnalysisSet&>(s);
          r.m_method = a.m_method;
          operand(a.m_operandA, r.m_operandA);
          operand(a.m_operandB, r.m_operandB);
          r.m_significance = a.m_significance;
          r.m_transform = a.m_transform;
          r.m_estimateSpots = a.m_estimateSpots;
          r.m_preFilter = a.m_preFilter;
          r.m_useConvergence = a.m_useConvergence;
          r.m_useJackknife = a.m_useJackknife;
          r.m_scaleSpots = a.m_scaleSpots;
          r.m_signifCutoffFrac = a.m_signifCutoffFrac;
        });
    root.m_transferredSets =
        list(transferred_, m.mGetKindSets(ASET_TRANSFERRED), [&](const AnalysisSet& s, TransferredRec& r) {
          r.m_operandId = static_cast<const TransferredAnalysisSet&>(s).m_operandId;
        });
  }

 private:
  // Gives a stored string that points to a copy kept in texts_. The length leaves out the closing
  // zero, so "abc" has length 3. An empty text gives a default mm_string and keeps nothing.
  mm_string text(const std::string& s) {
    mm_string t;
    if (s.empty()) return t;
    const std::string& kept = texts_.emplace_back(s);
    t.m_buffer = const_cast<char*>(kept.c_str());
    t.m_length = uint32_t(kept.size());
    return t;
  }

  // Moves the elements into the store and makes a list record for them. An empty vector still
  // gives a record, with a null array and counts of 0; that is how an empty list is told from a
  // missing one, for which the callers pass null instead of calling this.
  template <typename E>
  StoredListRec<E>* vector(std::deque<std::vector<E>>& store, std::deque<StoredListRec<E>>& lists, std::vector<E> elements) {
    std::vector<E>& kept = store.emplace_back(std::move(elements));
    StoredListRec<E>& l = lists.emplace_back();
    l.m_mmvectorList = kept.empty() ? nullptr : kept.data();
    // No spare room is stored: used and available are both the number of elements.
    l.m_mmvectorUsed = l.m_mmvectorAvail = int32_t(kept.size());
    return &l;
  }
  IdListRec* idList(std::vector<int64_t> ids) { return vector(idStore_, idLists_, std::move(ids)); }

  void operand(const AnalysisSetOperand& from, OperandRec& r) {
    r.m_type = from.m_kind;
    r.m_opId = from.m_id;
    r.m_mmName = text(from.mGetName());
    r.m_rgbColor = colourWord(from.m_color);
  }

  void common(const AnalysisSet& s, CommonRec& r) {
    r.m_setType = s.m_setType;
    r.m_setId = s.m_setId;
    r.m_oprndType = s.m_oprndType;
    r.m_name = text(s.mGetName());
    r.m_description = text(s.mGetDescription());
    r.m_createDate = s.m_createDate;
    r.m_normEnabled = s.m_normEnabled;
    r.m_estimateMissing = s.m_estimateMissing;
    r.m_estimateSaturated = s.m_estimateSaturated;
    r.m_filterEnabled = s.m_filterEnabled;
    r.m_inclQualit = s.m_inclQualit;
    r.m_qualitFactor = s.m_qualitFactor;
    r.m_quanUnits = s.m_quanUnits;
    r.m_normBasis = s.m_normBasis;
    r.m_normUnits = s.m_normUnits;
    r.m_spotList = s.mHasSpotList() ? vector(spotStore_, spotLists_,
                                              std::vector<int32_t>(s.mGetSpotListBegin(), s.mGetSpotListEnd()))
                                     : nullptr;
    r.m_display = s.m_display;
    r.m_symbolFormat = s.m_symbolFormat;
    // The file keeps the sets by kind; the rank keeps each one's place in
    // the list, which a read gives back.
    const auto place = places_.find(&s);
    // A set that is not in the manager's list keeps the rank it already has.
    r.m_sortRank = place != places_.end() ? place->second : s.m_sortRank;
    r.m_saveInDBServer = s.m_saveInDBServer;
    std::copy(std::begin(s.m_spotSetPK), std::end(s.m_spotSetPK), std::begin(r.m_spotSetPK));
  }

  // The vector of one kind, or none when the kind has no set.
  template <typename Rec, typename Fill>
  SetListRec<Rec>* list(KindStore<Rec>& store, const std::vector<AnalysisSet*>& sets, Fill fill) {
    // Null here leaves the manager's pointer null, which the reader takes as a kind without sets.
    if (sets.empty()) return nullptr;
    std::vector<PtrRec<Rec>>& pointers = store.pointers.emplace_back();
    for (const AnalysisSet* set : sets) {
      Rec& r = store.sets.emplace_back();
      // Clears the whole record, the gaps between its members included, so that no stray memory is
      // left in it. It has to stay ahead of common and fill, whose values it would otherwise wipe
      // out.
      std::memset(static_cast<void*>(&r), 0, sizeof r);
      common(*set, r.c);
      fill(*set, r);
      // The address stays good while more sets are added, because store.sets is a deque; with a
      // vector the earlier pointers would break.
      pointers.push_back(PtrRec<Rec>{&r});
    }
    SetListRec<Rec>& l = store.lists.emplace_back();
    // Taken only after the loop, since the pointer vector may move its storage while it grows.
    l.m_mmvectorList = pointers.data();
    l.m_mmvectorUsed = l.m_mmvectorAvail = int32_t(pointers.size());
    return &l;
  }

  // Rank by the set's address, valid only as long as the manager's list is not changed; the
  // builder uses it within its constructor.
  std::map<const AnalysisSet*, int16_t> places_;
  // Deques: what they hold stays where it is while more is added.
  std::deque<std::string> texts_;
  std::deque<std::vector<int32_t>> spotStore_;
  std::deque<SpotListRec> spotLists_;
  std::deque<std::vector<int64_t>> idStore_;
  std::deque<IdListRec> idLists_;
  KindStore<ArbitraryRec> arbitrary_;
  KindStore<BooleanRec> boolean_;
  KindStore<MatchingRec> matching_;
  KindStore<QualitativeRec> qualitative_;
  KindStore<QuantitativeRec> quantitative_;
  KindStore<StatisticalRec> statistical_;
  KindStore<TransferredRec> transferred_;
};

}  // namespace

void AnalysisSetIO::mWriteManager(const AnalysisSetManager& manager) {
  // The graph lives until this call returns, so mWrite has to be finished with the records by
  // then.
  GraphBuilder graph(manager);
  mWrite(kStableDictionaryBlock, kStableDataBlock, &graph.root, ASIO_REC_MANAGER);
}

// ---------------------------------------------------------------------------
// Reading: every record is checked before anything is built.

namespace {

// Marked as not returning, so that the code after a failed check can count on it: no set is added
// after the default case of the switch, for one.
[[noreturn]] void badGraph() { stored_graph_damaged(); }

// One operand and one set as the file gave them, checked.
struct CheckedOperand {
  // Owns its name, unlike OperandRec, and so remains usable after the stored records are dropped.
  int32_t type = 0;
  int64_t id = 0;
  std::string name;
  uint32_t colour = 0;
};

// One structure for all kinds: common.m_setType tells which of the later members were filled, and
// the rest keep their defaults.
struct CheckedSet {
  CommonRec common{};
  std::string name, description;
  bool hasSpots = false;
  std::vector<int32_t> spots;
  int32_t method = 0;
  // One operand for arbitrary and matching sets, two for qualitative, quantitative and statistical
  // ones, none for the others. The building step indexes this vector without testing its size, so
  // the reading step must keep to these numbers.
  std::vector<CheckedOperand> operands;
  int32_t unMatchCount = 0;
  float upper = 0, lower = 0;
  // The statistical set's own fields (its texts and lists are not used).
  StatisticalRec statistical{};
  bool hasIds = false;
  std::vector<int64_t> ids;
  int64_t transferredFrom = 0;
};

}  // namespace

// Works in two passes: the first checks the stored records and copies them into CheckedSet values,
// the second builds the manager from those. A damaged file thus fails before a manager exists.
// Without an experiment the spot numbers have no upper limit to be checked against.
std::unique_ptr<AnalysisSetManager> AnalysisSetIO::mReadManager(MatchSet* experiment) {
  mDropRecords();
  mReadFile();
  // The file must have a single manager record as its root; any other type, count or a missing
  // record is refused.
  if (m_result.type != ASIO_REC_MANAGER || !m_result.address || m_result.count != 1) badGraph();
  StoredGraphChecker check(mBlocks());
  // A copy, because its plain values are still needed after the records are dropped. Its list
  // pointers may be followed only before that.
  const ManagerRec stored = *check.record(static_cast<ManagerRec*>(m_result.address), ASIO_REC_MANAGER);

  GelSpots* master = experiment ? experiment->mGetGelSpots(0) : nullptr;
  auto operand = [&](const OperandRec& r) {
    return CheckedOperand{r.m_type, r.m_opId, check.text(r.m_mmName), r.m_rgbColor};
  };
  // The sets of one kind's vector, each of the record type of its vector
  // and claiming the kind that type stands for.
  std::vector<CheckedSet> sets;
  // Walks one kind's list, checks the common part of each set and leaves the rest to fill. The
  // record structure is worked out from the list's element type, so the type number passed in has
  // to belong to the same kind.
  auto readKind = [&](auto* list, uint16_t type, auto&& fill) {
    using Rec = std::remove_pointer_t<decltype(list->m_mmvectorList->p)>;
    if (!check.record(list, type + ASIO_REC_LIST_OFFSET)) return;
    for (PtrRec<Rec> e : check.elements(list, type + ASIO_REC_PTR_OFFSET)) {
      Rec* r = check.record(e.p, type);
      // A missing list just means no sets, but a null pointer inside a list is damage.
      if (!r) badGraph();
      if (r->c.m_setType != aset_kind_of_record_type(type)) badGraph();
      CheckedSet out;
      out.common = r->c;
      // The copied record still points into the stored data. Its strings and list pointer are
      // cleared here, so that nothing can follow them after the drop; the values are read from the
      // record itself just below.
      out.common.m_name = mm_string();
      out.common.m_description = mm_string();
      out.common.m_spotList = nullptr;
      out.name = check.text(r->c.m_name);
      out.description = check.text(r->c.m_description);
      if (SpotListRec* spots = check.record(r->c.m_spotList, ASIO_REC_SPOT_LIST)) {
        // Set before the numbers are filtered, so a list that loses all its spots stays an empty
        // list and does not turn into a missing one. With 100 master spots, the list -1, 0, 99,
        // 100 keeps 0 and 99.
        out.hasSpots = true;
        // Only master spots are kept: an index outside the master's spots
        // names none of them.
        for (int32_t spot : check.elements(spots, SF_slong))
          if (spot >= 0 && (!master || spot < master->totspots)) out.spots.push_back(spot);
      }
      fill(*r, out);
      sets.push_back(std::move(out));
    }
  };
  // The order of these calls is the order in which the sets are built later, and so decides which
  // of two sets with the same id keeps it.
  readKind(stored.m_arbitrarySets, ASIO_REC_ARBITRARY, [&](const ArbitraryRec& r, CheckedSet& out) {
    out.method = r.m_method;
    out.operands = {operand(r.m_operand)};
  });
  readKind(stored.m_booleanSets, ASIO_REC_BOOLEAN, [&](const BooleanRec& r, CheckedSet& out) {
    out.method = r.m_method;
    if (IdListRec* ids = check.record(r.m_operandIdList, ASIO_REC_ID_LIST)) {
      out.hasIds = true;
      out.ids = check.elements(ids, SF_slong_8);
    }
  });
  readKind(stored.m_matchingSets, ASIO_REC_MATCHING, [&](const MatchingRec& r, CheckedSet& out) {
    out.method = r.m_method;
    out.operands = {operand(r.m_operand)};
    out.unMatchCount = r.m_unMatchCount;
  });
  readKind(stored.m_qualitativeSets, ASIO_REC_QUALITATIVE, [&](const QualitativeRec& r, CheckedSet& out) {
    out.method = r.m_method;
    out.operands = {operand(r.m_operandA), operand(r.m_operandB)};
  });
  readKind(stored.m_quantitativeSets, ASIO_REC_QUANTITATIVE, [&](const QuantitativeRec& r, CheckedSet& out) {
    out.method = r.m_method;
    out.operands = {operand(r.m_operandA), operand(r.m_operandB)};
    out.upper = r.m_upperFactor;
    out.lower = r.m_lowerFactor;
  });
  readKind(stored.m_statisticalSets, ASIO_REC_STATISTICAL, [&](const StatisticalRec& r, CheckedSet& out) {
    out.method = r.m_method;
    out.operands = {operand(r.m_operandA), operand(r.m_operandB)};
    // Copied whole, with strings and pointers that lead into the stored records. After the drop
    // only its plain members may be read; the operands are held separately for that reason.
    out.statistical = r;
  });
  readKind(stored.m_transferredSets, ASIO_REC_TRANSFERRED,
           [&](const TransferredRec& r, CheckedSet& out) { out.transferredFrom = r.m_operandId; });
  // The stored records are done with before the sets are built.
  mDropRecords();

  auto manager = std::make_unique<AnalysisSetManager>(experiment);
  // Any non-zero byte counts as on, so the manager's switches hold only 0 or 1 whatever the file
  // has.
  manager->m_evaluateAfterEdit = stored.m_evaluateAfterEdit ? 1 : 0;
  manager->m_textFormat = stored.m_textFormat;
  manager->m_showSSPs = stored.m_showSSPs ? 1 : 0;
  manager->m_showLabels = stored.m_showLabels ? 1 : 0;
  // A mark mode outside the known range does not make the file unreadable; it falls back to
  // marking all gels.
  manager->m_markMode = stored.m_markMode >= ASET_MARK_MASTER_ONLY && stored.m_markMode <= ASET_MARK_ALL_GELS
                            ? stored.m_markMode
                            : ASET_MARK_ALL_GELS;
  mm_heap* heap = manager->mGetHeap();
  auto fillOperand = [](AnalysisSetOperand& to, const CheckedOperand& from) {
    to.m_kind = from.type;
    to.m_id = from.id;
    to.m_color = colourOf(from.colour);
    to.mSetName(from.name);
  };
  // The ids given out so far, both those kept from the file and those newly drawn.
  std::vector<int64_t> seenIds;
  for (CheckedSet& c : sets) {
    std::unique_ptr<AnalysisSet> made;
    switch (c.common.m_setType) {
      case ASET_ARBITRARY: {
        auto s = std::make_unique<ArbitraryAnalysisSet>(manager.get(), false);
        s->m_method = c.method;
        fillOperand(s->m_operand, c.operands[0]);
        made = std::move(s);
        break;
      }
      case ASET_BOOLEAN: {
        auto s = std::make_unique<BooleanAnalysisSet>(manager.get(), false);
        s->m_method = c.method;
        if (c.hasIds) {
          // Made also for an empty list, so that the set gets a list with no ids and not a missing
          // one. The set then takes over ownership.
          auto ids = std::make_unique<AnalysisSetIdMvec>(heap, uint32_t(c.ids.size()));
          for (int64_t id : c.ids) ids->mAppend(id);
          s->mAdoptOperandIds(std::move(ids));
        }
        made = std::move(s);
        break;
      }
      case ASET_MATCHING: {
        auto s = std::make_unique<MatchingAnalysisSet>(manager.get(), false);
        s->m_method = c.method;
        fillOperand(s->m_operand, c.operands[0]);
        s->m_unMatchCount = c.unMatchCount;
        made = std::move(s);
        break;
      }
      case ASET_QUALITATIVE: {
        auto s = std::make_unique<QualitativeAnalysisSet>(manager.get(), false);
        s->m_method = c.method;
        fillOperand(s->m_operandA, c.operands[0]);
        fillOperand(s->m_operandB, c.operands[1]);
        made = std::move(s);
        break;
      }
      case ASET_QUANTITATIVE: {
        auto s = std::make_unique<QuantitativeAnalysisSet>(manager.get(), false);
        s->m_method = c.method;
        fillOperand(s->m_operandA, c.operands[0]);
        fillOperand(s->m_operandB, c.operands[1]);
        s->m_upperFactor = c.upper;
        s->m_lowerFactor = c.lower;
        made = std::move(s);
        break;
      }
      case ASET_STATISTICAL: {
        auto s = std::make_unique<StatisticalAnalysisSet>(manager.get(), false);
        const StatisticalRec& r = c.statistical;
        s->m_method = c.method;
        fillOperand(s->m_operandA, c.operands[0]);
        fillOperand(s->m_operandB, c.operands[1]);
        s->m_significance = r.m_significance;
        s->m_transform = r.m_transform;
        s->m_estimateSpots = r.m_estimateSpots;
        s->m_preFilter = r.m_preFilter;
        s->m_useConvergence = r.m_useConvergence;
        s->m_useJackknife = r.m_useJackknife;
        s->m_scaleSpots = r.m_scaleSpots;
        s->m_signifCutoffFrac = r.m_signifCutoffFrac;
        made = std::move(s);
        break;
      }
      case ASET_TRANSFERRED: {
        auto s = std::make_unique<TransferredAnalysisSet>(manager.get(), false);
        s->m_operandId = c.transferredFrom;
        made = std::move(s);
        break;
      }
      // The reading step has matched each set's type to one of the seven kinds, so a checked set
      // does not get here. The case guards against a kind that is added to the reading but not to
      // this switch.
      default: badGraph();
    }
    // The manager takes ownership first, and the common fields are filled in after that, so the
    // values from the file are the last ones written. The reference stays in use until the end of
    // the loop body.
    AnalysisSet& s = *manager->mAddSet(std::move(made));
    const CommonRec& r = c.common;
    s.m_setId = r.m_setId;
    s.m_oprndType = r.m_oprndType;
    s.mSetName(c.name);
    s.mSetDescription(c.description);
    s.m_createDate = r.m_createDate;
    s.m_normEnabled = r.m_normEnabled;
    s.m_estimateMissing = r.m_estimateMissing;
    s.m_estimateSaturated = r.m_estimateSaturated;
    s.m_filterEnabled = r.m_filterEnabled;
    s.m_inclQualit = r.m_inclQualit;
    s.m_qualitFactor = r.m_qualitFactor;
    s.m_quanUnits = r.m_quanUnits;
    s.m_normBasis = r.m_normBasis;
    s.m_normUnits = r.m_normUnits;
    s.m_display = r.m_display;
    s.m_symbolFormat = r.m_symbolFormat;
    // Needed by mRebuildListInSavedOrder after the loop.
    s.m_sortRank = r.m_sortRank;
    s.m_saveInDBServer = r.m_saveInDBServer;
    std::copy(std::begin(r.m_spotSetPK), std::end(r.m_spotSetPK), std::begin(s.m_spotSetPK));
    if (c.hasSpots) {
      auto list = std::make_unique<SpotNumberMvec>(heap, uint32_t(c.spots.size()));
      for (int32_t spot : c.spots) list->mAppend(spot);
      s.mAdoptSpotList(std::move(list));
    }
    // A set is found by its id: one that names no set or another set's
    // gets a new one, and the next save keeps it.
    if (s.m_setId <= 0 || std::find(seenIds.begin(), seenIds.end(), s.m_setId) != seenIds.end()) {
      // With the stored ids 5, 7, 5 the first set keeps 5 and the third gets a new one, so
      // references to 5 go on meaning the first. The drawn id joins seenIds too, so a later set
      // stored with that same number is renumbered in its turn.
      s.m_setId = manager->mDrawSetId(&s);
      manager->m_modified = true;
    }
    seenIds.push_back(s.m_setId);
  }
  // Has to wait until all sets are added with their ranks. They were added kind by kind: a Boolean
  // set ranked 1 and an arbitrary set ranked 2 arrive with the arbitrary one first, and only this
  // step puts them in the order of their ranks.
  manager->mRebuildListInSavedOrder();
  return manager;
}

// ---------------------------------------------------------------------------
// Files.

void aset_write_file(const AnalysisSetManager& manager, const std::string& path, bool keepBackup) {
  // The new file is written beside the old one, which it replaces only once
  // it is whole; the old one stays in place until then, and becomes the
  // newest dated copy.
  std::string directory, name;
  path_split_std(path, directory, name);
  DocumentCopies copies;
  // Dated copies are made only when asked for and when the name is that of an analysis set file.
  // Otherwise copies stays as constructed and is passed on like that.
  if (keepBackup && isAnalysisSetFileName(name)) copies = document_dated_copies(path, kAsetBackupsKept);
  stable_document_save(path, 2 * kAsetBlockTableEntries + 1, kAsetFileDescription, app_flags_test(APP_CFR_MODE),
                       [&](SFB_Handle* handle, const std::string& temporary) {
                         AnalysisSetIO io(temporary);
                         // The handle of the temporary file has to be set before the manager is
                         // written. The close belongs inside this callback too, so that the
                         // writing is finished before stable_document_save goes on to replace the
                         // old file.
                         io.mSetHandle(handle);
                         io.mWriteManager(manager);
                         io.mClose();
                       },
                       copies);
}

std::unique_ptr<AnalysisSetManager> aset_read_file(const std::string& path, MatchSet* experiment) {
  // The IO object and its stored records end with this call. The manager can outlive them because
  // it was built from copies. A damaged file leaves through badGraph, so no half-filled manager is
  // returned.
  AnalysisSetIO io(path);
  return io.mReadManager(experiment);
}

std::string aset_aside_path(const std::string& path, uint32_t time) { return file_aside_path(path, time); }
