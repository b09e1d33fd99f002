/*
 * Describes the plates that receive excised spots and keeps track of which of their wells are
 * taken. The free functions look a plate type up in one table and turn a well index into a row,
 * column, name or offset and back, with the fill order deciding how the index runs.
 * CMicroTiterPlate builds on them: its type fixes the length of a byte map with one entry per
 * well, and wells are marked, freed and handed out by index in that map. mToRecord and mFromRecord
 * carry a plate to and from its stored form, the latter checking the record before it changes
 * anything.
 */
#include "excision/micro_titer_plate.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "foundation/text_utils.h"
#include "window/windows/event_polling.h"

namespace {

// One supported plate type. rows times columns gives the length of a plate's well map, and
// pitchMm, the same in both directions, scales a row and column to an offset.
struct PlateKind {
  int32_t type;
  int rows, columns;
  const char* key;
  const char* label;
  const char* wells;
  float pitchMm;
};
constexpr PlateKind kKinds[] = {
    {MTP_TYPE_96_WELL, 8, 12, "96mtp", "96 well MTP", "96 wells", 9.0f},
    {MTP_TYPE_384_WELL, 16, 24, "384mtp", "384 well MTP", "384 wells", 4.5f},
    {MTP_TYPE_96_TUBE, 8, 12, "96tube", "96 tube rack", "96 tubes", 9.0f},
};
constexpr const char* kUnknown = "unknown";
// The row number indexes this string, so a plate kind may have at most 26 rows; the largest in the
// table has 16.
constexpr const char* kRowLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char* kPlateTag = "MTP";
constexpr const char* kDefaultNameFormat = "Plate%03d";

// The stored record's field numbers.
enum : uint16_t {
  kFieldSize = 1,
  kFieldSort = 2,
  kFieldMap = 3,
  // Counts the bytes of kFieldMap; sRecordType names it as the length of that pointer field, so
  // both have to be stored together.
  kFieldMapLength = 4,
  kFieldNumber = 5,
  kFieldName = 6,
  kFieldKey = 7,
  kFieldBarcode = 8,
  kFieldId = 9,
  kFieldSend = 10,
  kFieldUploadClock = 11,
};

// Does not return, so the checks in mFromRecord can follow one another without leaving the
// function themselves.
void refuse_record(const char* what) {
  throw CTLException(std::string("The stored microtiter plate is damaged: ") + what + ".");
}

// Looks for the terminator within size bytes, which makes it usable on stored text before strlen
// or a copy relies on an end being there.
bool terminated(const char* text, std::size_t size) { return std::memchr(text, 0, size) != nullptr; }

const PlateKind* kind_of(int32_t type) {
  for (const PlateKind& k : kKinds)
    if (k.type == type) return &k;
  return nullptr;
}

}  // namespace

int mtp_type_row_count(int32_t type) {
  const PlateKind* k = kind_of(type);
  return k ? k->rows : 0;
}
int mtp_type_column_count(int32_t type) {
  const PlateKind* k = kind_of(type);
  return k ? k->columns : 0;
}
// An unknown type gives 0 wells, so a plate of such a type gets no map and every well index is
// refused.
int mtp_type_well_count(int32_t type) { return mtp_type_row_count(type) * mtp_type_column_count(type); }

const char* mtp_type_wells_name(int32_t type) {
  const PlateKind* k = kind_of(type);
  return k ? k->wells : kUnknown;
}

const char* mtp_type_name(int32_t type, bool shortKey) {
  const PlateKind* k = kind_of(type);
  if (!k) return kUnknown;
  return shortKey ? k->key : k->label;
}

const char* mtp_fill_order_name(int32_t order) {
  if (order == MTP_FILL_BY_ROWS) return "(A1, A2, ...)";
  if (order == MTP_FILL_BY_COLUMNS) return "(A1, B1, ...)";
  return kUnknown;
}

// By rows the index runs along a row first, and any other order is taken as by columns. On a 96
// well plate index 13 by rows is 13 / 12 = row 1, while by columns it is 13 % 8 = row 5.
int mtp_well_row(int32_t type, int32_t order, int index) {
  // The index is cut to 16 bits, so 65536 reads as 0 and -1 as 65535. Callers that need a real
  // well check the range first, as mtp_well_name and mtp_well_offset do.
  const int i = uint16_t(index);
  const int rows = mtp_type_row_count(type), columns = mtp_type_column_count(type);
  if (order == MTP_FILL_BY_ROWS) return columns ? i / columns : 0;
  return rows ? i % rows : 0;
}

int mtp_well_column(int32_t type, int32_t order, int index) {
  const int i = uint16_t(index);
  const int rows = mtp_type_row_count(type), columns = mtp_type_column_count(type);
  if (order == MTP_FILL_BY_ROWS) return columns ? i % columns : 0;
  return rows ? i / rows : 0;
}

// The inverse of mtp_well_row and mtp_well_column, without a range check: on a 96 well plate by
// columns, row 5 and column 1 give 1 * 8 + 5 = 13.
int mtp_well_index(int32_t type, int32_t order, int row, int column) {
  if (order == MTP_FILL_BY_ROWS) return row * mtp_type_column_count(type) + column;
  return column * mtp_type_row_count(type) + row;
}

// Index 13 of a 96 well plate is "B02" by rows and "F02" by columns; a separator other than 0 goes
// between letter and number. An index outside the plate gives an empty string, and this check also
// keeps the lookup in kRowLetters within its letters.
std::string mtp_well_name(int32_t type, int32_t order, int index, char separator) {
  if (index < 0 || index >= mtp_type_well_count(type)) return {};
  char name[16];
  const char row = kRowLetters[mtp_well_row(type, order, index)];
  const int column = mtp_well_column(type, order, index) + 1;
  if (separator) std::snprintf(name, sizeof name, "%c%c%02d", row, separator, column);
  else std::snprintf(name, sizeof name, "%c%02d", row, column);
  return name;
}

std::string mtp_row_name(int row) {
  if (row < 0 || row >= kMtpMaxRows) row = 0;
  return std::string(1, kRowLetters[row]);
}

std::string mtp_column_name(int column) {
  if (column < 0 || column >= kMtpMaxColumns) column = 0;
  char name[8];
  std::snprintf(name, sizeof name, "%02d", column + 1);
  return name;
}

// The offset is measured from the first well, the row's part first. Index 14 by rows on a 96 well
// plate is row 1, column 2, hence 9 and 18 mm. Unlike the naming functions, it throws for a bad
// type or index instead of giving a substitute.
MtpOffset mtp_well_offset(int32_t type, int32_t order, int index) {
  const PlateKind* k = kind_of(type);
  if (!k || index < 0 || index >= mtp_type_well_count(type)) {
    char text[96];
    std::snprintf(text, sizeof text, "Well %d is not on a plate of type %d.", index, int(type));
    throw CTLException(text);
  }
  const int row = mtp_well_row(type, order, index), column = mtp_well_column(type, order, index);
  return {float(row) * k->pitchMm, float(column) * k->pitchMm};
}

// ---------------------------------------------------------------------------

Record CMicroTiterPlate::sRecordType(uint16_t typeNumber, uint16_t version) {
  static Field fields[] = {
      sf_field(kFieldId, SF_slong_8, offsetof(MtpStoredPlate, m_id), "m_id"),
      sf_field(kFieldNumber, SF_ushort, offsetof(MtpStoredPlate, m_pltn), "m_pltn"),
      sf_field(kFieldName, SF_sbyte, offsetof(MtpStoredPlate, m_name), "m_name", kMtpNameBytes),
      sf_field(kFieldBarcode, SF_sbyte, offsetof(MtpStoredPlate, m_barcode), "m_barcode", kMtpBarcodeBytes),
      sf_field(kFieldSize, SF_enum, offsetof(MtpStoredPlate, m_size), "m_size", 1, nullptr, kExcisionEnumBytes),
      sf_field(kFieldSort, SF_enum, offsetof(MtpStoredPlate, m_sort), "m_sort", 1, nullptr, kExcisionEnumBytes),
      sf_field(kFieldKey, SF_slong_8, offsetof(MtpStoredPlate, m_platePK), "m_platePK", kMtpKeyWords),
      sf_field(kFieldSend, SF_ubyte, offsetof(MtpStoredPlate, m_sendToAmbrova), "m_sendToAmbrova"),
      sf_field(kFieldUploadClock, SF_ulong, offsetof(MtpStoredPlate, m_lastUploadClock), "m_lastUploadClock"),
      sf_pointer_field(kFieldMap, offsetof(MtpStoredPlate, m_alloc_map), "m_alloc_map", SF_ubyte, kFieldMapLength),
      sf_field(kFieldMapLength, SF_ulong, offsetof(MtpStoredPlate, m_alloc_map_len), "m_alloc_map_len"),
  };
  return sf_record(typeNumber, "CMicroTiterPlate", sizeof(MtpStoredPlate), fields,
                   uint16_t(sizeof fields / sizeof fields[0]), version);
}


// The tag has to be the one mMakeWellMap allocates with.
void CMicroTiterPlate::MapFree::operator()(uint8_t* map) const { sm_free(map, kPlateTag); }

CMicroTiterPlate::CMicroTiterPlate() = default;

CMicroTiterPlate::CMicroTiterPlate(int32_t type, int32_t order) : m_size(type), m_sort(order) {
  mGetId(true);
  mMakeWellMap(uint32_t(mtp_type_well_count(type)));
}

CMicroTiterPlate::CMicroTiterPlate(const CMicroTiterPlate& other) { *this = other; }

// Copies the identifier too, so the copy stands for the same plate. The map is duplicated into
// memory of its own, and each plate frees its own.
CMicroTiterPlate& CMicroTiterPlate::operator=(const CMicroTiterPlate& other) {
  if (this == &other) return *this;
  m_id = other.m_id;
  m_pltn = other.m_pltn;
  str_ncopy(m_name, other.m_name, sizeof m_name);
  str_ncopy(m_barcode, other.m_barcode, sizeof m_barcode);
  m_size = other.m_size;
  m_sort = other.m_sort;
  m_platePK = other.m_platePK;
  std::memcpy(m_keyLead, other.m_keyLead, sizeof m_keyLead);
  m_sendToAmbrova = other.m_sendToAmbrova;
  m_lastUploadClock = other.m_lastUploadClock;
  m_carriedValue = other.m_carriedValue;
  m_carriedText = other.m_carriedText;
  mMakeWellMap(other.m_alloc_map_len);
  if (m_alloc_map_len) std::memcpy(m_alloc_map.get(), other.m_alloc_map.get(), m_alloc_map_len);
  return *this;
}

CMicroTiterPlate::~CMicroTiterPlate() = default;

// An identifier of 0 means none has been drawn yet; the first call draws one and later calls
// return it, unless renew asks for another.
int64_t CMicroTiterPlate::mGetId(bool renew) {
  if (renew || m_id == 0) m_id = int64_t(skel_unique_id());
  return m_id;
}

void CMicroTiterPlate::mSetName(const char* text) { str_ncopy(m_name, text ? text : "", sizeof m_name); }
void CMicroTiterPlate::mSetBarcode(const char* text) { str_ncopy(m_barcode, text ? text : "", sizeof m_barcode); }

void CMicroTiterPlate::mSetPlateNumber(uint16_t number) {
  m_pltn = number;
  // A blank name is filled from the number, 7 giving "Plate007". A name already there stays, so a
  // second call with 8 changes the number but leaves "Plate007".
  if (str_blank(m_name)) std::snprintf(m_name, sizeof m_name, kDefaultNameFormat, int(number));
}

void CMicroTiterPlate::mSetPlateKey(const std::string& key) {
  // An embedded null has to be refused as well: the record stores the key as terminated text with
  // its length, and mFromRecord rejects a length that differs from strlen.
  if (key.size() > kMtpMaxKeyLength || key.find('\0') != std::string::npos) {
    char text[128];
    std::snprintf(text, sizeof text, "The plate key '%.40s' is longer than %zu characters.", key.c_str(),
                  kMtpMaxKeyLength);
    throw CTLException(text);
  }
  m_platePK = key;
}

// The order is taken over together with a new type; with the current type the call changes nothing
// and the used wells stay marked. A new type starts with an empty map.
void CMicroTiterPlate::mSetType(int32_t type, int32_t order) {
  if (type == m_size) return;
  m_sort = order;
  m_size = type;
  mMakeWellMap(uint32_t(mtp_type_well_count(type)));
}

// Replaces the map by one with all wells free. The length is set after the allocation has
// succeeded, so a length other than 0 implies a map that exists, which the loops and copies here
// rely on.
void CMicroTiterPlate::mMakeWellMap(uint32_t length) {
  m_alloc_map.reset();
  m_alloc_map_len = 0;
  if (!length) return;
  auto* map = static_cast<uint8_t*>(sm_calloc(length, 1, kPlateTag));
  if (!map) throw CTLMemoryException("Not enough memory");
  m_alloc_map.reset(map);
  m_alloc_map_len = length;
}

// Row and column fall back to 0 separately, so a negative column with row 2 gives the first well
// of row 2.
int CMicroTiterPlate::mWellIndexAt(int row, int column) const {
  if (column < 0 || column >= kMtpMaxColumns) column = 0;
  if (row < 0 || row >= kMtpMaxRows) row = 0;
  return mtp_well_index(m_size, m_sort, row, column);
}

// The whole index is compared: cut to 16 bits, 65536 would pass as well 0.
bool CMicroTiterPlate::mHasWell(int index) const { return index >= 0 && uint32_t(index) < m_alloc_map_len; }

// Every access to a single well by a caller's index goes through here. The exception comes before
// the map is touched, so a plate without a map is covered too.
uint32_t CMicroTiterPlate::mCheckedWell(int index) const {
  if (!mHasWell(index)) {
    char text[96];
    std::snprintf(text, sizeof text, "Well %d is not on plate '%s'.", index, m_name);
    throw CTLException(text);
  }
  return uint32_t(index);
}

void CMicroTiterPlate::mSetWellUsed(int index) { m_alloc_map[mCheckedWell(index)] = 1; }
void CMicroTiterPlate::mFreeWell(int index) { m_alloc_map[mCheckedWell(index)] = 0; }
bool CMicroTiterPlate::mIsWellUsed(int index) const { return m_alloc_map[mCheckedWell(index)] != 0; }

int CMicroTiterPlate::mCountUsedWells() const {
  int used = 0;
  for (uint32_t i = 0; i < m_alloc_map_len; ++i) used += m_alloc_map[i] ? 1 : 0;
  return used;
}

int CMicroTiterPlate::mCountFreeWells() const { return int(m_alloc_map_len) - mCountUsedWells(); }

bool CMicroTiterPlate::mHasFreeWell() const {
  for (uint32_t i = 0; i < m_alloc_map_len; ++i)
    if (!m_alloc_map[i]) return true;
  return false;
}

// Takes the lowest free index, so the fill order decides which well follows: after A01 comes A02
// by rows and B01 by columns. Without mark the well stays free and the next call returns it again.
// A full plate and one without a map both throw.
int CMicroTiterPlate::mTakeFreeWell(bool mark) {
  for (uint32_t i = 0; i < m_alloc_map_len; ++i)
    if (!m_alloc_map[i]) {
      if (mark) m_alloc_map[i] = 1;
      return int(i);
    }
  throw CTLException("No well available.");
}

void CMicroTiterPlate::mFreeWellMap() { mMakeWellMap(0); }

// Marks are taken over between plates of the same type, and a source without a map leaves this
// one's marks alone. The lengths can still differ when this plate's map was freed, hence the new
// allocation before the copy.
void CMicroTiterPlate::mCopyWellMap(const CMicroTiterPlate& other) {
  if (this == &other || other.m_size != m_size || !other.m_alloc_map_len) return;
  if (other.m_alloc_map_len != m_alloc_map_len) mMakeWellMap(other.m_alloc_map_len);
  std::memcpy(m_alloc_map.get(), other.m_alloc_map.get(), m_alloc_map_len);
}

// Identifier, number, type, order and key stay this plate's own; the wells follow if the types
// agree.
void CMicroTiterPlate::mUpdateFrom(const CMicroTiterPlate& other) {
  if (this == &other) return;
  mSetName(other.m_name);
  mSetBarcode(other.m_barcode);
  mCopyWellMap(other);
}

// Compares dimensions rather than types, so a 96 well plate and a 96 tube rack match.
bool CMicroTiterPlate::mSameGeometry(const CMicroTiterPlate& other) const {
  return mGetRowCount() == other.mGetRowCount() && mGetColumnCount() == other.mGetColumnCount();
}

// Type, identifier and used wells do not count here, so two plates that compare equal may still
// differ in them.
bool CMicroTiterPlate::mEquals(const CMicroTiterPlate& other) const {
  return str_compare(m_name, other.m_name) == 0 && str_compare(m_barcode, other.m_barcode) == 0 &&
         m_sendToAmbrova == other.m_sendToAmbrova;
}

void CMicroTiterPlate::mClear() {
  mFreeWellMap();
  // With 0 here the next mGetId draws a new identifier.
  m_id = 0;
  m_pltn = 0;
  std::memset(m_name, 0, sizeof m_name);
  std::memset(m_barcode, 0, sizeof m_barcode);
  m_size = MTP_TYPE_UNKNOWN;
  m_sort = 0;
  m_platePK.clear();
  std::memset(m_keyLead, 0, sizeof m_keyLead);
  m_sendToAmbrova = false;
  m_lastUploadClock = 0;
  m_carriedValue = 0;
  m_carriedText.clear();
}

// The record borrows the well map instead of copying it, so it must be used before this plate is
// destroyed or its map replaced.
MtpStoredPlate CMicroTiterPlate::mToRecord() const {
  MtpStoredPlate r{};
  r.m_id = m_id;
  r.m_pltn = m_pltn;
  std::memcpy(r.m_name, m_name, sizeof r.m_name);
  std::memcpy(r.m_barcode, m_barcode, sizeof r.m_barcode);
  r.m_size = m_size;
  r.m_sort = m_sort;
  auto* key = reinterpret_cast<unsigned char*>(r.m_platePK);
  std::memcpy(key, m_keyLead, sizeof m_keyLead);
  // The key area holds the lead bytes, then the text with its terminator, then the length at its
  // own offset. The limit in mSetPlateKey bounds what is copied here.
  std::memcpy(key + kMtpKeyTextOffset, m_platePK.c_str(), m_platePK.size() + 1);
  const auto length = uint32_t(m_platePK.size());
  std::memcpy(key + kMtpKeyLengthOffset, &length, sizeof length);
  r.m_sendToAmbrova = m_sendToAmbrova ? 1 : 0;
  r.m_lastUploadClock = m_lastUploadClock;
  r.m_alloc_map = m_alloc_map.get();
  r.m_alloc_map_len = m_alloc_map_len;
  return r;
}

void CMicroTiterPlate::mFromRecord(const MtpStoredPlate& record) {
  if (!terminated(record.m_name, sizeof record.m_name)) refuse_record("its name has no end");
  if (!terminated(record.m_barcode, sizeof record.m_barcode)) refuse_record("its barcode has no end");
  const auto* key = reinterpret_cast<const unsigned char*>(record.m_platePK);
  const char* keyText = reinterpret_cast<const char*>(key + kMtpKeyTextOffset);
  if (!terminated(keyText, kMtpKeyLengthOffset - kMtpKeyTextOffset)) refuse_record("its key has no end");
  uint32_t keyLength = 0;
  std::memcpy(&keyLength, key + kMtpKeyLengthOffset, sizeof keyLength);
  // strlen may run here because the terminator was found above.
  if (keyLength > kMtpMaxKeyLength || keyLength != std::strlen(keyText))
    refuse_record("its key length does not match its key");
  const uint32_t wells = uint32_t(mtp_type_well_count(record.m_size));
  // A length of 0 is accepted for each type, as a plate whose map was freed is stored that way;
  // otherwise a 384 well plate must bring exactly 384 bytes.
  if (record.m_alloc_map_len != 0 && record.m_alloc_map_len != wells)
    refuse_record("its well map does not fit its plate type");
  if (record.m_alloc_map_len != 0 && !record.m_alloc_map) refuse_record("its well map is missing");

  // The values are gathered in a separate plate, and a refused record has thrown by now, leaving
  // this plate as it was.
  CMicroTiterPlate plate;
  plate.m_id = record.m_id;
  plate.m_pltn = record.m_pltn;
  std::memcpy(plate.m_name, record.m_name, sizeof plate.m_name);
  std::memcpy(plate.m_barcode, record.m_barcode, sizeof plate.m_barcode);
  plate.m_size = record.m_size;
  plate.m_sort = record.m_sort;
  plate.m_platePK.assign(keyText, keyLength);
  std::memcpy(plate.m_keyLead, key, sizeof plate.m_keyLead);
  plate.m_sendToAmbrova = record.m_sendToAmbrova != 0;
  plate.m_lastUploadClock = record.m_lastUploadClock;
  plate.mMakeWellMap(record.m_alloc_map_len);
  if (plate.m_alloc_map_len) std::memcpy(plate.m_alloc_map.get(), record.m_alloc_map, plate.m_alloc_map_len);
  // What the record does not store stays as it was.
  plate.m_carriedValue = m_carriedValue;
  plate.m_carriedText = m_carriedText;
  *this = plate;
}

// The texts of the wells are replaced as a whole, so labels this plate had and the other lacks are
// gone afterwards.
void CAmbrovaPlate::mUpdateFrom(const CAmbrovaPlate& other) {
  if (this == &other) return;
  CMicroTiterPlate::mUpdateFrom(other);
  m_inUse = other.m_inUse;
  m_wellLabels = other.m_wellLabels;
}

const std::string& CAmbrovaPlate::mGetWellText(uint16_t well) const {
  // The result is a reference, so a well without text needs an empty string that outlives the
  // call. Looking up with find also keeps the map from growing by an entry for each well asked
  // about.
  static const std::string kNoText;
  const auto found = m_wellLabels.find(well);
  return found == m_wellLabels.end() ? kNoText : found->second;
}
