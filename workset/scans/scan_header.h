// The stored header of a scan: the record image of type 1000 "SCN" with the
// records it embeds, the dictionary "Scan Header" that describes them to the
// stable file, the scan unit codes and the names of the acquisition values.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "foundation/image_state.h"

struct Dictionary;

// The dictionary and its record types.
enum : uint16_t {
  SCN_DICTIONARY = 1000,
  SCN_REC_HEADER = 1000,
  SCN_REC_CALIB = 1001,
  SCN_REC_FORMULA = 1002,
  SCN_REC_IMGLOC = 1003,
  SCN_REC_IMGBOX = 1004,
  SCN_REC_IMGSTATE = 1005,
  SCN_REC_QTYINFO = 1006,
  SCN_REC_CRDLOC = 1007,
  SCN_REC_CRDRES = 1008,
  SCN_REC_CRDBOX = 1009,
  SCN_REC_PARAMS = 1010,
  SCN_REC_GRAY_RESPONSE = 1011,
};
constexpr int kScnRecordTypes = 12;
constexpr int kScnHeaderFields = 46;

// Scan unit codes (qty_units, scanner_units, formula.units).
enum : int16_t {
  SCN_UNITS_OD = 0,
  SCN_UNITS_PSL = 1,
  SCN_UNITS_CPM = 2,
  SCN_UNITS_HLU = 3,
  SCN_UNITS_RD = 4,
  SCN_UNITS_INTENSITY = 5,
  SCN_UNITS_OD_UNCAL = 6,
  SCN_UNITS_RD_UNCAL = 7,
  SCN_UNITS_COUNTS = 8,
  SCN_UNITS_RAW = 9,  // "MolDyn Raw Data"
};

// Pixel layouts (data_fmt).
enum : int16_t { SCN_FMT_ROWS_REVERSED = 1, SCN_FMT_STANDARD = 2 };
// No conversion formula (formula.type).
constexpr int16_t SCN_NO_FORMULA = -1;
// Size modes.
enum : int16_t { SCN_SIZE_UNKNOWN = 0, SCN_SIZE_ABSOLUTE = 1, SCN_SIZE_RELATIVE = 2 };

struct ScnCalibInfo {
  int16_t calfmt;
  int16_t dettyp;
  int16_t isotop;
  uint32_t gel_run_date;
  int32_t cnts_loaded;
  uint32_t xpo_start_date;
  float xpo_length;
};
static_assert(sizeof(ScnCalibInfo) == 24);

struct ScnFormula {
  int16_t type;
  int16_t units;
  double c_pro;
  double c_exp;
};
static_assert(sizeof(ScnFormula) == 24);

constexpr int kScnCalSteps = 100;

struct ScnQtyInfo {
  float qty_range;
  int16_t qty_units;
  int16_t blackIsZero;
  uint16_t scanner_maxpix;
  int16_t scanner_units;
  uint16_t scanner_bias;
  float scanner_maxqty;
  uint16_t calstep_count;
  uint16_t calstep_raw[kScnCalSteps];
  float calstep_qty[kScnCalSteps];
  float calstep_qty_offset;
  uint16_t* gray_response_data;
  uint32_t gray_response_len;
  float gray_response_factor;
};

constexpr int kScnParamStrings = 5;

struct ScnParams {
  Crdres resolution;
  Crdbox scan_area;
  float exposure_time;
  float ref_bkg_time;
  float gain_setting;
  int16_t light_mode;
  int16_t color;
  int16_t intf_type;
  int16_t size_mode;
  int16_t imaging_mode;
  char* filter_name[kScnParamStrings];
  char* filter_id[kScnParamStrings];
  char* laser_name[kScnParamStrings];
  char* laser_id[kScnParamStrings];
  float pmt_voltage;
  uint16_t dark_type;
  uint16_t live_count;
  char* app_name;
  uint16_t flat_field;
};

// Field widths of the fixed texts.
constexpr int kScnVersionChars = 6;
constexpr int kScnDateChars = 25;
constexpr int kScnUserChars = 20;
constexpr int kScnProgramChars = 20;
constexpr int kScnScannerChars = 40;
constexpr int kScnOldTextChars = 80;

// The fields in the order of their place in the record image.
struct ScnHeader {
  char filevers[kScnVersionChars];
  char creation_date[kScnDateChars];
  char last_use_date[kScnDateChars];
  char user_id[kScnUserChars];
  char prog_name[kScnProgramChars];
  char scanner[kScnScannerChars];
  char old_description[kScnOldTextChars];
  char old_comment[kScnOldTextChars];
  char* desc;
  int16_t pH_orient;
  int16_t Mr_orient;
  uint16_t nxpix;
  uint16_t nypix;
  int16_t data_fmt;
  int16_t bytes_per_pix;
  float max_OD;
  uint16_t pix_at_max_OD;
  float img_size_x;
  float img_size_y;
  uint16_t min_pix;
  uint16_t max_pix;
  uint16_t mean_pix;
  uint16_t data_ceiling;
  uint16_t data_floor;
  ScnCalibInfo cal;
  ScnFormula formula;
  ImgState imgstate;
  ScnQtyInfo qinf;
  ScnParams params;
  char* history;
  int16_t color;
  int16_t light_mode;
  int16_t size_mode;
  uint16_t norm_pix;
  uint16_t bkgd_pix;
  Imgloc faint_loc;
  Imgloc small_loc;
  Imgbox large_box;
  Imgbox bkgd_box;
  char* dtct_parm_name;
  int16_t m_prm_str_used;
  char** m_prm_str;
  Imgbox m_dataArea;
  uint16_t m_endian;
  uint32_t m_id32;
  int64_t m_scnId;
};

// The dictionary "Scan Header" (number and version 1000), analysed on first use.
Dictionary* scn_dictionary();

// Names of scan unit codes: short ("OD") or long ("Optical Density");
// "unknown" for codes outside 0..9.
const char* scn_unit_name(int code, bool long_name);
// The 0..11 file code of a scan unit code.
int scn_units_code12_of(int code);

// Names of the acquisition values; "unknown" outside their tables.
const char* scn_color_name(int index);
const char* scn_light_mode_name(int index);
const char* scn_size_mode_name(int index);
const char* scn_imaging_mode_name(int index);
const char* scn_dark_type_name(int index);
const char* scn_interface_name(int index);
