// The XML document of an experiment ("Export (XML) Experiment..."): the
// experiment with its normalisation, the master and member gels with their
// images and spots, the replicate groups, the samples and sample classes,
// the annotations, the analysis sets and the excisions; and the JPEG and
// TIFF files of the gels' images written beside the document.
//
// The options are the export dialog's; the dialog keeps them in its
// settings file and hands them here with the master spot list it made.
// The document is built as an XML tree and written as UTF-8 text with the
// standalone declaration and line feeds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GelSpots;
class MatchSet;
class SpotMatchList;
class SpotQuanCell;
class SpotQuanOperand;
class SpotQuanSource;
class Wsitem;
class XMLDocNode;
class XMLDocument;
struct MatchSetSpotList;

// Which spots a member's "spots" lists (the dialog's codes).
enum : int32_t {
  XML_SPOTS_ALL = 105,       // every valid member spot, matched or not
  XML_SPOTS_ANALYZED = 106,  // the master spot list (of analysed spots)
  XML_SPOTS_MASTER = 107,    // the master spot list
};
// Saturated-spot and unmatched-spot methods (the dialog's codes).
enum : int32_t {
  XML_SATURATED_ESTIMATE = 111,
  XML_SATURATED_EXCLUDE = 112,
  XML_UNMATCHED_ESTIMATE = 114,
  XML_UNMATCHED_EXCLUDE = 115,
};

constexpr int kXmlJpegQualityMin = 1;
constexpr int kXmlJpegQualityMax = 100;
constexpr int kXmlTiffDpiMin = 50;
constexpr int kXmlTiffDpiMax = 600;
constexpr int kXmlTiffDepth8 = 8;
constexpr int kXmlTiffDepth16 = 16;

struct ExperimentXmlOptions {
  int32_t whichSpots = XML_SPOTS_MASTER;
  bool memberSpots = true;  // "spots" of each member
  bool groupSpots = true;   // averaged "spots" of each replicate group
  bool classSpots = true;   // averaged "spots" of each sample class
  // Image kinds of the master and of the members.
  bool masterGauss = false, masterFiltered = false, masterRaw = false;
  bool memberGauss = false, memberFiltered = false, memberRaw = false;
  int32_t saturMethod = XML_SATURATED_ESTIMATE;
  int32_t unmatMethod = XML_UNMATCHED_EXCLUDE;
  bool annotations = true, analysisSets = true, excisions = true;
  bool jpeg = true;
  int jpegQuality = 50;  // 1..100
  bool tiff = false;
  int tiffDepth = kXmlTiffDepth8;  // 8 or 16
  int tiffDpi = 100;               // 50..600
};

// Progress of a run: called with the steps done and the total; answering
// false cancels the run (CTLCanceledException).
using ExperimentXmlProgress = std::function<bool(int done, int total)>;
// Receives the document's text in chunks, in order.
using ExperimentXmlSink = std::function<void(const char* data, std::size_t length)>;

struct ExperimentXmlRun {
  MatchSet* experiment = nullptr;
  // The master spots the document lists (MatchSet::mListMasterSpots).
  const MatchSetSpotList* spots = nullptr;
  // The folder the image files go into; empty writes no image files (the
  // clipboard destination).
  std::string imageFolder;
  ExperimentXmlProgress progress;
};

// The progress total of a run: the steps of the experiment, the master's
// image and spots, and one per member.
int experiment_xml_progress_total(const ExperimentXmlRun& run);

// Builds the document tree. Image files are written as their elements are
// made, each through a temporary renamed over the old file; a failure
// throws CTLException naming the file and leaves the old file in place.
// Cancelling throws CTLCanceledException; the quantity source's and the
// analysis sets' errors pass on as CTLException.
std::unique_ptr<XMLDocument> experiment_xml_build(const ExperimentXmlOptions& options, const ExperimentXmlRun& run);

// The document's text: UTF-8 with the standalone declaration and line
// feeds. Texts holding control characters that XML 1.0 cannot carry have
// U+FFFD in their place.
std::string experiment_xml_text(const XMLDocument& document);

// Builds the document and hands its text to the sink (or appends it to
// the string).
void experiment_xml_write(const ExperimentXmlOptions& options, const ExperimentXmlRun& run,
                          const ExperimentXmlSink& sink);
void experiment_xml_write(const ExperimentXmlOptions& options, const ExperimentXmlRun& run, std::string& out);

// The writer of one document: the element operations, each adding to the
// element it is given. Made for one run.
class ExperimentXmlWriter {
 public:
  ExperimentXmlWriter(const ExperimentXmlOptions& options, const ExperimentXmlRun& run);
  ~ExperimentXmlWriter();
  ExperimentXmlWriter(const ExperimentXmlWriter&) = delete;
  ExperimentXmlWriter& operator=(const ExperimentXmlWriter&) = delete;

  // The whole document.
  std::unique_ptr<XMLDocument> mBuild();
  // The quantity tables filled so far: one a master spot for each section
  // that lists quantities (members, replicate groups, sample classes).
  int mQuantityTableFills() const;

  void mWriteExperimentElement(XMLDocNode* matchset);
  void mWriteMaster(XMLDocNode* matchset);
  void mWriteMasterImage(XMLDocNode* image);
  void mWriteMembers(XMLDocNode* matchset);
  void mWriteMemberImage(XMLDocNode* image, int member);
  // The image element's attributes and scan children of member m (0 the master).
  void mWriteImageInfo(XMLDocNode* image, int member);
  // The files of one item; base name "" stands for the item's image id.
  void mWriteImageFiles(XMLDocNode* image, Wsitem* item, const std::string& baseName);
  int mWriteMasterSpotsOfMember(XMLDocNode* spots, int member, const GelSpots* gel, const SpotMatchList* list);
  int mWriteAllMemberSpots(XMLDocNode* spots, int member, const GelSpots* gel, const SpotMatchList* list);
  void mWriteSpotGeometry(XMLDocNode* spot, const GelSpots* gel, int index, bool withQuality);
  void mWriteReplicateGroups(XMLDocNode* matchset);
  // operandKind/operandId: the one quantity operand of a group or class.
  void mWriteGroupSpots(XMLDocNode* spots, int32_t operandKind, int64_t operandId);

  // The further sections (experiment_xml_sections.cpp).
  void mWriteSamples(XMLDocNode* matchset);
  void mWriteSampleClasses(XMLDocNode* matchset);
  void mWriteAnnotations(XMLDocNode* matchset);
  void mWriteAnalysisSets(XMLDocNode* matchset);
  void mWriteExcisionData(XMLDocNode* matchset);

  // Identifier texts: the prefix and the 64-bit id in decimal.
  static std::string mIdText(const char* prefix, int64_t id);
  std::string mExperimentIdText() const;
  std::string mImageIdText(int member) const;
  std::string mSampleIdText(int member) const;

 private:
  struct State;
  void mMakeQuantitySource(int32_t averaging);
  void mAdvance();
  // Raw, filtered and Gaussian files of one gel by its switches.
  void mWriteImageSet(XMLDocNode* image, Wsitem* raw, Wsitem* filtered, Wsitem* gauss, bool rawOn, bool filteredOn,
                      bool gaussOn, const std::string& baseName);
  std::string mSspText(int masterSpot) const;
  // The operands of a section's quantity cells, each a column.
  void mUseQuantityOperands(const std::vector<SpotQuanOperand>& operands);
  // The column of the operand of that kind and id: the section's, else the
  // source takes that operand alone.
  int mQuantityColumn(int32_t kind, int64_t id);
  // The quantity cell of a column for a master spot.
  SpotQuanCell mQuantityCell(int column, int masterSpot);
  std::string mCellText(const SpotQuanCell& cell, bool normalised) const;

  const ExperimentXmlOptions& options_;
  const ExperimentXmlRun& run_;
  std::unique_ptr<State> state_;
};
