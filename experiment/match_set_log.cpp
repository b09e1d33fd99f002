/*
 * Keeps an experiment's log as text in a moveable heap, stores it in a stable file and shows it in
 * a panel. Additions pass through one append step that grows the text's block as needed. A load
 * reads the stored text into the same heap, copies it out and only then replaces the current text;
 * meanwhile the log points at its reader so that a heap move reaches both. A save hands the
 * writing step to the document saver, together with callbacks that name and prune the older
 * copies. The experiment's own methods work out where the file goes and do nothing when there is
 * no log.
 */
#include "experiment/match_set_log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "detection/gel_spots.h"
#include "experiment/experiment_services.h"
#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/document_save.h"
#include "foundation/drives_backups.h"
#include "experiment/match_set_data_dir.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/small_memory.h"
#include "foundation/stable_dictionary.h"
#include "foundation/stable_file.h"
#include "foundation/stable_records.h"
#include "foundation/text_utils.h"
#include "panels/panel_builder.h"
#include "reports/report.h"
#include "reports/table_reports.h"
#include "shell/preferences.h"
#include "window/commands/app_flags.h"
#include "window/panels/panel_element_state.h"
#include "window/services/command_services.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kLogHeapName = "MatchSetLog";
// A quarter of this, 64 bytes, is also the smallest block mAppendBytes asks for.
constexpr uint32_t kLogHeapGrowth = 256;
constexpr const char* kLogTag = "MatchSetLog";
constexpr uint16_t kMmStringType = 131;
constexpr const char* kDetectionLogExtension = ".adl";
constexpr const char* kGlogCopyExtension = "glog";
// The stamp of an older copy: the foundation's backup stamps, so that the
// copies of every document read alike.
constexpr unsigned kCopyStampFlags = TM_DATE_YMD | TM_TIME_HMS;
// The highest number has four digits, the most that parse_copy_stamp accepts; a higher limit here
// needs a change there, or the numbered copies would not be listed and pruned.
constexpr int kMaxSameSecondCopies = 1000;
// The block table of a log file: two blocks and room to spare (2 x 2 + 1).
constexpr int kGlogBlockTableEntries = 2 * 2 + 1;

// The record type of the log as the program holds it; its file layout is
// pinned to the documented one below.
Field g_logFields[] = {
    sf_field(GLOG_FIELD_TEXT, kMmStringType, offsetof(MatchSetLogRecord, m_logString), "m_logString"),
};
const Record g_logRecord =
    sf_record(GLOG_REC_LOG, "MatchSetLog", sizeof(MatchSetLogRecord), g_logFields, 1, GLOG_REC_VERSION, GLOG_REC_FLAGS);

// Where every block the reader put into the heap lies, by offset from the
// heap's base (which may move while the read goes on).
struct HeapRun {
  int type;
  uint32_t bytes;
};

// True for exactly 19 characters in which each 'd' of the shape stands for a digit and the other
// characters match as they are. It checks the form only, so a month of 99 passes.
bool copy_stamp_shape(const std::string& stamp) {
  static const char shape[] = "dddd-dd-dd dd:dd:dd";
  if (stamp.size() != sizeof shape - 1) return false;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    // The cast matters: isdigit is undefined for a negative char, which a file name with non-ASCII
    // bytes can hold.
    bool digit = std::isdigit(static_cast<unsigned char>(stamp[i])) != 0;
    if (shape[i] == 'd' ? !digit : stamp[i] != shape[i]) return false;
  }
  return true;
}

// The stamp and the same-second number (1 for none) of an older copy's
// middle part, or false for a name this code did not write.
bool parse_copy_stamp(const std::string& middle, std::string* stamp, int* number) {
  // The date has dashes of its own at positions 4 and 7, so the search starts behind the 19
  // characters of the stamp. A dash found further on leaves too long a stamp, which the shape
  // check refuses.
  std::size_t dash = middle.find('-', 19);
  std::string s = dash == std::string::npos ? middle : middle.substr(0, dash);
  if (!copy_stamp_shape(s)) return false;
  int n = 1;
  if (dash != std::string::npos) {
    // Only numbers as mSave writes them pass: "-2" and "-12" do, while "-1", "-02" and "-" do not,
    // because the first copy of a second carries no number.
    std::string digits = middle.substr(dash + 1);
    if (digits.empty() || digits.size() > 4 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return false;
    n = std::atoi(digits.c_str());
    if (n < 2) return false;
  }
  *stamp = s;
  *number = n;
  return true;
}

// The last part of a path written with either separator.
std::string base_name(const std::string& path) {
  // Without a separator the whole path is the name; "logs/" gives an empty name, which the caller
  // has to refuse.
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string log_base_name(const MatchSetLogPlace& place) { return place.item_file_name; }

void show_failure(const char* message, const char* detail) {
  app_commands().mAlert(ALERT_ERROR, message, detail, nullptr);
}

}  // namespace

// ---------------------------------------------------------------- log text

MatchSetLog::MatchSetLog() { mSetupHeap(); }

// The record base is built empty instead of copied, since the other log's buffer pointer leads
// into the other log's heap. The text is copied into a heap of this log's own. The path is not
// taken over; the next load or save sets it.
MatchSetLog::MatchSetLog(const MatchSetLog& other) : MatchSetLogRecord() {
  mSetupHeap();
  mSetText(other.mText());
  // Has to follow mSetText, which marks the log changed in any case.
  changed = other.changed;
  level = other.level;
}

MatchSetLog& MatchSetLog::operator=(const MatchSetLog& other) {
  if (this == &other) return *this;
  std::string text = other.mText();
  mSetText(text.c_str());
  changed = other.changed;
  level = other.level;
  return *this;
}

MatchSetLog::~MatchSetLog() {
  // The text lies in the heap, so it is given back before the heap is destroyed.
  m_logString.mDelete();
  mm_destroy(&heap);
}

// Gives the log its own heap and registers this object's address for move notices. The address
// stays registered with the heap, so a log must never be relocated by copying its bytes.
void MatchSetLog::mSetupHeap() {
  char auxname[32];
  std::snprintf(auxname, sizeof auxname, "Log%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  if (mm_setup(&heap, kLogHeapName, auxname, kLogHeapGrowth, &MatchSetLog::mOnHeapMoved, this) != 0)
    throw CTLMemoryException("Not enough memory");
  m_logString = mm_string(&heap);
}

// Called when the heap's base changes. The text pointer is shifted to the new base, and a read in
// progress is told as well because it holds blocks in the same heap. Pointers kept elsewhere, such
// as an earlier result of mText, are stale afterwards.
void MatchSetLog::mOnHeapMoved(void* self, void* new_base, void* old_base) {
  auto* log = static_cast<MatchSetLog*>(self);
  mm_rebase(log->m_logString.m_buffer, new_base, old_base);
  if (log->m_file) log->m_file->mOnHeapMoved(new_base, old_base);
}

// Adds bytes and keeps the text terminated; the length leaves out the terminator. The bytes must
// not come from this log's own text, because the reallocation may move it before they are copied.
void MatchSetLog::mAppendBytes(const char* text, std::size_t length) {
  if (length == 0) return;
  uint64_t need = uint64_t(m_logString.m_length) + length + 1;
  // Keeps the 32-bit sizes from overflowing: the block grows only while its capacity is below the
  // need, so twice the capacity still fits in 32 bits.
  if (need > UINT32_MAX / 2) throw CTLMemoryException("Not enough memory");
  if (!m_logString.m_buffer || need > m_capacity) {
    // The new size is the largest of the need, twice the old capacity and 64. A first line of 10
    // bytes needs 11 and gets 64; when the need reaches 65 the block grows to 128.
    uint64_t grown = std::max<uint64_t>(need, uint64_t(m_capacity) * 2);
    grown = std::max<uint64_t>(grown, kLogHeapGrowth / 4);
    void* p = mm_realloc(&heap, m_logString.m_buffer, uint32_t(grown), kLogTag);
    if (!p) throw CTLMemoryException("Not enough memory");
    m_logString.m_buffer = static_cast<char*>(p);
    if (m_logString.m_length == 0) m_logString.m_buffer[0] = '\0';
    m_capacity = uint32_t(grown);
  }
  std::memcpy(m_logString.m_buffer + m_logString.m_length, text, length);
  m_logString.m_length += uint32_t(length);
  m_logString.m_buffer[m_logString.m_length] = '\0';
}

// Adds one line, indented by one blank per level, and makes its level the current one. A null text
// gives a line of blanks only.
void MatchSetLog::mAppend(const char* text, int new_level) {
  // A blank line sets off a new group of steps. After a line at level 2, a line at level 1 or 0
  // gets one and a line at level 2 or 3 does not; a line at level 0 gets one whenever there is
  // text before it.
  if (mHasText() && (new_level == 0 || new_level < level)) mAppendBytes("\n", 1);
  level = new_level;
  std::string line(std::size_t(std::max(new_level, 0)), ' ');
  line += text ? text : "";
  line += '\n';
  mAppendBytes(line.data(), line.size());
  changed = 1;
}

// The frame is not indented and the current level stays as it is, so the next step is spaced as if
// the warning were not there.
void MatchSetLog::mAppendWarning(const char* text) {
  std::string block = "\n";
  block += GLOG_WARNING_OPEN;
  block += text ? text : "";
  block += "\n";
  block += GLOG_WARNING_CLOSE;
  mAppendBytes(block.data(), block.size());
  changed = 1;
}

void MatchSetLog::mStamp() { mAppend(tm_format_now(kGlogStampFlags), level); }

// Frees the old text before it reads the new one, so the argument must not point into this log's
// own text. The capacity returns to 0 along with the block, or the next append would take the room
// for still there. Null and empty text both leave the log empty.
void MatchSetLog::mSetText(const char* text) {
  m_logString.mDelete();
  m_capacity = 0;
  if (text && *text) mAppendBytes(text, std::strlen(text));
  changed = 1;
}

// Unlike mSetText with an empty text, this also resets the level and leaves the log unchanged, as
// a new log is.
void MatchSetLog::mClear() {
  m_logString.mDelete();
  m_capacity = 0;
  level = 0;
  changed = 0;
}

// ---------------------------------------------------------------- file

const std::string& MatchSetLog::mMakePath(const MatchSetLogPlace& place) {
  path = path_join(place.data_directory, place.item_file_name + GLOG_EXTENSION);
  return path;
}

// Takes the first detection log that can be read, in member order, and skips blank names and
// missing files. Finding none is no failure and leaves the text alone. An imported text counts as
// changed, since it is not yet in a log file of the experiment.
int MatchSetLog::mImportDetectionLogs(const MatchSetLogPlace& place) {
  const UserPreferences& prefs = user_preferences();
  std::string directory = prefs.paths.log_path ? prefs.paths.log_path : "";
  for (const std::string& name : place.detection_logs) {
    if (str_blank(name.c_str())) continue;
    // Only the name counts: a gel spots file never points the log outside
    // the log directory.
    std::string file = base_name(name);
    if (file.empty() || file == "." || file == "..") continue;
    std::string log_path = path_join(directory, file + kDetectionLogExtension);
    std::unique_ptr<char, SmFree> text(file_read_text(log_path.c_str()));
    if (!text) continue;
    std::string copy = text.get();
    mSetText(copy.c_str());
    break;
  }
  return 0;
}

// Without a log file the text comes from the members' detection logs and the result is 0. When
// reading fails, the present text stays, because it is replaced only after the whole file has been
// read.
int MatchSetLog::mLoad(const MatchSetLogPlace& place) {
  mMakePath(place);
  if (!file_exists(path.c_str())) return mImportDetectionLogs(place);
  try {
    std::string text;
    {
      // The reader lives only in this block, so it is gone before mSetText changes the heap it
      // worked in.
      MatchSetLogIO io(this);
      text = io.mReadText(path.c_str());
    }
    int32_t old_level = level;
    mSetText(text.c_str());
    level = old_level;
    // The text now equals the file, so the mark that mSetText made is taken back.
    changed = 0;
    return 0;
  } catch (const CTLException& e) {
    // The next save writes a new log: the damaged one is out of its way.
    mset_report_damaged(path, e.text(), GLOG_DAMAGED_WITHOUT);
  } catch (...) {
    show_failure(GLOG_LOAD_FAILED, nullptr);
  }
  return 1;
}

// Replaces the log file and keeps the previous one as an older copy. On any failure the user is
// alerted, the result is 1 and the log stays marked as changed.
int MatchSetLog::mSave(const MatchSetLogPlace& place) {
  mMakePath(place);
  try {
    const std::string base = log_base_name(place);
    const std::string directory = place.data_directory;
    // The previous log stays in place until the new one is whole; it is kept
    // as an older copy as well, its name numbered when a copy of this second
    // exists.
    DocumentCopies copies;
    copies.name = [&] {
      const std::string stamp = tm_format(tm_now(), kCopyStampFlags);
      // Number 1 stands for the plain stamp, so the second copy within a second ends in "-2" and
      // the third in "-3". When all the names are taken, the exception ends the save.
      for (int n = 1; n <= kMaxSameSecondCopies; ++n) {
        const std::string middle = n == 1 ? stamp : stamp + "-" + std::to_string(n);
        const std::string kept = path_join(directory, base + "_" + middle + "." + kGlogCopyExtension);
        if (!file_exists(kept.c_str())) return kept;
      }
      throw CTLException("The older Experiment log could not be kept.");
    };
    copies.prune = [directory, base] {
      const std::vector<std::string> older = glog_older_copies(directory, base);
      // The list is newest first, so the copies beyond the limit are the oldest: of 12 copies,
      // those at index 10 and 11 go.
      for (std::size_t i = kGlogKeptCopies; i < older.size(); ++i)
        file_delete_regular(path_join(directory, older[i]).c_str());
    };
    stable_document_save(
        path, kGlogBlockTableEntries, GLOG_DOCUMENT_TEXT, place.regulated,
        [&](SFB_Handle* handle, const std::string&) {
          MatchSetLogIO io(this);
          io.mWriteLog(handle);
        },
        copies);
  } catch (const CTLException& e) {
    show_failure(GLOG_SAVE_FAILED, e.text());
    return 1;
  } catch (...) {
    show_failure(GLOG_SAVE_FAILED, nullptr);
    return 1;
  }
  changed = 0;
  return 0;
}

// Lists only names made of the base, "_", a valid stamp with or without a number, and the
// extension. Since the caller deletes from this list, the strict check keeps files of other names
// out of it, such as the current log, which has no stamp.
std::vector<std::string> glog_older_copies(const std::string& directory, const std::string& base) {
  std::string prefix = base + "_";
  std::string suffix = std::string(".") + kGlogCopyExtension;
  int count = 0;
  // Listing patterns treat '*' and '?' specially: the prefix is matched here.
  char** names = dir_list(directory.empty() ? "." : directory.c_str(), nullptr, &count, LIST_FILES, "*.glog");
  struct Copy {
    std::string stamp;
    int number;
    std::string name;
  };
  std::vector<Copy> copies;
  for (int i = 0; i < count; ++i) {
    std::string file = names[i];
    // The length test comes first: it makes sure that prefix and suffix do not overlap and that
    // something is left between them, so the subtractions cannot wrap.
    if (file.size() <= prefix.size() + suffix.size() || file.compare(0, prefix.size(), prefix) != 0 ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string middle = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
    Copy c{{}, 1, file};
    if (parse_copy_stamp(middle, &c.stamp, &c.number)) copies.push_back(std::move(c));
  }
  str_array_free(names, nullptr, count);
  // The stamps have a fixed width with the largest unit first, so comparing them as text orders
  // them by time. The numbers are compared as numbers, which puts 10 before 9.
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    if (a.stamp != b.stamp) return a.stamp > b.stamp;
    return a.number > b.number;
  });
  std::vector<std::string> out;
  for (const Copy& c : copies) out.push_back(c.name);
  return out;
}

bool glog_is_log_name(const char* name) {
  if (!name) return false;
  std::size_t n = std::strlen(name), e = std::strlen(GLOG_EXTENSION);
  return n > e && std::strcmp(name + n - e, GLOG_EXTENSION) == 0;
}

// ---------------------------------------------------------------- file object

MatchSetLogIO::MatchSetLogIO(MatchSetLog* owner) : CStableFileIO(owner ? owner->mHeap() : nullptr), m_owner(owner) {
  m_read.m_logString = mm_string(owner->mHeap());
  mRegisterRecordTypes();
}

// Clears the log's pointer only if it still names this reader, so another reader's entry is left
// alone.
MatchSetLogIO::~MatchSetLogIO() {
  if (m_owner && m_owner->m_file == this) m_owner->m_file = nullptr;
}

// Describes the file's dictionary and then pins the log record to its file layout. The pinning
// comes after sf_check_dictionary so that these offsets and sizes are the ones left standing.
void MatchSetLogIO::mRegisterRecordTypes() {
  m_dictionary->type = GLOG_FILE_TYPE;
  m_dictionary->flags = GLOG_DICT_FLAGS;
  m_dictionary->version = GLOG_DICT_VERSION;
  m_dictionary->name = GLOG_DICT_NAME;
  mAddRecordType(&g_logRecord);
  mRegisterBuiltinTypes();
  // The log record keeps its documented place and size in the file.
  sf_check_dictionary(m_dictionary.get());
  Record* r = sf_find_record(m_dictionary.get(), GLOG_REC_LOG);
  Field* f = r ? sf_find_field(r, GLOG_FIELD_TEXT) : nullptr;
  // The text field starts at 280 in a record of 292 bytes, so it may take up to 12 bytes. A larger
  // one would run past the record's end.
  if (!f || GLOG_FIELD_TEXT_OFFSET + f->file_size * f->count > GLOG_REC_FILE_SIZE) throw CTLException(kLogTag);
  f->file_offset = GLOG_FIELD_TEXT_OFFSET;
  r->file_size = GLOG_REC_FILE_SIZE;
  // Place and size in the file differ from those in memory, so the record must not be treated as
  // having one layout for both.
  r->same_layout = 0;
}

// The root record is a member of this object and not a heap block; records of other types lie in
// the log's heap.
bool MatchSetLogIO::mIsHeapType(int type) { return type != GLOG_REC_LOG; }

// Gives the reader the place for its current record. The root is handed out once per read and only
// at the expected size, and otherwise only non-empty string data gets room. Null refuses a second
// root, an empty block or an unexpected type.
void* MatchSetLogIO::mAllocateRecords() {
  if (m_recordType == GLOG_REC_LOG) {
    if (m_rootGiven || m_recordBytes != sizeof(MatchSetLogRecord)) return nullptr;
    m_rootGiven = true;
    return &m_read;
  }
  if (m_recordBytes == 0 || m_recordType != SF_string_data) return nullptr;
  return mm_alloc(m_owner->mHeap(), m_recordBytes, kLogTag);
}

// Reads the file into the log's heap beside the present text and returns a copy of the stored
// text, which is empty if the file holds none. Damaged content throws; the log's own text is not
// touched in either case.
std::string MatchSetLogIO::mReadText(const char* path) {
  mm_heap* heap = m_owner->mHeap();
  m_rootGiven = false;
  m_read.m_logString.m_buffer = nullptr;
  // From here on a heap move during the read is passed on to this reader.
  m_owner->m_file = this;
  // What the read put into the heap goes again once the text is copied.
  struct Release {
    MatchSetLogIO* io;
    // Runs on a throw as well as on a normal return, in which case the returned string has already
    // been built from the block.
    ~Release() {
      io->m_owner->m_file = nullptr;
      if (io->m_read.m_logString.m_buffer) mm_free(io->m_owner->mHeap(), io->m_read.m_logString.m_buffer, kLogTag);
      io->m_read.m_logString.m_buffer = nullptr;
    }
  } release{this};
  mOpen(path, true, 0, nullptr, false);
  mRead(kGlogDictionaryBlock, kGlogDataBlock);
  mClose();
  // The read counts only if the root was asked for, has the log's type and is the very record
  // handed out.
  if (!m_rootGiven || m_result.type != GLOG_REC_LOG || m_result.address != &m_read)
    throw CTLSFileException(SFB_ERR_BAD_FILE_FORMAT);
  const char* text = m_read.m_logString.m_buffer;
  if (!text) return std::string();
  // The stored text lies in a block of the heap that the reader terminated;
  // its length field is not trusted.
  if (text < heap->base || text >= heap->base + heap->size) throw CTLSFileException(SFB_ERR_BAD_FILE_FORMAT);
  std::size_t room = std::size_t(heap->base + heap->size - text);
  // The search for the terminator stops at the heap's end. A length equal to the room means that
  // none was found.
  std::size_t length = strnlen(text, room);
  if (length == room) throw CTLSFileException(SFB_ERR_BAD_FILE_FORMAT);
  return std::string(text, length);
}

// The handle is opened by the document saver. The record written is a local one that holds just
// the persisted part of the log.
void MatchSetLogIO::mWriteLog(SFB_Handle* handle) {
  mSetHandle(handle);
  MatchSetLogRecord root;
  root.m_logString = m_owner->m_logString;
  mWrite(kGlogDictionaryBlock, kGlogDataBlock, &root, GLOG_REC_LOG);
  mCommit();
  mClose();
}

// ---------------------------------------------------------------- panel

MatchSetLogPanel::MatchSetLogPanel(const char* item_name, const MatchSetLog* log) {
  // The text is copied, so later changes to the log do not show in an open panel and the log may
  // go away before the panel does.
  if (!item_name || !log) throw CTLException("Unable to find the Experiment.");
  m_itemName = item_name;
  m_text = log->mText();
}

MatchSetLogPanel::~MatchSetLogPanel() = default;

void MatchSetLogPanel::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder text = root.mAddFrame(LOGPNL_FRAME_TEXT, ROW_NEW);
  text.mAddLabel(LOGPNL_LABEL, ROW_NEW, "Experiment log:");
  text.mAddTextList(LOGPNL_TEXT, ROW_NEW, &m_text, kLogPanelRows, kLogPanelColumns);
  PanelBuilder buttons = root.mAddFrame(LOGPNL_FRAME_BUTTONS, ROW_NEW);
  buttons.mAddButton(LOGPNL_OK, ROW_NEW, "OK", LOGPNL_OK);
  buttons.mAddButton(LOGPNL_PRINT, ROW_SAME, "Print", LOGPNL_OK);
  mSetCancelControl(LOGPNL_OK);
}

void MatchSetLogPanel::mUpdateControls() { mEnableControl(LOGPNL_PRINT, !m_text.empty()); }

// The unique_ptr frees the report if adding the text throws; release then hands it over to be
// opened.
void MatchSetLogPanel::mPrint() {
  auto report = std::make_unique<CTextReport>(LOGPNL_REPORT_TITLE + m_itemName, nullptr);
  report->mAddText(m_text);
  CReport::mOpen(report.release());
}

// OK and Print both close the panel, Print after opening the report. Other controls leave it open.
int MatchSetLogPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (event.ident != LOGPNL_OK && event.ident != LOGPNL_PRINT) return PANEL_GO_ON;
  if (event.ident == LOGPNL_PRINT) mPrint();
  if (pnl* record = mGetRecord()) record->state |= PNL_CLOSING;
  if (mRunningModally()) {
    mSetModalResult(PANEL_END_MODAL);
    return PANEL_END_MODAL;
  }
  // A panel that does not run modally owns itself, so no member may be used after this line.
  delete this;
  return PANEL_STOP;
}

// ---------------------------------------------------------------- experiment

namespace {

constexpr const char* kLockedText = "The Experiment is locked.";
constexpr const char* kLockedDetail = "Close all other dialogs and try again.";
// The claims of an experiment nobody else uses: its window's, its own and
// its registered editor's.
constexpr int kMsetFreeClaims = 3;

// Creates, copies and deletes the logs for the experiment, so a log made here is also freed here.
// Copying a missing log gives an empty one, and a missing log counts as unchanged.
class MatchSetLogServices : public ExperimentLogServices {
 public:
  MatchSetLog* mNewLog(MatchSet*) override { return new MatchSetLog(); }
  MatchSetLog* mCopyLog(const MatchSetLog* log, MatchSet*) override {
    return log ? new MatchSetLog(*log) : new MatchSetLog();
  }
  void mDeleteLog(MatchSetLog* log) override { delete log; }
  bool mLogChanged(const MatchSetLog* log) override { return log && log->mChanged(); }
};

}  // namespace

void match_set_log_install() {
  // Static because the registration keeps a pointer to it; a second call registers the same object
  // again.
  static MatchSetLogServices services;
  experiment_set_log_services(&services);
}

MatchSetLogPlace MatchSet::mLogPlace() const {
  MatchSetLogPlace place;
  place.data_directory = m_dataDirectory;
  place.item_file_name = m_item ? m_item->mGetFileName() : std::string();
  // Counting starts at 1 because member 0 is the master. A member without gel spots adds an empty
  // name, which the import skips.
  for (int n = 1; n <= mUsedMemberCount(); ++n) {
    GelSpots* gs = mGetMemberGelSpots(n);
    place.detection_logs.push_back(gs ? gs->ad_log_filename : std::string());
  }
  place.regulated = app_flags_test(APP_CFR_MODE);
  return place;
}

void MatchSet::mLogAppend(const char* text, int level) {
  if (m_log) m_log->mAppend(text, level);
}
void MatchSet::mLogWarning(const char* text) {
  if (m_log) m_log->mAppendWarning(text);
}
void MatchSet::mLogStamp() {
  if (m_log) m_log->mStamp();
}
int MatchSet::mLoadLog() { return m_log ? m_log->mLoad(mLogPlace()) : 0; }
int MatchSet::mSaveLog() { return m_log ? m_log->mSave(mLogPlace()) : 0; }
bool MatchSet::mHasLogText() const { return m_log && m_log->mHasText(); }

// True, after an alert, when somebody else uses the experiment. Up to two claims are free and more
// than three are locked. Exactly three are free only if one of them belongs to the registered
// editor; without an editor, three count as locked.
bool MatchSet::mCheckLocked(const PlacementDesc* /*placement*/) const {
  if (!m_item) return false;
  int claims = m_item->mClaimCount();
  if (claims < kMsetFreeClaims) return false;
  if (claims == kMsetFreeClaims && m_lockOwner.m_notify) {
    // The owner's own claim may be any of them: a claim given back earlier
    // (a dialog's, the detection wizard's) leaves its place to a later one.
    for (int i = 0; i < claims; ++i) {
      // Callback and owner must both match, since either one alone could belong to another user of
      // the item.
      const WsClaim* c = m_item->mClaimAt(i);
      if (c && c->callback == m_lockOwner.m_notify && c->owner == m_lockOwner.m_owner) return false;
    }
  }
  app_commands().mAlert(ALERT_ALERT, kLockedText, kLockedDetail, nullptr);
  return true;
}

// Returns the first member that the master is derived from. 0 means none and cannot be mistaken
// for a member, because 0 is the master itself.
int MatchSet::mFindMasterSourceMember() const {
  GelSpots* master = mGetMemberGelSpots(0);
  if (!master) return 0;
  for (int n = 1; n <= m_memberCount; ++n)
    if (GelSpots* gs = mGetMemberGelSpots(n); gs && master->mIsDerivedFrom(*gs)) return n;
  return 0;
}

namespace {

// Searches depth first, an item before its children, so the first match in tree order wins.
Wsitem* find_experiment_item(Wsitem* item, int64_t id) {
  if (!item) return nullptr;
  if (MatchSet* s = item->mGetMatchSet(); s && s->m_msetId == id) return item;
  for (int i = 0; i < item->mChildCount(); ++i)
    if (Wsitem* found = find_experiment_item(item->mChildAt(i), id)) return found;
  return nullptr;
}

}  // namespace

Wsitem* mset_find_item(const MatchSet* set) {
  // An id of 0 means that the experiment has none yet; searching for it could match a different
  // experiment that also has none.
  if (!set || set->m_msetId == 0) return nullptr;
  return find_experiment_item(ws_root_item(), set->m_msetId);
}

MatchSetLogPanel::MatchSetLogPanel(const MatchSet* set) {
  Wsitem* item = mset_find_item(set);
  // A null set gives no item, so the test of the item has to come before the set is followed.
  if (!item || !set->m_log) throw CTLException("Unable to find the Experiment.");
  m_itemName = item->mName();
  m_text = set->m_log->mText();
}
