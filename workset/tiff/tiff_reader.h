// Reading TIFF files into scans: uncompressed, strip-organised 8-bit and
// 16-bit gray images, 24-bit RGB and 8-bit palette images (turned into 8-bit
// gray), Molecular Dynamics gel files and Melanie files; and telling the
// file-type detection which kind a TIFF file is.
#pragma once
#include <cstdint>

class ScanImage;

// Error numbers of CTLTIFFException.
enum : int {
  TIFF_ERR_READ = 2,
  TIFF_ERR_SEEK = 4,
  TIFF_ERR_SHORT = 5,
  TIFF_ERR_BYTE_ORDER = 6,
  TIFF_ERR_BAD_FILE = 7,
  TIFF_ERR_UNSUPPORTED = 8,
  TIFF_ERR_MEMORY = 9,
  TIFF_ERR_MISUSE = 10,
};

// The item kinds tiff_identify answers.
enum : int { TIFF_KIND_NONE = 0, TIFF_KIND_PLAIN = 13, TIFF_KIND_MD = 15, TIFF_KIND_MELANIE = 16 };

// A new scan (the caller's) with its pixels filled and released; throws
// CTLTIFFException with the text of the first failure.
ScanImage* tiff_read_scan(const char* directory, const char* file_name);
// The pixel counts of a TIFF file and the bytes a pixel takes in the scan
// it would make (2 for gray samples above 8 bits, else 1), read from its
// tags alone; false when the file cannot tell. Never throws, shows nothing.
bool tiff_read_dimensions(const char* directory, const char* file_name, uint32_t* width, uint32_t* height,
                          int* bytes_per_pixel);
// 13, 15 or 16 for a TIFF file the reader can read, 0 otherwise; never
// throws and shows nothing.
int tiff_identify(const char* directory, const char* file_name);
