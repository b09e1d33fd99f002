#include "platform/dialogs.h"

#include <deque>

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

DialogAnswer nextScripted() {
  if (script().empty()) return {};
  DialogAnswer a = script().front();
  script().pop_front();
  return a;
}

// Until our own panels answer, a dialog takes the next scripted answer, or
// cancels.
class ScriptedDialogs : public Dialogs {
 public:
  DialogAnswer openFiles(const OpenFileRequest& request) override {
    newRecord(DialogKind::Open).open = request;
    return nextScripted();
  }
  DialogAnswer saveFile(const SaveFileRequest& request) override {
    newRecord(DialogKind::Save).save = request;
    return nextScripted();
  }
  DialogAnswer chooseFolder(const FolderRequest& request) override {
    newRecord(DialogKind::Folder).folder = request;
    return nextScripted();
  }

 private:
  // Every dialog asked is kept for the tests, whatever it answers.
  static DialogRecord& newRecord(DialogKind kind) {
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

void scriptDialogAnswer(const DialogAnswer& answer) { script().push_back(answer); }
void scriptDialogCancel() { script().push_back(DialogAnswer{}); }
void clearDialogScript() { script().clear(); }
size_t scriptedDialogAnswersLeft() { return script().size(); }

const std::vector<DialogRecord>& dialogRecords() { return records(); }
void clearDialogRecords() { records().clear(); }

}  // namespace plat
