// The codes a stable-file failure carries in CTLSFileException (its message
// is the exception family's table text for the code, shown after each name).
#pragma once

enum SFB_Error : int {
  SFB_ERR_NONE = 0,                 // "no error"
  SFB_ERR_END_OF_FILE = 1,          // "Corrupted file: unexpected end of file."
  SFB_ERR_SEGMENT_NOT_FOUND = 2,    // "Internal error: File segment not found."
  SFB_ERR_SEGMENT_TABLE_FULL = 3,   // "Internal error: Segment table full."
  SFB_ERR_DISK_FULL = 4,            // "No space on device (disk full)."
  SFB_ERR_PERMISSION = 5,           // "You do not have permission to perform this operation."
  SFB_ERR_UNRECOGNIZED_FORMAT = 6,  // "Unrecognized file format." (also a bad record length)
  SFB_ERR_UNKNOWN_RECORD_TYPE = 8,  // "Internal error: unknown record type."
  SFB_ERR_ALLOCATION_REFUSED = 9,   // "Memory full."
  SFB_ERR_NO_MEMORY = 10,           // "Memory full."
  SFB_ERR_BAD_FILE_FORMAT = 11,     // "Corrupted file: bad file format."
  SFB_ERR_FILE_NOT_FOUND = 13,      // "File not found."
  SFB_ERR_TOO_MANY_FILES = 16,      // "Internal error: all file handles are used. Close some images."
  SFB_ERR_UNRECOGNIZED = 17,        // "Unrecognized error"
  SFB_ERR_BAD_DICTIONARY = 22,      // "Internal error: dile format dictionary is bad."
  SFB_ERR_BLOCK_EXISTS = 23,        // "Internal error: block already exists."
  SFB_ERR_BLOCK_NOT_FOUND = 24,     // "Internal error: block not found."
  SFB_ERR_TABLE_FULL = 25,          // "Internal error: block table full."
  SFB_ERR_IMAGE_FULL = 26,          // "Internal error: no more information."
  SFB_ERR_NOT_OPEN = 27,            // "Internal error: file not open"
  SFB_ERR_OLD_FORMAT = 30,          // "Old format file"
  SFB_ERR_BAD_CHECKSUM = 31,        // "Corrupted file: bad checksum"
};
