/*
 * Turns an experiment template into XML and back, as text or as a file. writeTemplateNode and
 * readTemplateNode mirror each other field by field and share the names below, so a new setting
 * needs a line in both. The text functions wrap them in a document under kTemplateElement, and
 * saveTemplate and loadTemplate add the file access. A failed save shows an alert and returns
 * false; a failed load returns false without one and leaves the target template as it was.
 */
#include "experiment/creation/experiment_template_file.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "experiment/creation/experiment_configuration.h"
#include "foundation/file_utils.h"
#include "foundation/xml_document.h"
#include "panels/alert_panel.h"

namespace {

// Elements of the document, in the order written, and their attributes.
constexpr const char* kVersionElement = "version";
constexpr const char* kVersionNumber = "version_number";

// Writer and reader both use these strings. After a change to an element's name the reader no
// longer finds it in files saved earlier, and the template silently keeps the values it had for
// that group.
constexpr const char* kDetectionElement = "detection";
constexpr const char* kAutomaticDetection = "automatic_detection";
constexpr const char* kDetectionParameterName = "detection_parameter_name";

constexpr const char* kMatchingElement = "matching";
constexpr const char* kWarpMembers = "warp_members";

constexpr const char* kMasterElement = "master_image";
constexpr const char* kAutoSelectMaster = "auto_select_master";
constexpr const char* kMasterIndex = "master_index";
constexpr const char* kAutoAddSpots = "auto_add_spots";
constexpr const char* kMissingInXGels = "missing_in_x_gels";

constexpr const char* kNormalizationElement = "normalization";
constexpr const char* kEnableNormalization = "enable_normalization";
constexpr const char* kNormalizationMethod = "normalization_method";

constexpr const char* kAnalysisElement = "analysis";
constexpr const char* kControlGroup = "control_group";
constexpr const char* kQuantitative = "quantitative";
constexpr const char* kFoldChange = "fold_change";
constexpr const char* kStudentsTest = "students_test";
constexpr const char* kSignificance = "significance";
constexpr const char* kIntersectAnalysis = "intersect_analysis";
constexpr const char* kUnionAnalysis = "union_analysis";
constexpr const char* kStartSpotReviewTool = "start_spot_review_tool";

// As a printf format this gives six decimals: a fold change of 1.5 becomes 1.500000, and digits
// past the sixth are lost on saving.
constexpr const char* kRealFormat = "%lf";
constexpr const char* kWholeFormat = "%d";

// Only the two ways of adding spots are kept; anything else adds none.
int32_t add_spots_mode(int value) {
  // Applied on writing and on reading alike, so an unknown mode gets neither into a document nor
  // out of an edited one.
  return value == EXP_ADD_SPOTS_BY_MEMBER || value == EXP_ADD_SPOTS_BY_GROUP ? value : EXP_ADD_SPOTS_NONE;
}

// A decimal read into a float field. Beyond the float range the value
// becomes the infinity of its sign rather than an undefined conversion.
float to_float(double value) {
  // FLT_MAX is about 3.4e38, so 1e39 gives INFINITY and -1e39 gives -INFINITY. NaN and infinities
  // fail the isfinite test and pass through the plain conversion below.
  if (std::isfinite(value) && std::fabs(value) > double(FLT_MAX)) return value > 0 ? INFINITY : -INFINITY;
  return float(value);
}

}  // namespace

// A null element writes nothing. Otherwise each group of settings becomes one child element, with
// the detection parameters nested inside the detection element.
void writeTemplateNode(const ExperimentTemplate& t, XMLDocNode* element) {
  if (!element) return;
  element->mAddElement(kVersionElement)->mSetAttribute(kVersionNumber, double(t.version_number), kRealFormat);

  XMLDocNode* detection = element->mAddElement(kDetectionElement);
  detection->mSetAttribute(kAutomaticDetection, t.automatic_detection);
  // An automatic detection chooses its parameters itself: none are kept.
  if (!t.automatic_detection) {
    detection->mSetAttribute(kDetectionParameterName, t.detection_parameter_name);
    t.spot_detection_parameters.mWriteNode(detection->mAddElement(kDetParamsElement));
  }

  element->mAddElement(kMatchingElement)->mSetAttribute(kWarpMembers, t.warp_members);

  XMLDocNode* master = element->mAddElement(kMasterElement);
  master->mSetAttribute(kAutoSelectMaster, t.auto_select_master);
  master->mSetAttribute(kMasterIndex, int(t.master_index), kWholeFormat);
  master->mSetAttribute(kAutoAddSpots, int(add_spots_mode(t.auto_add_spots)), kWholeFormat);
  master->mSetAttribute(kMissingInXGels, int(t.missing_in_x_gels), kWholeFormat);

  XMLDocNode* normalization = element->mAddElement(kNormalizationElement);
  normalization->mSetAttribute(kEnableNormalization, t.enable_normalization);
  // The method is stored by name, not by number, so renumbering the methods leaves old files
  // readable while renaming one does not. It is written even when normalization is off, which
  // preserves the choice.
  normalization->mSetAttribute(kNormalizationMethod, ExperimentTemplate::mNormalizationMethodName(t.normalization_method));

  XMLDocNode* analysis = element->mAddElement(kAnalysisElement);
  analysis->mSetAttribute(kControlGroup, int(t.control_group), kWholeFormat);
  analysis->mSetAttribute(kQuantitative, t.quantitative);
  analysis->mSetAttribute(kFoldChange, double(t.fold_change), kRealFormat);
  analysis->mSetAttribute(kStudentsTest, t.students_test);
  // Kept in the document as a whole percentage; the reader hands that number to
  // mSetSignificancePercent to get the field back.
  analysis->mSetAttribute(kSignificance, ExperimentTemplate::mSignificancePercent(t.significance), kWholeFormat);
  analysis->mSetAttribute(kIntersectAnalysis, t.intersect_analysis);
  analysis->mSetAttribute(kUnionAnalysis, t.union_analysis);
  analysis->mSetAttribute(kStartSpotReviewTool, t.start_spot_review_tool);
}

// Lays the document over what t already holds. A missing element leaves its fields untouched, but
// within an element that is present the fields are assigned even when their attributes are
// missing. The starting contents of t therefore matter to the result.
void readTemplateNode(ExperimentTemplate& t, const XMLDocNode& element) {
  if (const XMLDocNode* e = element.mFindChild(kVersionElement))
    t.version_number = to_float(e->mGetAttributeDouble(kVersionNumber));

  if (const XMLDocNode* e = element.mFindChild(kDetectionElement)) {
    t.automatic_detection = e->mGetAttributeBool(kAutomaticDetection);
    // With automatic detection the name and parameter set in t keep their earlier values, even if
    // the document carries some.
    if (!t.automatic_detection) {
      t.detection_parameter_name = e->mGetAttribute(kDetectionParameterName);
      // A parameter element the set refuses leaves the set as it was.
      if (const XMLDocNode* parameters = e->mFindChild(kDetParamsElement)) {
        // The reason for a refusal goes no further than this block: reading carries on with the
        // next element and the load still counts as successful.
        std::string refusal;
        t.spot_detection_parameters.mReadNode(*parameters, &refusal);
      }
    }
  }

  if (const XMLDocNode* e = element.mFindChild(kMatchingElement)) t.warp_members = e->mGetAttributeBool(kWarpMembers);

  if (const XMLDocNode* e = element.mFindChild(kMasterElement)) {
    t.auto_select_master = e->mGetAttributeBool(kAutoSelectMaster);
    t.master_index = static_cast<int16_t>(e->mGetAttributeInt(kMasterIndex));
    t.auto_add_spots = add_spots_mode(e->mGetAttributeInt(kAutoAddSpots));
    t.missing_in_x_gels = e->mGetAttributeInt(kMissingInXGels);
  }

  if (const XMLDocNode* e = element.mFindChild(kNormalizationElement)) {
    t.enable_normalization = e->mGetAttributeBool(kEnableNormalization);
    t.mSetNormalizationMethodByName(e->mGetAttribute(kNormalizationMethod));
  }

  // A missing fold change reads 0 and a missing control group 0; the
  // configuration's analysis check refuses a fold change of 1 or less and
  // repairs it before any analysis set is made from it.
  if (const XMLDocNode* e = element.mFindChild(kAnalysisElement)) {
    t.control_group = static_cast<int16_t>(e->mGetAttributeInt(kControlGroup));
    t.quantitative = e->mGetAttributeBool(kQuantitative);
    t.fold_change = to_float(e->mGetAttributeDouble(kFoldChange));
    t.students_test = e->mGetAttributeBool(kStudentsTest);
    t.mSetSignificancePercent(e->mGetAttributeInt(kSignificance));
    t.intersect_analysis = e->mGetAttributeBool(kIntersectAnalysis);
    t.union_analysis = e->mGetAttributeBool(kUnionAnalysis);
    t.start_spot_review_tool = e->mGetAttributeBool(kStartSpotReviewTool);
  }
}

std::string templateFileText(const ExperimentTemplate& from) {
  XMLDocument document;
  writeTemplateNode(from, document.mAddElement(kTemplateElement));
  return document.mWriteText(XML_DECL_STANDALONE, XML_EOL_LF, true);
}

bool saveTemplate(const ExperimentTemplate& from, const std::string& path, const PlacementDesc* placement) {
  // The whole text is built before the file is opened, so its size is known and a short write can
  // be told from a full one.
  const std::string text = templateFileText(from);
  file_replace_state state;
  // Cleared so that an error left by some earlier call is not reported as the reason the open
  // failed. EIO stands in where a failing call sets no errno.
  errno = 0;
  FILE* out = file_replace_open(&state, path.c_str());
  int failure = 0;
  if (!out) {
    failure = errno ? errno : EIO;
  } else if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
    // The error number is taken before the abort, whose own file calls could change errno.
    failure = errno ? errno : EIO;
    file_replace_abort(&state);
  } else if (file_replace_commit(&state) != 0) {
    failure = errno ? errno : EIO;
  }
  if (failure == 0) return true;
  alert_show(kTemplateSaveFailed, alert_system_error_detail(path.c_str(), errno_text(failure)).c_str(), placement);
  return false;
}

// Both refusals, a parse error and a missing template element, come before the first assignment to
// the template, so false means it is unchanged.
bool loadTemplateText(ExperimentTemplate& to, const std::string& text) {
  XMLDocument document;
  // What a damaged document built before its error is not a template.
  if (!document.mParseText(text)) return false;
  const XMLDocNode* element = document.mFindDescendant(kTemplateElement, false);
  if (!element) return false;
  readTemplateNode(to, *element);
  return true;
}

// A missing path and a directory are turned away before any read. The caller learns only that
// loading failed, not why, and has to tell the user itself.
bool loadTemplate(ExperimentTemplate& to, const std::string& path) {
  if (!file_exists(path.c_str()) || file_is_directory(path.c_str())) return false;
  std::string bytes;
  if (!file_read_bytes(path.c_str(), &bytes)) return false;
  return loadTemplateText(to, bytes);
}
