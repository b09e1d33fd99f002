// The annotation file of an experiment: "<item name>.san" in its data
// directory, a stable file (type 21313, version 2000) whose object graph is
// the category list with its categories and entries. Experiments without one
// take their annotations from the older ".ant" text files, one a category,
// which are read and never written.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/stable_plain_records.h"

class CSpotAnnotCategory;
class CSpotAnnotStore;

constexpr const char* kAnnotFileExtension = ".san";
constexpr const char* kAnnotOldExtension = ".ant";
constexpr const char* kAnnotBackupFolder = "backup";
constexpr uint16_t kAnnotDictionaryType = 21313;
constexpr uint16_t kAnnotDictionaryVersion = 2000;
constexpr uint16_t kAnnotRecordVersion = 1000;
constexpr const char* kAnnotDictionaryName = "Spot Annotations";
constexpr const char* kAnnotFileDescription = "GELVARA Spot Annotations";
// Room for 101 blocks: the size parameter 50, doubled plus one.
constexpr int kAnnotBlockTableEntries = 2 * 50 + 1;
constexpr const char* kAnnotLoadFailed = "Unable to load annotations.";
constexpr const char* kAnnotSaveFailed = "Unable to save annotations.";
constexpr const char* kAnnotOldReadFailed = "Unable to read annotation file.";

enum : uint16_t {
  ANNOT_REC_ENTRY = 1000,
  ANNOT_REC_ENTRY_PTR = 1001,
  ANNOT_REC_ENTRY_LIST = 1002,
  ANNOT_REC_CATEGORY = 1010,
  ANNOT_REC_CATEGORY_PTR = 1011,
  ANNOT_REC_CATEGORY_LIST = 1012,
  ANNOT_REC_KEYWORD_PTR = 1020,
  ANNOT_REC_KEYWORD_LIST = 1021,
};

// Whether the name ends in ".san" (case matters) after something.
bool annot_is_annotation_file(const char* name);

// Reads and writes the store's categories as one stable file. The records
// read are checked whole before the store takes a category from them.
class CSpotAnnotIO : public CPlainRecordIO {
 public:
  // CTLException "HA" without a store or with a blank path.
  CSpotAnnotIO(CSpotAnnotStore* store, const std::string& path);
  ~CSpotAnnotIO();

  void mRegisterRecordTypes() override;
  // The store's categories, written to the open file.
  void mWriteStore();
  // Replaces the store's categories by those of the file at the path.
  void mReadStore();

 private:
  CSpotAnnotStore* m_store;
};

// The path of a category's old-format file in the directory: empty for a
// name that names no file there ("/" or "\" in it, or a leading ".").
std::string annot_old_file_path(const CSpotAnnotCategory& category, const std::string& directory);
// Reads the old-format file into the category; a file that cannot be read
// is reported and leaves the category empty.
void annot_read_old_file(CSpotAnnotCategory* category, const std::string& directory);
// The entries and description of an old file's content.
void annot_parse_old_content(CSpotAnnotCategory* category, const std::string& content);
