// The gel spots file: one GelSpots on a stable file. The header message
// names the file and its id; block 128 holds the dictionary of the schema
// "GelSpots Description", 129 the header, 130 the gel record (when there is
// one), 131 the basic spot columns and 132 the detail columns with the
// lassos. Files of the older SF-1.0 format keep the same four records in
// segments 2 to 5.
//
// The stored layouts are the 32-bit layouts of the schema: each is written
// from a record of this file whose fields the dictionary describes one by
// one, never as a copy of the object's own memory.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "foundation/image_state.h"
#include "foundation/stable_records.h"

class GelSpots;
class SFB_Handle;
struct GspGelRecord;
struct GspLassoRecord;

constexpr const char* kGspFileMessage = "Tovalin GelSpots File - ID";
constexpr uint16_t kGspSchemaNumber = 730;
constexpr const char* kGspSchemaName = "GelSpots Description";
constexpr uint16_t kGspSchemaVersion = 1000;

// Blocks of the file and segments of an SF-1.0 file.
enum : int {
  GSP_BLOCK_DICTIONARY = 128,
  GSP_BLOCK_HEADER = 129,
  GSP_BLOCK_GEL = 130,
  GSP_BLOCK_BASIC = 131,
  GSP_BLOCK_DETAIL = 132,
  GSP_SEGMENT_HEADER = 2,
  GSP_SEGMENT_GEL = 3,
  GSP_SEGMENT_BASIC = 4,
  GSP_SEGMENT_DETAIL = 5,
};
// Record types of the schema.
enum : uint16_t {
  GSP_REC_HEADER = 1000,
  GSP_REC_GEL = 1001,
  GSP_REC_BASIC = 1002,
  GSP_REC_DETAIL = 1003,
  GSP_REC_LASSO_PTR = 1007,
  GSP_REC_LASSO = 1008,
};
// Stored sizes of the records (32-bit layouts).
constexpr uint32_t kGspHeaderStoredSize = 480;
constexpr uint32_t kGspGelStoredSize = 228;
constexpr uint32_t kGspBasicStoredSize = 36;
constexpr uint32_t kGspDetailStoredSize = 96;
constexpr uint32_t kGspLassoPtrStoredSize = 4;
constexpr uint32_t kGspLassoStoredSize = 56;

// Content versions, as v = integer part of (filevers x 10 + 0.5).
constexpr int kGspVersionManualUnmatched = 50;  // below: "manually unmatched" is cleared
constexpr float kGspLowestReadVersion = 4.0f;

// The header record (layout 1000): every header field of the object, the
// texts as owned pointers.
struct GspHeaderRecord {
  float filevers;
  char name[65];
  char* description;
  int8_t matched;
  int8_t referenced;
  int8_t treelevel;
  int8_t repl_group_num;
  int8_t mset_seq_num;
  int8_t gim_seq_num;
  int8_t darkxpo;
  float pHlow, pHhigh, acrylconc;
  int8_t pH_orient;
  float img_size_x, img_size_y;
  float fstx, lasx, fsty, lasy;
  float xinc, yinc;
  uint32_t gim_nxpix, gim_nypix;
  float max_OD;
  uint16_t pix_at_max_OD;
  uint16_t bkgd_den;
  uint16_t maxden;
  float hgt_to_den;
  float ssp_xgrid[9];
  float ssp_ygrid[9];
  float setcons[32];
  uint32_t last_edit_clock;
  uint32_t m_gelspots_id32[2];
  int64_t m_gspId;
  int16_t totspots;
  int16_t allocspots;
  int16_t resolved_spots;
  uint16_t synim_maxden;
  float pqw_minod, pqw_maxod;
  ImgState imgstate;
  char* ad_log_filename;
  int64_t from_gsp_id;
  float std_offset_x, std_offset_y;
};

// The basic-columns record (layout 1002).
struct GspBasicRecord {
  float* bstdpm;
  uint32_t* set;
  int16_t* match_link;
  int8_t* match_code;
  int32_t* sspnum;
  int16_t* sspnumold;
  int32_t* dsn;
  int16_t* qual;
  int16_t totspots;
  int16_t allocspots;
};

// One spot's lasso pointer (layout 1007).
struct GspLassoPtr {
  GspLassoRecord* lasso;
};

// The detail-columns record (layout 1003).
struct GspDetailRecord {
  float* orig_xcrd;
  float* orig_ycrd;
  float* xcrd;
  float* ycrd;
  float* xsig;
  float* ysig;
  float* hgt;
  float* added_dpm;
  float* pixel_ratio;
  int16_t* comb_link;
  float* dsn_grid;
  int16_t* lappct;
  int16_t* xlocval;
  int16_t* ylocval;
  int16_t* fitval;
  int16_t* synimhgt;
  float* Mr;
  float* pI;
  GspLassoPtr* saveLasso;
  int16_t* xindex;
  int16_t* yindex;
  int16_t* abovex;
  float abovex_inc;
  int16_t totspots;
  int16_t allocspots;
};

// The program's dictionary of the schema (analysed once, sorted by offset).
Dictionary* gsp_file_dictionary();
// The declared fields of one record type of the schema, in the schema's
// order (the dictionary itself keeps them by offset); null for other types.
const Field* gsp_file_declared_fields(int type, int* count);

// Writes the whole object into a stable file open for update; a stable-file
// failure propagates as CTLSFileException.
void gsp_write_file(GelSpots* gs, SFB_Handle* handle);
// Reads the object from an open stable file; options bit 2 skips the gel
// record, bit 4 reads the header only. A damaged file throws
// CTLSFileException with its code; what was read so far is freed.
void gsp_read_file(GelSpots* gs, SFB_Handle* handle, uint32_t options);
// Reads an SF-1.0 file; 0 or the stable-file code. Without an owning item
// 26; gsp_read_old_file_at takes the path itself.
int gsp_read_old_file(GelSpots* gs, uint32_t options);
int gsp_read_old_file_at(GelSpots* gs, const char* path, uint32_t options);
// Completes the object after any read or copy.
void gsp_repair_header(GelSpots* gs);
void gsp_upgrade_old_set_bits(GelSpots* gs);

// The id in the file's header message; 1 for an SF-1.0 gel spots file; 0
// for any other file or a file that cannot be read.
int64_t gsp_read_file_id(const char* path);
bool gsp_is_gel_spots_text(const char* text);

// The combined units code of older headers.
int16_t gsp_legacy_quan_unit(int code);
int16_t gsp_legacy_norm_basis(int code);
float gsp_legacy_norm_scale(int code);
int16_t gsp_legacy_norm_units(int code);
