// Experiment template files (".xtm"): the reusable processing choices of an
// experiment (ExperimentTemplate) as an XML document, so that one
// experiment's detection, warping, master, normalisation and analysis
// choices can start the next one. The detection parameters sit inside as
// the parameter set's own element.
#pragma once
#include <string>

#include "workset/items/item_flags.h"

class ExperimentTemplate;
class XMLDocNode;
struct PlacementDesc;

// The document's element and the file's extension.
constexpr const char* kTemplateElement = "experiment_template";
constexpr const char* kTemplateExtension = ".xtm";
// The item type table's entry for template files: the generic file kind,
// subkind "Experiment Template File".
constexpr int kTemplateItemKind = WS_KIND_GENERIC_FILE;
constexpr int kTemplateItemSubkind = 11;

// The alerts of a template file that cannot be read or written; the path is
// the detail.
constexpr const char* kTemplateLoadFailed = "Error loading Experiment Template File";
constexpr const char* kTemplateSaveFailed = "Unable to save Experiment Template File";

// Adds the template's six elements ("version", "detection", "matching",
// "master_image", "normalization", "analysis") to `element`.
void writeTemplateNode(const ExperimentTemplate& from, XMLDocNode* element);
// Reads the template from the direct children of `element`. A missing
// element leaves the fields it carries as they are; within an element that
// is there, a missing or unreadable attribute reads as false, 0 or "".
void readTemplateNode(ExperimentTemplate& to, const XMLDocNode& element);

// The text of a template file: the declaration and the template element,
// with line feeds.
std::string templateFileText(const ExperimentTemplate& from);
// Writes the file through a temporary renamed into place, so that a failed
// save leaves the old file as it was; the failure is alerted at the
// placement (null: the default place) and answered false.
bool saveTemplate(const ExperimentTemplate& from, const std::string& path, const PlacementDesc* placement = nullptr);
// Reads a file into the template. False, with the template unchanged, for a
// missing file, one that is not well-formed XML and one without a template
// element; the caller reports it (kTemplateLoadFailed).
bool loadTemplate(ExperimentTemplate& to, const std::string& path);
// The same on the text of a file.
bool loadTemplateText(ExperimentTemplate& to, const std::string& text);
