// The spot-cut table file: its record descriptions and layouts, the graph
// built beside a table to write it, and the checked read.
#include "excision/spot_cut_table_file.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>

#include "excision/excision_request.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "experiment/match_set.h"
#include "foundation/coordinate_records.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/file_strings.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "window/commands/app_flags.h"
#include "workset/items/wsitem.h"
#include "workset/services/database_records.h"

namespace {

// Thrown as the exception text when no experiment is given, and passed on when the layouts are
// pinned.
constexpr const char* kSctTag = "HA";

// ---- the stored records ----

struct CellRec {
  int32_t m_memspot;
  uint32_t m_status;
  float m_quantity;
  int32_t m_quality;
  int32_t m_cutRunSerial;
  uint32_t m_cutClock;
  uint32_t m_sendAMBClock;
  uint16_t m_mtp_number;
  uint16_t m_well_number;
  // Null for a cell without a request. In memory this is a native pointer, so the size of CellRec
  // depends on the build; the places in the file come from spotCutLayouts instead.
  ExcisionRequestStored* m_excsReq;
};

struct RowRec {
  // Serves as both the used and the available count of m_cells. It must equal the table's
  // m_cols_used, or mReadTable refuses the file.
  uint32_t m_Ncells;
  CellRec* m_cells;
  int32_t m_masterSpot;
  int32_t m_sspnum;
  float m_avg_quantity;
  float m_max_avg_ratio;
  uint16_t m_max_quan_geli;
};

// Holds what is stored of a column. The member number and the gel pointers of CSpotCutGelColumn
// are left out, since linking finds them again.
struct ColumnRec {
  uint32_t m_gspId32[2];
  uint64_t m_gspId;
  uint8_t m_active;
  float m_total_quantity;
};

struct TableRec {
  uint64_t m_id;
  uint32_t m_rows_used;
  // Written equal to m_rows_used. A file with a larger number is accepted on reading, one with a
  // smaller number is not.
  uint32_t m_rows_avail;
  RowRec* m_rows;
  uint32_t m_cols_used;
  uint32_t m_cols_avail;
  ColumnRec* m_cols;
  int32_t m_plateSize;
  int32_t m_wellSort;
  float m_tipRadiusMM;
  uint8_t m_poolCuts;
  uint8_t m_multipleCuts;
  uint16_t m_maxCutsPerSpot;
  uint8_t m_backedGel;
  int32_t m_materialType;
  StoredListRec<MtpStoredPlate> m_mtpList;
  int32_t m_currCutRunSerial;
};

// ---- their descriptions ----

#define SCT_FIELD(Rec, id, kind, member) sf_field(id, kind, offsetof(Rec, member), #member)
// For members that hold an enumeration in an int32_t: the field is described as SF_enum and
// carries kExcisionEnumBytes as its last argument.
#define SCT_ENUM(Rec, id, member) sf_field(id, SF_enum, offsetof(Rec, member), #member, 1, nullptr, kExcisionEnumBytes)

// Keeps the field arrays and the record descriptions that point into them in one object. A copy
// would still point at the arrays of the first object, so use it only through spotCutRecords().
struct SpotCutRecords {
  // The number in each entry is the field's id, which ties it to its place in spotCutLayouts; the
  // ids follow no order here. A new member needs an id of its own and an entry in both tables, and
  // the ids in use must keep their meaning or existing files are misread.
  Field cell[10] = {
      SCT_FIELD(CellRec, 1, SF_slong, m_memspot),
      SCT_FIELD(CellRec, 2, SF_ulong, m_status),
      SCT_FIELD(CellRec, 3, SF_float, m_quantity),
      SCT_FIELD(CellRec, 4, SF_slong, m_quality),
      SCT_FIELD(CellRec, 7, SF_slong, m_cutRunSerial),
      SCT_FIELD(CellRec, 5, SF_ulong, m_cutClock),
      SCT_FIELD(CellRec, 10, SF_ulong, m_sendAMBClock),
      SCT_FIELD(CellRec, 8, SF_ushort, m_mtp_number),
      SCT_FIELD(CellRec, 9, SF_ushort, m_well_number),
      sf_pointer_field(6, offsetof(CellRec, m_excsReq), "m_excsReq", SCT_REC_REQUEST, 0, kStoredOneRecord),
  };
  // The pointer field of m_cells names the ids of its count fields: 1 and 1, because m_Ncells is
  // both the used and the available count. In the table record m_rows names 1 and 2, and m_cols
  // names 4 and 5.
  Field row[7] = {
      SCT_FIELD(RowRec, 1, SF_ulong, m_Ncells),
      sf_pointer_field(2, offsetof(RowRec, m_cells), "m_cells", SCT_REC_CELL, 1, 0, 0, 1),
      SCT_FIELD(RowRec, 3, SF_slong, m_masterSpot),
      SCT_FIELD(RowRec, 4, SF_slong, m_sspnum),
      SCT_FIELD(RowRec, 5, SF_float, m_avg_quantity),
      SCT_FIELD(RowRec, 6, SF_float, m_max_avg_ratio),
      SCT_FIELD(RowRec, 7, SF_ushort, m_max_quan_geli),
  };
  // The two-word id is one field of two elements under id 1; the 64-bit id has its own id 8. Both
  // are stored, so a column whose 64-bit id is 0 can still be rebuilt from the words.
  Field column[4] = {
      sf_field(1, SF_ulong, offsetof(ColumnRec, m_gspId32), "m_gspId32", 2),
      SCT_FIELD(ColumnRec, 8, SF_ulong_8, m_gspId),
      SCT_FIELD(ColumnRec, 2, SF_ubyte, m_active),
      SCT_FIELD(ColumnRec, 3, SF_float, m_total_quantity),
  };
  // The ids run from 1 to 17 without a gap, so the next free one is 18. The array length must grow
  // with the list.
  Field table[17] = {
      SCT_FIELD(TableRec, 14, SF_ulong_8, m_id),
      SCT_FIELD(TableRec, 1, SF_ulong, m_rows_used),
      SCT_FIELD(TableRec, 2, SF_ulong, m_rows_avail),
      sf_pointer_field(3, offsetof(TableRec, m_rows), "m_rows", SCT_REC_ROW, 1, 0, 0, 2),
      SCT_FIELD(TableRec, 4, SF_ulong, m_cols_used),
      SCT_FIELD(TableRec, 5, SF_ulong, m_cols_avail),
      sf_pointer_field(6, offsetof(TableRec, m_cols), "m_cols", SCT_REC_COLUMN, 4, 0, 0, 5),
      SCT_ENUM(TableRec, 7, m_plateSize),
      SCT_ENUM(TableRec, 10, m_wellSort),
      SCT_FIELD(TableRec, 8, SF_float, m_tipRadiusMM),
      SCT_FIELD(TableRec, 15, SF_ubyte, m_poolCuts),
      SCT_FIELD(TableRec, 12, SF_ubyte, m_multipleCuts),
      SCT_FIELD(TableRec, 13, SF_ushort, m_maxCutsPerSpot),
      SCT_FIELD(TableRec, 16, SF_ubyte, m_backedGel),
      SCT_ENUM(TableRec, 17, m_materialType),
      SCT_FIELD(TableRec, 9, SCT_REC_PLATES, m_mtpList),
      SCT_FIELD(TableRec, 11, SF_slong, m_currCutRunSerial),
  };
  // The three fields of a counted list whose elements are plate records; the table embeds this
  // list as a member, not through a pointer.
  std::array<Field, 3> plates = stored_list_fields(SCT_REC_PLATE);
  // Filled once by the constructor and not changed afterwards: mRegisterRecordTypes hands out the
  // addresses of its elements, which a later push_back could move.
  std::vector<Record> records;

  SpotCutRecords() {
    // The size given here is that of the structure in memory, not the record's size in the file,
    // which spotCutLayouts states.
    auto add = [&](uint16_t type, const char* name, uint32_t size, Field* fields, std::size_t count) {
      records.push_back(sf_record(type, name, size, fields, uint16_t(count), kSpotCutVersion));
    };
    add(SCT_REC_CELL, "CSpotCutCell", sizeof(CellRec), cell, std::size(cell));
    add(SCT_REC_ROW, "CSpotCutSpotRow", sizeof(RowRec), row, std::size(row));
    add(SCT_REC_COLUMN, "CSpotCutGelColumn", sizeof(ColumnRec), column, std::size(column));
    add(SCT_REC_TABLE, "CSpotCutTable", sizeof(TableRec), table, std::size(table));
    add(SCT_REC_PLATES, "SpotCutMtpList", sizeof(StoredListRec<MtpStoredPlate>), plates.data(), plates.size());
    // The plate, request and excision records are described by their own classes. They are given
    // type numbers of this file so that they can refer to each other: the request to
    // SCT_REC_EXCISIONS, and that array to SCT_REC_EXCISION.
    records.push_back(CMicroTiterPlate::sRecordType(SCT_REC_PLATE, kSpotCutVersion));
    records.push_back(CExcisionRequest::sRecordType(SCT_REC_REQUEST, kSpotCutVersion, SCT_REC_EXCISIONS));
    records.push_back(CExcision::sArrayRecordType(SCT_REC_EXCISIONS, kSpotCutVersion, SCT_REC_EXCISION));
    records.push_back(CExcision::sRecordType(SCT_REC_EXCISION, kSpotCutVersion));
  }
};

#undef SCT_FIELD
#undef SCT_ENUM

// Built at the first call and kept until the program ends, so the addresses handed to each
// CSpotCutTableIO outlast it.
const SpotCutRecords& spotCutRecords() {
  static const SpotCutRecords records;
  return records;
}

// The places of the fields in the file: the layout the format has always
// had, whatever this build's structures hold.
const std::vector<StoredRecordLayout>& spotCutLayouts() {
  // Each entry is a record type, its size in the file and pairs of field id and byte offset. In a
  // cell the request pointer, id 6, lies at 32 and takes four bytes, which gives 36. In a build
  // with eight-byte pointers CellRec is 40 bytes long, so its own offsets and size cannot stand in
  // for these. Some bytes belong to no field: the table's first one starts at 8.
  static const std::vector<StoredRecordLayout> layouts = {
      {SCT_REC_CELL, 36, {{1, 0}, {2, 4}, {3, 8}, {4, 12}, {7, 16}, {5, 20}, {10, 24}, {8, 28}, {9, 30}, {6, 32}}},
      {SCT_REC_ROW, 28, {{1, 0}, {2, 4}, {3, 8}, {4, 12}, {5, 16}, {6, 20}, {7, 24}}},
      {SCT_REC_COLUMN, 40, {{1, 0}, {8, 8}, {2, 16}, {3, 20}}},
      {SCT_REC_TABLE,
       112,
       {{14, 8},
        {1, 16},
        {2, 20},
        {3, 24},
        {4, 28},
        {5, 32},
        {6, 36},
        {7, 40},
        {10, 44},
        {8, 48},
        {15, 52},
        {12, 53},
        {13, 54},
        {16, 56},
        {17, 60},
        {9, 64},
        {11, 76}}},
      {SCT_REC_PLATES, 12, {{1, 0}, {2, 4}, {3, 8}}},
      {SCT_REC_PLATE, 184, {{9, 8}, {5, 16}, {6, 18}, {8, 79}, {1, 104}, {2, 108}, {7, 112}, {10, 136}, {11, 140},
                            {3, 176}, {4, 180}}},
      {SCT_REC_REQUEST,
       92,
       {{1, 4},
        {2, 8},
        {3, 16},
        {4, 20},
        {5, 36},
        {12, 40},
        {6, 44},
        {7, 46},
        {8, 48},
        {9, 52},
        {10, 64},
        {11, 72},
        {13, 76},
        {14, 80},
        {15, 84},
        {16, 88}}},
      {SCT_REC_EXCISIONS, 12, {{1, 0}, {2, 4}, {3, 8}}},
      {SCT_REC_EXCISION, 12, {{1, 0}, {2, 8}}},
  };
  return layouts;
}

// ---- writing: the stored graph built beside the table ----

class GraphBuilder {
 public:
  // The start of the graph. It points into this builder's own containers, so the builder must stay
  // alive and in place until the write has ended.
  TableRec root{};

  // Copies the plain values first, then builds columns, rows with their cells, and plates. A
  // pointer to an array is set only once that array is complete, and an empty array is stored as
  // null.
  explicit GraphBuilder(const CSpotCutTable& t) {
    // The cast keeps the bits and mReadTable casts back, so a negative id survives: -1 is stored
    // as 2^64 - 1 and read as -1.
    root.m_id = uint64_t(t.m_id);
    root.m_rows_used = root.m_rows_avail = t.mRowCount();
    root.m_cols_used = root.m_cols_avail = t.mColumnCount();
    root.m_plateSize = t.m_plateSize;
    root.m_wellSort = t.m_wellSort;
    root.m_tipRadiusMM = t.m_tipRadiusMM;
    root.m_poolCuts = t.m_poolCuts;
    root.m_multipleCuts = t.m_multipleCuts;
    root.m_maxCutsPerSpot = t.m_maxCutsPerSpot;
    root.m_backedGel = t.m_backedGel;
    root.m_materialType = t.m_materialType;
    root.m_currCutRunSerial = t.m_currCutRunSerial;
    for (const CSpotCutGelColumn& c : t.m_cols) {
      ColumnRec& r = columns_.emplace_back();
      // Clears the padding between the members too, so the record holds no leftover bytes.
      std::memset(static_cast<void*>(&r), 0, sizeof r);
      r.m_gspId32[0] = c.m_gspId32[0];
      r.m_gspId32[1] = c.m_gspId32[1];
      r.m_gspId = uint64_t(c.m_gspId);
      r.m_active = c.m_active;
      r.m_total_quantity = c.m_total_quantity;
    }
    root.m_cols = columns_.empty() ? nullptr : columns_.data();
    rows_.reserve(t.m_rows.size());
    for (const CSpotCutSpotRow& row : t.m_rows) {
      RowRec& r = rows_.emplace_back();
      std::memset(static_cast<void*>(&r), 0, sizeof r);
      // The new vector sits in a deque, so adding the next row's vector leaves this one, and the
      // data pointer taken from it below, where they are.
      std::vector<CellRec>& cells = cells_.emplace_back();
      for (const CSpotCutCell& cell : row.m_cells) cells.push_back(this->cell(cell));
      r.m_Ncells = uint32_t(cells.size());
      // Must come after the loop: cells grows by push_back, and a pointer taken earlier could be
      // left behind by a reallocation.
      r.m_cells = cells.empty() ? nullptr : cells.data();
      r.m_masterSpot = row.m_masterSpot;
      r.m_sspnum = row.m_sspnum;
      r.m_avg_quantity = row.m_avg_quantity;
      r.m_max_avg_ratio = row.m_max_avg_ratio;
      r.m_max_quan_geli = row.m_max_quan_geli;
    }
    root.m_rows = rows_.empty() ? nullptr : rows_.data();
    for (const CMicroTiterPlate& plate : t.m_plates) plates_.push_back(plate.mToRecord());
    // The list takes its items, count and capacity in this order; count and capacity are the same,
    // as no spare places are written.
    root.m_mtpList = {plates_.empty() ? nullptr : plates_.data(), int32_t(plates_.size()), int32_t(plates_.size())};
  }

 private:
  CellRec cell(const CSpotCutCell& c) {
    CellRec r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.m_memspot = c.m_memspot;
    r.m_status = c.m_status;
    r.m_quantity = c.m_quantity;
    r.m_quality = c.m_quality;
    r.m_cutRunSerial = c.m_cutRunSerial;
    r.m_cutClock = c.m_cutClock;
    r.m_sendAMBClock = c.m_sendAMBClock;
    r.m_mtp_number = c.m_mtp_number;
    r.m_well_number = c.m_well_number;
    // The request's record goes into requests_, and the cell keeps its address; a cell without a
    // request stores null.
    r.m_excsReq = c.mGetRequest() ? request(*c.mGetRequest()) : nullptr;
    return r;
  }

  // The request's record points into the request, which the table keeps
  // while it is written.
  ExcisionRequestStored* request(const CExcisionRequest& q) { return &requests_.emplace_back(q.mToRecord()); }

  // Deques: what they hold stays where it is while more is added; the
  // vectors are filled before their data are taken.
  std::vector<ColumnRec> columns_;
  std::vector<RowRec> rows_;
  std::deque<std::vector<CellRec>> cells_;
  std::deque<ExcisionRequestStored> requests_;
  std::vector<MtpStoredPlate> plates_;
};

// ---- reading ----

[[noreturn]] void damaged() { stored_graph_damaged(); }

// An array of n records of that type at p, within its storage, claimed.
template <typename T>
std::vector<T> checkedArray(StoredGraphChecker& check, T* p, uint32_t used, uint32_t avail, int type) {
  // Refuses a count above the capacity, such as 10 used of 8, and one that would turn negative in
  // the list's signed count below.
  if (used > avail || used > uint32_t(INT32_MAX)) damaged();
  // Wraps a bare pointer and its two counts as a list, so that rows, columns, cells and cuts go
  // through the same element check as the plates.
  StoredListRec<T> list{p, int32_t(used), int32_t(avail)};
  return check.elements(&list, type);
}

// Copies a stored text after checking its block. Null gives an empty text. Claiming the block
// means that a second pointer to the same text is refused as damage.
std::string checkedText(StoredBlockTable& blocks, const char* p) {
  if (!p) return {};
  StoredBlock* b = blocks.find(p);
  if (!b || b->type != SF_string_data || b->bytes == 0 || b->claimed) damaged();
  b->claimed = true;
  // The length stops at the end of the block, so a text without a closing zero is not read beyond
  // it.
  return std::string(p, strnlen(p, b->bytes));
}

// The request of a cell: its record, cut array and spot number each taken
// once; the request's own reading refuses impossible places and counts.
std::unique_ptr<CExcisionRequest> readRequest(StoredGraphChecker& check, StoredBlockTable& blocks,
                                              ExcisionRequestStored* p) {
  // The order matters: the record, its cuts and its text are checked before sFromRecord uses them.
  const ExcisionRequestStored& r = *check.record(p, SCT_REC_REQUEST);
  const ExcisionVecStored& cuts = r.m_excisions;
  // The returned copy is dropped; the call is made for its checks and its claim on the storage.
  checkedArray(check, cuts.m_items, cuts.m_count, cuts.m_capacity, SCT_REC_EXCISION);
  checkedText(blocks, r.m_spotNumber);
  try {
    // A CTLException from the request's own reading becomes the same damaged-file error as a
    // failed check here. Other exceptions pass through.
    return std::make_unique<CExcisionRequest>(CExcisionRequest::sFromRecord(r));
  } catch (const CTLException&) {
    damaged();
  }
}

}  // namespace

// ---------------------------------------------------------------------------

bool spot_cut_set_name_allowed(const std::string& name) {
  // A set name may hold a ':', which a file name of the data directory may
  // too; everything else follows the plain file names of the database.
  std::string plain = name;
  // Only the copy is changed. "A:1" is tested as "A_1", while the file is still named after "A:1".
  for (char& c : plain)
    if (c == ':') c = '_';
  return db_plain_file_name(plain);
}

// A null item becomes a null experiment, which the constructor below refuses with an exception.
CSpotCutTableIO::CSpotCutTableIO(Wsitem* item, const std::string& setName)
    : CSpotCutTableIO(item ? item->mGetMatchSet() : nullptr, setName) {}

// Throws for a null experiment, before its data directory is read, and for a set name that
// mSetPath does not allow.
CSpotCutTableIO::CSpotCutTableIO(MatchSet* experiment, const std::string& setName) : m_experiment(experiment) {
  if (!experiment) throw CTLException(kSctTag);
  mSetPath(experiment->m_dataDirectory, setName);
  m_registrationOrder = true;
  mRegisterRecordTypes();
}

// Takes the path as it is, without the name check of mSetPath, and sets no experiment to link to.
CSpotCutTableIO::CSpotCutTableIO(const std::string& path) {
  m_path = path;
  m_registrationOrder = true;
  mRegisterRecordTypes();
}

CSpotCutTableIO::~CSpotCutTableIO() = default;

// The name is checked before the path is built, so a refused name leaves m_path as it was.
void CSpotCutTableIO::mSetPath(const std::string& directory, const std::string& setName) {
  if (!spot_cut_set_name_allowed(setName))
    throw CTLException("The cut list of the analysis set \"" + setName +
                       "\" cannot be kept: the set's name is not allowed as a file name.");
  m_path = path_join(directory, setName + kSpotCutFileExtension);
}

void CSpotCutTableIO::mRegisterRecordTypes() {
  m_dictionary->type = kSpotCutFileType;
  m_dictionary->version = kSpotCutVersion;
  m_dictionary->flags = 0;
  m_dictionary->name = kSpotCutSchemaName;
  mAddRecordType(sf_record_type<CRealPoint>());
  mAddRecordType(sf_record_type<CRealRect>());
  // The loop variable must be a reference: its address is passed on, and a copy would be gone
  // after each turn.
  for (const Record& r : spotCutRecords().records) mAddRecordType(&r);
  // Comes after the registrations, since the layouts refer to the record types by number.
  mPinLayouts(spotCutLayouts(), kSctTag, true);
}

// The graph lives until mWrite returns. The table must not change meanwhile, because the request
// records point into its requests.
void CSpotCutTableIO::mWriteGraph(const CSpotCutTable& table) {
  GraphBuilder graph(table);
  mWrite(kStableDictionaryBlock, kStableDataBlock, &graph.root, SCT_REC_TABLE);
}

// mSaveSafely gets the graph writing as a callback, so the graph is built only when it is called;
// the CFR mode flag is passed along.
void CSpotCutTableIO::mWriteTable(const CSpotCutTable& table) {
  mSaveSafely(m_path, kSpotCutBlockTableEntries, kSpotCutFileDescription, app_flags_test(APP_CFR_MODE),
              [&] { mWriteGraph(table); });
}

// Reads the file into records, checks each array before copying from it, and returns a table that
// owns its data. A stored array, text or map can be claimed just once, so two parents cannot share
// one. Any failed check ends the read with the damaged-file error, and the partly filled table is
// freed.
std::unique_ptr<CSpotCutTable> CSpotCutTableIO::mReadTable(bool link) {
  mDropRecords();
  mReadFile();
  // The root must be exactly one table record; only then is the cast of its address below valid.
  if (m_result.type != SCT_REC_TABLE || !m_result.address || m_result.count != 1) damaged();
  StoredBlockTable& blocks = mBlocks();
  StoredGraphChecker check(blocks);
  const TableRec& stored = *check.record(static_cast<TableRec*>(m_result.address), SCT_REC_TABLE);
  // A table without rows or columns counts as damaged. The test also makes column 0 a valid index
  // for the fallback used in the rows.
  if (stored.m_rows_used < 1 || stored.m_cols_used < 1) damaged();

  auto table = std::make_unique<CSpotCutTable>();
  table->m_id = int64_t(stored.m_id);
  table->m_plateSize = stored.m_plateSize;
  table->m_wellSort = stored.m_wellSort;
  table->m_tipRadiusMM = stored.m_tipRadiusMM;
  // The flags are stored as bytes; any value other than 0 reads as true.
  table->m_poolCuts = stored.m_poolCuts != 0;
  table->m_multipleCuts = stored.m_multipleCuts != 0;
  table->m_maxCutsPerSpot = stored.m_maxCutsPerSpot;
  table->m_backedGel = stored.m_backedGel != 0;
  table->m_materialType = stored.m_materialType;
  table->m_currCutRunSerial = stored.m_currCutRunSerial;

  for (const ColumnRec& c : checkedArray(check, stored.m_cols, stored.m_cols_used, stored.m_cols_avail, SCT_REC_COLUMN)) {
    CSpotCutGelColumn& column = table->m_cols.emplace_back();
    column.m_gspId32[0] = c.m_gspId32[0];
    column.m_gspId32[1] = c.m_gspId32[1];
    column.m_gspId = int64_t(c.m_gspId);
    column.m_active = c.m_active != 0;
    column.m_total_quantity = c.m_total_quantity;
  }
  for (const RowRec& r : checkedArray(check, stored.m_rows, stored.m_rows_used, stored.m_rows_avail, SCT_REC_ROW)) {
    // Cells are addressed by column number, so a row must have one per column: with 12 columns, a
    // row of 11 cells is refused.
    if (r.m_Ncells != stored.m_cols_used) damaged();
    CSpotCutSpotRow& row = table->m_rows.emplace_back();
    row.m_masterSpot = r.m_masterSpot;
    row.m_sspnum = r.m_sspnum;
    row.m_avg_quantity = r.m_avg_quantity;
    row.m_max_avg_ratio = r.m_max_avg_ratio;
    // An index outside the columns is replaced by 0 instead of failing the read: with 4 columns, 3
    // is kept and 4 becomes 0.
    row.m_max_quan_geli = r.m_max_quan_geli < stored.m_cols_used ? r.m_max_quan_geli : 0;
    // A row stores a single count, so it is given as both the used and the available number.
    for (const CellRec& c : checkedArray(check, r.m_cells, r.m_Ncells, r.m_Ncells, SCT_REC_CELL)) {
      CSpotCutCell& cell = row.m_cells.emplace_back();
      cell.m_memspot = c.m_memspot;
      cell.m_status = c.m_status;
      cell.m_quantity = c.m_quantity;
      cell.m_quality = c.m_quality;
      cell.m_cutRunSerial = c.m_cutRunSerial;
      cell.m_cutClock = c.m_cutClock;
      cell.m_sendAMBClock = c.m_sendAMBClock;
      cell.m_mtp_number = c.m_mtp_number;
      cell.m_well_number = c.m_well_number;
      // The cell takes ownership of the new request. A null pointer is skipped here, so
      // readRequest gets only pointers that are set.
      if (c.m_excsReq) cell.mSetRequest(readRequest(check, blocks, c.m_excsReq));
    }
  }
  for (const MtpStoredPlate& p : check.elements(&stored.m_mtpList, SCT_REC_PLATE)) {
    if (p.m_alloc_map) {
      StoredBlock* map = blocks.find(p.m_alloc_map);
      // The map must be a byte block at least m_alloc_map_len long that no other plate has
      // claimed. This is settled before mFromRecord is given the record; a null map skips the
      // test.
      if (!map || map->type != SF_ubyte || map->bytes < p.m_alloc_map_len || map->claimed) damaged();
      map->claimed = true;
    }
    CMicroTiterPlate plate;
    try {
      plate.mFromRecord(p);
    } catch (const CTLException&) {
      damaged();
    }
    table->m_plates.push_back(std::move(plate));
  }
  // The stored records are done with before the table is linked.
  mDropRecords();

  if (link && m_experiment) table->mLinkToExperiment(m_experiment);
  // Set after linking, so the flag of a freshly read table says only whether a plate was given an
  // identifier.
  table->mSetModified(table->mAssignPlateIds());
  return table;
}

// ---------------------------------------------------------------------------

bool spot_cut_table_file_exists(MatchSet* experiment, const std::string& setName) {
  // A null experiment or a name that is not allowed gives false, where the constructor would
  // throw.
  if (!experiment || !spot_cut_set_name_allowed(setName)) return false;
  return file_exists(path_join(experiment->m_dataDirectory, setName + kSpotCutFileExtension));
}

void spot_cut_table_remap_gel_ids(MatchSet* experiment, const std::string& setName,
                                  const std::vector<std::pair<int64_t, int64_t>>& pairs) {
  // Returning here also keeps a null experiment or a refused name from reaching the constructor,
  // so those cases do nothing instead of throwing.
  if (!spot_cut_table_file_exists(experiment, setName)) return;
  CSpotCutTableIO io(experiment, setName);
  // Read without linking, since only the stored ids are to change and the members are not needed.
  std::unique_ptr<CSpotCutTable> table = io.mReadTable(false);
  table->mRemapGelIds(pairs);
  // The file is rewritten when an id was replaced, and also when the read gave a plate a new
  // identifier; otherwise it stays untouched.
  if (table->mIsModified()) CSpotCutTableIO(experiment, setName).mWriteTable(*table);
}

void cut_table_list_files(std::vector<std::string>& names, Wsitem* item) {
  cut_table_list_files(names, item ? item->mGetMatchSet() : nullptr);
}

void cut_table_list_files(std::vector<std::string>& names, MatchSet* experiment) {
  if (!experiment || experiment->m_dataDirectory.empty()) return;
  std::error_code error;
  std::vector<std::string> found;
  // With the error code, a directory that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(experiment->m_dataDirectory, error))
    if (entry.is_regular_file(error) && entry.path().extension() == kSpotCutFileExtension)
      found.push_back(entry.path().filename().string());
  // The directory is listed in no particular order, so the names are sorted here. They are then
  // appended: what the caller already had in names stays in front, unsorted with the rest.
  std::sort(found.begin(), found.end());
  names.insert(names.end(), found.begin(), found.end());
}
