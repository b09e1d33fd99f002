/*
 * Drives the command gate end to end: the table that maps codes to handlers, the ring commands
 * wait in, the checks and hooks before and after a handler, and the trace file. A command either
 * goes through fun_queue_cmd and is later run or taken, or is executed at once by fun_exec_cmd.
 * The handlers here do little but log to file-level globals, and the tests compare those logs with
 * the alerts and counters of the fake services. The globals outlive a test, so they have to be
 * cleared before they are relied on. Later fixtures add the trace file and real windows that are
 * deleted on the way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/small_memory.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "testing/window_test_util.h"
#include "window/graphics/vgc.h"
#include "window/windows/placement.h"
#include "window/windows/window_types.h"

namespace {

std::vector<int> g_ran;

// Hands the record's argument back as the result, so a caller can see which argument reached the
// handler.
int record_code(CommandRecord* r) {
  g_ran.push_back(r->code);
  return r->argument;
}
// The text given here has to come back as the detail of the alert.
int throw_ctl(CommandRecord*) { throw CTLException("disk on fire"); }
int throw_std(CommandRecord*) { throw std::runtime_error("boom"); }
int throw_cancel(CommandRecord*) { throw CTLCanceledException(); }
// Queues while the ring is being run, so its two commands land behind whatever was already
// waiting.
int queue_two_more(CommandRecord* r) {
  g_ran.push_back(r->code);
  fun_queue_cmd(101, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  fun_queue_cmd(102, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  return 0;
}
// Stays -1 until see_modal has run, which keeps "not run" apart from "ran unlocked".
int modal_depth_seen = -1;
// Reports two signals separately: the lock goes to the global, the application flag becomes the
// result.
int see_modal(CommandRecord*) {
  modal_depth_seen = fun_commands_locked() ? 1 : 0;
  return app_flags_test(APP_MODAL_COMMAND) ? 1 : 0;
}
// A modal command whose nested loop runs a full ring of further commands, so
// that its own slot is taken again, and leaves one more waiting in it.
std::vector<std::string> g_strings;
// Copies the text into the log, so that the log does not depend on the record's string after the
// handler ends.
int keep_string(CommandRecord* r) {
  g_strings.push_back(r->string ? r->string : "(none)");
  return 0;
}
int wrap_ring(CommandRecord*) {
  // Each inner command is queued and run at once, so the ring never fills. If the outer command
  // sat in slot 0, these take slots 1 up to FUN_RING_SIZE - 1, and the next one queued comes round
  // to slot 0.
  for (int i = 0; i < FUN_RING_SIZE - 1; ++i) {
    fun_queue_cmd(101, nullptr, nullptr, FUN_ORIGIN_PROGRAM, "inner", nullptr);
    fun_run_queue();
  }
  fun_queue_cmd(501, nullptr, nullptr, FUN_ORIGIN_PROGRAM, "waiting", nullptr);
  // Neither 0 nor -1, so the caller can tell that this handler's own result came back.
  return 7;
}
// A handler that closes the window it was called on, as a retile of a
// window group does, with a command for that window still queued.
int close_own_window(CommandRecord* r) {
  // Queued before the window is forgotten, so that a waiting record still names the window and has
  // to be cleared as well.
  fun_queue_cmd(101, r->window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  fun_forget_window(r->window, r->gc);
  return 0;
}
// Sets the flag from inside the handler; the gate acts on it once the handler has returned.
int quit_after(CommandRecord*) {
  app_flags_set(APP_QUIT_AFTER_COMMAND);
  return 0;
}

// Gives every test a fresh fake service set and a freshly registered table. The table is not const
// because registering sorts the rows in place.
struct Gate : ::testing::Test {
  wtest::CommandFixture fx;
  TempDir dir{"window"};
  // Codes 200 to 205 share one handler and differ in the flags that the checks read. Codes 300 to
  // 303 throw, two of them as modal commands, and 400 is a known code without a handler.
  std::vector<FunctionTableEntry> table = {
      {7502, record_code, 0, 0, 0},        {7511, record_code, 0, 0, 0},
      {200, record_code, 0, CFR_GUEST_OK, 0}, {201, record_code, 0, CFR_TECH_OK, 0},
      {202, record_code, 0, NO_GLPGMP, 0},  {203, record_code, 0, CFR_ADMIN_ONLY, 0},
      {204, record_code, 0, CFR_EVERYBODY, 0}, {205, record_code, 0, FUN_NOT_FOR_EXPERIMENTS, 0},
      {300, throw_ctl, 0, 0, 0},           {301, throw_std, 0, 0, 0},
      {302, throw_cancel, 0, FUN_MODAL, 0},  {303, throw_ctl, 0, FUN_MODAL, 0},
      {304, see_modal, 0, FUN_MODAL, 0},   {305, quit_after, 0, 0, 0},
      {100, queue_two_more, 0, 0, 0},      {101, record_code, 0, 0, 0},
      {102, record_code, 0, 0, 0},         {400, nullptr, 0, 0, 0},
      {500, wrap_ring, 0, FUN_MODAL, 0},   {501, keep_string, 0, 0, 0},
      {502, close_own_window, 0, 0, 0},
  };
  Gvrwin* window = reinterpret_cast<Gvrwin*>(&dir);  // only compared, never used
  void SetUp() override {
    g_ran.clear();
    fun_table_register(table.data(), static_cast<int>(table.size()));
    // Alerts and the trace take a command's name from here. A code without an entry, such as 101,
    // still runs but is reported as unknown.
    fx.commands.menu[7502] = {"Open...", 1, MENU_IMMEDIATE};
    fx.commands.menu[7511] = {"Save", 1, MENU_IMMEDIATE};
    fx.commands.menu[300] = {"Crash Test", 1, MENU_IMMEDIATE};
    fx.commands.menu[202] = {"Invert Image", 1, MENU_IMMEDIATE};
  }
  // Executes at once, without the caller queueing anything. The origin matters: program commands
  // skip the item checks and ungated ones skip the rights checks too. A refusal gives -1, and
  // record_code gives 0 here.
  int run(int code, int origin = FUN_ORIGIN_MENU, Gvrwin* w = nullptr) {
    return fun_exec_cmd(code, w, nullptr, origin, nullptr, nullptr);
  }
};

TEST_F(Gate, TableSortsFindsAndReportsDuplicates) {
  wtest::DebugCapture debug;
  std::vector<FunctionTableEntry> rows = {{30, nullptr, 0, 0, 0}, {10, nullptr, 0, 0, 0},
                                          {20, nullptr, 0, 0, 0}, {10, nullptr, 1, 0, 0}};
  fun_table_register(rows.data(), 4);
  EXPECT_EQ(rows[0].code, 10);
  EXPECT_EQ(rows[3].code, 30);
  // The sorted codes are 10, 10, 20, 30, which puts 20 at index 2. 25 would fall between two rows
  // and must not match a neighbour.
  EXPECT_EQ(fun_table_index(20), 2);
  EXPECT_EQ(fun_table_index(25), -1);
  EXPECT_EQ(fun_table_find(99), nullptr);
  // One pair of equal codes gives one line of output, and both rows stay in the table.
  EXPECT_EQ(debug.text(), "Duplicate function code: code 10, pos 1.\n");
}

TEST_F(Gate, RingHoldsAtMost1023AndUnknownCodesLeaveItAlone) {
  ASSERT_EQ(fun_queue_cmd(101, nullptr, nullptr, 3, nullptr, nullptr), 0);
  // A code that is not in the table is refused before it takes a slot: after two good and two
  // refused calls the count is 2.
  EXPECT_EQ(fun_queue_cmd(9999, nullptr, nullptr, 3, nullptr, nullptr), -1);
  EXPECT_EQ(fun_queue_cmd(0, nullptr, nullptr, 3, nullptr, nullptr), -1);
  ASSERT_EQ(fun_queue_cmd(102, nullptr, nullptr, 3, nullptr, nullptr), 0);
  EXPECT_EQ(fun_queue_count(), 2);
  // Starts at 2 because two commands are already waiting; 1021 more make 1023.
  for (int i = 2; i < 1023; ++i)
    ASSERT_EQ(fun_queue_cmd(101, nullptr, nullptr, 3, "text", nullptr), 0) << i;
  EXPECT_EQ(fun_queue_count(), 1023);
  // The next command is turned away rather than overwriting the oldest, so the count stays as it
  // was.
  EXPECT_EQ(fun_queue_cmd(101, nullptr, nullptr, 3, nullptr, nullptr), -1);
  EXPECT_EQ(fun_queue_count(), 1023);
  fun_run_queue();
  // A single call drains the whole ring, and the first two entries show that the oldest command
  // goes first.
  ASSERT_EQ(g_ran.size(), 1023u);
  EXPECT_EQ(g_ran[0], 101);
  EXPECT_EQ(g_ran[1], 102);
  EXPECT_EQ(fun_queue_count(), 0);
}

TEST_F(Gate, RecordCarriesNameStringBytesAndTallies) {
  // The first name has a dot inside that must survive; the second ends in dots that the record
  // drops.
  fx.commands.menu[101] = {"Define Low Quan. Set", 1, 1};
  fx.commands.menu[102] = {"Save As...", 1, 1};
  uint8_t bytes[3] = {1, 2, 3};
  FunByteBlock block{bytes, 3};
  Imgloc p{5, 6};
  ASSERT_EQ(fun_cmd_fill(101, window, &p, FUN_ORIGIN_MOUSE, "abc", bytes, &block, 0x100), 0);
  ASSERT_EQ(fun_queue_cmd(102, nullptr, nullptr, 3, nullptr, nullptr), 0);
  ASSERT_EQ(fun_queue_cmd(7502, nullptr, nullptr, 3, nullptr, nullptr), 0);
  // Taking the menu entry away between two queueings of the same code shows when the name is
  // looked up: the earlier record keeps "Open", the later one finds nothing.
  fx.commands.menu.erase(7502);
  ASSERT_EQ(fun_queue_cmd(7502, nullptr, nullptr, 3, nullptr, nullptr), 0);
  CommandRecord* r = fun_cmd_take();
  EXPECT_STREQ(r->name, "Define Low Quan. Set");
  EXPECT_STREQ(r->string, "abc");
  ASSERT_EQ(r->byte_count, 3);
  // The record owns a copy of the bytes, so the caller's array may go once the command is queued.
  EXPECT_NE(r->bytes, bytes);
  EXPECT_EQ(r->bytes[2], 3);
  EXPECT_EQ(r->x, 5);
  EXPECT_EQ(r->y, 6);
  EXPECT_EQ(r->origin, FUN_ORIGIN_MOUSE);
  EXPECT_EQ(r->extra, 0x100);
  EXPECT_EQ(r->window, window);
  fun_free_record(r);
  r = fun_cmd_take();
  EXPECT_STREQ(r->name, "Save As");
  EXPECT_STREQ(fun_cmd_take()->name, "Open");  // named when it was queued
  EXPECT_STREQ(fun_cmd_take()->name, "<Unknown Command>");
  // The tally has one entry per queued command, repeats included, although none of these was ever
  // executed.
  EXPECT_EQ(fx.commands.used, (std::vector<int>{101, 102, 7502, 7502}));
}

TEST_F(Gate, HandlerExceptionsAreCaughtAndTheNextCommandRuns) {
  struct Case {
    int code;
    int result;
    size_t alerts;
    // Null where no alert is expected; it is compared only when there is one. For 301 the detail
    // is empty: the text of a standard exception is not shown, while that of a CTLException is.
    const char* detail;
  } cases[] = {{300, -1, 1, "disk on fire"}, {301, -1, 1, ""}, {302, 0, 0, nullptr}};
  for (const Case& c : cases) {
    fx.commands.alerts.clear();
    fx.commands.text_stops = 0;
    ASSERT_EQ(fun_queue_cmd(c.code, nullptr, nullptr, 1, nullptr, nullptr), 0);
    ASSERT_EQ(fun_queue_cmd(7502, nullptr, nullptr, 1, nullptr, nullptr), 0);
    g_ran.clear();
    // Executes the first record alone, so its result can be read; the second command stays in the
    // ring until fun_run_queue.
    EXPECT_EQ(fun_execute(fun_cmd_take()), c.result) << c.code;
    fun_run_queue();
    EXPECT_EQ(g_ran, std::vector<int>{7502}) << c.code;
    // Has to be an ASSERT, since alerts[0] is read below.
    ASSERT_EQ(fx.commands.alerts.size(), c.alerts) << c.code;
    if (c.alerts) {
      EXPECT_EQ(fx.commands.alerts[0].message,
                "An internal software error has occurred!\nPlease report this to Tovalin Tech "
                "Support.\n\nThe last command failed.\nYou should save and exit, then restart.");
      EXPECT_EQ(fx.commands.alerts[0].detail, c.detail);
      EXPECT_EQ(fx.commands.text_stops, 1);
    }
  }
}

TEST_F(Gate, ModalCommandsLockAndRestoreTheModalState) {
  EXPECT_EQ(run(304), 1);  // the modal bit is up while it runs
  EXPECT_EQ(modal_depth_seen, 1);
  EXPECT_FALSE(fun_commands_locked());
  EXPECT_FALSE(app_flags_test(APP_MODAL_COMMAND));
  // The menus are refreshed once for the whole modal command.
  EXPECT_EQ(fx.commands.menu_refreshes, 1);

  // Cancelled: as it found it. Failed: one level more is ended.
  fun_modal_state(1, false);
  fun_modal_state(1, true);
  run(302);
  // The first argument pushes with 1 and pops with 0, and the result is the new depth. Two levels
  // stood, 302 raised that to 3 and its cancelling took it back to 2, so this push gives 3.
  EXPECT_EQ(fun_modal_state(1, true), 3);
  fun_modal_state(0, false);
  // Starts from depth 2 again. The command pushes to 3, and its failure ends its own level and the
  // one below, which leaves 1.
  run(303);
  EXPECT_EQ(fx.commands.end_modals, 1);
  // From depth 1 this push gives 2; without the extra level ended it would give 3.
  EXPECT_EQ(fun_modal_state(1, true), 2);
  EXPECT_TRUE(app_flags_test(APP_MODAL_COMMAND));
  fun_modal_state(0, false);
  // The flag follows the value on top of the stack, not the depth: one level is still there, but
  // it was pushed as false.
  EXPECT_FALSE(app_flags_test(APP_MODAL_COMMAND));  // the top is false
  fun_modal_state(0, false);
  EXPECT_EQ(fun_modal_state(0, false), 0);  // popping empty changes nothing
}

TEST_F(Gate, AHandlerWhoseNestedLoopReusesItsSlotIsStillEndedAsItself) {
  g_strings.clear();
  std::vector<int> after;
  // The lambda captures nothing so that it converts to a plain function pointer; the log travels
  // through the user pointer instead.
  fun_add_hook([](CommandRecord* r, void* user) {
    static_cast<std::vector<int>*>(user)->push_back(r->code);
    return 0;
  }, &after, FUN_HOOK_AFTER, "after");
  // Queued at the first slot; the last command of the handler lands there.
  EXPECT_EQ(fun_exec_cmd(500, nullptr, nullptr, FUN_ORIGIN_MENU, "outer", nullptr), 7);
  EXPECT_FALSE(fun_commands_locked());
  EXPECT_FALSE(app_flags_test(APP_MODAL_COMMAND));
  // The modal end is done once, for the outer command, even though its slot now holds another
  // record.
  EXPECT_EQ(fx.commands.menu_refreshes, 1);
  ASSERT_FALSE(after.empty());
  // The inner commands called this hook too, so only the last entry counts. It would be 501 if the
  // gate read the ended command from its slot.
  EXPECT_EQ(after.back(), 500);
  // The command left waiting in the reused slot keeps its string.
  ASSERT_EQ(fun_queue_count(), 1);
  fun_run_queue();
  EXPECT_EQ(g_strings, std::vector<std::string>{"waiting"});
}

TEST_F(Gate, AWindowThatGoesDuringItsCommandIsInNoRecordAfterIt) {
  std::vector<const Gvrwin*> after;
  fun_add_hook([](CommandRecord* r, void* user) {
    static_cast<std::vector<const Gvrwin*>*>(user)->push_back(r->window);
    return 0;
  }, &after, FUN_HOOK_AFTER, "after");
  // The handler forgets the very window that its own record names.
  EXPECT_EQ(run(502, FUN_ORIGIN_MENU, window), 0);
  ASSERT_EQ(after.size(), 1u);
  // The running record is cleared as well as the waiting ones, so the after-hook gets null rather
  // than a window that has gone.
  EXPECT_EQ(after[0], nullptr);
  // The waiting command is not dropped with its window; it stays in the ring without one.
  ASSERT_EQ(fun_queue_count(), 1);
  CommandRecord* queued = fun_cmd_take();
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(queued->window, nullptr);
  EXPECT_EQ(queued->gc, nullptr);
  fun_free_record(queued);
}

TEST_F(Gate, WithoutAPointTheCommandLiesAtTheCentreOfTheGraphicsContext) {
  vgc gc{};
  // An odd and an even size pin down the rounding: 301 / 2 gives 150 and 200 / 2 gives 100,
  // whereas (200 - 1) / 2 would give 99.
  gc.pixel_width = 301;
  gc.pixel_height = 200;
  ASSERT_EQ(fun_queue_cmd(7502, window, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  CommandRecord* r = fun_cmd_take();
  EXPECT_FALSE(r->has_point);  // no graphics context, no point
  fx.commands.gc = &gc;
  ASSERT_EQ(fun_queue_cmd(7502, window, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  r = fun_cmd_take();
  EXPECT_TRUE(r->has_point);
  EXPECT_EQ(r->gc, &gc);
  EXPECT_EQ(r->x, 150);
  EXPECT_EQ(r->y, 100);
}

TEST_F(Gate, LocalGroupsPreferenceIsReadLikeEveryOtherSwitch) {
  // Logs the argument of each rights query, and answers with administrator so that the command
  // goes through in every round.
  struct Asked : wtest::FakeSecurity {
    std::vector<bool> local;
    int mUserLevel(bool use_local_groups) override {
      local.push_back(use_local_groups);
      return LRS_ADMINISTRATOR;
    }
  } asked;
  app_set_security(&asked);
  app_flags_set(APP_CFR_MODE);
  for (const char* value : {"ON", "Yes", "off", ""}) {
    fx.shell.prefs["CFR use local groups"] = value;
    EXPECT_EQ(run(7502), 0);
  }
  // One entry per command: the preference is read anew each time, and the level is asked for once.
  EXPECT_EQ(asked.local, (std::vector<bool>{true, true, false, false}));
  // The replacement is a local object, so the fixture's own service must be back before it goes
  // out of scope.
  app_set_security(&fx.security);
}

TEST_F(Gate, SecureAndRegulatedModesRefuseByRights) {
  app_flags_set(APP_SECURE_MODE);
  // 202 carries NO_GLPGMP, which this mode refuses; 7502 has no such flag and runs below.
  EXPECT_EQ(run(202), -1);
  ASSERT_EQ(fx.commands.alerts.size(), 1u);
  EXPECT_EQ(fx.commands.alerts[0].message, "'Invert Image' is not available.");
  EXPECT_EQ(fx.commands.alerts[0].detail,
            "Gelvara is in Secure Mode.\n\nCommands which modify image data\nare disabled in this "
            "mode.\n");
  EXPECT_EQ(run(7502), 0);
  app_flags_clear(APP_SECURE_MODE);

  app_flags_set(APP_CFR_MODE);
  // The rows step across each threshold: 200 needs a guest, 201 a technician, an unflagged command
  // such as 7502 a user, and 203 an administrator. At level -1 only the command flagged for
  // everybody gets through.
  struct Case {
    int level, code;
    bool runs;
  } cases[] = {
      {LRS_GUEST, 200, true},  {LRS_GUEST, 201, false}, {LRS_TECH, 201, true},
      {LRS_TECH, 7502, false}, {LRS_USER, 7502, true},  {LRS_USER, 203, false},
      {LRS_ADMINISTRATOR, 203, true}, {-1, 204, true},  {-1, 200, false},
  };
  for (const Case& c : cases) {
    fx.security.level = c.level;
    fx.commands.alerts.clear();
    g_ran.clear();
    int result = run(c.code);
    EXPECT_EQ(result == 0, c.runs) << c.level << " " << c.code;
    EXPECT_EQ(g_ran.size(), c.runs ? 1u : 0u);
    if (!c.runs) {
      ASSERT_EQ(fx.commands.alerts.size(), 1u);
      EXPECT_EQ(fx.commands.alerts[0].detail,
                "Gelvara is in CFR Mode.\n\nYou do not have enough access privileges\nto run this "
                "command.\n");
    }
  }
  // Ungated commands skip every check.
  fx.security.level = -1;
  // From the menu 7502 would be refused at this level, as it needs a user.
  EXPECT_EQ(run(7502, FUN_ORIGIN_UNGATED), 0);
}

TEST_F(Gate, GuestRestrictionHoldsWhoeverLogsOn) {
  app_flags_set(APP_CFR_MODE | APP_GUEST_RESTRICTED);
  fx.security.level = LRS_ADMINISTRATOR;
  // The restriction overrides the level of the person logged on: an administrator is held to what
  // a guest may run, so 200 passes and 203 does not.
  EXPECT_EQ(run(7502), -1);
  EXPECT_EQ(run(203), -1);
  EXPECT_EQ(run(200), 0);
  app_flags_clear(APP_GUEST_RESTRICTED);
  app_flags_set(APP_TECH_RESTRICTED);
  EXPECT_EQ(run(201), 0);
  // The technician restriction sits one step higher: 201 now passes, while 7502 still needs a
  // user.
  EXPECT_EQ(run(7502), -1);
  // The alert quotes the menu text with its dots, unlike the name in a record.
  EXPECT_EQ(fx.commands.alerts.back().message, "'Open...' is not available.");
}

TEST_F(Gate, ItemChecks) {
  // Only its address is used, as the key that links the window to the flags below.
  int item_storage;
  void* item = &item_storage;
  fx.commands.items[window] = item;
  app_flags_set(APP_CFR_MODE);
  fx.commands.item_flags[item] = ITEM_UNSAVED;
  EXPECT_EQ(run(7511, 1, window), 0);  // Save runs on an unsaved item
  EXPECT_EQ(run(7502, 1, window), -1);
  EXPECT_EQ(fx.commands.alerts.back().message,
            "'Open...' is not available on unsaved items in CFR mode.");
  EXPECT_EQ(fx.commands.alerts.back().detail, "Please save the file before continuing.");
  // A command issued by the program is not held to the unsaved check that refused the same code
  // from the menu.
  EXPECT_EQ(run(7502, FUN_ORIGIN_PROGRAM, window), 0);
  // The temporary flag lifts the refusal although the item is still unsaved.
  fx.commands.item_flags[item] = ITEM_UNSAVED | ITEM_TEMPORARY;
  EXPECT_EQ(run(7502, 1, window), 0);
  app_flags_clear(APP_CFR_MODE);

  // Set with CFR mode off, so the backup check is seen to work without that mode.
  fx.commands.item_flags[item] = ITEM_BACKUP;
  EXPECT_EQ(run(101, 1, window), -1);
  EXPECT_EQ(fx.commands.alerts.back().message, "This function is not available on backup items.");
  EXPECT_EQ(run(7511, 1, window), 0);
  // 200 and 101 share a handler and differ only in CFR_GUEST_OK, so that flag is what lets a
  // command run on a backup item.
  EXPECT_EQ(run(200, 1, window), 0);

  fx.commands.item_flags[item] = 0;
  fx.commands.experiment[item] = true;
  EXPECT_EQ(run(205, 1, window), -1);
  EXPECT_EQ(fx.commands.alerts.back().message, "This function is not available for Experiments.");
  EXPECT_EQ(run(205, FUN_ORIGIN_PROGRAM, window), 0);
  // The code is in the table, so this -1 comes from the missing handler and not from the lookup.
  EXPECT_EQ(run(400, 1, window), -1);  // no handler
}

int veto(CommandRecord*, void*) { return -1; }
std::vector<std::string> g_hook_log;
// The user pointer must be a C string; it becomes the prefix, so 7502 with "before" logs
// "before7502".
int hook_a(CommandRecord* r, void* user) {
  g_hook_log.push_back(std::string(static_cast<const char*>(user)) + std::to_string(r->code));
  return 0;
}
int hook_refuse(CommandRecord*, void*) { return -1; }

TEST_F(Gate, HooksAndWindowVetoes) {
  g_hook_log.clear();
  // Arrays rather than literals, because the hook takes a non-const pointer. Their addresses also
  // tell the two registrations of hook_a apart when one is removed.
  char before[] = "before", after[] = "after";
  fun_add_hook(hook_a, before, FUN_HOOK_BEFORE, "a");
  fun_add_hook(hook_a, after, FUN_HOOK_AFTER, "b");
  EXPECT_EQ(run(7502), 0);
  EXPECT_EQ(g_hook_log, (std::vector<std::string>{"before7502", "after7502"}));

  fun_set_window_callback(window, veto, nullptr);
  EXPECT_EQ(run(7502, 1, window), -1);
  // The veto belongs to one window; the same command without a window is untouched by it.
  EXPECT_EQ(run(7502, 1, nullptr), 0);
  fun_set_window_callback(window, nullptr, nullptr);
  EXPECT_EQ(run(7502, 1, window), 0);

  fun_add_hook(hook_refuse, nullptr, FUN_HOOK_BEFORE, "no");
  g_hook_log.clear();
  EXPECT_EQ(run(7502), -1);
  // Hooks run in the order they were added, so hook_a has logged before the refusal. The refusal
  // stops the handler and the after-hooks.
  EXPECT_EQ(g_hook_log, std::vector<std::string>{"before7502"});
  fun_remove_hook(hook_refuse, nullptr);
  // Function and user pointer together pick the hook, so the before registration of hook_a stays.
  fun_remove_hook(hook_a, after);
  g_hook_log.clear();
  EXPECT_EQ(run(7502), 0);
  EXPECT_EQ(g_hook_log, std::vector<std::string>{"before7502"});
}

// A hook that takes another one off and deletes its owner, as a panel
// closed during the nested loop of an earlier hook takes its own hook: the
// one taken off is not called with its owner gone.
int log_owner(CommandRecord* r, void* owner) {
  g_hook_log.push_back(*static_cast<const std::string*>(owner) + std::to_string(r->code));
  return 0;
}
std::string* g_second_owner = nullptr;
// Registered both before and after the handler, so the null test keeps the second call from
// deleting again. The hook is taken off before its owner is deleted.
int remove_second(CommandRecord*, void*) {
  if (g_second_owner) {
    fun_remove_hook(log_owner, g_second_owner);
    delete g_second_owner;
    g_second_owner = nullptr;
  }
  return 0;
}

TEST_F(Gate, AHookTakenOffByAnEarlierOneIsNotCalled) {
  g_hook_log.clear();
  // Allocated with new because remove_second deletes it during the command.
  g_second_owner = new std::string("second");
  std::string third = "third";
  fun_add_hook(remove_second, nullptr, FUN_HOOK_BEFORE | FUN_HOOK_AFTER, "remover");
  fun_add_hook(log_owner, g_second_owner, FUN_HOOK_BEFORE | FUN_HOOK_AFTER, "second");
  fun_add_hook(log_owner, &third, FUN_HOOK_BEFORE | FUN_HOOK_AFTER, "third");
  EXPECT_EQ(run(7502), 0);
  // The third hook still runs once before and once after, so the removal neither skips nor repeats
  // the hook behind the gap.
  EXPECT_EQ(g_hook_log, (std::vector<std::string>{"third7502", "third7502"}));
}

TEST_F(Gate, QueuedFromAHandlerRunsInOrderAndQuitFlagSkipsAfterHooks) {
  fun_queue_cmd(100, nullptr, nullptr, 3, nullptr, nullptr);
  fun_queue_cmd(7502, nullptr, nullptr, 3, nullptr, nullptr);
  fun_run_queue();
  // 100 queues 101 and 102 while 7502 is already waiting, so they come after it; the same
  // fun_run_queue call runs them too.
  EXPECT_EQ(g_ran, (std::vector<int>{100, 7502, 101, 102}));

  g_hook_log.clear();
  char after[] = "after";
  fun_add_hook(hook_a, after, FUN_HOOK_AFTER, "b");
  EXPECT_EQ(run(305), 0);
  EXPECT_EQ(fx.commands.quits, 1);
  // With the quit flag raised by the handler, the after-hook is not called, although the handler's
  // result is still returned.
  EXPECT_TRUE(g_hook_log.empty());
}

TEST_F(Gate, PlacementIsCentredOnTheRecordsWindow) {
  CommandRecord r{};
  r.window = window;
  PlacementDesc* d = fun_placement_for(&r);
  EXPECT_EQ(d->kind, PLACE_CENTRE);
  EXPECT_EQ(d->window, window);
  // Each call refills the same descriptor, so a pointer kept from an earlier call changes under
  // its holder: d->window is null afterwards.
  EXPECT_EQ(fun_placement_for(nullptr), d);  // one descriptor
  EXPECT_EQ(d->window, nullptr);
}

TEST_F(Gate, ExecAtCentreOverridesTheArgument) {
  EXPECT_EQ(fun_exec_at_centre(7502, 17, nullptr), 17);
  // -1 stands for "no override", so the handler sees the 0 from its table row.
  EXPECT_EQ(fun_exec_at_centre(7502, -1, nullptr), 0);
  EXPECT_EQ(fun_exec_at_centre(9999, 5, nullptr), -1);
}

struct Trace : Gate {
  void SetUp() override {
    Gate::SetUp();
    fx.shell.prefs["tmp path"] = dir.root();
    // This memory setup outlasts a single test, so it is done only if no earlier test did it.
    if (!sm_is_setup()) sm_setup(1 << 20, 1 << 20, 0, nullptr, nullptr);
  }
};

TEST_F(Trace, OffWritesNothingAndLeavesAnEarlierTrace) {
  write_file_text(dir.path("audit.lrs"), "old");
  // No "command audit" preference is set, so the file from before must stay as it was.
  run(7502);
  run(7502);
  EXPECT_EQ(read_file_text(dir.path("audit.lrs")), "old");
}

TEST_F(Trace, FirstCommandReplacesLaterOnesAppendRefusedOnesLeaveNothing) {
  write_file_text(dir.path("audit.lrs"), "old");
  fx.shell.prefs["command audit"] = "1";
  run(7502);
  app_flags_set(APP_SECURE_MODE);
  // The refused command takes no number either: the next one to run is #2.
  run(202);  // refused
  app_flags_clear(APP_SECURE_MODE);
  run(101);
  std::string t = read_file_text(dir.path("audit.lrs"));
  EXPECT_EQ(t.find("old"), std::string::npos);
  size_t a = t.find("\n>>Command #1: Open...\n\nBefore Open... (7502)\n");
  size_t b = t.find("\nAfter Open... (7502)\n");
  size_t c = t.find("\nCommand #2: unknown code 101\n\nBefore unknown (101)\n");
  size_t d = t.find("\nAfter unknown (101)\n");
  ASSERT_NE(a, std::string::npos) << t;
  ASSERT_NE(b, std::string::npos) << t;
  ASSERT_NE(c, std::string::npos) << t;
  ASSERT_NE(d, std::string::npos) << t;
  // Each command's closing entry has to be in the file before the next command's opening one.
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  EXPECT_EQ(t.find("Invert"), std::string::npos);
  EXPECT_NE(t.find("  Total "), std::string::npos);
}

TEST_F(Trace, AFailedFirstWriteLeavesTheEarlierTraceAndTheNextCommandReplacesIt) {
  write_file_text(dir.path("audit.lrs"), "old");
  fx.shell.prefs["command audit"] = "1";
  // Makes the next file replacement fail once, which hits the first trace write.
  file_inject_replace_failures(1);
  run(7502);
  EXPECT_EQ(read_file_text(dir.path("audit.lrs")), "old");
  run(101);
  std::string t = read_file_text(dir.path("audit.lrs"));
  // Searching backwards from position 0 matches only at the very start, so none of the old text is
  // left. The number is 1 again because the failed write did not count.
  EXPECT_EQ(t.rfind("\nCommand #1: unknown code 101\n", 0), 0u) << t;
  EXPECT_NE(t.find("\nAfter unknown (101)\n"), std::string::npos) << t;
}

// Real windows that go on the roads a command travels before its handler:
// a before-hook's nested loop (the relogon after inactivity) or the window's
// own veto (a tool panel handed the command) may close the window the
// command names, and closing a document takes its group with it.
struct SeenRecord {
  const Gvrwin* window;
  const vgc* gc;
  const WindowGroup* group;
  // Compares addresses only, so logged pointers may be checked without reading what they pointed
  // to.
  bool operator==(const SeenRecord&) const = default;
};
std::vector<SeenRecord> g_seen;
int see_record(CommandRecord* r) {
  g_seen.push_back({r->window, r->gc, r->group});
  // What a handler does with them: a freed one is read here.
  int uses = 0;
  if (r->window) uses += r->window->mType();
  if (r->gc) uses += r->gc->pixel_width;
  if (r->group) uses += r->group->mCount();
  // The result depends on the sum, so the reads above are really used; for ordinary sizes it is 0.
  return uses >= 0 ? 0 : -1;
}
int see_after(CommandRecord* r, void*) { return see_record(r); }
Gvrwin* g_closing = nullptr;
// Fits both as a hook and as a window callback. It returns 0, so the command goes on after its
// window is deleted.
int close_named_window(CommandRecord* r, void*) {
  if (g_closing && r->window == g_closing) {
    delete g_closing;
    g_closing = nullptr;
  }
  return 0;
}

class GateWindows : public WindowTest {
 protected:
  // The gate asks for the window's own context and group.
  struct RealWindows : wtest::FakeCommands {
    // Calls the base class by name to get past the fake's own answer.
    vgc* mWindowGc(Gvrwin* w) override { return CommandServices::mWindowGc(w); }
    WindowGroup* mWindowGroup(Gvrwin* w) override { return CommandServices::mWindowGroup(w); }
  };
  wtest::CommandFixture fx;
  RealWindows commands;
  std::vector<FunctionTableEntry> table = {{101, see_record, 0, 0, 0}};
  void SetUp() override {
    WindowTest::SetUp();
    app_set_commands(&commands);
    fun_table_register(table.data(), static_cast<int>(table.size()));
    g_seen.clear();
    g_closing = nullptr;
  }
  void TearDown() override {
    // The windows go first, while their services are still installed. Then the fixture's fake is
    // put back, since commands is destroyed with this object.
    WindowTest::TearDown();
    app_set_commands(&fx.commands);
  }
};

TEST_F(GateWindows, AWindowClosedBeforeTheHandlerRunsIsInNoRecord) {
  enum Road { kBeforeHook, kVeto };
  for (Road road : {kBeforeHook, kVeto}) {
    SCOPED_TRACE(road == kBeforeHook ? "before-hook" : "veto");
    g_seen.clear();
    Gvrwin* w = window(100, 100, 299, 249);
    // The hook or veto deletes this window, so the fixture must not do so again.
    forget(w);
    g_closing = w;
    if (road == kBeforeHook)
      fun_add_hook(close_named_window, nullptr, FUN_HOOK_BEFORE, "closes");
    else
      fun_set_window_callback(w, close_named_window, nullptr);
    fun_add_hook(see_after, nullptr, FUN_HOOK_AFTER, "after");
    // Losing its window does not cancel the command: the handler still runs and its 0 comes back.
    EXPECT_EQ(fun_exec_cmd(101, w, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
    EXPECT_EQ(g_closing, nullptr);
    const SeenRecord none{nullptr, nullptr, nullptr};
    EXPECT_EQ(g_seen, (std::vector<SeenRecord>{none, none}));  // the handler, then the after-hook
    // Hooks from the first round would otherwise run again in the second.
    fun_free_hooks();
  }
}

TEST_F(GateWindows, ClosingADocumentLeavesNoGroupInTheCommandsWaitingForIt) {
  Gvrwin* doc = window(300, 300, 500, 450, 0x1, WT_DOCUMENT);
  forget(doc);
  WindowGroup* g = doc->mTileGroup({{0, 0}, {199, 149}}, 1, 2, false, 0, WT_TILE);
  ASSERT_NE(g, nullptr);
  // One command names a tile and the other the document, so both ways of reaching the same group
  // are covered.
  ASSERT_EQ(fun_queue_cmd(101, g->mMember(1), nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  ASSERT_EQ(fun_queue_cmd(101, doc, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  ASSERT_EQ(fun_cmd_last()->group, g);
  // Takes the tiles and the group along while both commands are still waiting; see_record would
  // read freed memory if a pointer stayed.
  delete doc;
  fun_run_queue();
  const SeenRecord none{nullptr, nullptr, nullptr};
  EXPECT_EQ(g_seen, (std::vector<SeenRecord>{none, none}));
}

}  // namespace
