/*
 * Turns a manager with its configurations and operands into a graph of plain stored records, and
 * back. Writing fills vectors of records that point at one another and at the manager's own texts,
 * then hands the root record to the base class. Reading does the reverse: the file is loaded, its
 * pointers and lists are checked as they are followed, and the contents are copied into a new
 * manager. Both directions use one shared table of record types and one table of pinned file
 * offsets, joined by the field ids, so a change to a field has to be made in both.
 */
#include "quantities/quan_config_file.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "foundation/document_save.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "quantities/quan_config.h"

namespace {

constexpr uint16_t kSmStringType = 130;
constexpr const char* kSqcTag = "HA";
// More configurations, or operands in one, than any panel makes: the file
// is damaged.
constexpr int32_t kSqcMaxEntries = 1 << 16;

// ---- the stored records, in memory ----
//
// Each mirrors one record type of the file; the file layout is pinned to the
// format's offsets below (quan_config_file_layouts), whatever these
// structures' own layout.

struct OperandRec {
  int32_t m_type;
  int64_t m_opId;
  sm_string m_smName;
  uint32_t m_rgbColor;
};
// A list holds pointers, not records, and a pointer element needs a record type of its own in the
// dictionary; this one-member wrapper is that type.
struct OperandPtrRec {
  OperandRec* p;
};
using OperandListRec = StoredListRec<OperandPtrRec>;
struct ConfigRec {
  sm_string m_name;
  sm_string m_desc;
  int32_t m_avgBase;
  int32_t m_avgMode;
  uint8_t m_colorize;
  uint8_t m_normalize;
  int32_t m_saturMethod;
  int32_t m_unmatMethod;
  OperandListRec m_oprndList;
  int32_t m_displayMode;
  int32_t m_colorBase;
  uint64_t m_colorAttributeId;
};
struct ConfigPtrRec {
  ConfigRec* p;
};
using ConfigListRec = StoredListRec<ConfigPtrRec>;
struct ManagerRec {
  ConfigListRec m_configList;
  uint32_t m_activeCfgNum;
};

// The member's spelling also becomes the field's name through #member, so renaming a structure
// member changes the name given to sf_field.
#define SQC_FIELD(id, kind, type, member) sf_field(id, kind, offsetof(type, member), #member)
// Expands to the three entries of a list's Field array. The pointer entry refers to the used and
// avail entries by id, which is how the element count is found.
#define SQC_LIST_FIELDS(type, element)                                                                          \
  sf_pointer_field(kStoredListArrayField, offsetof(type, m_mmvectorList), "m_list", element, kStoredListUsedField, \
                   0, 0, kStoredListAvailField),                                                                 \
      sf_field(kStoredListUsedField, SF_slong, offsetof(type, m_mmvectorUsed), "m_used"),                         \
      sf_field(kStoredListAvailField, SF_slong, offsetof(type, m_mmvectorAvail), "m_avail")

// The Field arrays are members because sf_record is given their addresses. A copy of this object
// would hold records built on the arrays of the first one, so the single instance in sqc_types is
// used by reference.
struct SqcTypes {
  Field manager[2] = {SQC_FIELD(1, SQC_REC_CONFIG_LIST, ManagerRec, m_configList),
                      SQC_FIELD(2, SF_ulong, ManagerRec, m_activeCfgNum)};
  // Ids follow one another but file offsets do not: id 59 is pinned at offset 28, ahead of id 53
  // at 32. The id is what ties an entry here to its pinned offset.
  Field config[12] = {SQC_FIELD(50, kSmStringType, ConfigRec, m_name),
                      SQC_FIELD(51, kSmStringType, ConfigRec, m_desc),
                      SQC_FIELD(52, SF_enum, ConfigRec, m_avgBase),
                      SQC_FIELD(53, SF_enum, ConfigRec, m_avgMode),
                      SQC_FIELD(54, SF_ubyte, ConfigRec, m_colorize),
                      SQC_FIELD(55, SF_ubyte, ConfigRec, m_normalize),
                      SQC_FIELD(56, SF_enum, ConfigRec, m_saturMethod),
                      SQC_FIELD(57, SF_enum, ConfigRec, m_unmatMethod),
                      SQC_FIELD(58, SQC_REC_OPERAND_LIST, ConfigRec, m_oprndList),
                      SQC_FIELD(59, SF_enum, ConfigRec, m_displayMode),
                      SQC_FIELD(60, SF_enum, ConfigRec, m_colorBase),
                      SQC_FIELD(61, SF_ulong_8, ConfigRec, m_colorAttributeId)};
  Field configPtr[1] = {sf_pointer_field(1, 0, "QuanConfigPtr", SQC_REC_CONFIG, 0, kStoredOneRecord)};
  Field configList[3] = {SQC_LIST_FIELDS(ConfigListRec, SQC_REC_CONFIG_PTR)};
  Field operand[4] = {SQC_FIELD(10, SF_enum, OperandRec, m_type), SQC_FIELD(11, SF_slong_8, OperandRec, m_opId),
                      SQC_FIELD(12, kSmStringType, OperandRec, m_smName),
                      SQC_FIELD(13, SF_ulong, OperandRec, m_rgbColor)};
  Field operandPtr[1] = {sf_pointer_field(1, 0, "QuanConfigOperandPtr", SQC_REC_OPERAND, 0, kStoredOneRecord)};
  Field operandList[3] = {SQC_LIST_FIELDS(OperandListRec, SQC_REC_OPERAND_PTR)};
  std::vector<Record> records;
  SqcTypes() {
    // The last argument must equal the bound of the array passed with it, as 12 does for config; a
    // new field needs the bound, this count and a pinned offset together.
    auto add = [&](uint16_t type, const char* name, uint32_t size, Field* fields, uint16_t n) {
      records.push_back(sf_record(type, name, size, fields, n, SQC_VERSION, SQC_RECORD_FLAGS));
    };
    add(SQC_REC_MANAGER, "SpotQuanConfigManager", sizeof(ManagerRec), manager, 2);
    add(SQC_REC_CONFIG, "SpotQuanConfig", sizeof(ConfigRec), config, 12);
    add(SQC_REC_CONFIG_PTR, "QuanConfigPtr", sizeof(ConfigPtrRec), configPtr, 1);
    add(SQC_REC_CONFIG_LIST, "QuanConfigPtrSvec", sizeof(ConfigListRec), configList, 3);
    add(SQC_REC_OPERAND, "QuanConfigOperand", sizeof(OperandRec), operand, 4);
    add(SQC_REC_OPERAND_PTR, "QuanConfigOperandPtr", sizeof(OperandPtrRec), operandPtr, 1);
    add(SQC_REC_OPERAND_LIST, "QuanConfigOperandPtrSvec", sizeof(OperandListRec), operandList, 3);
  }
};

#undef SQC_LIST_FIELDS
#undef SQC_FIELD

// Built on first use and kept until the program ends, because each SpotQuanConfigIO registers
// pointers to these records rather than records of its own.
SqcTypes& sqc_types() {
  static SqcTypes types;
  return types;
}

// A text the writer stores from a string it does not own.
sm_string stored_text(const std::string& s) {
  sm_string out;
  // Only the address is taken, so the string must stay alive, unmoved and unchanged until the
  // graph is written. The const_cast is there because sm_string has a non-const buffer.
  out.m_buffer = const_cast<char*>(s.c_str());
  out.m_length = uint32_t(s.size());
  return out;
}

// The bytes are copied in memory order, without regard to their meaning: on a little-endian
// machine 1, 2, 3, 4 become 0x04030201. rgb_of_word restores the same four bytes.
uint32_t rgb_word(const ColorSpec& c) {
  uint32_t word = 0;
  std::memcpy(&word, c.bytes, sizeof word);
  return word;
}

ColorSpec rgb_of_word(uint32_t word) {
  ColorSpec c{};
  std::memcpy(c.bytes, &word, sizeof word);
  return c;
}

// A text the reader made, ended within its storage.
std::string read_text(StoredBlockTable& blocks, const sm_string& s) {
  // A null buffer is a valid empty text; a pointer that is not null must lead to a string block
  // with at least one byte.
  if (!s.m_buffer) return {};
  const StoredBlock* b = blocks.find(s.m_buffer);
  if (!b || b->type != SF_string_data || b->bytes == 0) stored_graph_damaged();
  // The block's size bounds the search for the ending zero, so a text without one cannot run past
  // its storage. The stored m_length is not consulted.
  return std::string(s.m_buffer, strnlen(s.m_buffer, b->bytes));
}

// The elements of a list after its checks, with a count no panel exceeds.
template <typename L>
auto list_elements(StoredGraphChecker& check, const L& list, int elementType) {
  // The limit itself is allowed: 65536 entries pass and 65537 are refused, before the elements are
  // looked at.
  if (list.m_mmvectorUsed > kSqcMaxEntries) stored_graph_damaged();
  return check.elements(&list, elementType);
}

}  // namespace

// Offsets count 4-byte pointers, whatever the pointer size of the running program. In the manager
// the 12-byte list at 308 ends at 320, where the 4-byte active index brings the size to 324.
// Changing a number here would make existing files read wrongly.
const std::vector<StoredRecordLayout>& quan_config_file_layouts() {
  static const std::vector<StoredRecordLayout> layouts = {
      {SQC_REC_MANAGER, 324, {{1, 308}, {2, 320}}},
      {SQC_REC_CONFIG,
       80,
       {{50, 8},
        {51, 16},
        {52, 24},
        {53, 32},
        {54, 40},
        {55, 41},
        {56, 56},
        {57, 60},
        {58, 64},
        {59, 28},
        {60, 36},
        {61, 48}}},
      {SQC_REC_CONFIG_PTR, 4, {{1, 0}}},
      {SQC_REC_CONFIG_LIST, 12, {{1, 0}, {2, 4}, {3, 8}}},
      {SQC_REC_OPERAND, 80, {{10, 16}, {11, 24}, {12, 72}, {13, 60}}},
      {SQC_REC_OPERAND_PTR, 4, {{1, 0}}},
      {SQC_REC_OPERAND_LIST, 12, {{1, 0}, {2, 4}, {3, 8}}},
  };
  return layouts;
}

SpotQuanConfigIO::SpotQuanConfigIO(const std::string& path) {
  m_path = path;
  mRegisterRecordTypes();
}
SpotQuanConfigIO::~SpotQuanConfigIO() = default;

// Called from the constructor, where the virtual call reaches this class's version and not that of
// a class derived from it. The layouts are pinned last, after the record types they name by number
// have been added.
void SpotQuanConfigIO::mRegisterRecordTypes() {
  m_dictionary->type = SQC_DICTIONARY_TYPE;
  m_dictionary->version = SQC_VERSION;
  m_dictionary->flags = 0;
  m_dictionary->name = kSqcSchemaName;
  // The loop variable has to be a reference: the address registered must be that of the shared
  // record, not of a copy that ends with the iteration.
  for (const Record& r : sqc_types().records) mAddRecordType(&r);
  mRegisterBuiltinTypes();
  mPinLayouts(quan_config_file_layouts(), kSqcTag, true);
}

void SpotQuanConfigIO::mWriteManager(const SpotQuanConfigManager& manager) {
  // The records of every configuration, then of every operand, kept in
  // place while the graph is written.
  const std::size_t n = manager.m_configList.size();
  // The outer vectors get their full size before any address is taken. Growing one later could
  // move its records and leave the pointers between them dangling.
  std::vector<ConfigRec> configs(n);
  std::vector<ConfigPtrRec> configPointers(n);
  std::vector<std::vector<OperandRec>> operands(n);
  std::vector<std::vector<OperandPtrRec>> operandPointers(n);
  std::vector<std::vector<std::string>> operandNames(n);
  for (std::size_t i = 0; i < n; ++i) {
    const SpotQuanConfig& c = *manager.m_configList[i];
    ConfigRec& r = configs[i];
    r = ConfigRec{};
    r.m_name = stored_text(c.m_name);
    r.m_desc = stored_text(c.m_desc);
    r.m_avgBase = c.m_avgBase;
    r.m_avgMode = c.m_avgMode;
    r.m_colorize = c.m_colorize;
    r.m_normalize = c.m_normalize;
    r.m_saturMethod = c.m_saturMethod;
    r.m_unmatMethod = c.m_unmatMethod;
    r.m_displayMode = c.m_displayMode;
    r.m_colorBase = c.m_colorBase;
    r.m_colorAttributeId = c.m_colorAttributeId;
    const std::size_t k = c.m_oprndList.size();
    operands[i].resize(k);
    operandPointers[i].resize(k);
    // Sized before the names are borrowed, because a short std::string may keep its characters
    // inside itself, and moving it would invalidate the stored pointer.
    operandNames[i].resize(k);
    for (std::size_t j = 0; j < k; ++j) {
      const QuanConfigOperand& o = *c.m_oprndList[j];
      // The name is kept here first, since stored_text only borrows the characters and they are
      // needed until mWrite, well after this iteration.
      operandNames[i][j] = o.mGetName();
      operands[i][j] = OperandRec{o.m_kind, o.m_id, stored_text(operandNames[i][j]), rgb_word(o.m_color)};
      operandPointers[i][j].p = &operands[i][j];
    }
    // Used and available counts are both the exact size: three operands give 3 and 3, none gives a
    // null pointer with 0 and 0.
    r.m_oprndList = {k ? operandPointers[i].data() : nullptr, int32_t(k), int32_t(k)};
    configPointers[i].p = &r;
  }
  ManagerRec root{};
  root.m_configList = {n ? configPointers.data() : nullptr, int32_t(n), int32_t(n)};
  root.m_activeCfgNum = manager.m_activeCfgNum;
  // The graph is followed from root, so the vectors above must still be alive and unmoved at this
  // call.
  mWrite(kStableDictionaryBlock, kStableDataBlock, &root, SQC_REC_MANAGER);
}

// The manager is handed out only when complete; an exception on the way destroys the partly filled
// one. Starting with mDropRecords clears what an earlier read with the same object left.
std::unique_ptr<SpotQuanConfigManager> SpotQuanConfigIO::mReadManager(MatchSet* experiment) {
  mDropRecords();
  mReadFile();
  // The data must be exactly one manager record. This also rules out a null root, which is why
  // root is used below without a further test.
  if (m_result.type != SQC_REC_MANAGER || !m_result.address || m_result.count != 1) stored_graph_damaged();
  StoredBlockTable& blocks = mBlocks();
  StoredGraphChecker check(blocks);
  const auto* root = check.record(static_cast<const ManagerRec*>(m_result.address), SQC_REC_MANAGER);

  auto manager = std::make_unique<SpotQuanConfigManager>(experiment);
  manager->m_activeCfgNum = root->m_activeCfgNum;
  for (const ConfigPtrRec& cp : list_elements(check, root->m_configList, SQC_REC_CONFIG_PTR)) {
    const ConfigRec* r = check.record(cp.p, SQC_REC_CONFIG);
    // A missing configuration fails the whole read instead of being skipped, which would shift the
    // positions that m_activeCfgNum counts.
    if (!r) stored_graph_damaged();
    auto c = std::make_unique<SpotQuanConfig>();
    // Texts are copied into strings of the configuration's own, so nothing in the manager points
    // into the records dropped at the end.
    c->m_name = read_text(blocks, r->m_name);
    c->m_desc = read_text(blocks, r->m_desc);
    c->m_avgBase = r->m_avgBase;
    c->m_avgMode = r->m_avgMode;
    c->m_colorize = r->m_colorize;
    c->m_normalize = r->m_normalize;
    c->m_saturMethod = r->m_saturMethod;
    c->m_unmatMethod = r->m_unmatMethod;
    c->m_displayMode = r->m_displayMode;
    c->m_colorBase = r->m_colorBase;
    c->m_colorAttributeId = r->m_colorAttributeId;
    for (const OperandPtrRec& op : list_elements(check, r->m_oprndList, SQC_REC_OPERAND_PTR)) {
      const OperandRec* o = check.record(op.p, SQC_REC_OPERAND);
      if (!o) stored_graph_damaged();
      auto operand = std::make_unique<QuanConfigOperand>(o->m_type, o->m_opId);
      operand->mSetName(read_text(blocks, o->m_smName));
      operand->m_color = rgb_of_word(o->m_rgbColor);
      c->m_oprndList.push_back(std::move(operand));
    }
    manager->m_configList.push_back(std::move(c));
  }
  // The stored records are done with before the manager is handed out.
  mDropRecords();
  return manager;
}

// ---------------------------------------------------------------------------
// Files.

void quan_config_write_file(const SpotQuanConfigManager& manager, const std::string& path, bool regulated) {
  // The old file stays in place, and becomes the newest time-stamped copy,
  // until the new one is whole.
  stable_document_save(path, kSqcBlockTableEntries, kSqcFileDescription, regulated,
                       [&](SFB_Handle* handle, const std::string& temporary) {
                         // The object works on the temporary path with the handle already opened
                         // for it. Closing inside the callback finishes the file before
                         // stable_document_save puts it in place of the old one.
                         SpotQuanConfigIO io(temporary);
                         io.mSetHandle(handle);
                         io.mWriteManager(manager);
                         io.mClose();
                       },
                       document_dated_copies(path, kSqcBackupsKept));
}

std::unique_ptr<SpotQuanConfigManager> quan_config_read_file(const std::string& path, MatchSet* experiment) {
  SpotQuanConfigIO io(path);
  return io.mReadManager(experiment);
}
