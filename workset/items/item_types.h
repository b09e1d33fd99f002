// The item type table: the one list of document kinds. For every kind
// (0 to 30) and each of its subtypes it gives the name shown to users, the
// file extension, the kind flags, a list priority and an icon; for the kinds
// that can be read from files it keeps the hooks that create, open and
// recognise them, which the subsystems owning those kinds register at
// start-up.
#pragma once
#include <cstdint>

#include "workset/items/item_flags.h"

class Wsitem;
class WsFileItem;
class Gvrwin;
class SFB_Handle;

// What an identify hook answers for a file: kind 0 when the file is not of
// the hook's kind.
struct DetectResult {
  int32_t type = 0;
  int16_t subtype = 0;
  uint64_t image_id = 0;
  // The file's status as the kind reads it (DETECT_...); non-zero bytes are set.
  uint8_t status[4] = {};
  int32_t spare = 0;
};

// The status bytes of a DetectResult.
enum : int { DETECT_BACKUP = 0, DETECT_REGULATED = 1, DETECT_SIGNED = 2, DETECT_IN_DATABASE = 3 };
// The four status bytes from an open stable file: reviewed (a backup),
// regulated, signed and deleted (kept in the laboratory database).
void sf_file_summary(DetectResult* result, const SFB_Handle& file);

struct WsTypePair {
  int32_t type;
  int16_t subtype;
};

// Hook contracts. New and open hooks return items not yet placed in the
// tree; an open hook deletes its item and lets the exception pass when the
// file cannot be opened. Identify hooks never throw for an unreadable file.
using ws_new_hook = Wsitem* (*)(int16_t subtype, const char* name, int16_t channel,
                                int16_t version, int16_t exposure);
using ws_open_hook = Wsitem* (*)(int16_t subtype, const char* directory, const char* file_name);
using ws_identify_hook = DetectResult (*)(const char* directory, const char* file_name);
using ws_context_menu_hook = void (*)(Gvrwin* window);
// May point an open request at another file (filling in the empty item's
// directory and file name); true when it did.
using ws_redirect_hook = bool (*)(WsFileItem* item, int16_t subtype, const char* directory,
                                  const char* file_name);

// Lookups. ws_type_flags and ws_type_has_flag answer 0 and false outside
// the table; the others expect kinds and subtypes of existing rows.
uint16_t ws_type_flags(int32_t type, int32_t subtype);
bool ws_type_has_flag(int32_t type, int32_t subtype, uint16_t mask);
const char* ws_type_name(int32_t type, int32_t subtype);
const char* ws_type_name_of(const WsTypePair& pair);
// The extension with its point; null for kinds without files.
const char* ws_type_extension(int32_t type, int32_t subtype);
int ws_type_subtype_count(int32_t type);
bool ws_type_has_priorities(int32_t type);
int ws_type_priority(int32_t type, int32_t subtype);
// The icon number in the program's icon table; 0 for kinds without icons.
int32_t ws_type_icon(int32_t type, int32_t subtype);
bool ws_type_can_open(int32_t type);
ws_new_hook ws_type_new_hook(int32_t type);
ws_open_hook ws_type_open_hook(int32_t type);
ws_identify_hook ws_type_identify_hook(int32_t type);
ws_redirect_hook ws_type_redirect_hook(int32_t type);
ws_context_menu_hook ws_type_context_menu_hook(int32_t type, int32_t subtype);
// The file opened as an item of the kind by the kind's open hook; null for
// a kind outside the table or without an open hook, or when the hook gives
// none. The hook's exceptions pass.
Wsitem* ws_open_file_of_type(int32_t type, int16_t subtype, const char* directory, const char* file_name);
// Whether a file name ends in the subtype's extension (letters of any case);
// false without an extension or when it is not shorter than the name.
bool ws_type_extension_matches(int32_t type, int32_t subtype, const char* file_name);
// The kind and subtype of an extension (point optional); kind 0 when none.
DetectResult ws_type_from_extension(const char* extension);
// The kind that answers for a file: every identify hook in table order.
DetectResult ws_detect_file_type(const char* directory, const char* file_name);

// Set at start-up by the subsystems that own the kinds.
void ws_type_set_new_hook(int32_t type, ws_new_hook fn);
void ws_type_set_open_hook(int32_t type, ws_open_hook fn);
void ws_type_set_identify_hook(int32_t type, ws_identify_hook fn);
void ws_type_set_redirect_hook(int32_t type, ws_redirect_hook fn);
void ws_type_set_context_menu_hook(int32_t type, int32_t subtype, ws_context_menu_hook fn);
// In the regulated mode experiments of one name are told apart by version.
void ws_type_mark_experiment_versioned();
// Back to the table as it is before start-up: no registered hooks, no
// versioned experiments.
void ws_type_reset();
