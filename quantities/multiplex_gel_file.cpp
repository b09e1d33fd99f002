/*
 * Stores a multiplex gel setup in a typed record file and reads it back. For writing, entries and
 * ratios are laid out as plain records linked by pointers, and the root record goes to mWrite. For
 * reading, the blocks allocated for the file's records are noted by address, and the pointers are
 * checked against those notes before a new setup is built. mLoad and mSave work out the path, turn
 * exceptions into alerts and share m_loadFailed, which makes a save keep an unreadable file before
 * writing a new one.
 */
#include "quantities/multiplex_gel_file.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/document_save.h"
#include "experiment/match_set_data_dir.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "panels/alert_panel.h"
#include "quantities/multiplex_gels.h"
#include "quantities/sdb_file.h"
#include "window/commands/app_flags.h"

namespace {

constexpr uint16_t kSmStringType = 130;
constexpr uint32_t kOneRecord = 1;
// The ratio a member without a measured one takes: its quantities stand.
constexpr float kNeutralAverageRatio = 1.0f;
// These field ids are named because the pointer fields below refer to them for their counts.
constexpr uint16_t kListUsedField = 2;
constexpr uint16_t kListAvailField = 3;
constexpr uint16_t kRatioCountField = 4;
// Member numbers are 16-bit, and so are the entries of a ratio array.
constexpr uint32_t kMaxRatios = 32768;
constexpr const char* kMpgTag = "HA";

// ---- the stored records, in memory ----
//
// Each mirrors one record type of the file; the file layout is pinned to the
// format's offsets below (multiplex_file_layouts), whatever these
// structures' own layout.

struct MemberRec {
  int64_t m_gspId;
  sm_string m_gelName;
  uint8_t m_pooledGel;
};
// The list is an array of pointers, so each member is a record block of its own.
struct MemberPtrRec {
  MemberRec* p;
};
struct MemberListRec {
  MemberPtrRec* m_list;
  int32_t m_used;
  // The writer sets this equal to m_used; the reader refuses a list where it is smaller.
  int32_t m_avail;
};
struct ManagerRec {
  uint8_t m_enableNormalization;
  uint8_t m_enablePixelNormalization;
  MemberListRec m_multiplexMemberInfoList;
  // The number of floats at m_averageRatios, which is null when this is 0 on writing.
  uint32_t m_averageRatios_alloc;
  float* m_averageRatios;
};

// The field's registered name is the member's own spelling, so renaming a structure member also
// changes the schema.
#define MPG_FIELD(id, kind, type, member) sf_field(id, kind, offsetof(type, member), #member)

// Describes the in-memory records to the file layer. The offsets come from the compiler's layout
// of the structures above, while the offsets within the file are pinned separately.
struct MpgTypes {
  Field member[3] = {MPG_FIELD(50, SF_slong_8, MemberRec, m_gspId),
                     MPG_FIELD(51, kSmStringType, MemberRec, m_gelName),
                     MPG_FIELD(52, SF_ubyte, MemberRec, m_pooledGel)};
  Field memberPtr[1] = {sf_pointer_field(1, 0, "MultiplexMemberInfoPtr", MPG_REC_MEMBER, 0, kOneRecord)};
  // The array's length is given by field id: m_used counts the entries in use and m_avail the room
  // for them.
  Field list[3] = {sf_pointer_field(1, offsetof(MemberListRec, m_list), "m_list", MPG_REC_MEMBER_PTR, kListUsedField, 0,
                                    0, kListAvailField),
                   MPG_FIELD(kListUsedField, SF_slong, MemberListRec, m_used),
                   MPG_FIELD(kListAvailField, SF_slong, MemberListRec, m_avail)};
  Field manager[5] = {MPG_FIELD(1, MPG_REC_MEMBER_LIST, ManagerRec, m_multiplexMemberInfoList),
                      MPG_FIELD(2, SF_ubyte, ManagerRec, m_enableNormalization),
                      MPG_FIELD(3, SF_ubyte, ManagerRec, m_enablePixelNormalization),
                      MPG_FIELD(kRatioCountField, SF_ulong, ManagerRec, m_averageRatios_alloc),
                      sf_pointer_field(5, offsetof(ManagerRec, m_averageRatios), "m_averageRatios", SF_float,
                                       kRatioCountField)};
  std::vector<Record> records;
  MpgTypes() {
    auto add = [&](uint16_t type, const char* name, uint32_t size, Field* fields, uint16_t n) {
      records.push_back(sf_record(type, name, size, fields, n, MPG_VERSION, MPG_RECORD_FLAGS));
    };
    // The last argument has to match the length of the field array, which is passed as a bare
    // pointer.
    add(MPG_REC_MANAGER, "MultiplexGelManager", sizeof(ManagerRec), manager, 5);
    add(MPG_REC_MEMBER, "MultiplexMemberInfo", sizeof(MemberRec), member, 3);
    add(MPG_REC_MEMBER_PTR, "MultiplexMemberInfoPtr", sizeof(MemberPtrRec), memberPtr, 1);
    add(MPG_REC_MEMBER_LIST, "QuanConfigPtrSvec", sizeof(MemberListRec), list, 3);
  }
};

#undef MPG_FIELD

// One instance lives until the program ends, so the record addresses given to mAddRecordType
// outlast each MultiplexGelIO.
MpgTypes& mpg_types() {
  static MpgTypes types;
  return types;
}

// The single way out for inconsistent records. As it does not return, code after a failed check
// may rely on what was checked.
[[noreturn]] void bad_graph() { throw CTLSFileException(SFB_ERR_BAD_FILE_FORMAT); }

}  // namespace

// Each entry gives a record type, its size in the file, and pairs of field id and offset. Pointers
// take 4 bytes there, whatever their size in memory: in the manager record the list starts at 8
// and takes 12 bytes, and the ratio pointer sits at 28.
const std::vector<StoredRecordLayout>& multiplex_file_layouts() {
  static const std::vector<StoredRecordLayout> layouts = {
      {MPG_REC_MEMBER_LIST, 12, {{1, 0}, {2, 4}, {3, 8}}},
      {MPG_REC_MANAGER, 300, {{1, 8}, {2, 4}, {3, 5}, {4, 24}, {5, 28}}},
      {MPG_REC_MEMBER, 24, {{50, 0}, {51, 8}, {52, 16}}},
      {MPG_REC_MEMBER_PTR, 4, {{1, 0}}},
  };
  return layouts;
}

// The blocks come from calloc, so they have to go back through free.
void MultiplexGelIO::Free::operator()(void* p) const { std::free(p); }

MultiplexGelIO::MultiplexGelIO(const std::string& path) {
  m_path = path;
  mRegisterRecordTypes();
}
MultiplexGelIO::~MultiplexGelIO() = default;

void MultiplexGelIO::mRegisterRecordTypes() {
  m_dictionary->type = MPG_DICTIONARY_TYPE;
  m_dictionary->version = MPG_VERSION;
  m_dictionary->flags = 0;
  m_dictionary->name = kMpgSchemaName;
  for (const Record& r : mpg_types().records) mAddRecordType(&r);
  mRegisterBuiltinTypes();
  // Pinned last, when the types the layouts refer to have been registered.
  mPinLayouts(multiplex_file_layouts(), kMpgTag);
}

// The records of a read are plain storage of this object, checked before a
// setup is built from them.
void* MultiplexGelIO::mAllocateRecords() {
  if (m_recordBytes == 0) return nullptr;
  // Zeroed storage leaves a field that nothing is read into null or 0, which mReadSetup can test,
  // instead of leftover memory.
  void* p = std::calloc(1, m_recordBytes);
  if (!p) return nullptr;
  try {
    m_blocks.emplace_back(p);
  } catch (...) {
    // When the vector cannot grow, nothing owns the block yet, so it is freed here.
    std::free(p);
    return nullptr;
  }
  *m_blockTable.insert(p, Block{m_recordType, m_recordBytes}).first = Block{m_recordType, m_recordBytes};
  return p;
}

// Builds the records in local vectors that borrow from the setup. The vectors and the setup's
// entries must stay untouched until mWrite returns.
void MultiplexGelIO::mWriteSetup(const MultiplexGelManager& setup) {
  const std::vector<MultiplexMemberInfo>& entries = setup.mEntries();
  // Sized in full at the start: pointers[i] keeps the address of members[i], which growing the
  // vector would invalidate.
  std::vector<MemberRec> members(entries.size());
  std::vector<MemberPtrRec> pointers(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    members[i].m_gspId = entries[i].m_gspId;
    // The record points at the entry's own characters; no copy of the name is made.
    members[i].m_gelName.m_buffer = const_cast<char*>(entries[i].m_gelName.c_str());
    members[i].m_gelName.m_length = uint32_t(entries[i].m_gelName.size());
    members[i].m_pooledGel = entries[i].m_pooledGel ? 1 : 0;
    pointers[i].p = &members[i];
  }
  std::vector<float> ratios = setup.mGetAverageRatios();
  ManagerRec root{};
  root.m_enableNormalization = setup.m_enableNormalization ? 1 : 0;
  root.m_enablePixelNormalization = setup.m_enablePixelNormalization ? 1 : 0;
  // An empty list is stored as a null pointer with count 0, a pairing the reader accepts; null
  // with a positive count is refused.
  root.m_multiplexMemberInfoList.m_list = pointers.empty() ? nullptr : pointers.data();
  root.m_multiplexMemberInfoList.m_used = int32_t(pointers.size());
  root.m_multiplexMemberInfoList.m_avail = int32_t(pointers.size());
  root.m_averageRatios_alloc = uint32_t(ratios.size());
  root.m_averageRatios = ratios.empty() ? nullptr : ratios.data();
  mWrite(kStableDictionaryBlock, kStableDataBlock, &root, MPG_REC_MANAGER);
}

// Starts from empty block tables, lets mReadFile fill them, then follows the pointers from the
// root to the members, their names and the ratios. A failed check throws, so the caller gets a
// complete setup or none.
std::unique_ptr<MultiplexGelManager> MultiplexGelIO::mReadSetup() {
  m_blocks.clear();
  m_blockTable = decltype(m_blockTable)();
  mReadFile();
  if (m_result.type != MPG_REC_MANAGER || !m_result.address || m_result.count != 1) bad_graph();
  // Two list entries that point to the same member are refused by this table, as is a block
  // reached in two roles.
  FlatTable<const void*, FlatUnit, FlatAddressHash> claimed;
  // The record at p, of that type and holding at least bytes; claimed once.
  auto record = [&](const void* p, int type, uint64_t bytes) {
    const Block* b = m_blockTable.find(p);
    if (!b || b->type != type || b->bytes < bytes) bad_graph();
    if (!claimed.insert(p, FlatUnit{}).second) bad_graph();
  };
  const auto* root = static_cast<const ManagerRec*>(m_result.address);
  record(root, MPG_REC_MANAGER, sizeof(ManagerRec));

  auto setup = std::make_unique<MultiplexGelManager>();
  setup->m_enableNormalization = root->m_enableNormalization != 0;
  setup->m_enablePixelNormalization = root->m_enablePixelNormalization != 0;
  const MemberListRec& list = root->m_multiplexMemberInfoList;
  // A count of 5 with room for 3 is refused. So is a negative count, which the test below would
  // otherwise take for an empty list.
  if (list.m_used < 0 || list.m_used > list.m_avail) bad_graph();
  std::vector<MultiplexMemberInfo> entries;
  if (list.m_used > 0) {
    if (!list.m_list) bad_graph();
    // With 8-byte pointers, a count of 3 needs a block of at least 24 bytes; a shorter one is
    // refused before the loop reads past its end.
    record(list.m_list, MPG_REC_MEMBER_PTR, uint64_t(list.m_used) * sizeof(MemberPtrRec));
    for (int32_t i = 0; i < list.m_used; ++i) {
      const MemberRec* m = list.m_list[i].p;
      if (!m) bad_graph();
      record(m, MPG_REC_MEMBER, sizeof(MemberRec));
      MultiplexMemberInfo e;
      e.m_gspId = m->m_gspId;
      e.m_pooledGel = m->m_pooledGel ? 1 : 0;
      // A null name leaves the entry's name empty.
      if (m->m_gelName.m_buffer) {
        // Texts are looked up but not claimed, so members may share one. The stored m_length is
        // not consulted; the block's size bounds the name.
        const Block* b = m_blockTable.find(m->m_gelName.m_buffer);
        if (!b || b->type != SF_string_data || b->bytes == 0) bad_graph();
        // The reader ends every text within its storage.
        e.m_gelName.assign(m->m_gelName.m_buffer, strnlen(m->m_gelName.m_buffer, b->bytes));
      }
      entries.push_back(std::move(e));
    }
  }
  std::vector<float> ratios;
  // Exactly 32768 ratios still pass, needing a block of 131072 bytes.
  if (root->m_averageRatios_alloc > kMaxRatios) bad_graph();
  if (root->m_averageRatios_alloc > 0) {
    if (!root->m_averageRatios) bad_graph();
    record(root->m_averageRatios, SF_float, uint64_t(root->m_averageRatios_alloc) * sizeof(float));
    ratios.assign(root->m_averageRatios, root->m_averageRatios + root->m_averageRatios_alloc);
    // A damaged file's ratio that is no finite number would make every
    // quantity divided by it one: it reads as the neutral ratio.
    for (float& r : ratios)
      if (!std::isfinite(r)) r = kNeutralAverageRatio;
  }
  // The stored records are done with before the setup is filled.
  m_blocks.clear();
  // The table's keys are addresses of blocks just freed, so it is emptied with them. From here on
  // root and list dangle too, and only the copies in entries and ratios may be used.
  m_blockTable = decltype(m_blockTable)();
  setup->mSetContents(std::move(entries), std::move(ratios));
  setup->mClearModified();
  return setup;
}

// ---------------------------------------------------------------------------
// Files.

void multiplex_write_file(const MultiplexGelManager& setup, const std::string& path, bool regulated) {
  // The old file stays in place, and becomes the newest time-stamped copy,
  // until the new one is whole.
  stable_document_save(path, 2 * kMpgBlockTableEntries + 1, kMpgFileDescription, regulated,
                       [&](SFB_Handle* handle, const std::string& temporary) {
                         MultiplexGelIO io(temporary);
                         io.mSetHandle(handle);
                         io.mWriteSetup(setup);
                         // Closes the file inside the callback, before stable_document_save goes
                         // on to put it in place of the old one.
                         io.mClose();
                       },
                       document_dated_copies(path, kMpgBackupsKept));
}

// The reader and its blocks end with this call; the returned setup owns copies of the names and
// ratios.
std::unique_ptr<MultiplexGelManager> multiplex_read_file(const std::string& path) {
  MultiplexGelIO io(path);
  return io.mReadSetup();
}

// ---------------------------------------------------------------------------
// The setup's file beside the experiment.

namespace {


}  // namespace

// The path is worked out afresh at each load and save, so it follows the item's current name.
// Without an experiment and its item it throws, which both callers report as a failure.
std::string MultiplexGelManager::mBuildFilePath() const {
  if (!m_experiment || !m_experiment->m_item) throw CTLException(kMpgTag);
  return path_join(m_experiment->m_dataDirectory, m_experiment->m_item->mName() + kMpgExtension);
}

// Moves the contents out of the setup just read, which is left only to be discarded. The
// experiment link and the m_modified and m_loadFailed flags are not touched; mLoad sets the flags
// itself.
void MultiplexGelManager::mTakeContents(MultiplexGelManager& read) {
  m_enableNormalization = read.m_enableNormalization;
  m_enablePixelNormalization = read.m_enablePixelNormalization;
  m_entries = std::move(read.m_entries);
  m_averageRatios = std::move(read.m_averageRatios);
  m_indexStale = true;
  m_marks.clear();
}

// Replaces entries and ratios but not the enable flags, which mReadSetup sets directly. The index
// is marked stale because it was made for the former entries.
void MultiplexGelManager::mSetContents(std::vector<MultiplexMemberInfo> entries, std::vector<float> ratios) {
  m_entries = std::move(entries);
  m_averageRatios = std::move(ratios);
  m_indexStale = true;
  m_marks.clear();
}

// Returns 0 when the file was read and also when there is none, in which case the setup stays as
// it is. It returns 1 after a failure has been reported.
int MultiplexGelManager::mLoad() {
  std::string path;
  try {
    path = mBuildFilePath();
    if (!file_exists(path.c_str())) return 0;
    // The file is read into a setup of its own: a failed read leaves this
    // one as it was.
    std::unique_ptr<MultiplexGelManager> read = multiplex_read_file(path);
    mTakeContents(*read);
    m_modified = false;
    m_loadFailed = false;
    return 0;
  } catch (...) {
    const std::string reason = exception_text(std::current_exception());
    // The next save would write this setup over the only copy of the file:
    // it is moved aside, or kept by the save when it cannot be moved.
    if (!path.empty() && file_exists(path.c_str())) {
      // A false result means the damaged file is still at its path; the flag then tells mSave to
      // keep it first.
      m_loadFailed = !mset_report_damaged(path, reason, kMpgDamagedWithout);
      return 1;
    }
    const std::string detail = path.empty() ? reason : path + (reason.empty() ? std::string() : ": " + reason);
    alert_error(kMpgLoadFailed, detail.empty() ? nullptr : detail.c_str(), nullptr);
    return 1;
  }
}

// Returns 0 on success and 1 after an alert. On failure m_modified keeps its value, so unsaved
// changes stay marked.
int MultiplexGelManager::mSave() {
  std::string path;
  try {
    path = mBuildFilePath();
    // Nothing to keep and no file yet: no file is made. The enable flags
    // are something to keep.
    if (m_entries.empty() && m_averageRatios.empty() && !m_enableNormalization && !m_enablePixelNormalization &&
        !file_exists(path.c_str())) {
      m_modified = false;
      return 0;
    }
    if (m_loadFailed && file_exists(path.c_str())) {
      // The flag is cleared only after this call. If it throws, the save ends before the
      // unreadable file is replaced, and the next save tries again.
      document_keep_unreadable(path);
      m_loadFailed = false;
    }
    multiplex_write_file(*this, path, app_flags_test(APP_CFR_MODE));
  } catch (...) {
    const std::string reason = exception_text(std::current_exception());
    std::string detail = path.empty() ? reason : path + (reason.empty() ? std::string() : ": " + reason);
    alert_error(kMpgSaveFailed, detail.empty() ? nullptr : detail.c_str(), nullptr);
    return 1;
  }
  m_modified = false;
  return 0;
}
