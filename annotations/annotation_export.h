// "Export Annotations..." (1557): a modeless panel in which the user picks
// categories of the experiment's annotation store and writes their entries
// to a tab-delimited text file, one row an entry:
//   <category>\t<SSP>\t"<text with " made '>"\r\n
// in the store's order of categories and each category's order of entries,
// blank entries left out. The SSP is the master spot's written number ("R"
// after a reference number); an entry whose stored spot index is not a
// master spot is written under its own spot key, so that an import finds
// its spot again.
//
// The file is written beside the old one and replaces it only when all of
// it was written: any failure keeps the previous file and the panel open.
// In the regulated and the verbose mode each export leaves a record in the
// event log.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"

namespace plat {
struct DialogAnswer;
}
class CMultiSelectList;
class CSpotAnnotCategory;
class CSpotAnnotStore;
class GelSpots;
class MatchSet;
class Wsitem;
struct CommandRecord;

constexpr int32_t kAnnotExportCommand = 1557;
constexpr int kAexHelpTopic = 50603;

enum : int32_t {
  AEX_FRAME = 102,
  AEX_LIST_FRAME = 103,
  AEX_EXPORT = 104,
  AEX_CANCEL = 105,
  AEX_HELP = 106,
  AEX_LIST_FIRST = 1000,
};

inline constexpr const char* kAexNothingSelected = "Please select the categories you would like to export.";
inline constexpr const char* kAexCompleted = "Export completed.";
inline constexpr const char* kAexCannotWrite = "Unable to open file for writing.";
inline constexpr const char* kAexStartFailed = "Unable to export annotations.";
inline constexpr const char* kAexDialogTitle = "Export Annotations";
inline constexpr const char* kAexLineEnd = "\r\n";

// The rows of one category as the file holds them.
std::string annot_export_rows(const CSpotAnnotCategory& category, const GelSpots& master);
// The written spot number of an entry: the master spot's, or the entry's
// own key when its index names no master spot.
std::string annot_export_spot_text(int32_t key, int32_t spotIndex, const GelSpots& master);

// The full path of the file a file dialog's answer names; empty when the
// dialog was cancelled.
std::string annot_answer_path(const plat::DialogAnswer& answer);
// Writes the bytes through a temporary beside the file, which takes its
// place only when all of it was written; false (errno set) with the
// previous file kept.
bool annot_write_file(const std::string& path, const std::string& bytes);
// What the export and the import commands share: the context check for an
// experiment, the panel made for the outermost experiment and shown
// modeless (entering the modal state when asked), the failure's alert with
// the exception's text; 0, or -1.
int annot_panel_command(CommandRecord* record, const char* failure, bool modal,
                        const std::function<std::unique_ptr<CPanel>(MatchSet*)>& make);

class CExportAnnotations : public CPanel {
 public:
  // CTLException "HA" without an experiment, its item, its master spots or
  // its store.
  explicit CExportAnnotations(MatchSet* experiment);
  ~CExportAnnotations() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Asks for the file and writes it; false when cancelled or not written.
  bool mExport(const PlacementDesc* placement);
  // Writes the selected categories to the path; false (with the alert)
  // when the file could not be written, the previous one kept.
  bool mExportTo(const std::string& path, const PlacementDesc* placement);
  // The category list: row i is the store's category i.
  CMultiSelectList& mList() { return *m_list; }

 private:
  std::string mLogText(const std::string& path, const std::vector<std::string>& names) const;

  MatchSet* m_experiment;
  Wsitem* m_experimentItem = nullptr;
  CSpotAnnotStore* m_store = nullptr;
  GelSpots* m_master = nullptr;
  std::unique_ptr<CMultiSelectList> m_list;
};

int annot_export_command(CommandRecord* record);
