// The experiment log: a plain text of what was done to an experiment, one
// line per step, indented by level, with time stamps and framed warnings.
// It lives in a moveable heap of its own and is kept as a ".glog" stable
// file in the experiment's data directory, older copies beside it under
// dated names. MatchSetLogPanel shows it with OK and Print.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/named_heap.h"
#include "foundation/stable_file_io.h"
#include "panels/panel_base.h"

class MatchSet;
class MatchSetLogIO;
class Wsitem;

// The ".glog" stable file.
enum : uint16_t {
  GLOG_FILE_TYPE = 12882,
  GLOG_DICT_FLAGS = 0,
  GLOG_DICT_VERSION = 1000,
  GLOG_REC_LOG = 1000,
  GLOG_REC_VERSION = 1000,
  GLOG_REC_FLAGS = 0x10,  // built by the reader as an object
  GLOG_REC_FILE_SIZE = 292,
  GLOG_FIELD_TEXT = 1,
  GLOG_FIELD_TEXT_OFFSET = 280,
};
constexpr int kGlogDictionaryBlock = 128;
constexpr int kGlogDataBlock = 129;
constexpr const char* GLOG_EXTENSION = ".glog";
constexpr const char* GLOG_DOCUMENT_TEXT = "GELVARA MatchSet Log";
constexpr const char* GLOG_DICT_NAME = "MatchSetLog";
// Older copies kept beside the current file.
constexpr int kGlogKeptCopies = 10;
// The time formatter's flags of a stamp line (date and 12-hour time).
constexpr unsigned kGlogStampFlags = 258;

constexpr const char* GLOG_WARNING_OPEN = "********** Warning **********\n";
constexpr const char* GLOG_WARNING_CLOSE = "*****************************\n";
constexpr const char* GLOG_LOAD_FAILED = "Unable to load Experiment log.";
// What the experiment does without a damaged log file.
constexpr const char* GLOG_DAMAGED_WITHOUT = "The Experiment's log starts again.";
constexpr const char* GLOG_SAVE_FAILED = "Unable to save Experiment log.";

// What the log needs of its experiment: where the file goes, and the
// detection logs of the member gels in member order (member 1 first) for an
// experiment that has no log of its own yet.
struct MatchSetLogPlace {
  std::string data_directory;
  std::string item_file_name;  // the experiment item's file name, "liver.ms"
  std::vector<std::string> detection_logs;  // ad_log_filename of each member in use
  bool regulated = false;                   // written in the regulated format
};

// The persisted part of the log: the root record of the ".glog" file.
struct MatchSetLogRecord {
  mm_string m_logString;
};

class MatchSetLog : public MatchSetLogRecord {
 public:
  MatchSetLog();
  MatchSetLog(const MatchSetLog& other);
  MatchSetLog& operator=(const MatchSetLog& other);
  ~MatchSetLog();

  void mAppend(const char* text, int level);
  void mAppendWarning(const char* text);
  // The current date and time, at the current level.
  void mStamp();

  const std::string& mMakePath(const MatchSetLogPlace& place);
  // 0, or 1 after the alert that says why.
  int mLoad(const MatchSetLogPlace& place);
  int mSave(const MatchSetLogPlace& place);
  // The first member's detection log found becomes the text; 0.
  int mImportDetectionLogs(const MatchSetLogPlace& place);

  const char* mText() const { return m_logString.m_buffer ? m_logString.m_buffer : ""; }
  bool mHasText() const { return m_logString.m_length > 0; }
  bool mChanged() const { return changed != 0; }
  int mLevel() const { return level; }
  const std::string& mPath() const { return path; }
  // Replaces the whole text (marks the log changed).
  void mSetText(const char* text);
  void mClear();

  // The heap of the text; the reader allocates the stored text in it.
  mm_heap* mHeap() { return &heap; }
  MatchSetLogIO* m_file = nullptr;  // only during a load or save

 private:
  void mSetupHeap();
  void mAppendBytes(const char* text, std::size_t length);
  static void mOnHeapMoved(void* self, void* new_base, void* old_base);

  mm_heap heap{};
  int32_t changed = 0;
  int32_t level = 0;
  std::string path;
  // Room of the text's block; grown geometrically so that a long log is
  // built in linear time.
  uint32_t m_capacity = 0;
};

// The stable-file reader and writer of one load or save.
class MatchSetLogIO : public CStableFileIO {
 public:
  explicit MatchSetLogIO(MatchSetLog* owner);
  MatchSetLogIO(const MatchSetLogIO&) = delete;
  MatchSetLogIO& operator=(const MatchSetLogIO&) = delete;
  ~MatchSetLogIO();

  void mRegisterRecordTypes() override;
  void* mAllocateRecords() override;
  bool mIsHeapType(int type) override;

  // The text of the file at path; throws on a damaged or foreign file.
  std::string mReadText(const char* path);
  // Writes the log into a new file open at handle.
  void mWriteLog(SFB_Handle* handle);

 private:
  MatchSetLog* m_owner;
  MatchSetLogRecord m_read;  // the root as read, checked before use
  bool m_rootGiven = false;
};

// Makes the experiments' logs real ones (the program's start-up list).
void match_set_log_install();

// The workset item below the root that holds the experiment (by its id).
Wsitem* mset_find_item(const MatchSet* set);

// True when the name is longer than ".glog" and ends with it.
bool glog_is_log_name(const char* name);

// The older copy names of a log, newest first: "<base>_<stamp>.glog" and,
// for later saves within the same second, "<base>_<stamp>-2.glog", ...
std::vector<std::string> glog_older_copies(const std::string& directory, const std::string& base);

// The panel that shows an experiment's log.
enum : int32_t {
  LOGPNL_FRAME_TEXT = 101,
  LOGPNL_LABEL = 102,
  LOGPNL_TEXT = 103,
  LOGPNL_FRAME_BUTTONS = 104,
  LOGPNL_OK = 105,
  LOGPNL_PRINT = 106,
};
constexpr int kLogPanelRows = 25, kLogPanelColumns = 50;
constexpr const char* LOGPNL_REPORT_TITLE = "Experiment Log - ";

class MatchSetLogPanel : public CPanel {
 public:
  // The experiment's item name (for the report's title) and its log; a
  // missing log or name throws CTLException.
  MatchSetLogPanel(const char* item_name, const MatchSetLog* log);
  // The log of an experiment open in the workset; an experiment without log
  // or not in the workset throws CTLException.
  explicit MatchSetLogPanel(const MatchSet* set);
  ~MatchSetLogPanel() override;

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Opens the text report of the log; the report belongs to its window.
  void mPrint();
  const std::string& mShownText() const { return m_text; }

 private:
  std::string m_itemName;
  std::string m_text;
};
