#include "excision/micro_titer_plate.h"

#include <cstdio>
#include <cstring>

#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "foundation/text_utils.h"
#include "window/windows/event_polling.h"

namespace {

struct PlateKind {
  int32_t type;
  int rows, columns;
  const char* key;
  const char* label;
  const char* wells;
};
constexpr PlateKind kKinds[] = {
    {MTP_TYPE_96_WELL, 8, 12, "96mtp", "96 well MTP", "96 wells"},
    {MTP_TYPE_384_WELL, 16, 24, "384mtp", "384 well MTP", "384 wells"},
    {MTP_TYPE_96_TUBE, 8, 12, "96tube", "96 tube rack", "96 tubes"},
};
constexpr const char* kUnknown = "unknown";
constexpr const char* kRowLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char* kPlateTag = "MTP";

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

int mtp_well_row(int32_t type, int32_t order, int index) {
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

int mtp_well_index(int32_t type, int32_t order, int row, int column) {
  if (order == MTP_FILL_BY_ROWS) return row * mtp_type_column_count(type) + column;
  return column * mtp_type_row_count(type) + row;
}

std::string mtp_well_name(int32_t type, int32_t order, int index, char separator) {
  if (index < 0 || index >= mtp_type_well_count(type)) return {};
  char name[16];
  const char row = kRowLetters[mtp_well_row(type, order, index)];
  const int column = mtp_well_column(type, order, index) + 1;
  if (separator) std::snprintf(name, sizeof name, "%c%c%02d", row, separator, column);
  else std::snprintf(name, sizeof name, "%c%02d", row, column);
  return name;
}

// ---------------------------------------------------------------------------

void CMicroTiterPlate::MapFree::operator()(uint8_t* map) const { sm_free(map, kPlateTag); }

CMicroTiterPlate::CMicroTiterPlate() = default;

CMicroTiterPlate::CMicroTiterPlate(int32_t type, int32_t order) : m_size(type), m_sort(order) {
  mGetId(true);
  mMakeWellMap(uint32_t(mtp_type_well_count(type)));
}

CMicroTiterPlate::CMicroTiterPlate(const CMicroTiterPlate& other) { *this = other; }

CMicroTiterPlate& CMicroTiterPlate::operator=(const CMicroTiterPlate& other) {
  if (this == &other) return *this;
  m_id = other.m_id;
  m_pltn = other.m_pltn;
  str_ncopy(m_name, other.m_name, sizeof m_name);
  str_ncopy(m_barcode, other.m_barcode, sizeof m_barcode);
  m_size = other.m_size;
  m_sort = other.m_sort;
  m_platePK = other.m_platePK;
  m_sendToAmbrova = other.m_sendToAmbrova;
  m_lastUploadClock = other.m_lastUploadClock;
  mMakeWellMap(other.m_alloc_map_len);
  if (m_alloc_map_len) std::memcpy(m_alloc_map.get(), other.m_alloc_map.get(), m_alloc_map_len);
  return *this;
}

CMicroTiterPlate::~CMicroTiterPlate() = default;

int64_t CMicroTiterPlate::mGetId(bool renew) {
  if (renew || m_id == 0) m_id = int64_t(skel_unique_id());
  return m_id;
}

void CMicroTiterPlate::mSetName(const char* text) { str_ncopy(m_name, text ? text : "", sizeof m_name); }
void CMicroTiterPlate::mSetBarcode(const char* text) { str_ncopy(m_barcode, text ? text : "", sizeof m_barcode); }

void CMicroTiterPlate::mSetType(int32_t type, int32_t order) {
  if (type == m_size) return;
  m_sort = order;
  m_size = type;
  mMakeWellMap(uint32_t(mtp_type_well_count(type)));
}

void CMicroTiterPlate::mMakeWellMap(uint32_t length) {
  m_alloc_map.reset();
  m_alloc_map_len = 0;
  if (!length) return;
  auto* map = static_cast<uint8_t*>(sm_calloc(length, 1, kPlateTag));
  if (!map) throw CTLMemoryException("Not enough memory");
  m_alloc_map.reset(map);
  m_alloc_map_len = length;
}

int CMicroTiterPlate::mWellIndexAt(int row, int column) const {
  if (column < 0 || column >= kMtpMaxColumns) column = 0;
  if (row < 0 || row >= kMtpMaxRows) row = 0;
  return mtp_well_index(m_size, m_sort, row, column);
}

// The whole index is compared: cut to 16 bits, 65536 would pass as well 0.
bool CMicroTiterPlate::mHasWell(int index) const { return index >= 0 && uint32_t(index) < m_alloc_map_len; }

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

bool CMicroTiterPlate::mEquals(const CMicroTiterPlate& other) const {
  return str_compare(m_name, other.m_name) == 0 && str_compare(m_barcode, other.m_barcode) == 0 &&
         m_sendToAmbrova == other.m_sendToAmbrova;
}
