// The function-code table, the ring of queued command records, the command
// hooks and the modal-command state. Every command the user or the program
// issues is named by a function code, queued here and run by fun_execute
// (command_gate.cpp).
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

class Gvrwin;
class WindowGroup;
struct vgc;
struct CommandRecord;

using fun_handler = int (*)(CommandRecord* record);

// Flag bits of a table row that the window layer reads.
enum : uint32_t {
  FUN_ANY_WINDOW_KEY = 0x200,
  FUN_NOT_FOR_EXPERIMENTS = 0x400,
  FUN_MOUSE_IMAGE1 = 0x1000,
  FUN_MOUSE_IMAGE2 = 0x2000,
  FUN_MODAL = 0x10000,
  NO_GLPGMP = 0x20000,
  FUN_CONTEXT_ASSIGNABLE = 0x80000,
};

// Origins of a command.
enum : int32_t {
  FUN_ORIGIN_MENU = 1,
  FUN_ORIGIN_MOUSE = 2,
  FUN_ORIGIN_PROGRAM = 3,
  FUN_ORIGIN_CONTEXT = 4,
  FUN_ORIGIN_UNGATED = 9,
};

struct FunctionTableEntry {
  int32_t code;
  fun_handler handler;
  int32_t argument;
  uint32_t flags;
  int32_t guide_text;
};

constexpr int FUN_NAME_SIZE = 128;
constexpr int FUN_RING_SIZE = 1024;

struct CommandRecord {
  int32_t code;
  fun_handler handler;
  int32_t argument;
  uint32_t flags;
  int32_t guide_text;
  void* data;
  int32_t origin;
  Gvrwin* window;
  vgc* gc;
  WindowGroup* group;
  int32_t x, y;
  bool has_point;
  Crdloc real;
  char* string;
  uint8_t* bytes;
  int32_t byte_count;
  int32_t extra;
  char name[FUN_NAME_SIZE];
};

// A counted block of bytes handed to a command (copied when queued).
struct FunByteBlock {
  const uint8_t* bytes;
  int32_t count;
};

int fun_table_register(FunctionTableEntry* table, int count);
int fun_table_index(int32_t code);
const FunctionTableEntry* fun_table_find(int32_t code);
// The registered rows in code order (the tally counts by row index).
int fun_table_count();
const FunctionTableEntry* fun_table_row(int index);

CommandRecord* fun_cmd_alloc(int32_t code);
CommandRecord* fun_cmd_take();
// The record queued last, or null when the ring is empty.
CommandRecord* fun_cmd_last();
int fun_queue_count();
int fun_cmd_fill(int32_t code, Gvrwin* window, const Imgloc* point, int32_t origin,
                 const char* string, void* data, const FunByteBlock* bytes, int32_t extra);
int fun_queue_cmd(int32_t code, Gvrwin* window, const Imgloc* point, int32_t origin,
                  const char* string, void* data);
int fun_exec_cmd(int32_t code, Gvrwin* window, const Imgloc* point, int32_t origin,
                 const char* string, void* data);
int fun_exec_at_centre(int32_t code, int32_t argument, Gvrwin* window);
int fun_run_queue();
int fun_execute(CommandRecord* record);
void fun_free_record(CommandRecord* record);

// A window that goes while commands naming it wait in the queue, pass the
// gate's checks or run: their records keep no pointer to it or to its
// drawing context, so a handler that closed or retiled the window it was
// called on leaves its after-hooks a record without a window.
void fun_record_forget_window(CommandRecord* record, const Gvrwin* window, const vgc* gc);
void fun_queue_forget_window(const Gvrwin* window, const vgc* gc);
void fun_forget_window(const Gvrwin* window, const vgc* gc);
// The same for a window group that goes (a document's, with its members).
void fun_record_forget_group(CommandRecord* record, const WindowGroup* group);
void fun_queue_forget_group(const WindowGroup* group);
void fun_forget_group(const WindowGroup* group);

// Hooks run before (1) or after (2) every command.
enum : uint32_t { FUN_HOOK_BEFORE = 1, FUN_HOOK_AFTER = 2 };
using fun_hook_callback = int (*)(CommandRecord* record, void* user);
int fun_add_hook(fun_hook_callback callback, void* user, uint32_t flags, const char* name);
int fun_remove_hook(fun_hook_callback callback, void* user);
void fun_free_hooks();
// Back to the state before start-up: no table, no queued commands, hooks,
// modal commands or vetoes.
void fun_commands_reset();

// Operation 1 pushes the bit value, any other pops. Returns the depth.
int fun_modal_state(int operation, bool value);
bool fun_commands_locked();

// The window's own veto: -1 from the callback refuses every command issued
// for that window. A null callback removes it.
using fun_window_callback = int (*)(CommandRecord* record, void* user);
void fun_set_window_callback(Gvrwin* window, fun_window_callback callback, void* user);

void fun_not_available(CommandRecord* record, const char* format, const char* detail);

struct PlacementDesc;
// A placement centred on the record's window, in one static descriptor.
PlacementDesc* fun_placement_for(const CommandRecord* record);
// Forgets the placement of the gate's panels.
void fun_gate_reset();

// The command name of a code: its menu text without a trailing run of full
// stops, "<Unknown Command>" without one.
void fun_command_name(int32_t code, char* out, int size);

// Used by the gate: the hooks of one kind (-1 when a before-hook refused),
// and the veto of the record's window (-1 refuses).
int fun_run_hooks(CommandRecord* record, uint32_t kind);
int fun_window_veto(CommandRecord* record);
