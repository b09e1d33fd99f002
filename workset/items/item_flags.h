// The words every workset item keeps: its kind code, its state flags, the
// kind flags of the item type table, and the flags items are created with.
#pragma once
#include <cstdint>

// Item kinds: the rows of the item type table.
enum : int32_t {
  WS_KIND_NONE = 0,
  WS_KIND_ROOT = 1,
  WS_KIND_EXPERIMENT = 2,
  WS_KIND_GEL = 3,
  WS_KIND_VERSION = 4,
  WS_KIND_CHANNEL = 5,
  WS_KIND_SCAN = 6,
  WS_KIND_FILTERED = 7,
  WS_KIND_GAUSSIAN = 8,
  WS_KIND_DESCRIPTION_1D = 9,
  WS_KIND_CALSTRIP_DATA = 10,
  WS_KIND_DNA_DESCRIPTION = 11,
  WS_KIND_BAS_IMAGE = 12,
  WS_KIND_TIFF_IMAGE = 13,
  WS_KIND_TOVALIN_IMAGE = 14,
  WS_KIND_MD_TIFF_IMAGE = 15,
  WS_KIND_MELANIE_IMAGE = 16,
  WS_KIND_JPEG_IMAGE = 17,
  WS_KIND_GENERIC_FILE = 18,
  WS_KIND_DIRECTORY = 19,
  WS_KIND_VOLUME = 20,
  WS_KIND_SHORTCUT = 21,
  WS_KIND_DATABASE = 22,
  WS_KIND_DB_POPULATION = 23,
  WS_KIND_DB_BACKUP = 24,
  WS_KIND_DB_BUNDLED = 25,
  WS_KIND_OVERLAY = 26,
  WS_KIND_COLONY_COUNT = 27,
  WS_KIND_STANDARDS_TEMPLATE = 28,
  WS_KIND_URL_TEMPLATE = 29,
  WS_KIND_SCRIPT = 30,
  WS_KIND_COUNT = 31,
};

// Subtypes the workset itself tells apart.
enum : int16_t {
  WS_SCAN_STEP_TABLET = 5,
  WS_SCAN_BACKGROUND = 6,
  WS_FILTERED_EXPERIMENT = 2,  // ".mgm"
  WS_GAUSSIAN_EXPERIMENT = 2,  // ".mgs"
};

// The item flag word.
constexpr uint32_t WS_TEMPORARY = 0x1;
constexpr uint32_t WS_READONLY = 0x2;
constexpr uint32_t WS_SUBFILE = 0x4;
constexpr uint32_t WS_IN_MEM = 0x8;
constexpr uint32_t WS_NO_DELETE = 0x10;
constexpr uint32_t WS_NO_UPD_DSP = 0x20;
constexpr uint32_t WS_USE_ORIG = 0x40;
constexpr uint32_t WS_USES_SFB = 0x80;
constexpr uint32_t WS_UNSAVED = 0x100;
constexpr uint32_t WS_UNTITLED = 0x200;
constexpr uint32_t WS_NO_COLL_CHK = 0x400;
constexpr uint32_t WS_DATA_FMT = 0x1000;
constexpr uint32_t WS_NAME_FMT = 0x2000;
constexpr uint32_t WS_SUB_FMT = 0x4000;
constexpr uint32_t WS_MOD_HDR = 0x10000;
constexpr uint32_t WS_MOD_DATA = 0x20000;
constexpr uint32_t WS_SUB_MOD = 0x40000;
constexpr uint32_t WS_MOD_LIGHT = 0x80000;
constexpr uint32_t WS_BACKUP = 0x100000;
constexpr uint32_t WS_AUTO_BACKUP = 0x200000;
constexpr uint32_t WS_CFR = 0x400000;
constexpr uint32_t WS_CFR_SIGNED = 0x800000;
constexpr uint32_t WS_IS_MIRROR = 0x1000000;
constexpr uint32_t WS_CHECKED_OUT = 0x2000000;
constexpr uint32_t WS_CHK_IN_REQ = 0x4000000;
constexpr uint32_t WS_UPLOAD_NEEDED = 0x8000000;

// The flag masks used as units.
constexpr uint32_t WS_UNSAVED_PAIR = 0x300;         // UNSAVED, UNTITLED
constexpr uint32_t WS_MODIFICATION_BITS = 0xf0000;  // MOD_HDR, MOD_DATA, SUB_MOD, MOD_LIGHT
constexpr uint32_t WS_NEEDS_SAVING = 0x70300;       // UNSAVED, UNTITLED, MOD_HDR, MOD_DATA, SUB_MOD
constexpr uint32_t WS_SAVE_CLEARS = 0xf7300;        // the above, DATA_FMT, NAME_FMT, SUB_FMT, MOD_LIGHT
constexpr uint32_t WS_UNSAVED_CLEARS = 0x900002;    // READONLY, BACKUP, CFR_SIGNED
constexpr uint32_t WS_FORMAT_BITS = 0x7000;         // DATA_FMT, NAME_FMT, SUB_FMT
// Everything a write looks at before it rewrites the header.
constexpr uint32_t WS_HEADER_DUE = 0xf7300;
// ... and before it rewrites the pixels.
constexpr uint32_t WS_PIXELS_DUE = 0x27300;
static_assert(WS_NEEDS_SAVING == (WS_UNSAVED_PAIR | WS_MOD_HDR | WS_MOD_DATA | WS_SUB_MOD));
static_assert(WS_SAVE_CLEARS == (WS_NEEDS_SAVING | WS_FORMAT_BITS | WS_MOD_LIGHT));
static_assert(WS_UNSAVED_CLEARS == (WS_READONLY | WS_BACKUP | WS_CFR_SIGNED));
static_assert(WS_PIXELS_DUE == (WS_UNSAVED_PAIR | WS_FORMAT_BITS | WS_MOD_DATA));

// Kind flags of the item type table (per subtype).
enum : uint16_t {
  TF_DOCUMENT = 0x1,
  TF_OPENABLE = 0x2,
  TF_FILE = 0x4,
  TF_TEMPLATE = 0x8,
  TF_CHANNEL = 0x10,
  TF_EXPOSURE = 0x20,
  TF_VERSION = 0x40,
  TF_DIRECT = 0x100,
  TF_CARRIED = 0x200,
  TF_BACKUP = 0x400,
  TF_CFR = 0x800,
};

// Flags items are created with.
enum : uint32_t {
  WS_CREATE_NEW = 0x1,        // a new document: UNSAVED, and UNTITLED unless titled
  WS_CREATE_SUBFILE = 0x2,    // lives in another item's file: SUBFILE, not UNTITLED
  WS_CREATE_TITLED = 0x4,     // with WS_CREATE_NEW: keeps its title
  WS_CREATE_TEMPORARY = 0x8,  // a scratch item
};

// Where a document came from (database state) and where it is saved
// (storage kind).
enum : uint32_t { WS_STORE_UNSET = 0, WS_STORE_FILE = 1, WS_STORE_DATABASE = 2 };

// The program's global flag for development mode (hidden scans shown).
constexpr uint32_t WS_APP_DEVELOPMENT_MODE = 0x100;

// The category codes of item lists and audit entries.
enum : int { WS_AUDIT_CATEGORY_B = 201, WS_AUDIT_CATEGORY_A = 202 };

// Workset exception codes.
enum : int {
  WS_ERR_NO_RETRY = 0,
  WS_ERR_GENERAL = 1,
  WS_ERR_DISK_FULL = 2,
  WS_ERR_PERMISSION = 4,
  WS_ERR_UNREADABLE = 8,
  WS_ERR_FORMAT = 16,
  WS_ERR_CANCELLED = 32,
  WS_ERR_MEMORY = 64,
};

// Command codes of the workset.
enum : int32_t { WS_CMD_SAVE_AS = 7520, WS_CMD_DUMP_HIERARCHY = 7590 };
