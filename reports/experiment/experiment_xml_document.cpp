// The experiment XML document: the experiment, the master, the members and
// the replicate groups, with the image files beside the document.
#include "reports/experiment/experiment_xml_document.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/spot_attribute_services.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/file_strings.h"
#include "foundation/name_tables.h"
#include "foundation/unit_kinds.h"
#include "foundation/xml_document.h"
#include "matching/spot_match_list.h"
#include "quantities/spot_quantity_operand.h"
#include "quantities/spot_quantity_source.h"
#include "reports/experiment/experiment_xml_private.h"
#include "shell/product_identity.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"

namespace {

// Lengths of the gel spots are in tenths of a millimetre.
constexpr double kTenthMm = 0.1;
// Quantity texts show the quantities in hundreds.
constexpr float kQuantityFactor = 0.01f;
// Applied after the factor 0.01, so a quantity of 12345 is written as "123.45".
constexpr const char* kQuantityFormat = "%.2f";
// tm_format flags of "created_on" and the cut dates: day-month-year, hours:minutes (0x201).
constexpr unsigned kXmlDateFlags = TM_DATE_DMY_NAME | TM_TIME_HM;
// The unit kind text is held in a buffer of this size.
constexpr int kUnitKindTextSize = 64;
// Image base names are cut to this many characters.
constexpr std::size_t kImageBaseChars = 20;
constexpr const char* kMasterBaseName = "Master";
// Set-word bit of a saturated member spot.
constexpr uint32_t kSaturatedBit = 0x1000;

// Reduces the dialog's codes to the source's two methods. Only the estimate code selects
// estimating, so 112 (exclude saturated) compared with 111 gives SQ_METHOD_FLAG, as does any other
// value.
int32_t source_method(int32_t dialogCode, int32_t estimateCode) {
  return dialogCode == estimateCode ? SQ_METHOD_ESTIMATE : SQ_METHOD_FLAG;
}

}  // namespace

// ---- texts ----

std::string xml_safe_text(const std::string& text) {
  // Bytes are replaced one for one, so the text keeps its length here; the marker grows only when
  // experiment_xml_text rewrites the serialised document.
  std::string out = text;
  for (char& c : out) {
    // Without the unsigned cast, a platform with signed char would see bytes from 0x80 up as
    // negative, and accented letters would be replaced as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') c = char(kXmlNoCharByte);
  }
  return out;
}

// Free text, such as names, descriptions and paths, goes through here so that a control character
// in it cannot make the document ill-formed. Values set directly with mSetAttribute skip the
// replacement.
void xml_set(XMLDocNode* node, const char* name, const std::string& value) {
  node->mSetAttribute(name, xml_safe_text(value));
}

// Second half of the control character handling: xml_safe_text plants one marker byte, the writer
// encodes it as the two bytes C2 81, and this pass turns each such pair into U+FFFD. The
// replacement has to wait until the text is UTF-8, because U+FFFD has no single-byte form that
// could be put into the tree.
std::string experiment_xml_text(const XMLDocument& document) {
  std::string text = document.mWriteText(XML_DECL_STANDALONE, XML_EOL_LF, true);
  // The writer turns every byte into its character; the stand-in for the
  // characters XML cannot carry (a byte Windows-1252 leaves undefined)
  // becomes the replacement character.
  const std::string marker = "\xC2\x81", replacement = "\xEF\xBF\xBD";
  std::string out;
  // Each replacement adds one byte (two become three), so the spare 64 bytes cover 64 of them
  // before the string has to grow.
  out.reserve(text.size() + 64);
  std::size_t from = 0;
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, from)) {
    out.append(text, from, at - from);
    out += replacement;
    from = at + marker.size();
  }
  // Once a marker has been found, from is at least 2, so zero means there was none and the text
  // can be returned as it is.
  if (from == 0) return text;
  out.append(text, from, std::string::npos);
  return out;
}

// ---- the writer ----

ExperimentXmlWriter::ExperimentXmlWriter(const ExperimentXmlOptions& options, const ExperimentXmlRun& run)
    : options_(options), run_(run), state_(std::make_unique<State>()) {
  // The check comes before the state is filled because the lines below dereference the experiment.
  // The options and the run are kept as references, so both must outlive the writer.
  if (!run.experiment) throw CTLException(dbg_default_tag);
  state_->set = run.experiment;
  // Member 0 is the master gel; the members proper are numbered from 1 to m_memberCount.
  state_->master = run.experiment->mGetGelSpots(0);
  state_->groups = run.experiment->mHasGroups(false);
  state_->classes = run.experiment->mHasSampleClasses();
  state_->total = experiment_xml_progress_total(run);
}

ExperimentXmlWriter::~ExperimentXmlWriter() = default;

// An experiment with 12 members gives 15 steps. The fixed three match the mAdvance calls in
// mWriteExperimentElement, mWriteMasterImage and mWriteMaster, and the members' steps come from
// mWriteMemberImage, so a new mAdvance call needs a change here too.
int experiment_xml_progress_total(const ExperimentXmlRun& run) {
  constexpr int kFixedSteps = 3;  // the experiment, the master's image, the master's spots
  return kFixedSteps + (run.experiment ? run.experiment->m_memberCount : 0);
}

// Counts a step as done before reporting it, so the callback first sees 1. A false answer unwinds
// the whole build by exception and the unfinished tree is discarded, but image files already
// written stay in the folder, as nothing here removes them. A run without a callback cannot be
// cancelled.
void ExperimentXmlWriter::mAdvance() {
  ++state_->done;
  if (run_.progress && !run_.progress(state_->done, state_->total)) throw CTLCanceledException();
}

std::string ExperimentXmlWriter::mIdText(const char* prefix, int64_t id) {
  // A signed 64-bit number takes at most 20 characters with its sign, which leaves room for a
  // prefix of 27; snprintf would cut anything longer rather than overrun.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%" PRId64, prefix, id);
  return buffer;
}

std::string ExperimentXmlWriter::mExperimentIdText() const { return mIdText("MS", state_->set->m_msetId); }

// Forms the same "IMG" text as the id attribute in mWriteImageInfo, so references elsewhere in the
// document match the image element. The two have to change together.
std::string ExperimentXmlWriter::mImageIdText(int member) const {
  Wsitem* item = state_->set->mGetMemberPrimaryItem(member);
  return item ? mIdText("IMG", int64_t(item->mGetImageId())) : kXmlUnknown;
}

// Sections are appended in document order, and each one that lists quantities installs its own
// quantity source first, so no section may rely on the source a previous one left behind. The
// optional sections are left out entirely, not written empty, when the experiment lacks the data
// or the option is off.
std::unique_ptr<XMLDocument> ExperimentXmlWriter::mBuild() {
  MatchSet* set = state_->set;
  auto document = std::make_unique<XMLDocument>();
  XMLDocNode* root = document->mAddElement("root");
  xml_set(root, "gelvara_version", app_identity().version);
  xml_set(root, "created_on", tm_format_now(kXmlDateFlags));
  XMLDocNode* matchset = root->mAddElement("matchset");
  mWriteExperimentElement(matchset);
  mWriteMaster(matchset);
  mWriteMembers(matchset);
  if (state_->classes) mWriteSamples(matchset);
  if (state_->groups) mWriteReplicateGroups(matchset);
  if (state_->classes) mWriteSampleClasses(matchset);
  if (options_.annotations && set->mHasAnnotations(true)) mWriteAnnotations(matchset);
  if (options_.analysisSets && set->m_analysisSets && set->m_analysisSets->mCount() > 0) mWriteAnalysisSets(matchset);
  if (options_.excisions && set->mHasCutTables()) mWriteExcisionData(matchset);
  return document;
}

void ExperimentXmlWriter::mWriteExperimentElement(XMLDocNode* matchset) {
  MatchSet* set = state_->set;
  // An experiment without an item still gets the name and path attributes, as empty texts.
  xml_set(matchset, "name", set->m_item ? set->m_item->mName() : std::string());
  xml_set(matchset, "description", set->mGetDescription());
  xml_set(matchset, "id", mExperimentIdText());
  xml_set(matchset, "path", set->m_item ? path_universal(set->m_item->mGetFullPath()) : std::string());
  matchset->mSetAttribute("member_count", int(set->m_memberCount));
  xml_set(matchset, "quan_units", set->mGetQuanUnitsText());
  XMLDocNode* norm = matchset->mAddElement("normalization");
  const bool enabled = set->m_norm_method != MSET_NORM_NONE;
  norm->mSetAttribute("enabled", enabled);
  // With normalisation off, the element carries enabled="false" alone; the other attributes would
  // describe a method that is not in use.
  if (enabled) {
    norm->mSetAttribute("mode", "linear");
    norm->mSetAttribute("basis", mset_norm_method_name(set->m_norm_method));
    norm->mSetAttribute("scale", double(set->mGetNormScale()), "%lf");
    xml_set(norm, "units", set->mGetNormUnitsText());
    // The name is a fixed-size array that may be filled to its end without a terminator, so its
    // length is bounded by the array size.
    if (set->m_norm_method == MSET_NORM_ANALYSIS_SET)
      xml_set(norm, "analysis_set",
              std::string(set->m_norm_anlset_name, strnlen(set->m_norm_anlset_name, sizeof set->m_norm_anlset_name)));
  }
  mAdvance();
}

void ExperimentXmlWriter::mWriteImageInfo(XMLDocNode* image, int member) {
  MatchSet* set = state_->set;
  Wsitem* item = set->mGetMemberPrimaryItem(member);
  // The image element then stays without attributes; the callers go on and still count their
  // progress step.
  if (!item) return;
  ImageAccess access(item);
  xml_set(image, "id", mIdText("IMG", int64_t(item->mGetImageId())));
  xml_set(image, "name", item->mName());
  xml_set(image, "description", item->mGetDescription());
  const CRealSize cm = access.mImageSizeCm();
  constexpr double kMmPerCm = 10;
  // Centimetres to millimetres: a width of 18.25 cm is written as 182.5.
  image->mSetAttribute("width", cm.m_width * kMmPerCm, "%.1f");
  image->mSetAttribute("height", cm.m_height * kMmPerCm, "%.1f");
  image->mSetAttribute("units", "mm");
  image->mSetAttribute("pixels_x", int(access.mPixelCounts().m_width));
  image->mSetAttribute("pixels_y", int(access.mPixelCounts().m_height));
  char units[kUnitKindTextSize];
  xml_set(image, "quan_units", unit_kind_text(units, kUnitKindTextSize, access.mUnitKind(), 0));
  // Only a scan item has scanner and detection details, so an image of another kind ends with its
  // size and units.
  const bool scan = item->mType() == WS_KIND_SCAN;
  if (scan) {
    const std::string sample = mSampleIdText(member);
    // An unknown sample is shown by leaving the attribute out, so a reader never meets a sample_id
    // that names no sample.
    if (sample != kXmlUnknown) xml_set(image, "sample_id", sample);
    XMLDocNode* params = image->mAddElement("scan_parameters");
    xml_set(params, "scanner", access.mScannerName());
    ScanImage* s = access.mScan();
    xml_set(params, "scan_mode", s ? scn_imaging_mode_name(s->h.params.imaging_mode) : kXmlUnknown);
    xml_set(params, "light_mode", access.mLightModeName());
    params->mSetAttribute("pixel_size_x", access.mPixelWidth() * kTenthMm, "%.3f");
    params->mSetAttribute("pixel_size_y", access.mPixelHeight() * kTenthMm, "%.3f");
    XMLDocNode* detection = image->mAddElement("detection_parameters");
    xml_set(detection, "name", set->mGetMemberDetectionName(member));
  }
}

void ExperimentXmlWriter::mWriteMasterImage(XMLDocNode* image) {
  mWriteImageInfo(image, 0);
  const ExperimentXmlOptions& o = options_;
  if (!run_.imageFolder.empty() && (o.masterGauss || o.masterFiltered || o.masterRaw)) {
    MatchSet* set = state_->set;
    // The master has no scan of its own, so its raw and filtered pictures are borrowed from the
    // source member. Member numbers start at 1; a result of zero or less leaves both null, and
    // mWriteImageSet then falls back to the Gaussian image.
    const int source = set->mFindMasterSourceMember();
    Wsitem* raw = source > 0 ? set->mGetMemberScanItem(source) : nullptr;
    Wsitem* filtered = source > 0 ? set->mGetMemberGimItem(source) : nullptr;
    Wsitem* gauss = set->mGetMemberGspItem(0);
    mWriteImageSet(image, raw, filtered, gauss, o.masterRaw, o.masterFiltered, o.masterGauss, kMasterBaseName);
  }
  mAdvance();
}

// Picks the files by switch, with fallbacks so that a gel missing the requested kind still gets a
// picture. If only raw is on and there is no raw item, the filtered one is written; if that is
// missing too, the Gaussian one is. Callers make sure at least one switch is on, since with all
// three off the last rule would still write the Gaussian image.
void ExperimentXmlWriter::mWriteImageSet(XMLDocNode* image, Wsitem* raw, Wsitem* filtered, Wsitem* gauss, bool rawOn,
                                         bool filteredOn, bool gaussOn, const std::string& baseName) {
  const bool writeRaw = raw && rawOn;
  const bool writeFiltered = filtered && (filteredOn || (rawOn && !raw));
  const bool writeGauss = gauss && (gaussOn || (!writeRaw && !writeFiltered));
  if (writeRaw) mWriteImageFiles(image, raw, baseName);
  if (writeFiltered) mWriteImageFiles(image, filtered, baseName);
  if (writeGauss) mWriteImageFiles(image, gauss, baseName);
}

void ExperimentXmlWriter::mWriteImageFiles(XMLDocNode* image, Wsitem* item, const std::string& baseName) {
  // An empty folder means a run without image files; going on would build names relative to the
  // working directory.
  if (!item || run_.imageFolder.empty()) return;
  std::string base = baseName.empty() ? std::to_string(item->mGetImageId()) : baseName;
  // An image id fits whole, since a 64-bit number has at most 20 characters; only a longer base
  // name given by a caller would be cut, and names cut alike would share a file.
  if (base.size() > kImageBaseChars) base.resize(kImageBaseChars);
  const int32_t type = item->mType();
  const char* tag = type == WS_KIND_FILTERED ? "fil" : type == WS_KIND_GAUSSIAN ? "gau" : "raw";
  const char* data = type == WS_KIND_FILTERED ? "filtered" : type == WS_KIND_GAUSSIAN ? "gaussian" : "raw";
  // Gives names such as "_Master_fil.jpg" or "_1234_raw.tif". The tag keeps the three kinds of one
  // gel apart, and the base keeps gels apart.
  const std::string stem = "_" + base + "_" + tag;
  std::string folder = run_.imageFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  ImageAccess access(item);
  if (options_.jpeg) {
    const std::string name = stem + ".jpg";
    // The file is saved before its element is added, so a failed save throws without leaving an
    // image_file that points to nothing.
    access.mSaveAsJpeg((folder + name).c_str(), options_.jpegQuality);
    XMLDocNode* file = image->mAddElement("image_file");
    file->mSetAttribute("type", "jpeg");
    file->mSetAttribute("quality", options_.jpegQuality);
    file->mSetAttribute("data", data);
    // The url is the bare file name, without the folder, so document and images can be moved
    // together.
    xml_set(file, "url", name);
  }
  if (options_.tiff) {
    const std::string name = stem + ".tif";
    // Any depth other than 8 is taken as 16, and the attribute below reports the depth actually
    // used.
    const int depth = options_.tiffDepth == kXmlTiffDepth8 ? kXmlTiffDepth8 : kXmlTiffDepth16;
    access.mSaveAsTiff((folder + name).c_str(), options_.tiffDpi, depth, true);
    XMLDocNode* file = image->mAddElement("image_file");
    file->mSetAttribute("type", "tiff");
    file->mSetAttribute("dpi", options_.tiffDpi);
    file->mSetAttribute("depth", depth);
    file->mSetAttribute("data", data);
    xml_set(file, "url", name);
  }
}

// Writes either a position or the reason there is none. A negative index, as a match list gives
// for a spot without a partner, yields "unmatched"; an index beyond the gel, or a spot whose valid
// bit is clear, yields "canceled". The order matters, because the arrays may only be read once the
// index has passed both tests.
void ExperimentXmlWriter::mWriteSpotGeometry(XMLDocNode* spot, const GelSpots* gel, int index, bool withQuality) {
  if (index < 0) {
    spot->mSetAttribute("unmatched", true);
    return;
  }
  if (!gel || index >= gel->totspots || !gel->set || !(gel->set[index] & kMsetSpotValidBit)) {
    spot->mSetAttribute("canceled", true);
    return;
  }
  // Coordinates and sigmas go from tenths of a millimetre to millimetres: 1234 becomes 123.40.
  spot->mSetAttribute("x", gel->xcrd[index] * kTenthMm, "%.2f");
  spot->mSetAttribute("y", gel->ycrd[index] * kTenthMm, "%.2f");
  spot->mSetAttribute("xsg", gel->xsig[index] * kTenthMm, "%.2f");
  spot->mSetAttribute("ysg", gel->ysig[index] * kTenthMm, "%.2f");
  spot->mSetAttribute("z", double(gel->hgt[index]) * unit_scale(state_->set->m_quan_units), "%.3f");
  if (withQuality && gel->qual) spot->mSetAttribute("qual", int(gel->qual[index]));
}

std::string ExperimentXmlWriter::mSspText(int masterSpot) const {
  return state_->master ? state_->master->mGetSspText(masterSpot) : std::string("0");
}

void ExperimentXmlWriter::mWriteMaster(XMLDocNode* matchset) {
  XMLDocNode* master = matchset->mAddElement("master");
  mWriteMasterImage(master->mAddElement("image"));
  XMLDocNode* spots = master->mAddElement("spots");
  const GelSpots* gs = state_->master;
  const std::vector<int32_t> empty;
  // A run without a spot list is written as a list of none, with count 0.
  const std::vector<int32_t>& list = run_.spots ? run_.spots->m_indices : empty;
  spots->mSetAttribute("count", int(list.size()));
  for (int32_t s : list) {
    XMLDocNode* spot = spots->mAddElement("spot");
    spot->mSetAttribute("ssp", mSspText(s));
    // Guards the per-spot arrays read below. Each array is tested as well, since a gel may lack
    // it, and values that are not positive count as not assigned and are left out.
    const bool inside = gs && s >= 0 && s < gs->totspots;
    if (inside && gs->dsn && gs->dsn[s] > 0) spot->mSetAttribute("dsn", gsp_attribute_experiment().mDsnText(gs, s));
    if (inside && gs->Mr && gs->Mr[s] > 0) spot->mSetAttribute("mr", double(gs->Mr[s]), "%.2f");
    if (inside && gs->pI && gs->pI[s] > 0) spot->mSetAttribute("pi", double(gs->pI[s]), "%.2f");
    mWriteSpotGeometry(spot, gs, s, false);
    // A zero word makes the three flags below false for a spot outside the gel, so the attributes
    // are present on every spot.
    const uint32_t word = inside && gs->set ? gs->set[s] : 0;
    spot->mSetAttribute("in_set", (word & kMsetAnalysisSetBit) != 0);
    spot->mSetAttribute("annot", (word & kMsetAnnotatedBit) != 0);
    spot->mSetAttribute("cut", (word & kMsetExcisedBit) != 0);
  }
  mAdvance();
}

// Starts a section's quantities afresh. The cached cells are dropped with the old source because
// they were computed with its averaging mode. The operands still have to be set, by
// mUseQuantityOperands or by the fallback in mQuantityColumn, before a cell is read.
void ExperimentXmlWriter::mMakeQuantitySource(int32_t averaging) {
  state_->source.reset();
  state_->cells.clear();
  auto source = std::make_unique<SpotQuanSource>(state_->set);
  source->m_avgMode = averaging;
  source->m_normalize = state_->set->m_norm_method != MSET_NORM_NONE;
  source->m_saturMethod = source_method(options_.saturMethod, XML_SATURATED_ESTIMATE);
  source->m_unmatMethod = source_method(options_.unmatMethod, XML_UNMATCHED_ESTIMATE);
  state_->source = std::move(source);
}

// Cached rows hold one cell per operand in operand order, so a new operand list makes them
// meaningless and they must be cleared with it.
void ExperimentXmlWriter::mUseQuantityOperands(const std::vector<SpotQuanOperand>& operands) {
  state_->source->mSetOperands(operands);
  state_->cells.clear();
}

int ExperimentXmlWriter::mQuantityColumn(int32_t kind, int64_t id) {
  const std::vector<SpotQuanOperand>& operands = state_->source->mGetOperands();
  for (std::size_t c = 0; c < operands.size(); ++c)
    if (operands[c].m_kind == kind && operands[c].m_id == id) return int(c);
  // Replaces the section's operands instead of adding one, so column numbers obtained earlier are
  // no longer valid; the new operand is alone and therefore column 0.
  mUseQuantityOperands({SpotQuanOperand(kind, id)});
  return 0;
}

// Fills the table once per master spot and keeps the cells of all columns, because the callers go
// gel by gel over the same spots. With 10 members and 500 listed spots that is 500 fills instead
// of 5000. The column must come from mQuantityColumn under the current operands, as it indexes the
// row unchecked.
SpotQuanCell ExperimentXmlWriter::mQuantityCell(int column, int masterSpot) {
  auto [at, added] = state_->cells.try_emplace(masterSpot);
  if (added) {
    // Every column's cell of the spot's first row: the columns are filled
    // each on its own, as a table of that operand alone would be.
    SpotQuanTable table;
    state_->source->mFillTable(table, masterSpot);
    ++state_->tableFills;
    const int columns = int(state_->source->mGetOperands().size());
    for (int c = 0; c < columns; ++c) at->second.push_back(table.mGetCell(0, c, 0));
  }
  return at->second[std::size_t(column)];
}

int ExperimentXmlWriter::mQuantityTableFills() const { return state_->tableFills; }

std::string ExperimentXmlWriter::mCellText(const SpotQuanCell& cell, bool normalised) const {
  // The formatter's flag has the opposite sense of this parameter, hence the negation.
  return cell.mFormatForSource(*state_->source, kQuantityFormat, !normalised, kQuantityFactor);
}

void ExperimentXmlWriter::mWriteMemberImage(XMLDocNode* image, int member) {
  MatchSet* set = state_->set;
  mWriteImageInfo(image, member);
  if (state_->groups) xml_set(image, "group", set->mGetMemberGroupName(member));
  if (set->m_norm_method != MSET_NORM_NONE) {
    XMLDocNode* norm = image->mAddElement("normalization");
    norm->mSetAttribute("comp_factor", double(set->mGetPipettingFactor(member)), "%.2f");
    norm->mSetAttribute("denominator", double(set->mGetMemberNormDenom(member)), "%.2f");
  }
  const ExperimentXmlOptions& o = options_;
  if (!run_.imageFolder.empty() && (o.memberGauss || o.memberFiltered || o.memberRaw))
    mWriteImageSet(image, set->mGetMemberScanItem(member), set->mGetMemberGimItem(member),
                   set->mGetMemberGspItem(member), o.memberRaw, o.memberFiltered, o.memberGauss, std::string());
  mAdvance();
}

void ExperimentXmlWriter::mWriteMembers(XMLDocNode* matchset) {
  MatchSet* set = state_->set;
  // Each member is its own column, so nothing is averaged across gels.
  mMakeQuantitySource(SQ_AVERAGE_NONE);
  XMLDocNode* members = matchset->mAddElement("members");
  const int n = set->m_memberCount;
  members->mSetAttribute("count", n);
  // A column for each member's gel.
  if (options_.memberSpots) {
    std::vector<SpotQuanOperand> operands;
    // Members without a gel get no column, so a column is not the member number less one: if only
    // members 1 and 3 have gels, they are columns 0 and 1. That is why the writers look the column
    // up by gel id.
    for (int m = 1; m <= n; ++m)
      if (const GelSpots* gs = set->mGetMemberGelSpots(m))
        operands.emplace_back(SpotQuanTypes::SQ_OPERAND_GELS, gs->m_gspId);
    mUseQuantityOperands(operands);
  }
  for (int m = 1; m <= n; ++m) {
    GelSpots* gs = set->mGetMemberGelSpots(m);
    Wsitem* gspItem = set->mGetMemberGspItem(m);
    // The match list and the quantities need the gel, and the name needs its item, so a member
    // lacking either is passed over.
    if (!gs || !gspItem) continue;
    XMLDocNode* member = members->mAddElement("member");
    xml_set(member, "name", gspItem->mName());
    xml_set(member, "description", gspItem->mGetDescription());
    mWriteMemberImage(member->mAddElement("image"), m);
    const SpotMatchList* list = set->mGetMasterMatchList(m);
    if (!options_.memberSpots || !list) continue;
    XMLDocNode* spots = member->mAddElement("spots");
    const int count = options_.whichSpots == XML_SPOTS_ALL ? mWriteAllMemberSpots(spots, m, gs, list)
                                                           : mWriteMasterSpotsOfMember(spots, m, gs, list);
    // Set after the spots are written, since the number of valid spots is known only once the gel
    // has been walked.
    spots->mSetAttribute("count", count);
  }
}

// Follows the master list, so every member shows the same spots in the same order and rows can be
// compared across gels. A spot without a match in this gel still gets its element, marked
// "unmatched", with quantities that follow the chosen unmatched-spot method.
int ExperimentXmlWriter::mWriteMasterSpotsOfMember(XMLDocNode* spots, int /*member*/, const GelSpots* gel,
                                                   const SpotMatchList* list) {
  if (!run_.spots) return 0;
  const int column = mQuantityColumn(SpotQuanTypes::SQ_OPERAND_GELS, gel->m_gspId);
  for (int32_t s : run_.spots->m_indices) {
    XMLDocNode* spot = spots->mAddElement("spot");
    spot->mSetAttribute("ssp", mSspText(s));
    mWriteSpotGeometry(spot, gel, list->mGetMatch(s), true);
    const SpotQuanCell cell = mQuantityCell(column, s);
    spot->mSetAttribute("raw_qty", mCellText(cell, false));
    spot->mSetAttribute("norm_qty", mCellText(cell, true));
  }
  return int(run_.spots->m_indices.size());
}

// Walks the gel's own spots and maps each back to the master. Invalid spots are skipped and not
// counted, so "canceled" does not occur here.
int ExperimentXmlWriter::mWriteAllMemberSpots(XMLDocNode* spots, int /*member*/, const GelSpots* gel,
                                              const SpotMatchList* list) {
  int count = 0;
  const int column = mQuantityColumn(SpotQuanTypes::SQ_OPERAND_GELS, gel->m_gspId);
  for (int i = 0; i < gel->totspots; ++i) {
    if (!gel->set || !(gel->set[i] & kMsetSpotValidBit)) continue;
    XMLDocNode* spot = spots->mAddElement("spot");
    ++count;
    const int w = list->mGetReverseMatch(i);
    // Without a master spot there is no row in the quantity table, so the raw quantity is read
    // from the gel and norm_qty is left out. Saturation likewise comes from the gel's own set word
    // instead of the cell.
    if (w < 0) {
      spot->mSetAttribute("ssp", "unmatched");
      mWriteSpotGeometry(spot, gel, i, true);
      // In the unit of the quantity texts of matched spots.
      spot->mSetAttribute("raw_qty", double(gel->mGetSpotQuantity(i) * kQuantityFactor), kQuantityFormat);
      if (gel->set[i] & kSaturatedBit) spot->mSetAttribute("saturated", true);
      continue;
    }
    spot->mSetAttribute("ssp", mSspText(w));
    mWriteSpotGeometry(spot, gel, i, true);
    const SpotQuanCell cell = mQuantityCell(column, w);
    spot->mSetAttribute("raw_qty", mCellText(cell, false));
    spot->mSetAttribute("norm_qty", mCellText(cell, true));
    if (cell.m_saturated) spot->mSetAttribute("saturated", true);
  }
  return count;
}

void ExperimentXmlWriter::mWriteReplicateGroups(XMLDocNode* matchset) {
  MatchSet* set = state_->set;
  // Unlike the members' source, this one averages the gels within each operand, giving one value
  // per group.
  mMakeQuantitySource(SQ_AVERAGE_OPERANDS);
  const std::vector<int16_t> ids = set->mGetGroupIds();
  XMLDocNode* groups = matchset->mAddElement("replicate_groups");
  groups->mSetAttribute("count", int(ids.size()));
  if (options_.groupSpots) {
    std::vector<SpotQuanOperand> operands;
    // The operand ids are made by the same function as in the calls to mWriteGroupSpots below;
    // otherwise mQuantityColumn would miss the column and refill the tables for each group.
    for (int16_t id : ids) operands.emplace_back(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(id));
    mUseQuantityOperands(operands);
  }
  for (int16_t id : ids) {
    XMLDocNode* group = groups->mAddElement("replicate_group");
    xml_set(group, "name", set->mGetGroupName(id));
    if (options_.groupSpots)
      mWriteGroupSpots(group->mAddElement("spots"), SpotQuanTypes::SQ_OPERAND_REPLICATES,
                       spot_quan_replicate_group_id(id));
  }
}

// Works for any averaged operand of the current source, given by kind and id. The quantity is the
// normalised text, and each spot's count is the number of values behind its average, not a number
// of spots.
void ExperimentXmlWriter::mWriteGroupSpots(XMLDocNode* spots, int32_t operandKind, int64_t operandId) {
  const int column = mQuantityColumn(operandKind, operandId);
  const std::vector<int32_t> empty;
  const std::vector<int32_t>& list = run_.spots ? run_.spots->m_indices : empty;
  spots->mSetAttribute("count", int(list.size()));
  for (int32_t s : list) {
    XMLDocNode* spot = spots->mAddElement("spot");
    spot->mSetAttribute("ssp", mSspText(s));
    const SpotQuanCell cell = mQuantityCell(column, s);
    spot->mSetAttribute("avg_qty", mCellText(cell, true));
    spot->mSetAttribute("count", int(cell.m_valueCount));
    spot->mSetAttribute("CV", double(cell.m_cv), "%.2f");
  }
}

// ---- whole documents ----

std::unique_ptr<XMLDocument> experiment_xml_build(const ExperimentXmlOptions& options, const ExperimentXmlRun& run) {
  ExperimentXmlWriter writer(options, run);
  return writer.mBuild();
}

void experiment_xml_write(const ExperimentXmlOptions& options, const ExperimentXmlRun& run,
                          const ExperimentXmlSink& sink) {
  // The build runs even without a sink, so image files are still written. The sink is called once
  // with the whole text, and not at all if the build throws.
  const std::string text = experiment_xml_text(*experiment_xml_build(options, run));
  if (sink) sink(text.data(), text.size());
}

void experiment_xml_write(const ExperimentXmlOptions& options, const ExperimentXmlRun& run, std::string& out) {
  // The text is complete before anything is appended, so a failed or cancelled build leaves the
  // caller's string as it was.
  out += experiment_xml_text(*experiment_xml_build(options, run));
}
