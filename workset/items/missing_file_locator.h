// Finding a document file that is no longer where another document (an
// experiment) says it is. A locator lives for one file: it is given what to
// look for (a kind, the recorded path and the file's internal identifier, or
// none), an alternate path and the directories to try, and then looks in
// turn at the items already open in the workset, the recorded path, the
// alternate path and the directories. When all of these fail the user is
// told "File not found" and chooses an automatic search of the fixed drives,
// a file of their own, or, where the caller allows them, skipping the file
// or removing the member that needs it. A file proposed anywhere must be of
// the kind and, when an identifier is expected, carry it; the user may take
// one with another identifier after a question.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "workset/items/item_types.h"

struct PlacementDesc;

// The user's choices in the "File not found" alert; closing the alert
// without a button is LOCATOR_CANCEL.
enum : int {
  LOCATOR_AUTOMATIC = 0,
  LOCATOR_MANUAL = 1,
  LOCATOR_SKIP = 2,
  LOCATOR_REMOVE = 3,
  LOCATOR_CANCEL = -1,
};

// What the locator tells or asks the user.
struct LocatorQuestion {
  std::string message;
  std::string detail;
  bool allow_skip = false;
  bool allow_remove = false;
  const PlacementDesc* placement = nullptr;
};

// The user's side of the locator. The defaults use the toolkit's alerts,
// its progress panel and the open-file dialog; tests put in their own.
class LocatorPrompts {
 public:
  virtual ~LocatorPrompts() = default;
  // The "File not found" alert: LOCATOR_AUTOMATIC, LOCATOR_MANUAL,
  // LOCATOR_SKIP (only when allowed), LOCATOR_REMOVE (only when allowed) or
  // LOCATOR_CANCEL.
  virtual int mAsk(const LocatorQuestion& question);
  // The file the user chose in the open dialog whose first filter is the
  // kind's; empty on cancel.
  virtual std::string mChooseFile(const std::string& title, const std::string& folder, int32_t type);
  // An alert that only informs (a file of the wrong kind, nothing found).
  virtual void mRefuse(const std::string& message, const std::string& detail);
  // A question with Yes and No; true for Yes.
  virtual bool mConfirm(const LocatorQuestion& question);
  // One row chosen of the rows; negative when none was.
  virtual int mChooseRow(const LocatorQuestion& question, const std::vector<std::string>& rows);
  // The automatic search's progress: shown at its start, told of every
  // directory entered (true once the user asked to stop), closed at its end.
  virtual void mSearchStarted(const PlacementDesc* placement);
  virtual bool mSearchEntered(const std::string& directory);
  virtual void mSearchEnded();
};
LocatorPrompts& locator_prompts();
// Null returns to the defaults; the caller keeps ownership.
void locator_set_prompts(LocatorPrompts* prompts);

// The directories the automatic search walks in place of the fixed drives;
// empty returns to the drives. The program takes them from the variable
// GELVARA_LOCATOR_ROOTS (folders separated by ':') where it is set.
void locator_set_search_roots(const std::vector<std::string>& roots);

// A file the automatic search found.
struct LocatorCandidate {
  int64_t identifier = 0;  // 0 when identifiers were not read
  uint32_t modified = 0;   // seconds since 1970; 0 when unknown
  bool backup = false;     // a scan's backup copy
  std::string path;
};
// The order in which candidates are offered: by identifier, then backup
// copies first, then the older first, then by path without regard to case.
bool locator_candidate_before(const LocatorCandidate& a, const LocatorCandidate& b);

// The kinds a locator accepts: an entry of subtype 0 takes every subtype.
struct LocatorKinds {
  const WsTypePair* entries = nullptr;
  int count = 0;
};

class MissingFileLocator {
 public:
  MissingFileLocator();
  MissingFileLocator(const MissingFileLocator&) = delete;
  MissingFileLocator& operator=(const MissingFileLocator&) = delete;

  void mSetAlternatePath(const std::string& path) { m_alternatePath = path; }
  // A directory to try before asking; blank ones and repeats are left out.
  // A file found in a directory the document does not own (one it was
  // copied from) is offered to the user instead of taken.
  void mAddSearchDirectory(const std::string& directory, bool own = true);
  const std::vector<std::string>& mSearchDirectories() const { return m_directories; }
  void mAllowSkip(bool on) { m_allowSkip = on; }
  void mAllowRemove(bool on) { m_allowRemove = on; }
  // Put into the identifier question: what loading a file with another
  // identifier does to the document.
  void mSetMismatchNote(const std::string& note) {
    m_note = note;
    m_hasNote = true;
  }
  void mClearMismatchNote() {
    m_note.clear();
    m_hasNote = false;
  }

  // What to look for; ignored without kinds. An identifier of (-1, -1)
  // expects none.
  void mSetTarget(LocatorKinds kinds, int32_t kind, const std::string& path, uint32_t low, int32_t high);
  // The path of the file to use, or empty (skipped, removed, nothing taken,
  // or the wrong kind at the recorded path). Throws CTLCanceledException
  // when the user closed the "File not found" alert.
  std::string mLocate(const PlacementDesc* placement);
  bool mWasSkipped() const { return m_skipped; }
  bool mWasRemoved() const { return m_removed; }

  // The operations that locate one kind; an identifier of 0 expects none.
  std::string mLocateScan(const std::string& path, uint64_t id, const PlacementDesc* placement);
  std::string mLocateScanByPath(const std::string& path, const PlacementDesc* placement);
  std::string mLocateFilteredImage(const std::string& path, uint64_t id, const PlacementDesc* placement);
  std::string mLocateFilteredImageByPath(const std::string& path, const PlacementDesc* placement);
  std::string mLocateGaussianImage(const std::string& path, uint64_t id, bool master,
                                   const PlacementDesc* placement);
  std::string mLocateGaussianImageByPath(const std::string& path, const PlacementDesc* placement);
  std::string mLocateExperiment(const std::string& path, uint64_t id, const PlacementDesc* placement);
  // The kind's file with the id (0: any) from the directories alone; a
  // file of a directory the document does not own only when the user takes
  // it. Nothing else is asked.
  std::string mFind(int32_t kind, uint64_t id, const std::string& path, const PlacementDesc* placement);

  bool mIsAcceptedKind(int32_t type, int16_t subtype) const;
  // The identifier the target kind reads from the file; 0 when none.
  int64_t mReadFileId(const std::string& path) const;
  bool mCheckFile(const std::string& path) const;
  Wsitem* mFindOpenItemByPath(const Wsitem* root) const;
  // The automatic search; true when the user stopped it.
  bool mSearchAll();
  void mCollectMatchesById();
  void mCollectMatchesWithId();
  std::string mChooseMatch();
  bool mAskLoadMismatch(const std::string& message);
  void mReportWrongKind(const std::string& message);

  const std::vector<std::string>& mRoots() const { return m_roots; }
  const std::vector<LocatorCandidate>& mCandidates() const { return m_candidates; }
  const std::vector<LocatorCandidate>& mMatches() const { return m_matches; }

  // Items already open, by identifier among the kind's, or by path.
  static Wsitem* sFindOpenScan(uint64_t id);
  static Wsitem* sFindOpenFilteredImage(uint64_t id);
  static Wsitem* sFindOpenGaussianImage(uint64_t id);
  static Wsitem* sFindOpenExperiment(uint64_t id);
  static Wsitem* sFindOpenScanByPath(const std::string& path);
  static Wsitem* sFindOpenFilteredImageByPath(const std::string& path);
  static Wsitem* sFindOpenGaussianImageByPath(const std::string& path);

  // A search's visit of one file and its step into a directory.
  struct Walk;

 private:
  std::string mLocateKind(LocatorKinds kinds, int32_t kind, const std::string& path, uint64_t id,
                          const PlacementDesc* placement);
  // The first directory holding an acceptable file of the target name; own
  // tells whether the document owns that directory.
  std::string mSearchDirectoriesFor(bool* own) const;
  // The directories' file, offered first when the document does not own
  // its directory.
  std::string mFromDirectories() const;
  // false to stop the walk.
  bool mVisit(const std::string& path, Walk* walk);
  bool mIdMatches(int64_t id) const { return !m_checkId || id == m_expectedId; }
  bool mOwnDirectory(const std::string& directory) const;
  std::string mTakeChosenFile(const std::string& path);
  std::string mAutomaticSearch();
  void mAddCandidate(const std::string& path, int64_t id);

  std::vector<std::string> m_roots;
  std::vector<std::string> m_directories;
  std::vector<bool> m_own;
  std::string m_alternatePath;
  std::vector<LocatorCandidate> m_candidates;
  std::vector<LocatorCandidate> m_matches;
  LocatorKinds m_kinds;
  int32_t m_kind = 0;
  int64_t m_expectedId = -1;
  std::string m_targetPath;
  std::string m_targetName;
  bool m_checkId = true;
  bool m_allowSkip = false;
  bool m_skipped = false;
  bool m_allowRemove = false;
  bool m_removed = false;
  bool m_hasNote = false;
  std::string m_note;
  const PlacementDesc* m_placement = nullptr;
  std::string m_lastDirectory;
};

// The id a file's kind reads from its header; 0 when the file is not of
// that kind or cannot be read.
uint64_t locator_file_id(int32_t type, const std::string& path);
