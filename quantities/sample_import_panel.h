// File > Import > "Import Sample/Attributes (Text)" (1620) and "(Experiment)"
// (1621): a modeless panel on the experiment in front that merges the
// samples, gels and attribute values of a delimited text file into its
// sample database, or replaces the database by another experiment's. At
// most one is open. A file is imported into a copy of the database, which
// takes the database's place only when every line was read.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "panels/panel_base.h"

class MatchSet;
class SampleDatabase;
class Wsitem;
struct CommandRecord;

enum : int32_t {
  ISA_FRAME = 101,
  ISA_TEXT = 102,
  ISA_EXAMPLE = 103,
  ISA_FILE_LABEL = 104,
  ISA_FILE_NAME = 105,
  ISA_CHOOSE = 106,
  ISA_HEADER_LABEL = 107,
  ISA_HEADER = 108,
  ISA_IMPORT = 109,
  ISA_CANCEL = 110,
  ISA_HELP = 111,
};

constexpr int32_t kIsaCmdFromFile = 1620;
constexpr int32_t kIsaCmdFromExperiment = 1621;
constexpr int kIsaHelpTopic = 64412;
// An experiment item with this many claims is in use elsewhere.
constexpr int kIsaBusyClaims = 3;
// Shown name and header: buffer sizes (terminator included) and the
// characters shown.
constexpr int kIsaFileNameBytes = 261;
constexpr int kIsaHeaderBytes = 256;
constexpr int kIsaShownChars = 60;
// The panel sits aligned to the experiment's window.
constexpr uint32_t kIsaAlignment = 0x1211;
constexpr int kIsaImportIcon = 311;
// The file dialogs' flags: a file that exists.
constexpr uint32_t kIsaFileDialogFlags = 0x422;
constexpr uint32_t kIsaExperimentDialogFlags = 0x20;

inline constexpr const char* kIsaTitleFile = "Import sample/attributes from text file";
inline constexpr const char* kIsaTitleExperiment = "Import sample/attributes from experiment";
inline constexpr const char* kIsaWindowTitle = "Import Sample/Attributes - ";
inline constexpr const char* kIsaReplaceText =
    "All current samples and attributes will be replaced by the\nsamples and attributes of the selected experiment.";
inline constexpr const char* kIsaFormatText =
    "The format of the file needs to be a tab delimited table.\nThe first row describes the columns and needs to "
    "start with either 'image' or 'sample'\nfollowed by the name of the attributes.\n\nExcample:";
inline constexpr const char* kIsaExampleText =
    "image      sample     attribute1   attribute2\nImage1     Sample1    value11      value12\nImage2     Sample2    "
    "value12      value22\nImage3     Sample3    value13      value32\n";
inline constexpr const char* kIsaChooseFileTitle = "Select file to import";
inline constexpr const char* kIsaChooseExperimentTitle = "Select Experiment";
inline constexpr const char* kIsaErrorText = "Error importing from file.";
inline constexpr const char* kIsaInUseText = "Experiment in use.";
inline constexpr const char* kIsaInUseDetail = "The Experiment cannot be modified while it is in use.";
inline constexpr const char* kIsaNoSamplesText = "No samples defined in the selected experiment.";
inline constexpr const char* kIsaConfirmText = "Confirm Overwrite";
inline constexpr const char* kIsaConfirmDetail =
    "Are you sure that you want to overwrite \nthe samples and attributes in this experiment?";
inline constexpr const char* kIsaAssignDetail = "Assign the samples to the images.";
inline constexpr const char* kIsaNoDatabaseText = "The experiment has no sample database.";

class ImportSampleAttributesPanel : public CPanel {
 public:
  ImportSampleAttributesPanel(MatchSet* experiment, int32_t command);
  ~ImportSampleAttributesPanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The file of command 1620: its name and its header shown, Import
  // enabled when the header is one an import takes.
  void mChooseFile(const PlacementDesc* placement);
  void mTakeFile(const std::string& path, const PlacementDesc* placement);
  // The other experiment of command 1621: its sample database loaded.
  void mChooseExperiment(const PlacementDesc* placement);
  void mTakeExperiment(const std::string& path, const PlacementDesc* placement);
  // The imports; true when the experiment's database changed.
  bool mImportFile(const PlacementDesc* placement);
  bool mImportExperiment(const PlacementDesc* placement);

  bool mReady() const { return m_ready; }
  const char* mFileName() const { return m_fileName; }
  const char* mHeaderText() const { return m_headerText; }
  MatchSet* mExperiment() const { return m_experiment; }
  static ImportSampleAttributesPanel* mOpenPanel();

 private:
  SampleDatabase* mDatabase() const;

  MatchSet* m_experiment;
  Wsitem* m_item = nullptr;
  bool m_fromExperiment;
  std::string m_titleText;
  std::string m_windowTitle;
  std::unique_ptr<SampleDatabase> m_loaded;
  bool m_ready = false;
  bool m_modalState = false;
  std::string m_filePath;
  char m_fileName[kIsaFileNameBytes] = {};
  char m_headerText[kIsaHeaderBytes] = {};
};

int import_sample_attributes_command(CommandRecord* record);
// Registers commands 1620 and 1621.
void sample_import_install();
// Closes an open panel (tests).
void sample_import_reset();
