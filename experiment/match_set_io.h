// The experiment file (".ms", ".hms"): a stable file holding the
// experiment's object graph (dictionary block 128, records block 129), its
// spot match lists (130, 131) and the experiment item's audit trail (126,
// 127), written in the order 128, 129, 130, 131, 126, 127.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stable_file_io.h"

class MatchSet;
class MatchSetMember;
class WsFileItem;

// The experiment schema and its record types.
enum : uint16_t {
  MSIO_FILE_TYPE = 1297,
  MSIO_VERSION = 1000,
  MSIO_REC_MATCH_SET = 1000,
  MSIO_REC_MASTER = 1010,
  MSIO_REC_MASTER_PTR = 1011,
  MSIO_REC_MEMBER = 1020,
  MSIO_REC_MEMBER_PTR = 1021,
  MSIO_REC_MEMBER_VECTOR = 1022,
  MSIO_REC_SUBWIN = 1030,
  MSIO_REC_SUBWIN_PTR = 1031,
  MSIO_REC_SUBWIN_VECTOR = 1032,
  MSIO_REC_CURVE = 1033,
  MSIO_REC_CURVE_PTR = 1034,
  // Every experiment record is built by the reader as an object.
  MSIO_REC_FLAGS = 0x10,
};
constexpr int kMsioDictionaryBlock = 128;
constexpr int kMsioDataBlock = 129;
// The container reserves 2 x 50 + 1 block entries.
constexpr int kMsioBlockParameter = 50;
// The header description: the prefix, a blank and the experiment id.
inline constexpr const char* kMsioHeaderPrefix = "Tovalin MatchSet File - ID";
// Reading refuses a file whose records do not hold together with this code
// ("Corrupted file: bad file format.").
constexpr int kMsioDamagedCode = 11;

// The file image of an experiment being read: plain records whose pointers
// the record layer fills, checked whole before the experiment takes them.
struct MsioImage;

class MatchSetIO : public CStableFileIO {
 public:
  // Throws the internal error without an experiment.
  explicit MatchSetIO(MatchSet* set, bool constructBase = true);
  MatchSetIO(const MatchSetIO&) = delete;
  MatchSetIO& operator=(const MatchSetIO&) = delete;
  ~MatchSetIO();

  void mRegisterRecordTypes() override { mRegisterSchema(); }
  void* mAllocateRecords() override { return mCreateObject(); }
  bool mIsHeapType(int) override { return false; }

  void mRegisterSchema();
  void* mCreateObject();

  // Writes the experiment to the item's path (or the path given). The old
  // file stays whole until the new one is complete: the save goes through
  // the stable file's journal.
  void mWrite();
  void mWriteTo(const std::string& path);
  // Reads the file into the experiment. A file whose records do not hold
  // together throws CTLSFileException 11; the experiment is then empty.
  void mRead(const std::string& path);

  MatchSet* m_set = nullptr;
  WsFileItem* m_item = nullptr;
  std::string m_path;

 private:
  void mPinLayout();
  void mAdopt();
  std::unique_ptr<MsioImage> m_image;
};

// For tests of failed saves: called after each block written (129, 131,
// 127); a hook that throws stops the save there. Null: none.
void msio_set_block_hook(void (*hook)(int block));

// The experiment id in a file's header; 0 when there is none.
int64_t mset_read_file_id(const char* path);
// The header description of an experiment with this id.
std::string mset_header_text(int64_t id);
