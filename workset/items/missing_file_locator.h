// Finding a document file that is no longer where another document (an
// experiment) says it is. The folders to search are added in order; a file
// of the stored name, or any file of the kind that carries the stored id,
// in one of them is taken without a question, unless the folder is one of
// those the document does not own (a folder it was copied from): a file
// found there is offered to the user with its path first. Otherwise the
// user is asked to locate the file, and may skip or remove what needs it
// where the caller allows that. The record remembers which of these the
// user chose.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PlacementDesc;

// The answers of the locator's question.
enum : int {
  LOCATOR_LOCATE = 0,
  LOCATOR_SKIP = 1,
  LOCATOR_REMOVE = 2,
  LOCATOR_CANCEL = 3,
};

// What the locator asks the user.
struct LocatorQuestion {
  std::string message;
  std::string detail;
  bool allow_skip = false;
  bool allow_remove = false;
  const PlacementDesc* placement = nullptr;
};

// The user's side of the locator. The defaults ask with the toolkit's alert
// and the open-file dialog; tests put in their own answers.
class LocatorPrompts {
 public:
  virtual ~LocatorPrompts() = default;
  // LOCATOR_LOCATE, LOCATOR_SKIP (only when allowed), LOCATOR_REMOVE (only
  // when allowed) or LOCATOR_CANCEL.
  virtual int mAsk(const LocatorQuestion& question);
  // The file the user chose, starting in the folder; empty on cancel.
  virtual std::string mChooseFile(const std::string& title, const std::string& folder, int32_t type);
  // Tells the user why a chosen file was not taken.
  virtual void mRefuse(const std::string& message, const std::string& detail);
  // Offers a file found outside the document's own folders; true to use it.
  virtual bool mConfirm(const LocatorQuestion& question);
};
LocatorPrompts& locator_prompts();
// Null returns to the defaults; the caller keeps ownership.
void locator_set_prompts(LocatorPrompts* prompts);

class MissingFileLocator {
 public:
  // A folder to search; blank ones and repeats are left out. A file found
  // in a folder that is not the document's own is offered first.
  void mAddSearchFolder(const std::string& folder, bool own = true);
  const std::vector<std::string>& mSearchFolders() const { return m_folders; }
  void mAllowSkip(bool on) { m_allowSkip = on; }
  void mAllowRemove(bool on) { m_allowRemove = on; }
  // Shown above the question (what loading another file costs).
  void mSetWarning(const std::string& text) { m_warning = text; }

  // An image file of the kind (6 scan, 7 gel image, 8 gel spots) with the id
  // (0: any) whose stored path was path. The path found or chosen; empty
  // when none (mSkipChosen and mRemoveChosen tell why).
  std::string mLocateImage(int32_t type, uint64_t id, const std::string& path, bool master,
                           const PlacementDesc* placement);
  std::string mLocateImageByName(int32_t type, const std::string& path, bool master,
                                 const PlacementDesc* placement);
  // The file of the kind with the id (0: any) whose stored path was path,
  // from the folders alone (a file of another document's folder only when
  // the user takes it); empty when none, and nothing is asked.
  std::string mFind(int32_t type, uint64_t id, const std::string& path, const PlacementDesc* placement);
  // An experiment file with the id.
  std::string mLocateExperiment(uint64_t id, const std::string& path, const PlacementDesc* placement);
  std::string mLocateExperimentByName(const std::string& path, const PlacementDesc* placement);

  bool mSkipChosen() const { return m_answer == LOCATOR_SKIP; }
  bool mRemoveChosen() const { return m_answer == LOCATOR_REMOVE; }

 private:
  std::string mLocate(int32_t type, uint64_t id, const std::string& path, const char* what,
                      const PlacementDesc* placement);
  std::string mSearch(int32_t type, uint64_t id, const std::string& name, bool* own) const;

  std::vector<std::string> m_folders;
  std::vector<bool> m_own;
  std::string m_warning;
  bool m_allowSkip = false;
  bool m_allowRemove = false;
  int m_answer = LOCATOR_CANCEL;
};

// The id a file's kind reads from its header; 0 when the file is not of
// that kind or cannot be read.
uint64_t locator_file_id(int32_t type, const std::string& path);
