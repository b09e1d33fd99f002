// Fuji BAS phosphor-imager images opened as scans: a ".img" file of raw
// values with a ".inf" text header beside it. The raw values become 8-bit
// scan values through a code table that follows the plate's logarithmic
// response, so that the scan's quantity table gives back the PSL values.
// Also the kind of the maker's own ".tlf" image files, which this program
// cannot read: its hooks refuse them with a message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "workset/items/item_types.h"

class ScanImage;
class Wsitem;
class WsScnFileItem;

// The item kinds of these files.
constexpr int32_t kBasKind = 12;
constexpr int32_t kTlifKind = 14;

// What the ".inf" header says (only its first 15 lines count).
struct BasHeader {
  int plate_width_cm = 0, plate_height_cm = 0;      // line 3
  int pixel_width_um = 0, pixel_height_um = 0;      // lines 4, 5
  int bits = 0;                                     // line 6
  int columns = 0, rows = 0;                        // lines 7, 8
  int sensitivity = 0;                              // line 9
  double latitude = 0;                              // line 10
  std::string date;                                 // line 11
  std::string scanner;                              // line 14
  std::string description;                          // line 15
  int lines = 0;                                    // how many lines were there
};

// The code table from raw values to 8-bit scan values, with the bit depth it
// was made for. It has an entry for every 16-bit value, so that no raw value
// can index past it whatever the header claims.
struct BasCodes {
  int bits = 0;
  std::vector<uint8_t> table;
};

// The mask of raw values for a bit depth.
uint16_t bas_value_mask(int bits);

// 12 for "<name>.img" (exact case) with "<name>.inf" beside it, else 0.
int bas_identify(const char* directory, const char* file_name);
DetectResult bas_identify_hook(const char* directory, const char* file_name);
// The open hook of kind 12; the item is not yet in the tree.
Wsitem* bas_open(int16_t subtype, const char* directory, const char* file_name);
// Reads the ".inf" file of the item and prepares its scan.
BasCodes bas_read_header(WsScnFileItem* item);
// Converts the ".img" file into the item's 8-bit scan pixels.
void bas_read_pixels(WsScnFileItem* item);

// The scan-level forms of the two steps (img_path names the ".img" file;
// the ".inf" file is the same path ending in "inf"). The scan must have no
// pixels yet; read_pixels leaves them released as changed.
BasCodes bas_read_header_into(ScanImage* scan, const std::string& img_path,
                              const std::string& file_name);
void bas_read_pixels_into(ScanImage* scan, const std::string& img_path, const std::string& file_name);
// A new scan (the caller's) of a BAS pair; throws CTLWorksetException.
ScanImage* bas_read_scan(const char* directory, const char* file_name);
// The ".inf" text parsed; throws CTLWorksetException naming path when the
// sizes or the depth cannot make an image.
BasHeader bas_parse_header(const std::string& text, const std::string& path);

// output[i] = table[input[i]] (16-bit values masked first).
void bas_map_pixels8(uint8_t* output, const uint8_t* input, std::size_t count, const uint8_t* table);
void bas_map_pixels16(uint8_t* output, const uint16_t* input, std::size_t count, const uint8_t* table,
                      uint16_t mask);

// ".tlf" files: never recognised by their content; opening one is refused.
int tlif_identify(const char* directory, const char* file_name);
DetectResult tlif_identify_hook(const char* directory, const char* file_name);
Wsitem* tlif_open(int16_t subtype, const char* directory, const char* file_name);

// Sets the hooks of kinds 12 and 14 in the item type table.
void bas_install_item_hooks();
