// A fresh workset for each test, with stand-ins for what the workset asks
// of the shell (preferences), the panel toolkit (alerts, questions), the
// audit trail and the laboratory database; and small helpers to build trees.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"
#include "window/commands/app_flags.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "workset/items/file_item.h"
#include "workset/services/audit_services.h"
#include "workset/services/database_services.h"
#include "workset/services/question_services.h"
#include "workset/items/tree_walk.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"

namespace wstest {

// The audit trail as the fake audit services keep it. The workset holds
// trails only by pointers to the audit trail's own type; the fake keeps a
// record of its own behind them, so that a test binary that also links the
// real audit trail never sees two types of that name.
struct FakeTrail {
  std::vector<std::string> entries;
  bool unsaved = false;
  bool signed_latest = false;
};
inline FakeTrail* fake(AuditTrail* t) { return reinterpret_cast<FakeTrail*>(t); }
inline const FakeTrail* fake(const AuditTrail* t) { return reinterpret_cast<const FakeTrail*>(t); }

// The shared test helpers serve here too: scratch folders and whole files,
// and the window layer's shell and command services with preferences and
// alerts.
struct Scratch : TempDir {
  Scratch() : TempDir("workset") {}
};
using Shell = wtest::FakeShell;
using Commands = wtest::FakeCommands;

inline std::string read_file(const std::string& path) { return read_file_text(path); }
inline void write_file(const std::string& path, const std::string& text) { write_file_text(path, text); }

struct Questions : WsQuestionServices {
  bool answer = false;
  std::vector<std::string> asked;
  bool mAskReplace(const char* title, const char* text) override {
    asked.push_back(std::string(title) + "|" + text);
    return answer;
  }
};

// Trails that log what is done with them; reading or writing one can be
// made to fail.
struct Audit : WsAuditServices {
  std::vector<std::string>* log = nullptr;
  bool fail_read = false;
  bool file_signed = false;
  int live = 0;
  void note(const std::string& s) {
    if (log) log->push_back(s);
  }
  AuditTrail* mNewTrail(WsFileItem*) override {
    ++live;
    return reinterpret_cast<AuditTrail*>(new FakeTrail);
  }
  void mDeleteTrail(AuditTrail* t) override {
    --live;
    delete fake(t);
  }
  void mRead(AuditTrail* t, SFB_Handle*) override {
    note("read audit trail");
    if (fail_read) throw CTLException("damaged trail");
    fake(t)->signed_latest = file_signed;
  }
  void mWrite(AuditTrail*, SFB_Handle*) override { note("write audit trail"); }
  void mMarkSaved(AuditTrail* t) override { fake(t)->unsaved = false; }
  bool mHasEntries(const AuditTrail* t) override { return !fake(t)->entries.empty(); }
  bool mHasUnsavedEntries(const AuditTrail* t) override { return fake(t)->unsaved; }
  bool mLatestVersionSigned(const AuditTrail* t) override { return fake(t)->signed_latest; }
  void mAddEntry(AuditTrail* t, const char* description, int filter,
                 const std::vector<std::string>& details) override {
    std::string e = std::string(description) + " [" + std::to_string(filter) + "]";
    for (const std::string& d : details) e += " / " + d;
    fake(t)->entries.push_back(e);
    fake(t)->unsaved = true;
  }
};

struct Database : WsDatabaseServices {
  bool enabled = false, logged_in = false;
  bool mServerEnabled() override { return enabled; }
  bool mLoggedIn() override { return logged_in; }
};

// A document of a kind, not yet in the tree.
inline WsFileItem* document(int32_t type, const std::string& name, int version = 1,
                            int16_t subtype = 0, uint32_t flags = 0) {
  return new WsFileItem(type, subtype, name, 1, version, 1, flags);
}

// A document placed under the root where its kind belongs.
inline WsFileItem* attached(int32_t type, const std::string& name, int version = 1,
                            int16_t subtype = 0, uint32_t flags = 0) {
  WsFileItem* item = document(type, name, version, subtype, flags);
  item->mAttachToRoot(false);
  return item;
}

// The stand-ins installed for one test and taken out again.
struct WorksetEnv {
  Shell shell;
  Commands commands;
  Questions questions;
  Audit audit;
  Database database;

  void install() {
    ws_reset_state();
    ws_type_reset();
    app_flags_clear(0xffffffffu);
    app_set_shell(&shell);
    app_set_commands(&commands);
    ws_set_question_services(&questions);
    ws_set_audit_services(&audit);
    ws_set_database_services(&database);
  }
  void uninstall() {
    ws_reset_state();
    ws_type_reset();
    app_flags_clear(0xffffffffu);
    app_set_shell(nullptr);
    app_set_commands(nullptr);
    ws_set_question_services(nullptr);
    ws_set_audit_services(nullptr);
    ws_set_database_services(nullptr);
    EXPECT_EQ(audit.live, 0) << "audit trails left behind";
  }
};

class WorksetTest : public ::testing::Test, protected WorksetEnv {
 protected:
  void SetUp() override { install(); }
  void TearDown() override { uninstall(); }
};

// A claimant that writes what it hears ("name:event") into a log and may
// act on it.
struct Claimant {
  using Action = std::function<void(int event, Wsitem* item)>;
  explicit Claimant(std::string n, std::vector<std::string>* l = nullptr, Action a = {})
      : name(std::move(n)), log(l), act(std::move(a)) {}
  std::string name;
  std::vector<std::string>* log = nullptr;
  Action act;

  static void callback(int event, Wsitem* item, void* owner) {
    auto* c = static_cast<Claimant*>(owner);
    if (c->log) c->log->push_back(c->name + ":" + std::to_string(event));
    if (c->act) c->act(event, item);
  }
  void watch(Wsitem* item) { item->mAddClaim(&callback, this, WS_CLAIM_WATCH, name.c_str()); }
  void hold(Wsitem* item) { item->mAddClaim(&callback, this, WS_CLAIM_HOLD, name.c_str()); }
  void release(Wsitem* item) { item->mReleaseClaim(&callback, this); }
};

}  // namespace wstest
