/*
 * Answers each dialog request from three sources in turn: the queue of scripted answers, the
 * registered interactive dialogs where they may run, and a cancelled answer. The queue, the
 * records and the interactive pointer belong to the process and outlast any single dialog. An
 * object given to installDialogs replaces this whole path, so its calls reach neither script nor
 * records unless it does so itself. Installing destroys the earlier object, so ask dialogs() again
 * afterwards.
 */
#include "platform/dialogs.h"

#include <cstring>
#include <deque>

#include "platform/backend.h"

namespace plat {
namespace {

std::deque<DialogAnswer>& script() {
  static std::deque<DialogAnswer> s;
  return s;
}

std::vector<DialogRecord>& records() {
  static std::vector<DialogRecord> r;
  return r;
}

Dialogs* g_interactive = nullptr;
bool g_headless_interactive = false;

// The script must not be empty, since front() on an empty deque is undefined; the callers test
// that first.
DialogAnswer takeScripted() {
  DialogAnswer a = script().front();
  script().pop_front();
  return a;
}

// The registered dialogs when they may run now: always on a real display,
// under the headless backend only when switched on.
Dialogs* usableInteractive() {
  if (!g_interactive) return nullptr;
  // Looked up at each call, so a change of backend or of the switch applies to the next dialog.
  Backend* b = backendIfAvailable();
  if (!b) return nullptr;
  if (std::strcmp(b->name(), "headless") == 0 && !g_headless_interactive) return nullptr;
  return g_interactive;
}

// A dialog takes the next scripted answer, else asks the registered dialogs,
// else cancels.
class ScriptedDialogs : public Dialogs {
 public:
  DialogAnswer openFiles(const OpenFileRequest& request) override {
    newRecord(DialogKind::Open).open = request;
    if (!script().empty()) return takeScripted();
    if (Dialogs* d = usableInteractive()) return d->openFiles(request);
    return {};
  }
  DialogAnswer saveFile(const SaveFileRequest& request) override {
    newRecord(DialogKind::Save).save = request;
    if (!script().empty()) return takeScripted();
    if (Dialogs* d = usableInteractive()) return d->saveFile(request);
    return {};
  }
  DialogAnswer chooseFolder(const FolderRequest& request) override {
    newRecord(DialogKind::Folder).folder = request;
    if (!script().empty()) return takeScripted();
    if (Dialogs* d = usableInteractive()) return d->chooseFolder(request);
    return {};
  }

 private:
  // Every dialog asked is kept for the tests, whatever it answers.
  static DialogRecord& newRecord(DialogKind kind) {
    // The reference returned holds only until the next record is added, which may move the vector;
    // callers fill it in at once.
    records().emplace_back();
    records().back().kind = kind;
    return records().back();
  }
};

std::unique_ptr<Dialogs>& installed() {
  static std::unique_ptr<Dialogs> d;
  return d;
}

}  // namespace

Dialogs& dialogs() {
  static ScriptedDialogs fallback;
  if (installed()) return *installed();
  return fallback;
}

void installDialogs(std::unique_ptr<Dialogs> impl) { installed() = std::move(impl); }

void registerInteractiveDialogs(Dialogs* impl) { g_interactive = impl; }
Dialogs* interactiveDialogs() { return g_interactive; }
void setDialogsInteractive(bool on) { g_headless_interactive = on; }

void scriptDialogAnswer(const DialogAnswer& answer) { script().push_back(answer); }
void scriptDialogCancel() { script().push_back(DialogAnswer{}); }
void clearDialogScript() { script().clear(); }
size_t scriptedDialogAnswersLeft() { return script().size(); }

const std::vector<DialogRecord>& dialogRecords() { return records(); }
void clearDialogRecords() { records().clear(); }

}  // namespace plat
