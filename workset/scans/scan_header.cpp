/*
 * Describes the scan header's structs to the stable file code, and turns the header's numeric
 * codes into display texts. Each struct has a table of fields with id, kind and offset; the tables
 * are gathered into records, and the records into one dictionary that scn_dictionary builds on its
 * first call and then shares. Nested structs are named by their record type, so a box is made of
 * two locations and the header of several smaller records. The offsets come from the structs as
 * compiled here, so a changed member type needs a matching change of kind in its table. The name
 * functions stand apart from this and accept any code.
 */
#include "workset/scans/scan_header.h"

#include <cstddef>
#include <iterator>

#include "foundation/stable_records.h"

namespace {

// Record types that hold pointer fields; the header record is also read
// into the scan itself, whose run-time part must survive the read.
constexpr uint16_t kHoldsPointers = SF_REC_CONSTRUCTED;
// Given to the dictionary and to the header and quantity records.
constexpr uint16_t kVersion = 1000;

// Takes offset and stored name from the member itself, so renaming a member also changes the name
// given to the dictionary. The optional last argument is the number of elements of an array; ##
// drops the comma when there is none.
#define F(id, kind, type, member, ...) sf_field(id, kind, offsetof(type, member), #member, ##__VA_ARGS__)

// Holds all the tables in one object. The dictionary points into the object's own arrays, so a
// copy would still point at the first one's records; it is meant to stay where it is built. The
// member arrays are ready before the constructor body runs, which fills the rest.
struct ScanDictionary {
  Field calib[7] = {
      F(1, SF_sshort, ScnCalibInfo, calfmt),       F(2, SF_sshort, ScnCalibInfo, dettyp),
      F(3, SF_sshort, ScnCalibInfo, isotop),       F(4, SF_ulong, ScnCalibInfo, gel_run_date),
      F(5, SF_slong, ScnCalibInfo, cnts_loaded),   F(6, SF_ulong, ScnCalibInfo, xpo_start_date),
      F(7, SF_float, ScnCalibInfo, xpo_length),
  };
  Field formula[4] = {
      F(1, SF_sshort, ScnFormula, type),
      F(2, SF_sshort, ScnFormula, units),
      F(3, SF_double, ScnFormula, c_pro),
      F(4, SF_double, ScnFormula, c_exp),
  };
  // The building blocks come as records of their own: a box refers to locations by SCN_REC_IMGLOC,
  // and the image state in turn refers to boxes.
  Field imgloc[2] = {F(1, SF_slong, Imgloc, x), F(2, SF_slong, Imgloc, y)};
  Field imgbox[2] = {F(1, SCN_REC_IMGLOC, Imgbox, first), F(2, SCN_REC_IMGLOC, Imgbox, last)};
  Field imgstate[9] = {
      F(1, SCN_REC_IMGBOX, ImgState, in),     F(2, SCN_REC_IMGBOX, ImgState, out),
      F(3, SF_float, ImgState, mincon),       F(4, SF_float, ImgState, maxcon),
      F(5, SF_ulong, ImgState, state),        F(6, SF_float, ImgState, gamma),
      F(7, SF_double, ImgState, aspect),      F(8, SF_float, ImgState, low_frac),
      F(9, SF_float, ImgState, high_frac),
  };
  // Field 12 is a pointer, and its last argument names field 13, gray_response_len, as the one
  // holding its element count. If the ids are changed, the two must still agree.
  Field qtyinfo[14] = {
      F(1, SF_float, ScnQtyInfo, qty_range),
      F(2, SF_sshort, ScnQtyInfo, qty_units),
      F(3, SF_sshort, ScnQtyInfo, blackIsZero),
      F(4, SF_ushort, ScnQtyInfo, scanner_maxpix),
      F(5, SF_sshort, ScnQtyInfo, scanner_units),
      F(6, SF_ushort, ScnQtyInfo, scanner_bias),
      F(7, SF_float, ScnQtyInfo, scanner_maxqty),
      F(8, SF_ushort, ScnQtyInfo, calstep_count),
      F(9, SF_ushort, ScnQtyInfo, calstep_raw, kScnCalSteps),
      F(10, SF_float, ScnQtyInfo, calstep_qty, kScnCalSteps),
      F(11, SF_float, ScnQtyInfo, calstep_qty_offset),
      sf_pointer_field(12, offsetof(ScnQtyInfo, gray_response_data), "gray_response_data",
                       SCN_REC_GRAY_RESPONSE, 13),
      F(13, SF_ulong, ScnQtyInfo, gray_response_len),
      F(14, SF_float, ScnQtyInfo, gray_response_factor),
  };
  // Describes a single entry, a 16-bit number at offset 0; the table in a file is a run of such
  // records.
  Field gray[1] = {sf_field(1, SF_ushort, 0, "GR_Data")};
  Field crdloc[2] = {F(1, SF_float, Crdloc, x), F(2, SF_float, Crdloc, y)};
  Field crdres[2] = {F(1, SF_float, Crdres, x), F(2, SF_float, Crdres, y)};
  Field crdbox[2] = {F(1, SCN_REC_CRDLOC, Crdbox, first), F(2, SCN_REC_CRDLOC, Crdbox, last)};
  // Filled in the constructor, because twenty of the entries are made in a loop.
  Field params[35];
  // The ids follow no order, and 44 does not occur; a new field needs an id that no other has.
  // kScnHeaderFields must equal the number of entries: too small does not compile, too large
  // leaves blank fields at the end. Field 46 is a pointer counted by field 45.
  Field header[kScnHeaderFields] = {
      F(1, SF_ubyte, ScnHeader, filevers, kScnVersionChars),
      F(2, SF_ubyte, ScnHeader, creation_date, kScnDateChars),
      F(3, SF_ubyte, ScnHeader, last_use_date, kScnDateChars),
      F(4, SF_ubyte, ScnHeader, user_id, kScnUserChars),
      F(5, SF_ubyte, ScnHeader, prog_name, kScnProgramChars),
      F(6, SF_ubyte, ScnHeader, scanner, kScnScannerChars),
      F(7, SF_ubyte, ScnHeader, old_description, kScnOldTextChars),
      F(8, SF_ubyte, ScnHeader, old_comment, kScnOldTextChars),
      F(31, SF_string, ScnHeader, desc),
      F(9, SF_sshort, ScnHeader, pH_orient),
      F(10, SF_sshort, ScnHeader, Mr_orient),
      F(11, SF_ushort, ScnHeader, nxpix),
      F(12, SF_ushort, ScnHeader, nypix),
      F(13, SF_sshort, ScnHeader, data_fmt),
      F(14, SF_sshort, ScnHeader, bytes_per_pix),
      F(32, SF_ushort, ScnHeader, m_endian),
      F(15, SF_float, ScnHeader, max_OD),
      F(16, SF_ushort, ScnHeader, pix_at_max_OD),
      F(17, SF_float, ScnHeader, img_size_x),
      F(18, SF_float, ScnHeader, img_size_y),
      F(19, SF_ushort, ScnHeader, min_pix),
      F(20, SF_ushort, ScnHeader, max_pix),
      F(21, SF_ushort, ScnHeader, mean_pix),
      F(22, SF_ushort, ScnHeader, norm_pix),
      F(23, SF_ushort, ScnHeader, bkgd_pix),
      F(34, SF_ushort, ScnHeader, data_ceiling),
      F(35, SF_ushort, ScnHeader, data_floor),
      F(29, SF_ulong, ScnHeader, m_id32),
      F(43, SF_slong_8, ScnHeader, m_scnId),
      F(37, SF_string, ScnHeader, history),
      F(26, SF_sshort, ScnHeader, color),
      F(27, SF_sshort, ScnHeader, light_mode),
      F(28, SF_sshort, ScnHeader, size_mode),
      F(38, SCN_REC_IMGLOC, ScnHeader, faint_loc),
      F(39, SCN_REC_IMGLOC, ScnHeader, small_loc),
      F(40, SCN_REC_IMGBOX, ScnHeader, large_box),
      F(41, SCN_REC_IMGBOX, ScnHeader, bkgd_box),
      F(42, SF_string, ScnHeader, dtct_parm_name),
      F(24, SCN_REC_CALIB, ScnHeader, cal),
      F(25, SCN_REC_FORMULA, ScnHeader, formula),
      F(30, SCN_REC_IMGSTATE, ScnHeader, imgstate),
      F(33, SCN_REC_QTYINFO, ScnHeader, qinf),
      F(36, SCN_REC_PARAMS, ScnHeader, params),
      F(45, SF_sshort, ScnHeader, m_prm_str_used),
      sf_pointer_field(46, offsetof(ScnHeader, m_prm_str), "m_prm_str", SF_string, 45),
      F(47, SCN_REC_IMGBOX, ScnHeader, m_dataArea),
  };
  // The constructor fills twelve of these, and kScnRecordTypes must match, since it is also the
  // count given to the dictionary.
  Record records[kScnRecordTypes];
  Dictionary dict;

  // Fills the parameter fields, then the records that refer to the field tables, then the
  // dictionary, and checks the whole at the end. The parameter entries come to 10 + 20 + 5 = 35,
  // the size of the array, so a new one needs a larger array as well.
  ScanDictionary() {
    int i = 0;
    params[i++] = F(1, SCN_REC_CRDRES, ScnParams, resolution);
    params[i++] = F(2, SCN_REC_CRDBOX, ScnParams, scan_area);
    params[i++] = F(3, SF_float, ScnParams, exposure_time);
    params[i++] = F(34, SF_float, ScnParams, ref_bkg_time);
    params[i++] = F(35, SF_float, ScnParams, gain_setting);
    params[i++] = F(4, SF_sshort, ScnParams, light_mode);
    params[i++] = F(5, SF_sshort, ScnParams, color);
    params[i++] = F(6, SF_sshort, ScnParams, intf_type);
    params[i++] = F(7, SF_sshort, ScnParams, size_mode);
    params[i++] = F(8, SF_sshort, ScnParams, imaging_mode);
    // Five each of filter names, filter ids, laser names and laser ids.
    static const char* const kNames[4][kScnParamStrings] = {
        {"filter_name1", "filter_name2", "filter_name3", "filter_name4", "filter_name5"},
        {"filter_id1", "filter_id2", "filter_id3", "filter_id4", "filter_id5"},
        {"laser_name1", "laser_name2", "laser_name3", "laser_name4", "laser_name5"},
        {"laser_id1", "laser_id2", "laser_id3", "laser_id4", "laser_id5"},
    };
    // In the same order as the rows of kNames, because one index picks both the offset and the
    // names.
    const size_t groups[4] = {offsetof(ScnParams, filter_name), offsetof(ScnParams, filter_id),
                              offsetof(ScnParams, laser_name), offsetof(ScnParams, laser_id)};
    // Gives ids 9 to 28, five to a group. For g = 2 and k = 1 the id is 9 + 10 + 1 = 20, the name
    // "laser_name2", and the offset one pointer past the start of laser_name.
    for (int g = 0; g < 4; ++g)
      for (int k = 0; k < kScnParamStrings; ++k)
        params[i++] = sf_field(uint16_t(9 + g * kScnParamStrings + k), SF_string,
                               int32_t(groups[g] + k * sizeof(char*)), kNames[g][k]);
    params[i++] = F(29, SF_float, ScnParams, pmt_voltage);
    params[i++] = F(30, SF_ushort, ScnParams, dark_type);
    params[i++] = F(31, SF_ushort, ScnParams, live_count);
    params[i++] = F(32, SF_string, ScnParams, app_name);
    params[i++] = F(33, SF_ushort, ScnParams, flat_field);

    // The index starts again, now for the records.
    i = 0;
    // The size is that of the whole struct in memory, and the reader's allocation callback in
    // scan_file.cpp accepts a header record of exactly this size.
    records[i++] = sf_record(SCN_REC_HEADER, "SCN", sizeof(ScnHeader), header, kScnHeaderFields,
                             kVersion, kHoldsPointers);
    records[i++] = sf_record(SCN_REC_CALIB, "ScnCalibInfo", sizeof(ScnCalibInfo), calib,
                             uint16_t(std::size(calib)));
    records[i++] = sf_record(SCN_REC_FORMULA, "ScnFormula", sizeof(ScnFormula), formula,
                             uint16_t(std::size(formula)));
    records[i++] = sf_record(SCN_REC_IMGLOC, "ScnImgloc", sizeof(Imgloc), imgloc, 2);
    records[i++] = sf_record(SCN_REC_IMGBOX, "ScnImgbox", sizeof(Imgbox), imgbox, 2);
    records[i++] = sf_record(SCN_REC_IMGSTATE, "ScnImgState", sizeof(ImgState), imgstate,
                             uint16_t(std::size(imgstate)));
    records[i++] = sf_record(SCN_REC_QTYINFO, "ScnQtyInfo", sizeof(ScnQtyInfo), qtyinfo,
                             uint16_t(std::size(qtyinfo)), kVersion, kHoldsPointers);
    // One record is one table entry of 2 bytes, so the size of a table in bytes is twice its
    // number of entries.
    records[i++] = sf_record(SCN_REC_GRAY_RESPONSE, "GrayResponseData", sizeof(uint16_t), gray, 1);
    records[i++] = sf_record(SCN_REC_CRDLOC, "ScnCrdloc", sizeof(Crdloc), crdloc, 2);
    records[i++] = sf_record(SCN_REC_CRDRES, "ScnCrdres", sizeof(Crdres), crdres, 2);
    records[i++] = sf_record(SCN_REC_CRDBOX, "ScnCrdbox", sizeof(Crdbox), crdbox, 2);
    records[i++] = sf_record(SCN_REC_PARAMS, "ScnParams", sizeof(ScnParams), params,
                             uint16_t(std::size(params)));
    dict.type = SCN_DICTIONARY;
    dict.version = kVersion;
    dict.nrecs = kScnRecordTypes;
    dict.records = records;
    dict.name = "Scan Header";
    // Comes last, as it needs the records and their fields in place.
    sf_check_dictionary(&dict);
  }
};

#undef F

// Codes can come straight from a file, so one that is negative or past the table gives "unknown"
// instead of reading outside it. The count must be kept equal to the length of the table passed
// in.
const char* pick(const char* const* names, int count, int index) {
  return index >= 0 && index < count ? names[index] : "unknown";
}

}  // namespace

// The dictionary is built on the first call and lives until the program ends. Every caller gets
// the same one, so it must be neither freed nor changed.
Dictionary* scn_dictionary() {
  static ScanDictionary d;
  return &d.dict;
}

// Here 0 is a real unit, "OD", unlike the other name tables, where it means unknown. Both tables
// have ten entries in the same order. The long names of codes 2 and 8 are the same, so only the
// short ones, "CPM" and "CNT", tell them apart.
const char* scn_unit_name(int code, bool long_name) {
  static const char* const kShort[] = {"OD", "PSL", "CPM", "HLU", "RD",
                                       "Int", "ODu", "RDu", "CNT", "MDD"};
  static const char* const kLong[] = {"Optical Density",
                                      "Photo Stimulated Luminescence",
                                      "Counts",
                                      "Hitachi Luminescence",
                                      "Reflective Density",
                                      "Intensity",
                                      "Uncalib. Optical Density",
                                      "Uncalib. Reflected Density",
                                      "Counts",
                                      "MolDyn Raw Data"};
  return long_name ? pick(kLong, 10, code) : pick(kShort, 10, code);
}

// Maps unit codes 0 to 8 to another numbering that starts at 2 and leaves out 9: code 6 gives 8,
// code 7 gives 10. All other codes, including the tenth unit of scn_unit_name, give 0.
int scn_units_code12_of(int code) {
  static const int kCodes[] = {2, 3, 4, 5, 6, 7, 8, 10, 11};
  return code >= 0 && code < 9 ? kCodes[code] : 0;
}

// The index works as a set of bits, 1 for red, 2 for green and 4 for blue: 5 is 4 + 1, "blue and
// red", and 7 is all three, "white". The order of the entries must therefore stay as it is.
const char* scn_color_name(int i) {
  static const char* const k[] = {"unknown",       "red",            "green",
                                  "red and green", "blue",           "blue and red",
                                  "blue and green", "white"};
  return pick(k, 8, i);
}
// Covers codes 0 to 6, the same range the old text header accepts for its light mode.
const char* scn_light_mode_name(int i) {
  static const char* const k[] = {"unknown",   "reflective", "transmissive",   "emissive",
                                  "light off", "UV epi",     "UV transmissive"};
  return pick(k, 7, i);
}
// Covers 0 to 2, again the range kept from the old text header.
const char* scn_size_mode_name(int i) {
  static const char* const k[] = {"unknown", "absolute", "relative"};
  return pick(k, 3, i);
}
// As in the tables around it, code 0 and a code out of range give the same text, so the result
// does not tell a stored 0 from a damaged value.
const char* scn_imaging_mode_name(int i) {
  static const char* const k[] = {"unknown", "high resolution", "high sensitivity",
                                  "ultra sensitivity"};
  return pick(k, 4, i);
}
// Names the codes 1 to 3; a further kind needs both a new entry and a higher count in the call
// below.
const char* scn_dark_type_name(int i) {
  static const char* const k[] = {"unknown", "normal dark subtraction",
                                  "referenced dark subtraction", "no dark subtraction"};
  return pick(k, 4, i);
}
// Returns a constant string, as the other name functions do, so the caller must not free it.
const char* scn_interface_name(int i) {
  static const char* const k[] = {"unknown", "RS170", "CCIR"};
  return pick(k, 3, i);
}
