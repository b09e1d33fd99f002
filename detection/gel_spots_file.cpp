// The gel spots file: the schema, the writer, the readers of the current
// and the SF-1.0 format, the repair after reading, and the id of a file.
// Declared in detection/gel_spots_file.h.
#include "detection/gel_spots_file.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/gel_spots_numbers.h"
#include "detection/gel_spots_services.h"
#include "detection/lasso.h"
#include "foundation/coordinate_records.h"
#include "foundation/exceptions.h"
#include "foundation/named_heap.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "foundation/stable_file_old.h"
#include "workset/items/wsitem.h"

namespace {

// Blocks are allocated and freed under this same tag, in the small-memory area and in the heap
// alike; it is also the text of the exception thrown for a null argument.
constexpr const char* kGsfTag = "HA";
constexpr uint16_t kGsfRecordVersion = 1000;
// Bits cleared from files of content version below 5.0.
constexpr uint32_t kGsfOldUnmatchedBit = GSP_MANUALLY_UNMATCHED;
// Set bits that older objects used for other things.
constexpr uint32_t kGsfOldBitsBelow3 = GSP_SATURATED | GSP_EDIT_SET | GSP_FAINT | GSP_UNFIT | GSP_REFERENCE_DSN;
constexpr uint32_t kGsfOldBitsBelow4 = GSP_EDIT_SET | GSP_FAINT | GSP_UNFIT;
constexpr float kGsfVersion3 = 3.0f;
// The header text ends with the id; two numbers with a comma are its
// halves, low first.
constexpr char kGsfIdPairSeparator = ',';
// The buffer is larger than the room announced to the message reader, and it starts out zeroed
// there, so a text that fills the whole room still ends in a null character.
constexpr int kGsfMessageBuffer = 96;
constexpr int kGsfMessageRoom = 81;
// The reserve the reader adds to the heap room a block announces.
constexpr uint32_t kGsfReserveSlack = 1024;

// The member's name gives both the offset and the name in the schema, so renaming a member of the
// record also renames the field. The ids need not follow the order of the list. The ## before
// __VA_ARGS__ drops the comma when no element count is given.
#define GSF_H(id, kind, member, ...) sf_field(id, kind, offsetof(GspHeaderRecord, member), #member, ##__VA_ARGS__)
#define GSF_G(id, kind, member, ...) sf_field(id, kind, offsetof(GspGelRecord, member), #member, ##__VA_ARGS__)
// The 8 and 9 are the ids of totspots and allocspots in the basic record itself: the length of a
// column comes from those two fields. Changing either id means changing it here too.
#define GSF_BP(id, member, kind) \
  sf_pointer_field(id, offsetof(GspBasicRecord, member), #member, kind, 8, 0, 0, 9)
// The same scheme as for the basic record, but the detail record has its totspots and allocspots
// under ids 22 and 23.
#define GSF_DP(id, member, kind) \
  sf_pointer_field(id, offsetof(GspDetailRecord, member), #member, kind, 22, 0, 0, 23)

// The fields as the schema lists them.
const Field kGsfHeaderFields[] = {
    GSF_H(1, SF_float, filevers),
    GSF_H(2, SF_sbyte, name, 65),
    GSF_H(6, SF_string, description),
    GSF_H(7, SF_sbyte, matched),
    GSF_H(8, SF_sbyte, referenced),
    GSF_H(9, SF_sbyte, treelevel),
    GSF_H(10, SF_sbyte, repl_group_num),
    GSF_H(11, SF_sbyte, gim_seq_num),
    GSF_H(12, SF_sbyte, mset_seq_num),
    GSF_H(13, SF_sbyte, darkxpo),
    GSF_H(14, SF_float, pHlow),
    GSF_H(15, SF_float, pHhigh),
    GSF_H(16, SF_float, acrylconc),
    GSF_H(17, SF_sbyte, pH_orient),
    GSF_H(18, SF_float, img_size_x),
    GSF_H(19, SF_float, img_size_y),
    GSF_H(20, SF_float, fstx),
    GSF_H(21, SF_float, lasx),
    GSF_H(22, SF_float, fsty),
    GSF_H(23, SF_float, lasy),
    GSF_H(24, SF_float, xinc),
    GSF_H(25, SF_float, yinc),
    GSF_H(46, SF_ulong, gim_nxpix),
    GSF_H(47, SF_ulong, gim_nypix),
    GSF_H(28, SF_float, max_OD),
    GSF_H(29, SF_ushort, pix_at_max_OD),
    GSF_H(30, SF_ushort, bkgd_den),
    GSF_H(31, SF_ushort, maxden),
    GSF_H(32, SF_float, hgt_to_den),
    GSF_H(33, SF_float, ssp_xgrid, 9),
    GSF_H(34, SF_float, ssp_ygrid, 9),
    GSF_H(35, SF_float, setcons, 32),
    GSF_H(38, SF_ulong, last_edit_clock),
    GSF_H(40, SF_ulong, m_gelspots_id32, 2),
    GSF_H(50, SF_slong_8, m_gspId),
    GSF_H(36, SF_sshort, totspots),
    GSF_H(37, SF_sshort, allocspots),
    GSF_H(39, SF_sshort, resolved_spots),
    GSF_H(41, SF_ushort, synim_maxden),
    GSF_H(42, 106, imgstate),
    GSF_H(43, SF_string, ad_log_filename),
    GSF_H(51, SF_slong_8, from_gsp_id),
    GSF_H(44, SF_float, std_offset_x),
    GSF_H(45, SF_float, std_offset_y),
    GSF_H(26, SF_float, pqw_minod),
    GSF_H(27, SF_float, pqw_maxod),
};

const Field kGsfGelFields[] = {
    GSF_G(1, SF_sshort, calfmt),
    GSF_G(2, SF_sshort, dettyp),
    GSF_G(3, SF_sshort, isotop),
    GSF_G(4, SF_slong, gel_run_date),
    GSF_G(5, SF_slong, cnts_loaded),
    GSF_G(6, SF_sbyte, calrec_name, 65),
    GSF_G(7, SF_sshort, quan_units),
    GSF_G(8, SF_sbyte, quan_units_text, 17),
    GSF_G(23, SF_sshort, norm_basis),
    GSF_G(24, SF_float, norm_userset),
    GSF_G(25, SF_float, norm_totspots),
    GSF_G(26, SF_float, norm_totdens),
    GSF_G(10, SF_float, norm_spec_denom),
    GSF_G(21, SF_float, norm_scale),
    GSF_G(22, SF_sshort, norm_units),
    GSF_G(11, SF_sbyte, norm_units_text, 17),
    GSF_G(9, SF_float, norm_comp_factor),
    GSF_G(12, SF_sshort, num_xpos),
    GSF_G(13, SF_sshort, xponums, 9),
    GSF_G(14, SF_float, xpolen, 9),
    GSF_G(15, SF_float, min_detect_spot),
    GSF_G(16, SF_float, max_detect_spot),
    GSF_G(17, SF_float, min_valid_spot),
    GSF_G(18, SF_float, max_valid_spot),
    GSF_G(19, SF_float, tot_added_dpms),
    GSF_G(20, SF_sshort, detect_status),
};

// SSP numbers have two fields here: the 16-bit sspnumold (5) and the 32-bit sspnum (10). The
// writer leaves the first null; the reader turns to it only when the second is null, so both have
// to stay in the schema.
const Field kGsfBasicFields[] = {
    GSF_BP(1, bstdpm, SF_float),
    GSF_BP(2, set, SF_ulong),
    GSF_BP(3, match_link, SF_sshort),
    GSF_BP(4, match_code, SF_sbyte),
    GSF_BP(5, sspnumold, SF_sshort),
    GSF_BP(6, dsn, SF_slong),
    GSF_BP(7, qual, SF_sshort),
    sf_field(8, SF_sshort, offsetof(GspBasicRecord, totspots), "totspots"),
    sf_field(9, SF_sshort, offsetof(GspBasicRecord, allocspots), "allocspots"),
    GSF_BP(10, sspnum, SF_slong),
};

// Most columns take their length from totspots and allocspots; dsn_grid and abovex have a fixed
// count instead, since they belong to the gel and not to a spot. Outlines are nested: saveLasso is
// a column of pointer records, each leading to a lasso record or to null.
const Field kGsfDetailFields[] = {
    GSF_DP(1, orig_xcrd, SF_float),
    GSF_DP(2, orig_ycrd, SF_float),
    GSF_DP(3, xcrd, SF_float),
    GSF_DP(4, ycrd, SF_float),
    GSF_DP(5, xsig, SF_float),
    GSF_DP(6, ysig, SF_float),
    GSF_DP(7, hgt, SF_float),
    GSF_DP(8, added_dpm, SF_float),
    GSF_DP(25, pixel_ratio, SF_float),
    GSF_DP(9, comb_link, SF_sshort),
    sf_pointer_field(10, offsetof(GspDetailRecord, dsn_grid), "dsn_grid", SF_float, 0, kGspDsnGridCount),
    GSF_DP(11, lappct, SF_sshort),
    GSF_DP(12, xlocval, SF_sshort),
    GSF_DP(13, ylocval, SF_sshort),
    GSF_DP(14, fitval, SF_sshort),
    GSF_DP(15, synimhgt, SF_sshort),
    GSF_DP(16, Mr, SF_float),
    GSF_DP(17, pI, SF_float),
    GSF_DP(24, saveLasso, GSP_REC_LASSO_PTR),
    GSF_DP(18, xindex, SF_sshort),
    GSF_DP(19, yindex, SF_sshort),
    sf_pointer_field(20, offsetof(GspDetailRecord, abovex), "abovex", SF_sshort, 0, kGspAboveXCount),
    sf_field(21, SF_float, offsetof(GspDetailRecord, abovex_inc), "abovex_inc"),
    sf_field(22, SF_sshort, offsetof(GspDetailRecord, totspots), "totspots"),
    sf_field(23, SF_sshort, offsetof(GspDetailRecord, allocspots), "allocspots"),
};

// A record of a single pointer, so that a column can hold one optional lasso for each spot.
const Field kGsfLassoPtrFields[] = {
    sf_pointer_field(1, offsetof(GspLassoPtr, lasso), "lasso pointer", GSP_REC_LASSO, 0, 1),
};

// The steps array takes its length from fields 4 and 5, swused and swavail, as the spot columns do
// from totspots and allocspots.
const Field kGsfLassoFields[] = {
    sf_field(1, 100, offsetof(GspLassoRecord, start), "start"),
    sf_field(2, 102, offsetof(GspLassoRecord, bounds), "bounds"),
    sf_field(3, SF_slong, offsetof(GspLassoRecord, nsteps), "nsteps"),
    sf_field(4, SF_slong, offsetof(GspLassoRecord, swused), "swused"),
    sf_field(5, SF_slong, offsetof(GspLassoRecord, swavail), "swavail"),
    sf_pointer_field(6, offsetof(GspLassoRecord, steps), "steps", SF_ulong, 4, 0, 0, 5),
    sf_field(7, SF_double, offsetof(GspLassoRecord, integden), "integden"),
    sf_field(8, SF_ulong, offsetof(GspLassoRecord, pixcnt), "pixcnt"),
    sf_field(9, SF_ushort, offsetof(GspLassoRecord, maxpix), "maxpix"),
    sf_field(10, SF_ushort, offsetof(GspLassoRecord, minpix), "minpix"),
};

#undef GSF_H
#undef GSF_G
#undef GSF_BP
#undef GSF_DP

struct GsfDeclared {
  int type;
  const Field* fields;
  int count;
};
// The order must match the names and sizes lists in the GsfDictionary constructor, which are read
// with the same index. A type added here needs an entry in both.
const GsfDeclared kGsfDeclared[] = {
    {GSP_REC_HEADER, kGsfHeaderFields, int(std::size(kGsfHeaderFields))},
    {GSP_REC_GEL, kGsfGelFields, int(std::size(kGsfGelFields))},
    {GSP_REC_BASIC, kGsfBasicFields, int(std::size(kGsfBasicFields))},
    {GSP_REC_DETAIL, kGsfDetailFields, int(std::size(kGsfDetailFields))},
    {GSP_REC_LASSO_PTR, kGsfLassoPtrFields, int(std::size(kGsfLassoPtrFields))},
    {GSP_REC_LASSO, kGsfLassoFields, int(std::size(kGsfLassoFields))},
};

// The schema with the storage it points into: dict points to records, and the records point to the
// field vectors. A copied or moved object would still point into the old one, so it is built in
// place, once, by gsp_file_dictionary.
struct GsfDictionary {
  std::vector<Field> fields[std::size(kGsfDeclared)];
  Record records[std::size(kGsfDeclared) + 3];
  Dictionary dict;

  GsfDictionary() {
    static const char* const names[] = {"gsp_hdr_fields",      "gsp_gel_fields",   "gsp_bas_fields",
                                        "gsp_dtl_fields",      "gsp_lassoptr_fields", "gsp_lasso_fields"};
    static const uint32_t sizes[] = {sizeof(GspHeaderRecord), sizeof(GspGelRecord), sizeof(GspBasicRecord),
                                     sizeof(GspDetailRecord), sizeof(GspLassoPtr),  sizeof(GspLassoRecord)};
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::size(kGsfDeclared); ++i) {
      const GsfDeclared& d = kGsfDeclared[i];
      // The vector gets its final size here, before its address is stored in the record; growing
      // it later would leave that address dangling.
      fields[i].assign(d.fields, d.fields + d.count);
      records[n++] = sf_record(uint16_t(d.type), names[i], sizes[i], fields[i].data(), uint16_t(d.count),
                               kGsfRecordVersion);
    }
    // Three shared record types follow the six declared ones, which is why the array has room for
    // three more. Header and lasso fields refer to such types by number, so they must be in the
    // same dictionary.
    records[n++] = *sf_record_type<Imgloc>();
    records[n++] = *sf_record_type<Imgbox>();
    records[n++] = *ImgState::mRecordType();
    dict.type = kGspSchemaNumber;
    dict.version = kGspSchemaVersion;
    dict.nrecs = uint16_t(n);
    dict.records = records;
    dict.name = kGspSchemaName;
    // The check comes last, when the record count, the records and the name are all in place.
    sf_check_dictionary(&dict);
  }
};

// Does not return, so callers go on without testing the failed value again. The SF-1.0 reader
// leaves the handle null, and the exception then carries no file name.
[[noreturn]] void gsf_fail(int code, const SFB_Handle* handle) {
  throw CTLSFileException(code, handle ? handle->m_fileName.c_str() : nullptr);
}

int gsf_version(float filevers) { return gsp_version_tenths(filevers); }

void gsf_copy_text(std::string* to, const char* from) { *to = from ? from : ""; }

// ---------------------------------------------------------------------------
// Header record <-> object

void gsf_header_from_object(const GelSpots& g, GspHeaderRecord* h) {
  *h = GspHeaderRecord{};
  // Three lists must agree for a header member to survive a save and a read: this one,
  // gsf_header_to_object and kGsfHeaderFields. A member left out here is written as the zero or
  // default of the fresh record.
  h->filevers = g.filevers;
  std::memcpy(h->name, g.name, sizeof h->name);
  // The record borrows the text of the object. The object's strings must stay unchanged until the
  // header is written, and the writer must not change the text through this pointer.
  h->description = g.description.empty() ? nullptr : const_cast<char*>(g.description.c_str());
  h->matched = g.matched;
  h->referenced = g.referenced;
  h->treelevel = g.treelevel;
  h->repl_group_num = g.repl_group_num;
  h->mset_seq_num = g.mset_seq_num;
  h->gim_seq_num = g.gim_seq_num;
  h->darkxpo = g.darkxpo;
  h->pHlow = g.pHlow;
  h->pHhigh = g.pHhigh;
  h->acrylconc = g.acrylconc;
  h->pH_orient = g.pH_orient;
  h->img_size_x = g.img_size_x;
  h->img_size_y = g.img_size_y;
  h->fstx = g.fstx;
  h->lasx = g.lasx;
  h->fsty = g.fsty;
  h->lasy = g.lasy;
  h->xinc = g.xinc;
  h->yinc = g.yinc;
  h->gim_nxpix = g.gim_nxpix;
  h->gim_nypix = g.gim_nypix;
  h->max_OD = g.max_OD;
  h->pix_at_max_OD = g.pix_at_max_OD;
  h->bkgd_den = g.bkgd_den;
  h->maxden = g.maxden;
  h->hgt_to_den = g.hgt_to_den;
  std::memcpy(h->ssp_xgrid, g.ssp_xgrid, sizeof h->ssp_xgrid);
  std::memcpy(h->ssp_ygrid, g.ssp_ygrid, sizeof h->ssp_ygrid);
  std::memcpy(h->setcons, g.setcons, sizeof h->setcons);
  h->last_edit_clock = g.last_edit_clock;
  h->m_gelspots_id32[0] = g.m_gelspots_id32[0];
  h->m_gelspots_id32[1] = g.m_gelspots_id32[1];
  h->m_gspId = g.m_gspId;
  h->totspots = g.totspots;
  h->allocspots = g.allocspots;
  h->resolved_spots = g.resolved_spots;
  h->synim_maxden = g.synim_maxden;
  h->pqw_minod = g.pqw_minod;
  h->pqw_maxod = g.pqw_maxod;
  h->imgstate = g.imgstate;
  h->ad_log_filename = g.ad_log_filename.empty() ? nullptr : const_cast<char*>(g.ad_log_filename.c_str());
  h->from_gsp_id = g.from_gsp_id;
  h->std_offset_x = g.std_offset_x;
  h->std_offset_y = g.std_offset_y;
}

void gsf_header_to_object(const GspHeaderRecord& h, GelSpots* g) {
  g->filevers = h.filevers;
  std::memcpy(g->name, h.name, sizeof g->name);
  // The name comes from the file as 65 plain bytes and may fill them all; the last one is made the
  // terminator.
  g->name[sizeof g->name - 1] = '\0';
  gsf_copy_text(&g->description, h.description);
  g->matched = h.matched;
  g->referenced = h.referenced;
  g->treelevel = h.treelevel;
  g->repl_group_num = h.repl_group_num;
  g->mset_seq_num = h.mset_seq_num;
  g->gim_seq_num = h.gim_seq_num;
  g->darkxpo = h.darkxpo;
  g->pHlow = h.pHlow;
  g->pHhigh = h.pHhigh;
  g->acrylconc = h.acrylconc;
  g->pH_orient = h.pH_orient;
  g->img_size_x = h.img_size_x;
  g->img_size_y = h.img_size_y;
  g->fstx = h.fstx;
  g->lasx = h.lasx;
  g->fsty = h.fsty;
  g->lasy = h.lasy;
  g->xinc = h.xinc;
  g->yinc = h.yinc;
  g->gim_nxpix = h.gim_nxpix;
  g->gim_nypix = h.gim_nypix;
  g->max_OD = h.max_OD;
  g->pix_at_max_OD = h.pix_at_max_OD;
  g->bkgd_den = h.bkgd_den;
  g->maxden = h.maxden;
  g->hgt_to_den = h.hgt_to_den;
  std::memcpy(g->ssp_xgrid, h.ssp_xgrid, sizeof g->ssp_xgrid);
  std::memcpy(g->ssp_ygrid, h.ssp_ygrid, sizeof g->ssp_ygrid);
  std::memcpy(g->setcons, h.setcons, sizeof g->setcons);
  g->last_edit_clock = h.last_edit_clock;
  g->m_gelspots_id32[0] = h.m_gelspots_id32[0];
  g->m_gelspots_id32[1] = h.m_gelspots_id32[1];
  g->m_gspId = h.m_gspId;
  // A damaged count must not let anyone index past the columns read.
  g->allocspots = int16_t(std::clamp<int>(h.allocspots, 0, kGspMaxSpots));
  g->totspots = int16_t(std::clamp<int>(h.totspots, 0, kGspMaxSpots));
  // Columns are allocated by allocspots but walked by totspots, so the first must not be the
  // smaller. With 120 spots and 100 allocated in the file, both become 120.
  if (g->totspots > g->allocspots) g->allocspots = g->totspots;
  g->resolved_spots = h.resolved_spots;
  g->synim_maxden = h.synim_maxden;
  g->pqw_minod = h.pqw_minod;
  g->pqw_maxod = h.pqw_maxod;
  g->imgstate = h.imgstate;
  gsf_copy_text(&g->ad_log_filename, h.ad_log_filename);
  g->from_gsp_id = h.from_gsp_id;
  g->std_offset_x = h.std_offset_x;
  g->std_offset_y = h.std_offset_y;
}

// The low half comes first: halves 5 and 1 give 1 x 2^32 + 5 = 4294967301. The high half is
// widened before the shift, since shifting a 32-bit value by 32 is undefined.
int64_t gsf_id_from_halves(const uint32_t halves[2]) {
  return int64_t((uint64_t(halves[1]) << 32) | uint64_t(halves[0]));
}

// ---------------------------------------------------------------------------
// Reading: what the record reader gave out, and the columns made from it

struct GsfReadContext {
  // Carries one read from block to block. The allocation callback lists what it hands out, the
  // install functions copy or keep what they need, and mFreeAll then drops the rest. The object
  // itself is not owned.
  GelSpots* gs = nullptr;
  const SFB_Handle* handle = nullptr;
  // While set, blocks come from small memory and no heap room is reserved, because the header is
  // read before the heap is locked.
  bool header_phase = false;
  // The record reader's own state, held only during a block read so that its pointers can be
  // shifted if the heap moves.
  sf_statistics* statistics = nullptr;
  // Heap bytes the installs of the coming block will need beyond its records; set it before the
  // block is read.
  uint32_t reserve_extra = 0;
  // Tells a failed reservation from other read errors, since the callback itself can only answer
  // non-zero.
  bool reserve_failed = false;
  // Every block given out, with its size, in the small-memory area or the
  // heap.
  std::unordered_map<void*, uint32_t> small_blocks;
  std::unordered_map<void*, uint32_t> heap_blocks;

  ~GsfReadContext() { mFreeAll(); }

  // Can be called again at any time: the lists are emptied, so a block is not freed twice. It runs
  // after each install and once more from the destructor, which covers a read that was cut short.
  void mFreeAll() {
    for (auto& [p, n] : small_blocks) sm_free(p, kGsfTag);
    small_blocks.clear();
    if (gs && gs->heap.base)
      for (auto& [p, n] : heap_blocks) mm_free(&gs->heap, p, kGsfTag);
    heap_blocks.clear();
  }
  // Hands a block over to the object: it is no longer freed here.
  void mKeep(void* p) { heap_blocks.erase(p); }
  // The bytes of a block given out (0 for null or a stranger).
  uint32_t mBytes(const void* p) const {
    if (!p) return 0;
    auto it = heap_blocks.find(const_cast<void*>(p));
    if (it != heap_blocks.end()) return it->second;
    auto is = small_blocks.find(const_cast<void*>(p));
    return is != small_blocks.end() ? is->second : 0;
  }
  // The lists are keyed by address, so after a move of the heap each heap entry has to be entered
  // again under its new address, or mBytes would answer 0 and mFreeAll would free stale addresses.
  // Small-memory blocks lie outside the heap and stay as they are.
  void mMoved(void* new_base, void* old_base) {
    if (statistics) sf_shift_pointers(statistics, new_base, old_base);
    // A second map is filled because keys cannot be changed in place, and because a new address
    // may equal an old one that has not been handled yet.
    std::unordered_map<void*, uint32_t> moved;
    for (auto& [p, n] : heap_blocks) {
      void* q = p;
      mm_rebase(q, new_base, old_base);
      moved[q] = n;
    }
    heap_blocks.swap(moved);
  }
};

void gsf_context_moved(void* context, void* new_base, void* old_base) {
  static_cast<GsfReadContext*>(context)->mMoved(new_base, old_base);
}

// Callback of the record reader: gives zeroed memory and notes it in the context, which reaches it
// as the user pointer. A null answer is not listed and is passed back to the reader.
void* gsf_record_alloc(uint32_t bytes, int type, sf_statistics* statistics, void* user) {
  auto* c = static_cast<GsfReadContext*>(user);
  c->statistics = statistics;
  // A request for 0 bytes still gets a block of its own, but is listed with size 0, so the
  // installs copy nothing from it.
  const uint32_t n = bytes ? bytes : 1;
  void* p = nullptr;
  if (c->header_phase || type == GSP_REC_HEADER) {
    p = sm_calloc(n, 1, kGsfTag);
    if (p) c->small_blocks[p] = bytes;
  } else {
    p = mm_calloc(&c->gs->heap, 1, n, kGsfTag);
    if (p) c->heap_blocks[p] = bytes;
  }
  return p;
}

// Before the first record of a heap block: room for every record it
// announces and for the columns made from them, so that nothing moves the
// heap while the reader holds addresses in it.
int gsf_record_stats(sf_statistics* statistics, void* user) {
  auto* c = static_cast<GsfReadContext*>(user);
  c->statistics = statistics;
  if (c->header_phase) return 0;
  // The sum is made in 64 bits, so that large counts from a file cannot wrap to a small
  // reservation; a sum beyond 32 bits is refused.
  const uint64_t room = sf_heap_reserve(statistics) + c->reserve_extra + kGsfReserveSlack;
  if (room > UINT32_MAX || mm_reserve(&c->gs->heap, uint32_t(room), std::nothrow) != 0) {
    c->reserve_failed = true;
    return 1;
  }
  // Locked from here until the GsfBlockRead in the caller ends. Columns must fit in the room
  // reserved above, as the heap is not to move while record addresses are in use.
  mm_set_locked(&c->gs->heap, 1, "gsp_read_file");
  return 0;
}

// The hand-over of reading state to the object while one block is read,
// undone in every case.
class GsfBlockRead {
 public:
  // Publishes the context to the object, so that code which moves the heap can call back into
  // mMoved. Create it before reading a block and keep it alive until the block is installed.
  GsfBlockRead(GsfReadContext* c) : c_(c) {
    c_->gs->read_context = c_;
    c_->gs->read_context_moved = &gsf_context_moved;
  }
  ~GsfBlockRead() {
    // The lock is taken in gsf_record_stats but given back here, so that a read which fails in
    // between does not leave the heap locked.
    mm_set_locked(&c_->gs->heap, 0, "gsp_read_file");
    c_->gs->read_context = nullptr;
    c_->gs->read_context_moved = nullptr;
    c_->statistics = nullptr;
  }
  GsfBlockRead(const GsfBlockRead&) = delete;
  GsfBlockRead& operator=(const GsfBlockRead&) = delete;

 private:
  GsfReadContext* c_;
};

// One column of allocspots elements: the elements read (at most totspots),
// then the column's fill. Any column the object had is freed first.
template <class T>
void gsf_install_column(GsfReadContext* c, T** column, const T* read, T fill) {
  // Both the new size and the number of elements come from the object, so the header must have
  // been installed first.
  GelSpots* gs = c->gs;
  if (*column) mm_free(&gs->heap, *column, kGsfTag);
  *column = nullptr;
  // Without allocated spots the column stays null, and users of a column have to allow for that.
  const int n = gs->allocspots;
  if (n <= 0) return;
  T* fresh = static_cast<T*>(mm_calloc(&gs->heap, uint32_t(n), sizeof(T), kGsfTag));
  if (!fresh) gsf_fail(SFB_ERR_NO_MEMORY, c->handle);
  // The size of the block counts, not what the file says about it. With allocspots 100, totspots
  // 80 and a block of 240 bytes, a float column copies 60 elements and fills the other 40.
  const int have = std::min<int>(int(c->mBytes(read) / sizeof(T)), gs->totspots);
  if (have > 0 && read) std::memcpy(fresh, read, std::size_t(have) * sizeof(T));
  for (int i = std::max(have, 0); i < n; ++i) fresh[i] = fill;
  *column = fresh;
}

// A per-gel array of a fixed count: what was read, zeros for the rest.
template <class T>
void gsf_install_fixed(GsfReadContext* c, T** array, const T* read, int count) {
  GelSpots* gs = c->gs;
  if (*array) mm_free(&gs->heap, *array, kGsfTag);
  *array = static_cast<T*>(mm_calloc(&gs->heap, uint32_t(count), sizeof(T), kGsfTag));
  if (!*array) gsf_fail(SFB_ERR_NO_MEMORY, c->handle);
  // A block longer than the array is cut, a shorter one leaves zeros from the calloc: 80 bytes of
  // floats for a count of 32 give 20 values and 12 zeros.
  const int have = std::min<int>(int(c->mBytes(read) / sizeof(T)), count);
  if (have > 0 && read) std::memcpy(*array, read, std::size_t(have) * sizeof(T));
}

// The heap room the columns of one record take, for the reserve.
uint32_t gsf_columns_room(int allocspots, std::initializer_list<uint32_t> element_sizes) {
  // Columns are rounded up to heap blocks one by one, as each is allocated on its own. The product
  // stays within 32 bits because allocspots comes from a clamped 16-bit count and the elements are
  // a few bytes wide.
  uint64_t room = 0;
  for (uint32_t s : element_sizes) room += mm_heap::sbm_block_size(uint32_t(allocspots) * s);
  return uint32_t(std::min<uint64_t>(room, UINT32_MAX));
}

// The installs cast the address to a record type right after this, so both a null address and a
// record of another type must end the read here.
sf_result gsf_checked_root(const sf_result& r, int type, const SFB_Handle* handle) {
  if (!r.address || r.type != type) gsf_fail(SFB_ERR_BAD_FILE_FORMAT, handle);
  return r;
}

// Whether a Gaussian image of these pixel counts can be held: its 16-bit
// pixels within 4 GB, as a gel image's.
bool gsf_pixels_can_be_held(uint64_t nx, uint64_t ny) { return nx == 0 || ny <= UINT32_MAX / 2 / nx; }

void gsf_install_header(GsfReadContext* c, const sf_result& r) {
  gsf_checked_root(r, GSP_REC_HEADER, c->handle);
  const auto* h = static_cast<const GspHeaderRecord*>(r.address);
  // A damaged header may give sizes no image can have; the synthetic image
  // is made at these sizes.
  if (!gsf_pixels_can_be_held(h->gim_nxpix, h->gim_nypix)) gsf_fail(SFB_ERR_UNRECOGNIZED_FORMAT, c->handle);
  gsf_header_to_object(*h, c->gs);
  // The object has its own copies of the texts by now; the header record and its strings must not
  // be used after this.
  c->mFreeAll();
}

// A pixel count from an extent and a step; 0 when they give none.
uint32_t gsf_pixel_count(float extent, float step) {
  // Written as a negated comparison so that a NaN step is refused along with zero and negative
  // ones.
  if (!(step > 0)) return 0;
  // Image sizes are a tenth of the coordinate extent, hence the factor 10: a size of 20 with a
  // step of 0.1 gives 2000 pixels. Rounding absorbs the error of a float step, which would
  // otherwise give 1999.
  const double n = std::round(double(extent) * 10 / step);
  return std::isfinite(n) && n >= 0 && n <= double(UINT32_MAX) ? uint32_t(n) : 0;
}

void gsf_install_gel(GsfReadContext* c, const sf_result& r) {
  gsf_checked_root(r, GSP_REC_GEL, c->handle);
  GelSpots* gs = c->gs;
  // This block is used in place as the object's record, so a shorter one would be read and written
  // past its end. It must be tested before the texts are terminated below.
  if (c->mBytes(r.address) < sizeof(GspGelRecord)) gsf_fail(SFB_ERR_BAD_FILE_FORMAT, c->handle);
  if (gs->gel) mm_free(&gs->heap, gs->gel, kGsfTag);
  // The record is not copied: the object takes over the block, which lies in its own heap. Unless
  // mKeep strikes it off the list, the mFreeAll at the end would free it under the object.
  gs->gel = static_cast<GspGelRecord*>(r.address);
  c->mKeep(r.address);
  // The texts are used as C strings.
  gs->gel->calrec_name[sizeof gs->gel->calrec_name - 1] = '\0';
  gs->gel->quan_units_text[sizeof gs->gel->quan_units_text - 1] = '\0';
  gs->gel->norm_units_text[sizeof gs->gel->norm_units_text - 1] = '\0';
  c->mFreeAll();
}

// Replaces the match, quantity and number columns by copies sized to allocspots. The pointers in
// the record lead into blocks the context owns, so nothing in b may be used after the final
// mFreeAll.
void gsf_install_basic(GsfReadContext* c, const sf_result& r, bool old_format) {
  gsf_checked_root(r, GSP_REC_BASIC, c->handle);
  const GspBasicRecord& b = *static_cast<const GspBasicRecord*>(r.address);
  GelSpots* gs = c->gs;
  gsf_install_column<float>(c, &gs->bstdpm, b.bstdpm, 0);
  gsf_install_column<uint32_t>(c, &gs->set, b.set, 0);
  gsf_install_column<int16_t>(c, &gs->match_link, b.match_link, kGspMatchLinkFill);
  gsf_install_column<int8_t>(c, &gs->match_code, b.match_code, kGspMatchCodeFill);
  gsf_install_column<int32_t>(c, &gs->dsn, b.dsn, 0);
  gsf_install_column<int16_t>(c, &gs->qual, b.qual, 0);
  // The 32-bit numbers win when both fields are present; expansion is only for files that have the
  // 16-bit field alone.
  if (b.sspnumold && !b.sspnum) {
    // Older files kept SSP numbers in 16 bits: 1234 stands for 12034.
    gsf_install_column<int32_t>(c, &gs->sspnum, nullptr, 0);
    // The old numbers are half as wide as the new ones, so their count is worked out from int16_t.
    // Spots beyond it keep the 0 they were just filled with.
    const int have = std::min<int>(int(c->mBytes(b.sspnumold) / sizeof(int16_t)), gs->totspots);
    for (int i = 0; i < have && gs->sspnum; ++i) {
      gs->sspnum[i] = ssp_expand(b.sspnumold[i]);
    }
    if (!old_format) gs->units_corrected = true;
  } else {
    gsf_install_column<int32_t>(c, &gs->sspnum, b.sspnum, 0);
  }
  c->mFreeAll();
}

// Does for positions, fits and outlines what gsf_install_basic does for quantities. The order of
// the installs is free, except that the outlines need their pointer column first and the blocks
// are freed last.
void gsf_install_detail(GsfReadContext* c, const sf_result& r, bool old_format) {
  gsf_checked_root(r, GSP_REC_DETAIL, c->handle);
  const GspDetailRecord& d = *static_cast<const GspDetailRecord*>(r.address);
  GelSpots* gs = c->gs;
  gsf_install_column<float>(c, &gs->orig_xcrd, d.orig_xcrd, 0);
  gsf_install_column<float>(c, &gs->orig_ycrd, d.orig_ycrd, 0);
  gsf_install_column<float>(c, &gs->xcrd, d.xcrd, 0);
  gsf_install_column<float>(c, &gs->ycrd, d.ycrd, 0);
  gsf_install_column<float>(c, &gs->xsig, d.xsig, 0);
  gsf_install_column<float>(c, &gs->ysig, d.ysig, 0);
  gsf_install_column<float>(c, &gs->hgt, d.hgt, 0);
  gsf_install_column<float>(c, &gs->added_dpm, d.added_dpm, 0);
  // An SF-1.0 read leaves this column alone; gsp_repair_header allocates it with zeros when it is
  // still null.
  if (!old_format) gsf_install_column<float>(c, &gs->pixel_ratio, d.pixel_ratio, 0);
  gsf_install_column<int16_t>(c, &gs->comb_link, d.comb_link, 0);
  gsf_install_fixed<float>(c, &gs->dsn_grid, d.dsn_grid, kGspDsnGridCount);
  gsf_install_column<int16_t>(c, &gs->lappct, d.lappct, 0);
  gsf_install_column<int16_t>(c, &gs->xlocval, d.xlocval, 0);
  gsf_install_column<int16_t>(c, &gs->ylocval, d.ylocval, 0);
  gsf_install_column<int16_t>(c, &gs->fitval, d.fitval, 0);
  gsf_install_column<int16_t>(c, &gs->synimhgt, d.synimhgt, 0);
  gsf_install_column<float>(c, &gs->Mr, d.Mr, 0);
  gsf_install_column<float>(c, &gs->pI, d.pI, 0);
  gsf_install_column<int16_t>(c, &gs->xindex, d.xindex, 0);
  gsf_install_column<int16_t>(c, &gs->yindex, d.yindex, 0);
  gsf_install_fixed<int16_t>(c, &gs->abovex, d.abovex, kGspAboveXCount);
  gs->abovex_inc = d.abovex_inc;
  // The index tables are rebuilt by the repair; until then nothing sorted.
  gs->xindex_count = gs->yindex_count = 0;

  // The lassos: the object's pointer column, each lasso made from its record.
  gsf_install_column<CLasso*>(c, &gs->saveLasso, nullptr, nullptr);
  const int have = std::min<int>(int(c->mBytes(d.saveLasso) / sizeof(GspLassoPtr)), gs->totspots);
  for (int i = 0; i < have && gs->saveLasso; ++i) {
    const GspLassoRecord* rec = d.saveLasso[i].lasso;
    if (!rec) continue;
    // Both the record and its steps are checked against the bytes actually read before a CLasso is
    // built, since nsteps and swused come straight from the file.
    if (c->mBytes(rec) < sizeof(GspLassoRecord) || !lasso_record_sound(*rec, c->mBytes(rec->steps)))
      gsf_fail(SFB_ERR_BAD_FILE_FORMAT, c->handle);
    // A constructor that throws is reported as lack of memory. Lassos already stored in the column
    // are deleted by the reader, which calls gsf_drop_lassos on the way out.
    try {
      gs->saveLasso[i] = new CLasso(*rec);
    } catch (const CTLException&) {
      gsf_fail(SFB_ERR_NO_MEMORY, c->handle);
    } catch (const std::bad_alloc&) {
      gsf_fail(SFB_ERR_NO_MEMORY, c->handle);
    }
  }
  // Frees the lasso records and their steps too, so a CLasso must not hold on to memory of the
  // record it was made from.
  c->mFreeAll();
}

// Frees lassos an interrupted read made, so that a failed read leaves no
// half-built spots behind.
void gsf_drop_lassos(GelSpots* gs) {
  // The lassos come from new and not from the object's heap, so freeing the heap would not delete
  // them. The whole allocated column is walked, and entries are set to null so that a later
  // cleanup does not delete them twice.
  if (!gs->saveLasso) return;
  for (int i = 0; i < gs->allocspots; ++i) {
    delete gs->saveLasso[i];
    gs->saveLasso[i] = nullptr;
  }
}

// The heap lock the reader takes, given back unless it was the object's
// only one.
class GsfHeapLock {
 public:
  // The depth is noted before locking. If it was 0, the lock just taken is the one that keeps the
  // object's columns in place and stays after the read; if it was 1 or more, the destructor gives
  // back only the reader's own.
  GsfHeapLock(GelSpots* gs, int* code) : gs_(gs), depth_(gs->heap_lock_depth) {
    *code = gs->mLockHeap(kGspHeapInitialSize);
    locked_ = *code == 0 && gs->heap.base;
    // A lock that reports success without a heap base is turned into an error, so callers need
    // only test the code.
    if (*code == 0 && !gs->heap.base) *code = SFB_ERR_NO_MEMORY;
  }
  ~GsfHeapLock() {
    if (locked_ && depth_ >= 1) gs_->mUnlockHeap(0);
  }
  GsfHeapLock(const GsfHeapLock&) = delete;
  GsfHeapLock& operator=(const GsfHeapLock&) = delete;

 private:
  GelSpots* gs_;
  int depth_;
  bool locked_ = false;
};

// The mark flag of the heap, cleared while the reader fills it.
class GsfMarkClear {
 public:
  // Remembers whether the mark was set and puts it back only then. A heap that has no base yet is
  // not touched, and gets no mark at the end either.
  explicit GsfMarkClear(mm_heap* heap) : heap_(heap), was_(heap->base && mm_clear_mark(heap)) {}
  ~GsfMarkClear() {
    if (was_) mm_set_mark(heap_);
  }
  GsfMarkClear(const GsfMarkClear&) = delete;
  GsfMarkClear& operator=(const GsfMarkClear&) = delete;

 private:
  mm_heap* heap_;
  bool was_;
};

// One block of the current format into the context.
sf_result gsf_read_block(SFB_Handle* handle, GsfReadContext* c, int kind) {
  sf_result result;
  // Cleared for each block, or an earlier failure would turn a later format error into a memory
  // error.
  c->reserve_failed = false;
  try {
    handle->mReadRecords(kind, 0, gsp_file_dictionary(), &result, &gsf_record_alloc, c, &gsf_record_stats);
  } catch (const CTLSFileException& e) {
    // The reader reports a refused callback as an error of its own; only the flag tells that
    // memory was the cause. Other errors go on unchanged.
    if (c->reserve_failed) gsf_fail(SFB_ERR_NO_MEMORY, handle);
    throw;
  }
  return result;
}


}  // namespace

// ---------------------------------------------------------------------------
// The schema

Dictionary* gsp_file_dictionary() {
  // Built on the first call and shared by readers and writer from then on. The language makes that
  // first construction happen once, even with several threads.
  static GsfDictionary d;
  return &d.dict;
}

// Answers for the six types declared here; for other types, the shared image records included, the
// answer is null with a count of 0. The count pointer may be null.
const Field* gsp_file_declared_fields(int type, int* count) {
  for (const GsfDeclared& d : kGsfDeclared)
    if (d.type == type) {
      if (count) *count = d.count;
      return d.fields;
    }
  if (count) *count = 0;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Writing

void gsp_write_file(GelSpots* gs, SFB_Handle* handle) {
  if (!gs || !handle) throw CTLException(kGsfTag);
  // The two density limits follow from the display state at the time of saving: with max_OD 2 and
  // fractions 0.1 and 0.9 they become 0.2 and 1.8. Older values in the object are overwritten.
  gs->pqw_minod = gs->imgstate.low_frac * gs->max_OD;
  gs->pqw_maxod = gs->max_OD * gs->imgstate.high_frac;
  // Version and limits are set on the object before the header record is copied from it, so the
  // file and the object in memory agree after a save.
  gs->filevers = kGspFileVersion;
  // The limits the file holds are those its read gives, and so are the
  // ones in memory from now on.
  gsp_update_quantity_limits(gs);
  char message[kGsfMessageBuffer];
  // gsp_read_file_id looks for this same text and parses the number after it, so the two have to
  // be changed together.
  std::snprintf(message, sizeof message, "%s %" PRId64, kGspFileMessage, gs->m_gspId);
  handle->mSetMessage(message);
  Dictionary* dict = gsp_file_dictionary();
  handle->mWriteDictionary(GSP_BLOCK_DICTIONARY, 0, dict);

  GspHeaderRecord h;
  gsf_header_from_object(*gs, &h);
  handle->mWriteRecords(GSP_BLOCK_HEADER, 0, dict, &h, 1, GSP_REC_HEADER);

  if (gs->gel) handle->mWriteRecords(GSP_BLOCK_GEL, 0, dict, gs->gel, 1, GSP_REC_GEL);
  else if (handle->mHasBlock(GSP_BLOCK_GEL, 0, false))
    // A gel record saved before would otherwise come back on the next read.
    handle->mDeleteBlock(GSP_BLOCK_GEL, 0, false);

  // The record only borrows the object's column pointers for the write. Null columns go in as
  // null, and nothing here may be freed.
  GspBasicRecord b{};
  b.bstdpm = gs->bstdpm;
  b.set = gs->set;
  b.match_link = gs->match_link;
  b.match_code = gs->match_code;
  b.sspnum = gs->sspnum;
  b.sspnumold = nullptr;
  b.dsn = gs->dsn;
  b.qual = gs->qual;
  b.totspots = gs->totspots;
  b.allocspots = gs->allocspots;
  handle->mWriteRecords(GSP_BLOCK_BASIC, 0, dict, &b, 1, GSP_REC_BASIC);

  // The lassos go out as records made for the write and freed after it.
  struct RecordFree {
    void operator()(GspLassoRecord* r) const { CLasso::mFreeRecord(r); }
  };
  // Keeps the records alive until the detail block is written. When the vector grows it moves only
  // the owning pointers, so the raw addresses put in lasso_ptrs stay valid.
  std::vector<std::unique_ptr<GspLassoRecord, RecordFree>> lasso_records;
  // Sized by allocspots, as the schema gives this column the same length fields as the others;
  // spots without an outline keep a null pointer.
  std::vector<GspLassoPtr> lasso_ptrs(std::size_t(std::max<int>(gs->allocspots, 0)), GspLassoPtr{nullptr});
  if (gs->saveLasso)
    for (int i = 0; i < gs->totspots && i < gs->allocspots; ++i)
      if (gs->saveLasso[i]) {
        lasso_records.emplace_back(gs->saveLasso[i]->mToRecord());
        lasso_ptrs[std::size_t(i)].lasso = lasso_records.back().get();
      }
  GspDetailRecord d{};
  d.orig_xcrd = gs->orig_xcrd;
  d.orig_ycrd = gs->orig_ycrd;
  d.xcrd = gs->xcrd;
  d.ycrd = gs->ycrd;
  d.xsig = gs->xsig;
  d.ysig = gs->ysig;
  d.hgt = gs->hgt;
  d.added_dpm = gs->added_dpm;
  d.pixel_ratio = gs->pixel_ratio;
  d.comb_link = gs->comb_link;
  d.dsn_grid = gs->dsn_grid;
  d.lappct = gs->lappct;
  d.xlocval = gs->xlocval;
  d.ylocval = gs->ylocval;
  d.fitval = gs->fitval;
  d.synimhgt = gs->synimhgt;
  d.Mr = gs->Mr;
  d.pI = gs->pI;
  d.saveLasso = lasso_ptrs.empty() ? nullptr : lasso_ptrs.data();
  d.xindex = gs->xindex;
  d.yindex = gs->yindex;
  d.abovex = gs->abovex;
  d.abovex_inc = gs->abovex_inc;
  d.totspots = gs->totspots;
  d.allocspots = gs->allocspots;
  handle->mWriteRecords(GSP_BLOCK_DETAIL, 0, dict, &d, 1, GSP_REC_DETAIL);
}

// ---------------------------------------------------------------------------
// Reading the current format

void gsp_read_file(GelSpots* gs, SFB_Handle* handle, uint32_t options) {
  if (!gs) throw CTLException(kGsfTag);
  // Failures in this reader are thrown, not returned. The indexes and the synthetic image's
  // maximum are not set up here, so the object needs gsp_repair_header after the read.
  gs->read_options = options;
  GsfMarkClear mark(&gs->heap);
  if (!handle) throw CTLException(kGsfTag);
  handle->mReadDictionary(GSP_BLOCK_DICTIONARY, 0);

  GsfReadContext c;
  c.gs = gs;
  c.handle = handle;
  c.header_phase = true;
  sf_result header;
  // The header comes first because allocspots and totspots size all later columns. In this phase
  // the statistics callback reserves nothing and the blocks come from small memory.
  handle->mReadRecords(GSP_BLOCK_HEADER, 0, gsp_file_dictionary(), &header, &gsf_record_alloc, &c,
                       &gsf_record_stats);
  gsf_install_header(&c, header);
  if (gs->filevers < kGspLowestReadVersion) gs->filevers = kGspLowestReadVersion;
  c.header_phase = false;

  const bool skip_gel = options & kGspOptionNoGelRecord;
  const bool header_only = options & kGspOptionNoColumns;
  // With neither a gel record nor columns wanted the heap is not needed at all, so the read ends
  // before it is locked.
  if (skip_gel && header_only) return;
  int code = 0;
  GsfHeapLock lock(gs, &code);
  if (code) gsf_fail(SFB_ERR_NO_MEMORY, handle);
  try {
    if (!skip_gel && handle->mHasBlock(GSP_BLOCK_GEL, 0, false)) {
      // The braces matter: the GsfBlockRead ends with its block and unlocks the heap, so that the
      // next block can reserve room, which may move it.
      GsfBlockRead reading(&c);
      c.reserve_extra = 0;
      gsf_install_gel(&c, gsf_read_block(handle, &c, GSP_BLOCK_GEL));
    }
    if (header_only) return;
    {
      GsfBlockRead reading(&c);
      // These element sizes must cover at least the columns gsf_install_basic allocates; a column
      // added there needs its size here. They add up to 25 bytes a spot, so 100 allocated spots
      // ask for 2500 bytes before rounding to heap blocks.
      c.reserve_extra = gsf_columns_room(gs->allocspots, {4, 4, 2, 1, 4, 4, 4, 2});
      gsf_install_basic(&c, gsf_read_block(handle, &c, GSP_BLOCK_BASIC), false);
    }
    {
      GsfBlockRead reading(&c);
      // Element sizes in the order of the installs: nine float columns, six of 16 bits, Mr and pI,
      // the lasso pointers and the two index columns. The two fixed arrays do not depend on the
      // spots and are added apart.
      c.reserve_extra = gsf_columns_room(gs->allocspots, {4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 4, 4,
                                                           uint32_t(sizeof(CLasso*)), 2, 2}) +
                        mm_heap::sbm_block_size(kGspDsnGridCount * 4) + mm_heap::sbm_block_size(kGspAboveXCount * 2);
      gsf_install_detail(&c, gsf_read_block(handle, &c, GSP_BLOCK_DETAIL), false);
    }
  } catch (...) {
    // The lock was made outside the try block, so it is still held here and the pointer column can
    // be reached.
    gsf_drop_lassos(gs);
    throw;
  }
}

// ---------------------------------------------------------------------------
// Reading an SF-1.0 file

int gsp_read_old_file(GelSpots* gs, uint32_t options) {
  // The object's item supplies the path. Unlike the current-format reader, this one answers a
  // code, 0 for success.
  if (!gs || !gs->item) return SFB_ERR_IMAGE_FULL;
  const std::string path = gs->item->mGetFullPath();
  const int code = gsp_read_old_file_at(gs, path.c_str(), options);
  gs->item->mReleaseFileHandle();
  return code;
}

int gsp_read_old_file_at(GelSpots* gs, const char* path, uint32_t options) {
  if (!gs) return SFB_ERR_IMAGE_FULL;
  gs->read_options = options;
  int code = 0;
  SF_OldFilePtr file = sf_open_read(path, &code);
  // An open that yields no file must not look like success, so a code of 0 is replaced.
  if (!file) return code ? code : SFB_ERR_FILE_NOT_FOUND;
  GsfMarkClear mark(&gs->heap);
  GsfReadContext c;
  c.gs = gs;
  c.header_phase = true;
  // The old segment reader answers codes; the installs throw theirs.
  auto segment = [&](int id, sf_result* result) {
    // Reads one segment with the same callbacks as the current format, and names lack of memory as
    // the cause when the reservation was refused.
    c.reserve_failed = false;
    int r = sf_read_segment(file.get(), gsp_file_dictionary(), result, id, &gsf_record_alloc, &c, &gsf_record_stats);
    if (r && c.reserve_failed) r = SFB_ERR_NO_MEMORY;
    return r;
  };
  try {
    sf_result header;
    if (int r = segment(GSP_SEGMENT_HEADER, &header)) return r;
    gsf_install_header(&c, header);
    // The id is stored in these files as two 32-bit halves and has to be joined here. The repair
    // may do so again for low versions, with the same result.
    gs->m_gspId = gsf_id_from_halves(gs->m_gelspots_id32);
    if (gs->filevers < kGspLowestReadVersion) gs->filevers = kGspLowestReadVersion;
    c.header_phase = false;
    // Here this option also leaves out the gel record; the current-format reader treats the two
    // options separately.
    if (options & kGspOptionNoColumns) return 0;
    GsfHeapLock lock(gs, &code);
    if (code) return SFB_ERR_NO_MEMORY;
    try {
      if (!(options & kGspOptionNoGelRecord)) {
        GsfBlockRead reading(&c);
        sf_result gel;
        if (int r = segment(GSP_SEGMENT_GEL, &gel)) return r;
        gsf_install_gel(&c, gel);
      }
      {
        GsfBlockRead reading(&c);
        // Must be set before the segment is read, since the callback reserves the room when it
        // first learns the record sizes.
        c.reserve_extra = gsf_columns_room(gs->allocspots, {4, 4, 2, 1, 4, 4, 4, 2});
        sf_result basic;
        if (int r = segment(GSP_SEGMENT_BASIC, &basic)) return r;
        gsf_install_basic(&c, basic, true);
      }
      {
        GsfBlockRead reading(&c);
        // One float column fewer than for the current format, as pixel_ratio is not installed from
        // these files.
        c.reserve_extra = gsf_columns_room(gs->allocspots, {4, 4, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 4, 4,
                                                             uint32_t(sizeof(CLasso*)), 2, 2}) +
                          mm_heap::sbm_block_size(kGspDsnGridCount * 4) +
                          mm_heap::sbm_block_size(kGspAboveXCount * 2);
        sf_result detail;
        if (int r = segment(GSP_SEGMENT_DETAIL, &detail)) return r;
        gsf_install_detail(&c, detail, true);
      }
    } catch (...) {
      // Only exceptions need this. A segment that fails with a code returns before its install has
      // made lassos, and the detail segment is the last one read.
      gsf_drop_lassos(gs);
      throw;
    }
  } catch (const CTLSFileException& e) {
    // A code of 0 in the exception would tell the caller that the read had worked. Exceptions of
    // other kinds pass through.
    return e.code ? e.code : SFB_ERR_UNRECOGNIZED;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Repair and upgrade

void gsp_upgrade_old_set_bits(GelSpots* gs) {
  if (!gs) return;
  if (gs->filevers < kGspLowestReadVersion && gs->set) {
    const uint32_t bits = gs->filevers < kGsfVersion3 ? kGsfOldBitsBelow3 : kGsfOldBitsBelow4;
    for (int i = 0; i < gs->totspots; ++i) gs->set[i] &= ~bits;
  }
  pmat_update_comb_set(gs);
}

void gsp_repair_header(GelSpots* gs) {
  if (!gs) return;
  // The item's version overrides the two sequence numbers from the file. Only its low byte is
  // kept: version 300 is stored as 44.
  if (gs->item) {
    gs->mset_seq_num = int8_t(gs->item->mVersion() & 0xFF);
    gs->gim_seq_num = int8_t(gs->item->mVersion() & 0xFF);
  }
  // The size is a tenth of the coordinate range: coordinates from 0 to 200 give 20. It has to be
  // settled before the pixel counts, which may be derived from it.
  if (gs->img_size_x <= 0) gs->img_size_x = (gs->lasx - gs->fstx) * 0.1f;
  if (gs->img_size_y <= 0) gs->img_size_y = (gs->lasy - gs->fsty) * 0.1f;
  // A zero step would make a pixel count of infinity, and counts no image
  // can have would be rendered all the same: those stay 0.
  const uint32_t nx = gs->gim_nxpix ? gs->gim_nxpix : gsf_pixel_count(gs->img_size_x, gs->xinc);
  const uint32_t ny = gs->gim_nypix ? gs->gim_nypix : gsf_pixel_count(gs->img_size_y, gs->yinc);
  // Both counts are stored or neither, so that the object does not end up with one derived count
  // beside an old one.
  if (gsf_pixels_can_be_held(nx, ny)) {
    gs->gim_nxpix = nx;
    gs->gim_nypix = ny;
  }
  const int v = gsf_version(gs->filevers);
  if (v < kGspVersionManualUnmatched && gs->set)
    for (int i = 0; i < gs->totspots; ++i) gs->set[i] &= ~kGsfOldUnmatchedBit;
  // Up to and including this version the id is taken from the two halves. When both are 0 the
  // object gets a new id, and the test further down does the same for later versions without one.
  if (v <= kGspVersionManualUnmatched) {
    if (gs->m_gelspots_id32[0] || gs->m_gelspots_id32[1]) gs->m_gspId = gsf_id_from_halves(gs->m_gelspots_id32);
    else gs->mNewGspId(false, true);
  }
  gsp_update_quantity_limits(gs);
  if (gs->m_gspId == 0) gs->mNewGspId(false, true);
  gsp_upgrade_old_set_bits(gs);
  // The stored display maximum of the spots' synthetic image stands:
  // rendering the whole image again costs more than the rest of a read.
  gsp_build_xindex(gs);
  gsp_build_yindex(gs);
  // Only a stored 0 leads to rendering. The pixel counts must be final by now, because the image
  // is rendered at that size; when either is 0, the maximum is estimated from the highest spot
  // instead.
  if (gs->synim_maxden == 0) gsp_compute_synim_maxden(gs);
  gsp_init_display_state(gs);
  if (gs->item) gs->item->mRebuildDisplayName();
  if (gs->treelevel > 0) {
    // The checks run only when a manager could be made, and the count is shown only when
    // assignments were corrected.
    if (gs->mCreateSspManager()) {
      gs->mInitSspManager();
      const int n = gs->mCheckSspAssignments();
      if (n > 0) gsp_show_corrected_ssp_count(n);
    }
    // The cell counters are not stored in the file. They are rebuilt from the numbers and the
    // grid, so that the next number in a cell does not repeat one already taken.
    gsp_experiment_services().mRebuildDsnCellCounts(gs);
  }
  // Supplies zeros for files without this column. If the allocation fails the pointer stays null
  // and no error is raised.
  if (!gs->pixel_ratio && gs->allocspots > 0 && gs->heap.base)
    gs->pixel_ratio = static_cast<float*>(mm_calloc(&gs->heap, uint32_t(gs->allocspots), sizeof(float), kGsfTag));
}

// ---------------------------------------------------------------------------
// Identifying a file

bool gsp_is_gel_spots_text(const char* text) {
  // One key found anywhere in the text is enough. The comparison respects case, and a null text is
  // no match.
  if (!text) return false;
  for (const char* key : {"Gel Spots", "GelSpots", "= gsp", "= mgs"})
    if (std::strstr(text, key)) return true;
  return false;
}

int64_t gsp_read_file_id(const char* path) {
  if (!path) return 0;
  char message[kGsfMessageBuffer] = {};
  try {
    sfb_read_message(message, kGsfMessageRoom, path);
  } catch (const CTLSFileException& e) {
    // An SF-1.0 file gives its text through the exception and not in the message. The answer 1
    // then says that it is a gel spots file, not what its id is; 0 stands for every other failure.
    return e.code == SFB_ERR_OLD_FORMAT && gsp_is_gel_spots_text(e.detail) ? 1 : 0;
  } catch (const CTLException&) {
    return 0;
  }
  const char* p = std::strstr(message, kGspFileMessage);
  if (!p) return 0;
  // What follows the fixed text is the number, with a blank before it that both parsers below
  // skip.
  p += std::strlen(kGspFileMessage);
  // Two numbers with a comma: the low and the high half.
  unsigned long long low = 0;
  long long high = 0;
  int used = 0;
  // Two parsed numbers are needed for a pair: " 5 , 1" gives 1 x 2^32 + 5 = 4294967301. The low
  // number is cut to 32 bits so that it cannot spill into the high half.
  if (std::strchr(p, kGsfIdPairSeparator) && std::sscanf(p, " %llu , %lld%n", &low, &high, &used) == 2)
    return int64_t((uint64_t(high) << 32) + uint64_t(uint32_t(low)));
  // The form the writer produces, one signed 64-bit number. Text without digits gives 0, the same
  // answer as for a file that is not recognized.
  return int64_t(std::strtoll(p, nullptr, 10));
}

// ---------------------------------------------------------------------------
// Legacy units

int16_t gsp_legacy_quan_unit(int code) {
  // An old code packs two choices: the quotient by 3 selects the unit, the remainder the
  // normalization. Code 4 gives quotient 1, so unit 2, and remainder 1, so basis 5, scale 1000000
  // and units 1 in the functions below. Codes from 6 up give unit 0.
  switch (code / 3) {
    case 0: return 1;  // "DPM/mm2"
    case 1: return 2;  // "OD"
    default: return 0;
  }
}
// Remainders 1 and 2 share basis and scale and differ only in the units; remainder 0 means no
// normalization, with basis 0 and scale 1. Keep the two functions in step.
int16_t gsp_legacy_norm_basis(int code) { return code % 3 == 1 || code % 3 == 2 ? 5 : 0; }
float gsp_legacy_norm_scale(int code) { return code % 3 == 1 || code % 3 == 2 ? 1000000.0f : 1.0f; }
// Code 5 has remainder 2 and gives 17, where code 4 gives 1.
int16_t gsp_legacy_norm_units(int code) {
  switch (code % 3) {
    case 1: return 1;
    case 2: return 17;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// The object's own entries

void GelSpots::mWriteFile(SFB_Handle* handle) { gsp_write_file(this, handle); }
// Callers of the two readers handle errors differently: this one throws, mReadOldFile answers a
// code for file errors. Neither runs mRepairHeader, which has to follow before the sorted indexes
// are used.
void GelSpots::mReadFile(SFB_Handle* handle, uint32_t options) { gsp_read_file(this, handle, options); }
int GelSpots::mReadOldFile(uint32_t options) { return gsp_read_old_file(this, options); }
void GelSpots::mRepairHeader() { gsp_repair_header(this); }
void GelSpots::mUpgradeOldSetBits() { gsp_upgrade_old_set_bits(this); }
