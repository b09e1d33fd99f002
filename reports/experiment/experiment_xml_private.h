// What the two halves of the experiment XML writer share: the writer's
// state for one run and the texts of the document.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "quantities/spot_quantity_source.h"
#include "quantities/spot_quantity_table.h"
#include "reports/experiment/experiment_xml_document.h"

class GelSpots;
class MatchSet;
class XMLDocNode;

// The identifier text of what cannot be found.
inline constexpr const char* kXmlUnknown = "unknown";
// The byte that stands for a character XML 1.0 cannot carry until the
// document's text is made: one that Windows-1252 leaves undefined.
constexpr unsigned char kXmlNoCharByte = 0x81;

struct ExperimentXmlWriter::State {
  MatchSet* set = nullptr;
  const GelSpots* master = nullptr;
  std::unique_ptr<SpotQuanSource> source;
  // The cells of the source's operands by master spot: a spot's table is
  // filled once for all the operands of a section (its members, groups or
  // classes), when the first of its cells is asked for.
  std::unordered_map<int, std::vector<SpotQuanCell>> cells;
  int tableFills = 0;
  bool groups = false;   // replicate groups in use
  bool classes = false;  // sample classes present
  int done = 0, total = 0;
};

// The text with the control characters XML cannot carry marked for the
// replacement character.
std::string xml_safe_text(const std::string& text);
// Sets an attribute to a text of the program.
void xml_set(XMLDocNode* node, const char* name, const std::string& value);
