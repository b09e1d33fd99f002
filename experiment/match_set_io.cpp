/*
 * Saves a match set to a block file and loads it back by way of MsioImage, a graph of plain
 * records that the record layer walks with the dictionary described here. On a write the image
 * borrows the experiment's texts and arrays; on a read it owns the storage the layer asks for
 * through mCreateObject, and mAdopt checks the graph's pointers against that storage before the
 * experiment takes anything. Both ways the record data come first, then the spot match lists, then
 * the audit trail. The constructor registers the record types and pins their stored places, so
 * both directions rest on it. The free functions at the end handle the id in the file header and
 * load an experiment from a path.
 */
#include "experiment/match_set_io.h"

#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "detection/spot_formats.h"
#include "experiment/match_set.h"
#include "foundation/coordinate_records.h"
#include "foundation/document_save.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file.h"
#include "matching/spot_match_io.h"
#include "matching/spot_match_list.h"
#include "window/commands/app_flags.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/services/audit_services.h"

namespace {

// Carried by the exceptions for wrong use, such as a null set, an empty path or an item that is no
// file item; a file that does not hold together goes through msio_damaged instead.
constexpr const char* kMsioTag = "MatchSetIO";
constexpr const char* kMsioSchemaName = "MatchSet";
constexpr uint16_t kMsioSmString = 130;
// The image keeps its enum fields as int32_t, so this width and that type must change together.
constexpr uint32_t kMsioEnumBytes = 4;
constexpr uint32_t kMsioOneRecord = 1;
// The audit trail's data block, written by the audit services.
constexpr int kMsioAuditDataBlock = 127;

// ---------------------------------------------------------------------------
// The file image: plain records the record layer writes and reads. The
// fields stand in the order of the stored dictionary.

struct MsioCurve {
  // mCreateObject constructs curve records in place so that this default stands until the layer
  // fills the field; zeroed storage alone would give 0.
  int32_t m_maxSampleSize = NormalizationCurve::kDefaultSampleSize;
  // One count for both arrays: the writer takes the shorter of the two, and msio_member refuses
  // the record unless both hold this many floats.
  int32_t m_count = 0;
  float* m_x = nullptr;
  float* m_y = nullptr;
};

// Serves members and the master alike. The master's dictionary record lists fewer fields but has
// the same size in memory, so the storage checks use sizeof(MsioMember) for both.
struct MsioMember {
  int16_t m_midx = 0;
  sm_string m_name;
  sm_string m_SCNpathname;
  sm_string m_GIMpathname;
  sm_string m_GSPpathname;
  sm_string m_childMsetPathname;
  // The four ids pass through casts between int64_t here and uint64_t in msio_member, which keep
  // the bits: an id of all ones is held as -1 and comes back unchanged.
  int64_t m_scnId = 0;
  int64_t m_gimId = 0;
  int64_t m_gspId = 0;
  int64_t m_childMsetId = 0;
  int32_t m_spotCount = 0;
  int16_t m_replGroup = 0;
  int32_t m_matchingMethod = 0;
  float m_normDenom = 1.0f;
  // Null when the member has no curve. In a master that was read it is null too, since the
  // master's dictionary has no such field and the storage starts zeroed.
  MsioCurve* m_normCurve = nullptr;
  uint32_t m_warpTimeMtl = 0;
  uint32_t m_warpTimeGsp = 0;
};

struct MsioMemberVector {
  // An array of pointers, each to a record of its own, so a read has two levels to check: the
  // array, then every entry in it.
  MsioMember** m_list = nullptr;
  int32_t m_used = 0;
  int32_t m_avail = 0;
};

struct MsioSubwinVector {
  // Holds the entries themselves, not pointers to them, which lets the writer point straight at
  // the data of the experiment's vector.
  SubwinConfig* m_list = nullptr;
  int32_t m_used = 0;
  int32_t m_avail = 0;
};

struct MsioMatchSet {
  int64_t m_msetId = 0;
  sm_string m_description;
  sm_string m_comments;
  int16_t m_treelevel = 0;
  // Repeats m_members.m_used. The writer sets both from the same size, and mAdopt refuses a file
  // where they differ.
  int16_t m_memberCount = 0;
  uint8_t m_membersPrivate = 0;
  MsioMember* m_master = nullptr;
  MsioMemberVector m_members;
  MsioSubwinVector* m_subwinSave = nullptr;
  int32_t m_save_nrows = 0;
  int32_t m_save_ncols = 0;
  float m_desc_ver = 0;
  float m_err_fold = 0;
  sm_string m_report_title;
  sm_string m_researcher;
  sm_string m_institution;
  int32_t m_norm_basis = 0;
  float m_norm_scale = 0;
  int16_t m_norm_units = 0;
  // The fixed texts lie inside the record, so no separate storage bounds them: the writer forces a
  // zero into the last byte and mAdopt refuses an array without a terminator.
  char m_norm_units_text[kMsetUnitsTextSize] = {};
  char m_norm_anlset_name[kMsetAnalysisSetNameSize] = {};
  int32_t m_quan_units = 0;
  char m_quan_units_text[kMsetUnitsTextSize] = {};
  char m_matched_to_name[kMsetMatchedToNameSize] = {};
  sm_string m_matched_to_path;
  int32_t m_norm_method = 0;
  int32_t m_selectedSpotAttribute = 0;
  sm_string m_selectedCategory;
  int32_t m_selectedDocToolsCount = 0;
  uint32_t* m_selectedDocTools = nullptr;
};

// Takes the offset from the struct in memory and the dictionary name from the member's spelling,
// so renaming a member also changes the name handed to the record layer. The places in the file
// come from msio_layouts, not from here.
#define MSIO_FIELD(id, kind, type, member, ...) \
  sf_field(id, kind, offsetof(type, member), #member, ##__VA_ARGS__)

// The initializers run in the order of declaration and later ones use earlier ones: master copies
// entries of member, and records refers to all the field arrays. Moving an array below its user
// would hand over fields not yet set.
struct MsioTypes {
  Field matchSet[30] = {
      MSIO_FIELD(1, SF_slong_8, MsioMatchSet, m_msetId),
      MSIO_FIELD(2, kMsioSmString, MsioMatchSet, m_description),
      MSIO_FIELD(3, kMsioSmString, MsioMatchSet, m_comments),
      MSIO_FIELD(4, SF_sshort, MsioMatchSet, m_treelevel),
      MSIO_FIELD(5, SF_sshort, MsioMatchSet, m_memberCount),
      MSIO_FIELD(26, SF_ubyte, MsioMatchSet, m_membersPrivate),
      sf_pointer_field(6, offsetof(MsioMatchSet, m_master), "m_master", MSIO_REC_MASTER, 0, kMsioOneRecord),
      MSIO_FIELD(7, MSIO_REC_MEMBER_VECTOR, MsioMatchSet, m_members),
      sf_pointer_field(8, offsetof(MsioMatchSet, m_subwinSave), "m_subwinSave", MSIO_REC_SUBWIN_VECTOR, 0,
                       kMsioOneRecord),
      MSIO_FIELD(9, SF_slong, MsioMatchSet, m_save_nrows),
      MSIO_FIELD(10, SF_slong, MsioMatchSet, m_save_ncols),
      MSIO_FIELD(11, SF_float, MsioMatchSet, m_desc_ver),
      MSIO_FIELD(12, SF_float, MsioMatchSet, m_err_fold),
      MSIO_FIELD(13, kMsioSmString, MsioMatchSet, m_report_title),
      MSIO_FIELD(14, kMsioSmString, MsioMatchSet, m_researcher),
      MSIO_FIELD(15, kMsioSmString, MsioMatchSet, m_institution),
      MSIO_FIELD(17, SF_enum, MsioMatchSet, m_norm_basis, 1, nullptr, kMsioEnumBytes),
      MSIO_FIELD(18, SF_float, MsioMatchSet, m_norm_scale),
      MSIO_FIELD(19, SF_sshort, MsioMatchSet, m_norm_units),
      MSIO_FIELD(20, SF_sbyte, MsioMatchSet, m_norm_units_text, kMsetUnitsTextSize),
      MSIO_FIELD(21, SF_sbyte, MsioMatchSet, m_norm_anlset_name, kMsetAnalysisSetNameSize),
      MSIO_FIELD(22, SF_enum, MsioMatchSet, m_quan_units, 1, nullptr, kMsioEnumBytes),
      MSIO_FIELD(23, SF_sbyte, MsioMatchSet, m_quan_units_text, kMsetUnitsTextSize),
      MSIO_FIELD(24, SF_sbyte, MsioMatchSet, m_matched_to_name, kMsetMatchedToNameSize),
      MSIO_FIELD(25, kMsioSmString, MsioMatchSet, m_matched_to_path),
      MSIO_FIELD(27, SF_enum, MsioMatchSet, m_norm_method, 1, nullptr, kMsioEnumBytes),
      MSIO_FIELD(28, SF_enum, MsioMatchSet, m_selectedSpotAttribute, 1, nullptr, kMsioEnumBytes),
      MSIO_FIELD(29, kMsioSmString, MsioMatchSet, m_selectedCategory),
      MSIO_FIELD(30, SF_slong, MsioMatchSet, m_selectedDocToolsCount),
      sf_pointer_field(31, offsetof(MsioMatchSet, m_selectedDocTools), "m_selectedDocTools", SF_ulong, 30, 0, 0,
                       30),
  };
  // The master takes entries 0 to 10 by position, so a field inserted before the twelfth entry
  // would also change the master's record.
  Field member[17] = {
      MSIO_FIELD(1, SF_sshort, MsioMember, m_midx),
      MSIO_FIELD(2, kMsioSmString, MsioMember, m_name),
      MSIO_FIELD(3, kMsioSmString, MsioMember, m_SCNpathname),
      MSIO_FIELD(4, kMsioSmString, MsioMember, m_GIMpathname),
      MSIO_FIELD(5, kMsioSmString, MsioMember, m_GSPpathname),
      MSIO_FIELD(6, kMsioSmString, MsioMember, m_childMsetPathname),
      MSIO_FIELD(7, SF_slong_8, MsioMember, m_scnId),
      MSIO_FIELD(8, SF_slong_8, MsioMember, m_gimId),
      MSIO_FIELD(9, SF_slong_8, MsioMember, m_gspId),
      MSIO_FIELD(10, SF_slong_8, MsioMember, m_childMsetId),
      MSIO_FIELD(15, SF_slong, MsioMember, m_spotCount),
      MSIO_FIELD(16, SF_sshort, MsioMember, m_replGroup),
      MSIO_FIELD(17, SF_slong, MsioMember, m_matchingMethod),
      MSIO_FIELD(18, SF_float, MsioMember, m_normDenom),
      sf_pointer_field(19, offsetof(MsioMember, m_normCurve), "m_normCurve", MSIO_REC_CURVE, 0, kMsioOneRecord),
      MSIO_FIELD(20, SF_ulong, MsioMember, m_warpTimeMtl),
      MSIO_FIELD(21, SF_ulong, MsioMember, m_warpTimeGsp),
  };
  // The master's record: the first eleven of the member's.
  Field master[11] = {
      member[0], member[1], member[2], member[3], member[4], member[5],
      member[6], member[7], member[8], member[9], member[10],
  };
  // Each of these four describes a record that is nothing but one pointer, hence offset 0 and no
  // name. The member vector needs such a record because its list is an array of pointers.
  Field memberPtr[1] = {sf_pointer_field(1, 0, "", MSIO_REC_MEMBER, 0, kMsioOneRecord)};
  Field masterPtr[1] = {sf_pointer_field(1, 0, "", MSIO_REC_MASTER, 0, kMsioOneRecord)};
  Field subwinPtr[1] = {sf_pointer_field(1, 0, "", MSIO_REC_SUBWIN, 0, kMsioOneRecord)};
  Field curvePtr[1] = {sf_pointer_field(1, 0, "", MSIO_REC_CURVE, 0, kMsioOneRecord)};
  Field memberVector[3] = {
      sf_pointer_field(1, offsetof(MsioMemberVector, m_list), "m_list", MSIO_REC_MEMBER_PTR, 2, 0, 0, 3),
      MSIO_FIELD(2, SF_slong, MsioMemberVector, m_used),
      MSIO_FIELD(3, SF_slong, MsioMemberVector, m_avail),
  };
  Field subwinVector[3] = {
      sf_pointer_field(1, offsetof(MsioSubwinVector, m_list), "m_list", MSIO_REC_SUBWIN, 2, 0, 0, 3),
      MSIO_FIELD(2, SF_slong, MsioSubwinVector, m_used),
      MSIO_FIELD(3, SF_slong, MsioSubwinVector, m_avail),
  };
  // Describes the experiment's own SubwinConfig, with no image struct between. A changed member
  // there moves the offsets in memory by itself, while the stored places stay as msio_layouts
  // gives them.
  Field subwin[5] = {
      MSIO_FIELD(1, SF_slong, SubwinConfig, m_wn),
      MSIO_FIELD(2, SF_sshort, SubwinConfig, m_midx),
      MSIO_FIELD(3, SF_enum, SubwinConfig, m_itemType, 1, nullptr, kMsioEnumBytes),
      MSIO_FIELD(4, 108, SubwinConfig, m_savemap),
      MSIO_FIELD(5, 106, SubwinConfig, m_imgstate),
  };
  Field curve[4] = {
      MSIO_FIELD(1, SF_slong, MsioCurve, m_maxSampleSize),
      MSIO_FIELD(2, SF_slong, MsioCurve, m_count),
      sf_pointer_field(3, offsetof(MsioCurve, m_x), "m_x", SF_float, 2, 0, 0, 2),
      sf_pointer_field(4, offsetof(MsioCurve, m_y), "m_y", SF_float, 2, 0, 0, 2),
  };
  // In the order of registration.
  Record records[11] = {
      sf_record(MSIO_REC_MATCH_SET, "MatchSet", sizeof(MsioMatchSet), matchSet, 30, MSIO_VERSION, MSIO_REC_FLAGS),
      sf_record(MSIO_REC_MEMBER, "MatchSetMember", sizeof(MsioMember), member, 17, MSIO_VERSION, MSIO_REC_FLAGS),
      sf_record(MSIO_REC_MEMBER_PTR, "MatchSetMemberPtr", sizeof(MsioMember*), memberPtr, 1, MSIO_VERSION,
                MSIO_REC_FLAGS),
      sf_record(MSIO_REC_MASTER, "MatchSetMaster", sizeof(MsioMember), master, 11, MSIO_VERSION, MSIO_REC_FLAGS),
      sf_record(MSIO_REC_MASTER_PTR, "MatchSetMasterPtr", sizeof(MsioMember*), masterPtr, 1, MSIO_VERSION,
                MSIO_REC_FLAGS),
      sf_record(MSIO_REC_MEMBER_VECTOR, "MatchSetMemberPtrSvec", sizeof(MsioMemberVector), memberVector, 3,
                MSIO_VERSION, MSIO_REC_FLAGS),
      sf_record(MSIO_REC_SUBWIN, "SubwinConfig", sizeof(SubwinConfig), subwin, 5, MSIO_VERSION, MSIO_REC_FLAGS),
      sf_record(MSIO_REC_SUBWIN_PTR, "SubwinConfigPtr", sizeof(SubwinConfig*), subwinPtr, 1, MSIO_VERSION,
                MSIO_REC_FLAGS),
      sf_record(MSIO_REC_SUBWIN_VECTOR, "SubwinConfigSvec", sizeof(MsioSubwinVector), subwinVector, 3,
                MSIO_VERSION, MSIO_REC_FLAGS),
      sf_record(MSIO_REC_CURVE, "NormalizationCurve", sizeof(MsioCurve), curve, 4, MSIO_VERSION, MSIO_REC_FLAGS),
      sf_record(MSIO_REC_CURVE_PTR, "NormalizationCurvePtr", sizeof(MsioCurve*), curvePtr, 1, MSIO_VERSION,
                MSIO_REC_FLAGS),
  };
};

#undef MSIO_FIELD

// One object for the whole program, built at first use. The records refer to field arrays inside
// the same object, so it is handed out by reference and must not be copied.
MsioTypes& msio_types() {
  static MsioTypes types;
  return types;
}

// The stored layout of every record: the places its fields had in the
// 32-bit program that defined the format (the bytes between carry nothing).
using MsioLayout = StoredRecordLayout;

// Each entry gives the record type, its stored size and pairs of field id and byte offset. Stored
// pointers take 4 bytes whatever they take in memory, so a vector record is 4 + 4 + 4 = 12 bytes.
// The offsets also limit the fixed texts: field 20 at 314 has 17 bytes before field 21 at 331. A
// field added to MsioTypes needs its place here as well.
const std::vector<MsioLayout>& msio_layouts() {
  static const std::vector<MsioLayout> layouts = {
      {MSIO_REC_MATCH_SET,
       728,
       {{1, 168},  {2, 176},  {3, 184},  {4, 192},  {5, 196},  {26, 198}, {6, 200},  {7, 204},
        {8, 236},  {9, 240},  {10, 244}, {11, 268}, {12, 272}, {13, 276}, {14, 284}, {15, 292},
        {17, 300}, {18, 308}, {19, 312}, {20, 314}, {21, 331}, {22, 592}, {23, 596}, {24, 620},
        {25, 688}, {27, 304}, {28, 248}, {29, 252}, {30, 260}, {31, 264}}},
      {MSIO_REC_MEMBER,
       352,
       {{1, 132}, {2, 136}, {3, 164}, {4, 172}, {5, 180}, {6, 188}, {7, 200}, {8, 208}, {9, 216},
        {10, 224}, {15, 144}, {16, 148}, {17, 152}, {18, 156}, {19, 160}, {20, 232}, {21, 236}}},
      {MSIO_REC_MASTER,
       352,
       {{1, 132}, {2, 136}, {3, 164}, {4, 172}, {5, 180}, {6, 188}, {7, 200}, {8, 208}, {9, 216},
        {10, 224}, {15, 144}}},
      {MSIO_REC_MEMBER_PTR, 4, {{1, 0}}},
      {MSIO_REC_MASTER_PTR, 4, {{1, 0}}},
      {MSIO_REC_SUBWIN_PTR, 4, {{1, 0}}},
      {MSIO_REC_CURVE_PTR, 4, {{1, 0}}},
      {MSIO_REC_MEMBER_VECTOR, 12, {{1, 0}, {2, 4}, {3, 8}}},
      {MSIO_REC_SUBWIN_VECTOR, 12, {{1, 0}, {2, 4}, {3, 8}}},
      {MSIO_REC_SUBWIN, 96, {{1, 0}, {2, 4}, {3, 8}, {4, 12}, {5, 32}}},
      {MSIO_REC_CURVE, 16, {{1, 0}, {2, 4}, {3, 8}, {4, 12}}},
  };
  return layouts;
}

// Must not return: the checks in mAdopt go on to use the very pointers and counts they have just
// tested, with no other way out.
[[noreturn]] void msio_damaged(const std::string& path) {
  throw CTLSFileException(kMsioDamagedCode, path.c_str());
}

// A text of the experiment as the record layer stores it; an empty text is
// stored as none.
sm_string msio_text(const std::string& text) {
  // Borrows the characters and copies nothing, so the string must stay alive and unchanged until
  // the write is done. An empty text becomes a null buffer, which mText turns back into an empty
  // string on a read.
  sm_string s;
  if (!text.empty()) {
    s.m_buffer = const_cast<char*>(text.c_str());
    s.m_length = uint32_t(text.size());
  }
  return s;
}

// The state of the temporary-file writes: a test may stop a save after a
// block, as a failing disk would.
struct MsioState {
  // Called with the number of the block just written; null, as at the start, means no call.
  void (*afterBlock)(int block) = nullptr;
};
MsioState& msio_state() {
  static MsioState state;
  return state;
}
void msio_after_block(int block) {
  if (msio_state().afterBlock) msio_state().afterBlock(block);
}

}  // namespace

// The hook holds for all later writes in the program until it is replaced; null removes it.
void msio_set_block_hook(void (*hook)(int block)) { msio_state().afterBlock = hook; }

// ---------------------------------------------------------------------------
// The image of one read or write.

struct MsioImage {
  // Stands at the end of the read path too: mCreateObject hands out its address for the first
  // allocation, so the root is part of the image and has no entry in spans.
  MsioMatchSet root;

  // ---- writing: the records the experiment's fields are copied into ----
  MsioMember master;
  // These three vectors back the pointers in root. They get their full size or capacity before an
  // address is taken, because growing one later would leave root and the member records pointing
  // at freed storage.
  std::vector<MsioMember> members;
  std::vector<MsioMember*> memberPointers;
  std::vector<MsioCurve> curves;
  MsioSubwinVector subwins;

  // ---- reading: every record set the reader asked for ----
  struct Span {
    // The size the reader asked for, not the rounded size of the block, so the padding at the end
    // never counts as valid data.
    uint64_t bytes;
    int type;
  };
  // Owns the read storage; all of it goes when the image is reset, so nothing the experiment keeps
  // may point into it.
  std::vector<std::unique_ptr<std::max_align_t[]>> blocks;
  // Keyed by start address, which lets mHolds and mText find the record set around any pointer,
  // including one into its middle.
  std::map<const std::byte*, Span> spans;
  // Set once the layer has been given root; mRead treats a read that ends without it as damage.
  bool rootGiven = false;
  // Tells a graph that starts with the wrong record from a failed allocation, since mCreateObject
  // answers null to both.
  bool refused = false;

  // Gives zeroed storage aligned for every record type and notes its extent and type for the later
  // checks. Returns null when the block itself cannot be had.
  void* mAllocate(uint32_t bytes, int type) {
    // Rounds up to whole units: with a unit of 32 bytes, 40 bytes take (40 + 31) / 32 = 2 units. A
    // request for 0 bytes still gets one unit below, so its start address is its own.
    const std::size_t units = (std::size_t(bytes) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    std::unique_ptr<std::max_align_t[]> block(new (std::nothrow) std::max_align_t[units ? units : 1]);
    if (!block) return nullptr;
    // Pointers and counts the file does not fill must read as null and 0, or the checks would
    // follow stray values.
    std::memset(block.get(), 0, units * sizeof(std::max_align_t));
    auto* start = reinterpret_cast<std::byte*>(block.get());
    spans[start] = Span{bytes, type};
    blocks.push_back(std::move(block));
    return start;
  }

  // Whether p is null or points at `need` bytes of a record set of the type,
  // on an element boundary.
  bool mHolds(const void* p, int type, uint64_t elementSize, uint64_t count) const {
    // Null stands for an empty array only; a null pointer with a count above 0 is refused.
    if (!p) return count == 0;
    auto* b = static_cast<const std::byte*>(p);
    // upper_bound gives the first set that starts after b, so the one before it is the only set
    // that can contain b. With none before it, b lies outside all of them.
    auto it = spans.upper_bound(b);
    if (it == spans.begin()) return false;
    --it;
    if (it->second.type != type) return false;
    const uint64_t offset = uint64_t(b - it->first);
    // A pointer at or past the end is refused, except the start of a set when nothing is to be
    // read; that lets an empty array with storage of 0 bytes pass.
    if (offset >= it->second.bytes && !(offset == 0 && count == 0)) return false;
    if (elementSize && offset % elementSize) return false;
    // Compares with what is left after the offset. For 8-byte pointers in a set of 80 bytes, 10
    // entries from offset 0 fit (80 >= 80), while 11 would need 88 and fail.
    return it->second.bytes - offset >= elementSize * count;
  }

  // A stored text: null, or a text of the reader's whose terminator the
  // reader guarantees within its storage.
  bool mText(const sm_string& s, std::string* out) const {
    // Cleared first, so a null buffer yields an empty text and a refused one leaves nothing of an
    // earlier value.
    out->clear();
    if (!s.m_buffer) return true;
    auto* b = reinterpret_cast<const std::byte*>(s.m_buffer);
    auto it = spans.upper_bound(b);
    if (it == spans.begin()) return false;
    --it;
    if (it->second.type != SF_string_data) return false;
    const uint64_t offset = uint64_t(b - it->first);
    if (offset >= it->second.bytes) return false;
    const std::size_t room = std::size_t(it->second.bytes - offset);
    // The search stops at the end of the storage. A length equal to the room means no terminator
    // was found there, and the text is refused.
    const std::size_t length = strnlen(s.m_buffer, room);
    if (length == room) return false;
    out->assign(s.m_buffer, length);
    return true;
  }
};

namespace {

// The array's size comes from its type, so the search covers exactly the field and cannot run into
// the next one.
template <std::size_t N>
bool msio_terminated(const char (&text)[N]) {
  return std::memchr(text, 0, N) != nullptr;
}

// The image of an experiment for writing; its texts and arrays point into
// the experiment, which outlives the write.
void msio_fill_member(MsioImage& image, MsioMember& r, const MatchSetMember& m) {
  r.m_midx = m.m_midx;
  r.m_name = msio_text(m.m_name);
  r.m_SCNpathname = msio_text(m.m_SCNpathname);
  r.m_GIMpathname = msio_text(m.m_GIMpathname);
  r.m_GSPpathname = msio_text(m.m_GSPpathname);
  r.m_childMsetPathname = msio_text(m.m_childMsetPathname);
  r.m_scnId = int64_t(m.m_scnId);
  r.m_gimId = int64_t(m.m_gimId);
  r.m_gspId = int64_t(m.m_gspId);
  r.m_childMsetId = int64_t(m.m_childMsetId);
  r.m_spotCount = m.m_spotCount;
  r.m_replGroup = m.m_replGroup;
  r.m_matchingMethod = m.m_matchingMethod;
  r.m_normDenom = m.m_normDenom;
  r.m_warpTimeMtl = m.m_warpTimeMtl;
  r.m_warpTimeGsp = m.m_warpTimeGsp;
  r.m_normCurve = nullptr;
  // At most one curve comes from each call, and msio_fill_image calls this once per member and
  // once for the master; its reserve of n + 1 covers that.
  if (const NormalizationCurve* c = m.m_normCurve.get()) {
    // The curves vector was sized before, so the address stays.
    MsioCurve& out = image.curves.emplace_back();
    out.m_maxSampleSize = c->m_maxSampleSize;
    // With 200 x values and 180 y values, 180 points are written, so neither array is read past
    // its end.
    out.m_count = int32_t(std::min(c->m_x.size(), c->m_y.size()));
    // An empty curve goes out with null arrays, the form mHolds accepts for a count of 0.
    out.m_x = out.m_count ? const_cast<float*>(c->m_x.data()) : nullptr;
    out.m_y = out.m_count ? const_cast<float*>(c->m_y.data()) : nullptr;
    r.m_normCurve = &out;
  }
}

// Needs a fresh image: it appends to curves and sets pointers such as m_master only when there is
// something to point at, relying on the null defaults otherwise.
void msio_fill_image(MsioImage& image, const MatchSet& set) {
  MsioMatchSet& r = image.root;
  r.m_msetId = set.m_msetId;
  r.m_description = msio_text(set.m_description);
  r.m_comments = msio_text(set.m_comments);
  r.m_treelevel = set.m_treelevel;
  r.m_membersPrivate = set.m_membersPrivate;
  r.m_save_nrows = set.m_save_nrows;
  r.m_save_ncols = set.m_save_ncols;
  r.m_desc_ver = set.m_desc_ver;
  r.m_err_fold = set.m_err_fold;
  r.m_report_title = msio_text(set.m_report_title);
  r.m_researcher = msio_text(set.m_researcher);
  r.m_institution = msio_text(set.m_institution);
  r.m_norm_basis = set.m_norm_basis;
  r.m_norm_method = set.m_norm_method;
  r.m_norm_scale = set.m_norm_scale;
  r.m_norm_units = set.m_norm_units;
  std::memcpy(r.m_norm_units_text, set.m_norm_units_text, sizeof r.m_norm_units_text);
  std::memcpy(r.m_norm_anlset_name, set.m_norm_anlset_name, sizeof r.m_norm_anlset_name);
  r.m_quan_units = set.m_quan_units;
  std::memcpy(r.m_quan_units_text, set.m_quan_units_text, sizeof r.m_quan_units_text);
  std::memcpy(r.m_matched_to_name, set.m_matched_to_name, sizeof r.m_matched_to_name);
  // Fixed texts always go out terminated.
  r.m_norm_units_text[kMsetUnitsTextSize - 1] = 0;
  r.m_norm_anlset_name[kMsetAnalysisSetNameSize - 1] = 0;
  r.m_quan_units_text[kMsetUnitsTextSize - 1] = 0;
  r.m_matched_to_name[kMsetMatchedToNameSize - 1] = 0;
  r.m_matched_to_path = msio_text(set.m_matched_to_path);
  r.m_selectedSpotAttribute = set.m_selectedSpotAttribute;
  r.m_selectedCategory = msio_text(set.m_selectedCategory);
  r.m_selectedDocToolsCount = int32_t(set.m_selectedDocTools.size());
  // Borrowed like the texts; an empty vector is written as null with count 0.
  r.m_selectedDocTools = set.m_selectedDocTools.empty() ? nullptr : const_cast<uint32_t*>(set.m_selectedDocTools.data());

  const std::size_t n = set.m_members.size();
  // Room for every member's curve and the master's. It must come before the first msio_fill_member
  // call, which keeps the address of the curve it adds.
  image.curves.reserve(n + 1);
  if (set.m_master) {
    msio_fill_member(image, image.master, *set.m_master);
    r.m_master = &image.master;
  }
  image.members.resize(n);
  // Both vectors get their final size before the loop, so the addresses stored in memberPointers
  // and in root stay good.
  image.memberPointers.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    msio_fill_member(image, image.members[i], *set.m_members[i]);
    image.memberPointers[i] = &image.members[i];
  }
  // The count written is the number of entries written, which the reader
  // insists on.
  r.m_memberCount = int16_t(n);
  r.m_members.m_list = n ? image.memberPointers.data() : nullptr;
  r.m_members.m_used = int32_t(n);
  r.m_members.m_avail = int32_t(n);
  // An empty layout is still written as a vector record with count 0, so a read can tell it from
  // no layout at all.
  if (set.m_subwinSave) {
    const std::vector<SubwinConfig>& list = *set.m_subwinSave;
    image.subwins.m_list = list.empty() ? nullptr : const_cast<SubwinConfig*>(list.data());
    image.subwins.m_used = int32_t(list.size());
    image.subwins.m_avail = int32_t(list.size());
    r.m_subwinSave = &image.subwins;
  }
}

// A member made from its stored record, or null when the record does not
// hold together.
template <class T>
std::unique_ptr<T> msio_member(const MsioImage& image, const MsioMember& r, MatchSet* set) {
  // Used for members and for the master. The new object belongs to the given set but is not yet
  // placed in it, so a null return leaves the experiment untouched.
  auto m = std::make_unique<T>(set);
  if (!image.mText(r.m_name, &m->m_name) || !image.mText(r.m_SCNpathname, &m->m_SCNpathname) ||
      !image.mText(r.m_GIMpathname, &m->m_GIMpathname) || !image.mText(r.m_GSPpathname, &m->m_GSPpathname) ||
      !image.mText(r.m_childMsetPathname, &m->m_childMsetPathname))
    return nullptr;
  m->m_midx = r.m_midx;
  m->m_scnId = uint64_t(r.m_scnId);
  m->m_gimId = uint64_t(r.m_gimId);
  m->m_gspId = uint64_t(r.m_gspId);
  m->m_childMsetId = uint64_t(r.m_childMsetId);
  m->m_spotCount = r.m_spotCount;
  m->m_replGroup = r.m_replGroup;
  m->m_matchingMethod = r.m_matchingMethod;
  m->m_normDenom = r.m_normDenom;
  m->m_warpTimeMtl = r.m_warpTimeMtl;
  m->m_warpTimeGsp = r.m_warpTimeGsp;
  if (const MsioCurve* c = r.m_normCurve) {
    // The order matters: the curve record itself is checked before its count is read, and the
    // count is known not to be negative before it is turned into the unsigned size for the two
    // arrays.
    if (!image.mHolds(c, MSIO_REC_CURVE, sizeof(MsioCurve), 1) || c->m_count < 0 ||
        !image.mHolds(c->m_x, SF_float, sizeof(float), uint64_t(c->m_count)) ||
        !image.mHolds(c->m_y, SF_float, sizeof(float), uint64_t(c->m_count)))
      return nullptr;
    auto curve = std::make_unique<NormalizationCurve>();
    curve->m_maxSampleSize = c->m_maxSampleSize;
    // With a count of 0 the arrays may be null, and the curve keeps its empty vectors.
    if (c->m_count) {
      curve->m_x.assign(c->m_x, c->m_x + c->m_count);
      curve->m_y.assign(c->m_y, c->m_y + c->m_count);
    }
    m->m_normCurve = std::move(curve);
  }
  return m;
}

}  // namespace

// ---------------------------------------------------------------------------
// MatchSetIO

MatchSetIO::MatchSetIO(MatchSet* set, bool /*constructBase*/) : m_set(set) {
  if (!set) throw CTLException(kMsioTag);
  // m_item stays null both when the set has no item and when its item is no file item. mWriteTo
  // and mRead tell the two apart by looking at set->m_item again, and throw only in the second
  // case.
  if (set->m_item) {
    m_item = dynamic_cast<WsFileItem*>(set->m_item);
    m_path = set->m_item->mGetFullPath();
  }
  mRegisterSchema();
}

MatchSetIO::~MatchSetIO() {
  try {
    // Closing may throw, and an exception leaving a destructor would end the program.
    mClose();
  } catch (...) {
    // A read handle loses nothing; a failed write was reported already.
  }
}

// Describes the file to the record layer. The layout is pinned last, once the record types it
// places are registered.
void MatchSetIO::mRegisterSchema() {
  m_dictionary->type = MSIO_FILE_TYPE;
  m_dictionary->flags = 0;
  m_dictionary->version = MSIO_VERSION;
  m_dictionary->name = kMsioSchemaName;
  for (const Record& r : msio_types().records) mAddRecordType(&r);
  mAddRecordType(gsp_symbol_format_schema_type());
  mAddRecordType(gsp_symbol_format_ptr_schema_type());
  mRegisterBuiltinTypes();
  mPinLayout();
}

// The record layer would pack the stored fields together; the experiment's
// records keep the places of the format's definition.
void MatchSetIO::mPinLayout() { mPinLayouts(msio_layouts(), kMsioTag, true); }

// Supplies the storage for each record set of a read, from the image that mRead has set up. Null
// tells the layer that there is none, whether from a missing image, a wrong first record or a lack
// of memory.
void* MatchSetIO::mCreateObject() {
  MsioImage* image = m_image.get();
  if (!image) return nullptr;
  try {
    if (m_firstAllocation) {
      // The graph must start at the experiment itself.
      if (m_recordType != MSIO_REC_MATCH_SET || m_recordBytes != sizeof(MsioMatchSet)) {
        // The flag lets mRead report a damaged file in place of the layer's own error.
        image->refused = true;
        return nullptr;
      }
      image->rootGiven = true;
      return &image->root;
    }
    // Every set after the first is entered in spans with its type, which is what the checks in
    // mAdopt rest on.
    void* storage = image->mAllocate(m_recordBytes, m_recordType);
    if (!storage) return nullptr;
    if (m_recordType == MSIO_REC_SUBWIN) {
      // The set can hold several entries, so each one is constructed and given its defaults before
      // the layer fills in the fields.
      auto* entries = static_cast<SubwinConfig*>(storage);
      for (uint32_t i = 0; i < m_recordBytes / sizeof(SubwinConfig); ++i) {
        new (&entries[i]) SubwinConfig();
        entries[i].mSetDefault();
      }
    } else if (m_recordType == MSIO_REC_CURVE) {
      auto* curves = static_cast<MsioCurve*>(storage);
      for (uint32_t i = 0; i < m_recordBytes / sizeof(MsioCurve); ++i) new (&curves[i]) MsioCurve();
    }
    return storage;
  } catch (const std::bad_alloc&) {
    // Leaves refused unset, so mRead passes on the layer's own exception and does not call the
    // file damaged.
    return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Writing

void MatchSetIO::mWrite() {
  // Without an item the path is empty unless a read has set it; such an experiment must be saved
  // through mWriteTo with a path.
  if (m_path.empty()) throw CTLException(kMsioTag);
  mWriteTo(m_path);
}

void MatchSetIO::mWriteTo(const std::string& path) {
  if (path.empty()) throw CTLException(kMsioTag);
  MatchSet* set = m_set;
  if (set->m_item && !m_item) throw CTLException(kMsioTag);
  // Stamped on the experiment before the image is made, because msio_fill_image copies the version
  // from there.
  set->m_desc_ver = kMsetFormatVersion;
  // The id goes into the header text too, so mset_read_file_id can get it without reading the
  // records.
  const std::string header = mset_header_text(set->m_msetId);
  const bool regulated = app_flags_test(APP_CFR_MODE);

  // The new file is made beside the old one and takes its place only when
  // it is complete (within a save of the experiment, at the save's commit):
  // until then the old file is untouched.
  AuditTrail* trail = m_item ? m_item->mGetAuditTrail() : nullptr;
  try {
    // Fills the new file through the handle that stable_document_save passes in. The block order
    // is fixed by the seal: records, match lists and trail must all be written before mSeal, and
    // the handle is closed last.
    auto write = [&](SFB_Handle* handle, const std::string&) {
      // Kept in the member and not in a local, so that the failure path below can release it too.
      // Its pointers lead into the experiment, which must not change during the write.
      m_image = std::make_unique<MsioImage>();
      msio_fill_image(*m_image, *set);
      mSetHandle(handle);
      CStableFileIO::mWrite(kMsioDictionaryBlock, kMsioDataBlock, &m_image->root, MSIO_REC_MATCH_SET);
      msio_after_block(kMsioDataBlock);
      if (set->m_matchLists) {
        set->m_matchLists->mWrite(this, kSpotMatchDictionaryRecord, kSpotMatchDataRecord);
        msio_after_block(kSpotMatchDataRecord);
      }
      WsAuditServices& audit = ws_audit_services();
      if (trail) {
        audit.mWrite(trail, m_handle);
        msio_after_block(kMsioAuditDataBlock);
        // The trail is sealed against the blocks before it, as every
        // document's is.
        audit.mSeal(trail, m_handle, path);
      }
      // Needs both the regulated mode and a handle that is CFR. The signed flag is added only when
      // there is a trail and its latest version is signed.
      if (regulated && m_handle->mIsCFR()) {
        CStableFileIO::mCommit();
        if (trail && audit.mLatestVersionSigned(trail)) mSetStatusFlags(SFB_STATUS_SIGNED);
      }
      mClose();
    };
    stable_document_save(path, 2 * kMsioBlockParameter + 1, header.c_str(), regulated, write);
  } catch (...) {
    // Lets go of the image and the handle before the exception goes on, so the object is left with
    // nothing of the failed write.
    m_image.reset();
    try {
      mClose();
    } catch (...) {
      // The failure that brought us here is the one to report.
    }
    throw;
  }
  m_image.reset();
  // Reached only when stable_document_save has returned; after a failure the trail is not marked
  // as saved.
  if (trail) ws_audit_services().mMarkSaved(trail);
}

// ---------------------------------------------------------------------------
// Reading

void MatchSetIO::mRead(const std::string& path) {
  // Set before anything can fail, since mAdopt names this path when it reports damage.
  m_path = path;
  MatchSet* set = m_set;
  // Tells the handler whether the experiment already holds data of this file. Before that point
  // mAdopt has left it as it was, and there is nothing to clear.
  bool adopted = false;
  try {
    mOpen(path.c_str(), true, kMsioBlockParameter, nullptr, false);
    // Must exist before the records are read: mCreateObject takes all its storage from it and
    // returns null without it.
    m_image = std::make_unique<MsioImage>();
    try {
      CStableFileIO::mRead(kMsioDictionaryBlock, kMsioDataBlock);
    } catch (const CTLSFileException&) {
      if (m_image->refused) msio_damaged(path);
      throw;
    }
    // The layer must have asked for the root and must also return it as its result; anything else
    // is not an experiment's graph.
    if (!m_image->rootGiven || m_result.address != &m_image->root) msio_damaged(path);
    mAdopt();
    adopted = true;
    // mAdopt has copied the texts and arrays, so the read storage can go before the lists and the
    // trail are loaded.
    m_image.reset();
    // The lists are read only when the experiment has an object to take them and the file has
    // their data block; a file without the block is no error.
    if (set->m_matchLists && m_handle->mHasBlock(kSpotMatchDataRecord, 0, false))
      set->m_matchLists->mRead(this, kSpotMatchDictionaryRecord, kSpotMatchDataRecord);
    // A trail found changed outside the program has said that the file
    // opens read-only, changed blocks and all.
    bool opens_read_only = false;
    if (set->m_item) {
      if (!m_item) throw CTLException(kMsioTag);
      WsAuditServices& audit = ws_audit_services();
      // A null trail skips the whole step. Otherwise the item gets the trail before it is read,
      // and the handler below takes it away again if reading fails, without failing the load.
      if (AuditTrail* trail = audit.mNewTrail(m_item)) {
        m_item->mSetAuditTrail(trail);
        try {
          audit.mRead(trail, m_handle);
          if (audit.mLatestVersionSigned(trail)) m_item->mSetFlags(WS_CFR_SIGNED);
          opens_read_only = audit.mOpensReadOnly(trail);
          if (opens_read_only) m_item->mSetFlags(WS_READONLY);
        } catch (...) {
          // The experiment opens without its trail.
          m_item->mSetAuditTrail(nullptr);
        }
      }
    }
    // Runs after the trail because it depends on its verdict: checking a file already known to be
    // changed would turn a read-only opening into a failed one.
    if (app_flags_test(APP_CFR_MODE) && m_handle->mIsCFR() && !opens_read_only) mVerifyChecksums();
    mClose();
  } catch (...) {
    m_image.reset();
    // Nothing of a file that failed part-way stays with the experiment.
    if (adopted) {
      // A failure after adoption, be it in the match lists, the checksums or the close, must not
      // leave members of a file that was reported as unreadable.
      set->m_master.reset();
      set->m_members.clear();
      set->m_memberCount = 0;
      set->m_subwinSave.reset();
      set->m_selectedDocTools.clear();
    }
    try {
      mClose();
    } catch (...) {
    }
    throw;
  }
}

// Takes the experiment's fields from the image once the whole graph was
// found to hold together; a graph that does not leaves the experiment as it
// was and fails with the damaged-file code.
void MatchSetIO::mAdopt() {
  const MsioImage& image = *m_image;
  const MsioMatchSet& r = image.root;
  MatchSet* set = m_set;
  const std::string& path = m_path;

  // Holds the texts until all checks are done; they are moved into the experiment only at the end.
  MatchSetFields fields;
  if (!image.mText(r.m_description, &fields.m_description) || !image.mText(r.m_comments, &fields.m_comments) ||
      !image.mText(r.m_report_title, &fields.m_report_title) ||
      !image.mText(r.m_researcher, &fields.m_researcher) ||
      !image.mText(r.m_institution, &fields.m_institution) ||
      !image.mText(r.m_matched_to_path, &fields.m_matched_to_path) ||
      !image.mText(r.m_selectedCategory, &fields.m_selectedCategory))
    msio_damaged(path);
  if (!msio_terminated(r.m_norm_units_text) || !msio_terminated(r.m_norm_anlset_name) ||
      !msio_terminated(r.m_quan_units_text) || !msio_terminated(r.m_matched_to_name))
    msio_damaged(path);

  // Members: the count must be the number of entries, every entry a member.
  const MsioMemberVector& v = r.m_members;
  // Negative counts are refused before the conversion to an unsigned size below, where -1 would
  // become a huge number.
  if (v.m_used < 0 || r.m_memberCount < 0 || v.m_used != r.m_memberCount) msio_damaged(path);
  // Covers the array of pointers only; the records behind the entries are checked one by one in
  // the loop.
  if (!image.mHolds(v.m_list, MSIO_REC_MEMBER_PTR, sizeof(MsioMember*), uint64_t(v.m_used)))
    msio_damaged(path);
  std::unique_ptr<MatchSetMaster> master;
  // A missing master is allowed and leaves the experiment without one.
  if (r.m_master) {
    if (!image.mHolds(r.m_master, MSIO_REC_MASTER, sizeof(MsioMember), 1)) msio_damaged(path);
    master = msio_member<MatchSetMaster>(image, *r.m_master, set);
    if (!master) msio_damaged(path);
  }
  std::vector<std::unique_ptr<MatchSetMember>> members;
  members.reserve(std::size_t(v.m_used));
  for (int32_t i = 0; i < v.m_used; ++i) {
    const MsioMember* m = v.m_list[i];
    if (!m || !image.mHolds(m, MSIO_REC_MEMBER, sizeof(MsioMember), 1)) msio_damaged(path);
    auto member = msio_member<MatchSetMember>(image, *m, set);
    if (!member) msio_damaged(path);
    members.push_back(std::move(member));
  }

  // The saved layout and the tool codes: counts must match their arrays.
  std::unique_ptr<std::vector<SubwinConfig>> subwins;
  // A null pointer means no saved layout and keeps subwins null, while a vector with count 0 gives
  // an empty list. The vector record is checked before its count and list are used.
  if (const MsioSubwinVector* s = r.m_subwinSave) {
    if (!image.mHolds(s, MSIO_REC_SUBWIN_VECTOR, sizeof(MsioSubwinVector), 1) || s->m_used < 0 ||
        !image.mHolds(s->m_list, MSIO_REC_SUBWIN, sizeof(SubwinConfig), uint64_t(s->m_used)))
      msio_damaged(path);
    subwins = std::make_unique<std::vector<SubwinConfig>>();
    if (s->m_used) subwins->assign(s->m_list, s->m_list + s->m_used);
  }
  if (r.m_selectedDocToolsCount < 0 ||
      !image.mHolds(r.m_selectedDocTools, SF_ulong, sizeof(uint32_t), uint64_t(r.m_selectedDocToolsCount)))
    msio_damaged(path);

  // Everything holds together: the experiment takes it.
  set->m_msetId = r.m_msetId;
  set->m_description = std::move(fields.m_description);
  set->m_comments = std::move(fields.m_comments);
  set->m_treelevel = r.m_treelevel;
  set->m_membersPrivate = r.m_membersPrivate;
  set->m_master = std::move(master);
  set->m_members = std::move(members);
  // Taken from the vector itself, so the count and the list agree in the experiment whatever the
  // record said.
  set->m_memberCount = int16_t(set->m_members.size());
  set->m_subwinSave = std::move(subwins);
  set->m_save_nrows = r.m_save_nrows;
  set->m_save_ncols = r.m_save_ncols;
  set->m_desc_ver = r.m_desc_ver;
  set->m_err_fold = r.m_err_fold;
  set->m_report_title = std::move(fields.m_report_title);
  set->m_researcher = std::move(fields.m_researcher);
  set->m_institution = std::move(fields.m_institution);
  set->m_norm_basis = r.m_norm_basis;
  set->m_norm_method = r.m_norm_method;
  set->m_norm_scale = r.m_norm_scale;
  set->m_norm_units = r.m_norm_units;
  std::memcpy(set->m_norm_units_text, r.m_norm_units_text, sizeof r.m_norm_units_text);
  std::memcpy(set->m_norm_anlset_name, r.m_norm_anlset_name, sizeof r.m_norm_anlset_name);
  set->m_quan_units = r.m_quan_units;
  std::memcpy(set->m_quan_units_text, r.m_quan_units_text, sizeof r.m_quan_units_text);
  std::memcpy(set->m_matched_to_name, r.m_matched_to_name, sizeof r.m_matched_to_name);
  set->m_matched_to_path = std::move(fields.m_matched_to_path);
  set->m_selectedSpotAttribute = r.m_selectedSpotAttribute;
  set->m_selectedCategory = std::move(fields.m_selectedCategory);
  // With count 0 the pointer may be null; the range is then empty and the old codes are dropped.
  set->m_selectedDocTools.assign(r.m_selectedDocTools, r.m_selectedDocTools + r.m_selectedDocToolsCount);
}

// ---------------------------------------------------------------------------
// The file's header id.

std::string mset_header_text(int64_t id) {
  // The prefix, one space and the id in decimal: id 42 gives the prefix followed by " 42".
  // mset_read_file_id searches for the same prefix, so the two must change together.
  char text[96];
  std::snprintf(text, sizeof text, "%s %" PRId64, kMsioHeaderPrefix, id);
  return text;
}

int64_t mset_read_file_id(const char* path) {
  // The answer 0 stands for "no id": it is returned for a null or empty path, an unreadable file,
  // a header without the prefix and a number out of range.
  if (!path || !*path) return 0;
  // The header description holds at most 80 characters.
  char message[81] = {};
  try {
    sfb_read_message(message, int(sizeof message), path);
  } catch (...) {
    return 0;
  }
  // Makes sure strstr below finds an end inside the array, even when the text fills it.
  message[sizeof message - 1] = 0;
  const char* found = std::strstr(message, kMsioHeaderPrefix);
  if (!found) return 0;
  // strtoll sets errno on a number out of range but does not clear it on success, so an old error
  // would otherwise spoil a good id.
  errno = 0;
  // Starts right after the prefix and skips the space that mset_header_text puts there. Text
  // without digits gives 0, again the value for no id.
  long long id = std::strtoll(found + std::strlen(kMsioHeaderPrefix), nullptr, 10);
  return errno ? 0 : int64_t(id);
}

// Returns a complete experiment or throws; on a failure the half-made set is destroyed with the
// exception.
std::unique_ptr<MatchSet> mset_load_file(const char* path, bool interactive) {
  if (!path) throw CTLException(kMsioTag);
  auto set = std::make_unique<MatchSet>(interactive);
  // Experiments of the first versions are directories with a descriptor.
  if (file_is_directory(path)) {
    set->mReadDescriptor(path);
    return set;
  }
  // Declared after set and so destroyed before it on a throw. On a normal return only the owning
  // pointer moves, and the experiment io refers to stays where it is.
  MatchSetIO io(set.get());
  io.mRead(path);
  return set;
}
