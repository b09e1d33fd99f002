/*
 * Keeps the commands known to the program and the queue of those waiting to run, all in one static
 * state. fun_table_register must come first, since lookups search its sorted table and
 * fun_cmd_fill fails for codes that are not in it. fun_cmd_fill copies its text and bytes, claims
 * a ring slot and completes the record; fun_cmd_take hands records out in the same order, and
 * fun_free_record releases the copies. Hooks, window vetoes and the modal stack are kept beside
 * the queue for the code that runs or refuses commands.
 */
#include "window/commands/command_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/text_utils.h"
#include "window/commands/app_flags.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"

namespace {

struct Hook {
  fun_hook_callback callback;
  void* user;
  uint32_t flags;
  std::string name;
};

struct WindowVeto {
  fun_window_callback callback;
  void* user;
};

// The commands of the run: the registered function table, the ring of
// queued records, the hooks, the modal-command stack and the windows' vetoes.
struct CommandState {
  // Borrowed from the caller and sorted in place. It has to outlive its use here, because lookups
  // return pointers into it.
  FunctionTableEntry* table = nullptr;
  int table_count = 0;
  // Live records run from head up to, but not including, tail. One slot stays empty so that equal
  // indexes can only mean an empty ring, which leaves room for 1023 records.
  CommandRecord ring[FUN_RING_SIZE];
  int head = 0;
  int tail = 0;
  std::vector<Hook> hooks;
  // The depth alone locks commands; the values decide whether APP_MODAL_COMMAND is set.
  std::vector<bool> modal;
  std::map<const Gvrwin*, WindowVeto> vetoes;
};
CommandState g_cmd;

int next_slot(int i) { return (i + 1) % FUN_RING_SIZE; }

}  // namespace

int fun_table_register(FunctionTableEntry* table, int count) {
  // The router's modal windows push and pop the same modal-command state.
  skel_router_hooks().push_modal_state = [](int value) { fun_modal_state(1, value != 0); };
  skel_router_hooks().pop_modal_state = [] { fun_modal_state(0, false); };
  g_cmd.table = table;
  g_cmd.table_count = table ? count : 0;
  if (g_cmd.table_count > 1)
    std::stable_sort(g_cmd.table, g_cmd.table + g_cmd.table_count,
                     [](const FunctionTableEntry& a, const FunctionTableEntry& b) {
                       return a.code < b.code;
                     });
  // Duplicates are logged but stay in the table. With codes 5, 5, 7 the search looks at index 1
  // first and finds the second 5.
  for (int i = 1; i < g_cmd.table_count; ++i)
    if (g_cmd.table[i].code == g_cmd.table[i - 1].code)
      dbg_printf("Duplicate function code: code %d, pos %d.\n", g_cmd.table[i].code, i);
  // Queued records hold handlers and flags copied from the earlier table, so they are dropped
  // along with their owned memory.
  for (int i = g_cmd.head; i != g_cmd.tail; i = next_slot(i)) fun_free_record(&g_cmd.ring[i]);
  g_cmd.head = g_cmd.tail = 0;
  return 0;
}

int fun_table_index(int32_t code) {
  int lo = 0, hi = g_cmd.table_count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (g_cmd.table[mid].code == code) return mid;
    if (g_cmd.table[mid].code < code)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

const FunctionTableEntry* fun_table_find(int32_t code) {
  int i = fun_table_index(code);
  return i < 0 ? nullptr : &g_cmd.table[i];
}

int fun_table_count() { return g_cmd.table_count; }

const FunctionTableEntry* fun_table_row(int index) {
  return index >= 0 && index < g_cmd.table_count ? &g_cmd.table[index] : nullptr;
}

// Claims the slot at tail. Returns null when the ring is full or the code is unknown; code 0 gives
// a blank record without a table lookup.
CommandRecord* fun_cmd_alloc(int32_t code) {
  if (next_slot(g_cmd.tail) == g_cmd.head) return nullptr;
  CommandRecord* r = &g_cmd.ring[g_cmd.tail];
  int old_tail = g_cmd.tail;
  g_cmd.tail = next_slot(g_cmd.tail);
  // Clears whatever the slot's last user left. Its string and bytes must have been freed by then,
  // as their pointers are lost here.
  std::memset(r, 0, sizeof *r);
  if (code == 0) return r;
  const FunctionTableEntry* row = fun_table_find(code);
  if (!row) {
    // Gives the slot back, so an unknown code leaves no blank record in the queue.
    g_cmd.tail = old_tail;
    return nullptr;
  }
  r->code = code;
  r->handler = row->handler;
  r->argument = row->argument;
  r->flags = row->flags;
  r->guide_text = row->guide_text;
  app_commands().mCountUse(code);
  return r;
}

// The record stays in the ring, but its slot now counts as free: a later command can overwrite it
// once tail comes round, and the fun_queue_forget functions no longer reach it.
CommandRecord* fun_cmd_take() {
  if (g_cmd.head == g_cmd.tail) return nullptr;
  CommandRecord* r = &g_cmd.ring[g_cmd.head];
  g_cmd.head = next_slot(g_cmd.head);
  return r;
}

CommandRecord* fun_cmd_last() {
  if (g_cmd.head == g_cmd.tail) return nullptr;
  return &g_cmd.ring[(g_cmd.tail + FUN_RING_SIZE - 1) % FUN_RING_SIZE];
}

// Adding the ring size handles wrap-around: head 1020 and tail 4 give 8.
int fun_queue_count() { return (g_cmd.tail - g_cmd.head + FUN_RING_SIZE) % FUN_RING_SIZE; }

void fun_command_name(int32_t code, char* out, int size) {
  const char* text = fun_menu_text(code);
  if (!text) text = "<Unknown Command>";
  str_ncopy(out, text, static_cast<std::size_t>(size));
  std::size_t n = std::strlen(out);
  while (n > 0 && out[n - 1] == '.') out[--n] = '\0';
}

// Returns 0 once the record is queued, or -1 with nothing queued and the copies released.
int fun_cmd_fill(int32_t code, Gvrwin* window, const Imgloc* point, int32_t origin,
                 const char* string, void* data, const FunByteBlock* bytes, int32_t extra) {
  if (code == 0) return -1;
  // The copies are made first: a record is queued whole or not at all.
  struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
  };
  std::unique_ptr<char, FreeDeleter> string_copy;
  if (string) {
    string_copy.reset(::strdup(string));
    if (!string_copy) return -1;
  }
  std::unique_ptr<uint8_t, FreeDeleter> bytes_copy;
  int32_t byte_count = 0;
  if (bytes && bytes->bytes && bytes->count > 0) {
    bytes_copy.reset(static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(bytes->count))));
    if (!bytes_copy) return -1;
    std::memcpy(bytes_copy.get(), bytes->bytes, static_cast<std::size_t>(bytes->count));
    byte_count = bytes->count;
  }
  // Nothing after this point returns a failure, so a claimed slot always ends up as a complete
  // record.
  CommandRecord* r = fun_cmd_alloc(code);
  if (!r) return -1;
  CommandServices& services = app_commands();
  r->window = window;
  if (window) {
    r->gc = services.mWindowGc(window);
    r->group = services.mWindowGroup(window);
  }
  // Without a point the centre of the drawing context is used, so 640 by 480 gives (320, 240).
  // With neither, has_point stays false.
  if (point) {
    r->x = point->x;
    r->y = point->y;
    r->has_point = true;
  } else if (r->gc) {
    r->x = r->gc->pixel_width / 2;
    r->y = r->gc->pixel_height / 2;
    r->has_point = true;
  }
  if (r->has_point && window) services.mWindowReal(window, r->x, r->y, &r->real);
  r->origin = origin;
  // The record now owns both copies. The data pointer stays the caller's and fun_free_record does
  // not touch it.
  r->string = string_copy.release();
  r->data = data;
  r->extra = extra;
  r->bytes = bytes_copy.release();
  r->byte_count = byte_count;
  fun_command_name(code, r->name, FUN_NAME_SIZE);
  return 0;
}

int fun_queue_cmd(int32_t code, Gvrwin* window, const Imgloc* point, int32_t origin,
                  const char* string, void* data) {
  return fun_cmd_fill(code, window, point, origin, string, data, nullptr, 0);
}

void fun_record_forget_window(CommandRecord* record, const Gvrwin* window, const vgc* gc) {
  if (!record || record->window != window) return;
  record->window = nullptr;
  if (record->gc == gc) record->gc = nullptr;
}

void fun_queue_forget_window(const Gvrwin* window, const vgc* gc) {
  for (int i = g_cmd.head; i != g_cmd.tail; i = next_slot(i)) fun_record_forget_window(&g_cmd.ring[i], window, gc);
}

void fun_record_forget_group(CommandRecord* record, const WindowGroup* group) {
  if (record && record->group == group) record->group = nullptr;
}

void fun_queue_forget_group(const WindowGroup* group) {
  for (int i = g_cmd.head; i != g_cmd.tail; i = next_slot(i)) fun_record_forget_group(&g_cmd.ring[i], group);
}

// Clearing the pointers makes a second call on the same record harmless.
void fun_free_record(CommandRecord* record) {
  if (!record) return;
  std::free(record->string);
  record->string = nullptr;
  std::free(record->bytes);
  record->bytes = nullptr;
  record->byte_count = 0;
}

// Callback and user together identify a hook. Adding the same pair again changes its flags and
// name but keeps its place in the order.
int fun_add_hook(fun_hook_callback callback, void* user, uint32_t flags, const char* name) {
  if (!callback) return 0;
  for (Hook& h : g_cmd.hooks)
    if (h.callback == callback && h.user == user) {
      h.flags = flags;
      h.name = name ? name : "";
      return 0;
    }
  g_cmd.hooks.push_back({callback, user, flags, name ? name : ""});
  return 0;
}

// A null user removes every hook with this callback, whatever user it was added with.
int fun_remove_hook(fun_hook_callback callback, void* user) {
  std::erase_if(g_cmd.hooks, [&](const Hook& h) {
    return h.callback == callback && (!user || h.user == user);
  });
  return 0;
}

void fun_free_hooks() { g_cmd.hooks.clear(); }

void fun_commands_reset() {
  for (int i = g_cmd.head; i != g_cmd.tail; i = next_slot(i)) fun_free_record(&g_cmd.ring[i]);
  reset_module_state(g_cmd);
}

// Runs the hooks of one kind in registration order; a copy, since a hook may
// add or remove hooks. A hook taken off by an earlier one (its panel closed
// in that hook's nested loop) is not called with its owner gone. Before-hooks
// stop at the first -1.
int fun_run_hooks(CommandRecord* record, uint32_t kind) {
  std::vector<Hook> hooks = g_cmd.hooks;
  for (const Hook& h : hooks) {
    if (!(h.flags & kind)) continue;
    if (std::none_of(g_cmd.hooks.begin(), g_cmd.hooks.end(), [&](const Hook& live) {
          // The live hook must still have this kind too, so one whose flags an earlier hook
          // changed is skipped as well.
          return live.callback == h.callback && live.user == h.user && (live.flags & kind);
        }))
      continue;
    int result = h.callback(record, h.user);
    if (kind == FUN_HOOK_BEFORE && result == -1) return -1;
  }
  return 0;
}

// Pushing false still locks commands but leaves the flag as it was. A pop sets the flag from the
// new top: after pushing true and then false, one pop leaves it set and the next clears it.
// Popping an empty stack does nothing.
int fun_modal_state(int operation, bool value) {
  if (operation == 1) {
    g_cmd.modal.push_back(value);
    if (value) app_flags_set(APP_MODAL_COMMAND);
  } else if (!g_cmd.modal.empty()) {
    g_cmd.modal.pop_back();
    if (!g_cmd.modal.empty() && g_cmd.modal.back())
      app_flags_set(APP_MODAL_COMMAND);
    else
      app_flags_clear(APP_MODAL_COMMAND);
  }
  return static_cast<int>(g_cmd.modal.size());
}

bool fun_commands_locked() { return !g_cmd.modal.empty(); }

// Vetoes are keyed by the window's address and stay until a null callback or fun_commands_reset
// removes them, so a window's entry should go before the window does.
void fun_set_window_callback(Gvrwin* window, fun_window_callback callback, void* user) {
  if (!window) return;
  if (!callback)
    g_cmd.vetoes.erase(window);
  else
    g_cmd.vetoes[window] = {callback, user};
}

int fun_window_veto(CommandRecord* record) {
  if (!record->window) return 0;
  auto it = g_cmd.vetoes.find(record->window);
  if (it == g_cmd.vetoes.end()) return 0;
  return it->second.callback(record, it->second.user);
}
