// File > Archive > "Archive Experiment..." (1700) and "Restore
// Experiment..." (1701): a modeless panel that packs the experiment in front
// (its file, the master's and the loaded members' files and the other
// documents of its data folder) into one ZIP archive, or unpacks a chosen
// archive into a folder and opens the experiment again. Names inside the
// archive and in the list use "/" between folders; "\" of older archives is
// read as "/".
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"

class CMultiSelectList;
class MatchSet;
class Wsitem;
struct CommandRecord;

enum : int32_t {
  AEP_OPTIONS_FRAME = 101,
  AEP_NAME_LABEL = 102,
  AEP_NAME = 103,
  AEP_DIRECTORY_LABEL = 104,
  AEP_DIRECTORY = 105,
  AEP_BROWSE = 106,
  AEP_LIST_FRAME = 107,
  AEP_ARCHIVE = 108,
  AEP_RESTORE = 109,
  AEP_CANCEL = 110,
  AEP_HELP = 111,
  AEP_FILE_LIST = 1000,
};

constexpr int32_t kAepCmdArchive = 1700;
constexpr int32_t kAepCmdRestore = 1701;
constexpr int kAepHelpTopic = 64081;
// The name and directory fields: buffer sizes (terminator included) and the
// characters shown.
constexpr int kAepNameBytes = 65;
constexpr int kAepNameShownChars = 50;
constexpr int kAepDirectoryBytes = 261;
constexpr int kAepDirectoryShownChars = 60;

inline constexpr const char* kAepHigherLevel = "Higher level Experiments cannot be archived.";
inline constexpr const char* kAepSkippedText = "Not all members of the experiment are loaded.";
inline constexpr const char* kAepSkippedDetail =
    "The members that were skipped during the loading step will not be archived.\n\nDo you want to continue?";
inline constexpr const char* kAepSharedText = "This experiment has shared members.";
inline constexpr const char* kAepSharedDetail =
    "If you continue the members will be made private by copying them\ninto this experiment's data "
    "folder.\n\nDo you want to continue?";
inline constexpr const char* kAepModifiedText = "Experiment is modified.";
inline constexpr const char* kAepModifiedDetail =
    "The experiment needs to be saved before it\nit can be archived.\n\nDo you want to save the experiment?";
inline constexpr const char* kAepUnableToSave = "Unable to save Experiment.";
inline constexpr const char* kAepNoName = "Please enter name for archive.";
inline constexpr const char* kAepNoDirectory = "Please enter path for archive.";
inline constexpr const char* kAepInvalidDirectory = "Invalid directory.";
inline constexpr const char* kAepDirectoryNotFound = "Directory not found";
inline constexpr const char* kAepCreateDirectoryQuestion = "Do you want to create the directory?";
inline constexpr const char* kAepUnableToCreateDirectory = "Unable to create directory.";
inline constexpr const char* kAepArchiveExists = "This archive already exists.";
inline constexpr const char* kAepArchiveExistsDetail = "Select enter another name.";
inline constexpr const char* kAepArchiveCanceled = "Archiving canceled";
inline constexpr const char* kAepArchived = "Successfully archived ";
inline constexpr const char* kAepSelectArchive = "Select Archive";
inline constexpr const char* kAepArchiveNotFound = "Archive not found";
inline constexpr const char* kAepNotAnArchive = "This is not a valid archive.";
inline constexpr const char* kAepConfirmOverwrite = "Confirm overwrite?";
inline constexpr const char* kAepUnableToOverwrite = "Unable to overwrite";
inline constexpr const char* kAepRestoreCanceled = "Restore canceled";
inline constexpr const char* kAepArchiveTitle = "Archive Experiment - ";
inline constexpr const char* kAepRestoreTitle = "Restoring Experiment - ";

// One file of an archive: its name, its folder inside the archive ("" for
// the experiment file), and the workset kind that claims it (its icon).
struct ArchiveEntry {
  std::string name;
  std::string folder;
  int32_t type = 0;
  int16_t subtype = 0;
  // The entry of a path inside an archive: the folder with a closing "/"
  // ("" at the top), the kind from the name's extension.
  static ArchiveEntry sFromPath(const std::string& path);
};

class ArchiveExperimentPanel : public CPanel {
 public:
  enum Mode : int32_t { ARCHIVE = 0, RESTORE = 1 };
  ArchiveExperimentPanel(Mode mode, int32_t command);
  ~ArchiveExperimentPanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The questions before archiving (saving the experiment, making its
  // members private); false when archiving may not go on.
  bool mCheckArchivable(MatchSet* experiment);
  // The files to archive and the fields' first texts.
  void mCollectFiles(MatchSet* experiment);
  // The archive to restore chosen in the open dialog and its entries read.
  bool mSelectArchive();
  // The archive of that path as the one to restore (what mSelectArchive
  // does after the dialog).
  bool mTakeArchive(const std::string& path);
  bool mCheckDirectory(const PlacementDesc* placement);
  // Archive and Restore; true when the panel is to close.
  bool mArchive(const PlacementDesc* placement);
  bool mRestore(const PlacementDesc* placement);
  void mBrowse(const PlacementDesc* placement);

  Mode mMode() const { return m_mode; }
  int32_t mCommand() const { return m_command; }
  const std::vector<ArchiveEntry>& mEntries() const { return m_entries; }
  CMultiSelectList* mFileList() const { return m_list.get(); }
  // The fields, as typed.
  char* mNameField() { return m_name; }
  char* mDirectoryField() { return m_directory; }
  const std::string& mTitleName() const { return m_titleName; }
  static ArchiveExperimentPanel* mOpenPanel();

 private:
  void mBuildFileList();

  Mode m_mode;
  int32_t m_command;
  std::unique_ptr<CMultiSelectList> m_list;
  std::vector<ArchiveEntry> m_entries;
  std::string m_titleName;
  std::string m_baseFolder;
  std::string m_archivePath;
  std::string m_windowTitle;
  Wsitem* m_item = nullptr;
  char m_name[kAepNameBytes] = {};
  char m_directory[kAepDirectoryBytes] = {};
};

int archive_experiment_command(CommandRecord* record);
int restore_experiment_command(CommandRecord* record);
// Registers commands 1700 and 1701.
void experiment_archive_install();
// Closes an open panel and its progress panel (tests).
void experiment_archive_reset();
