// The experiment XML document's sections after the members: samples,
// sample classes, annotations, analysis sets and excisions.
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "excision/excision_request.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/xml_document.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/spot_quantity_operand.h"
#include "reports/experiment/experiment_xml_private.h"
#include "shell/item_list.h"

namespace {

// Operand type of analysis sets whose operands are sample classes.
constexpr int32_t kClassOperands = SpotQuanTypes::SQ_OPERAND_CLASSES;
// tm_format flags of the cut dates: day-month-year, hours:minutes (0x201).
constexpr unsigned kCutDateFlags = TM_DATE_DMY_NAME | TM_TIME_HM;

// Null when the experiment has no sample database. The callers below test for that and then leave
// out, or replace with a fallback, what only the database could tell them.
SampleDatabase* database_of(MatchSet* set) {
  return set->m_sampleDatabase ? sample_database_of(set->m_sampleDatabase.get()) : nullptr;
}

// The sample name of member m: the sample holding its image item, else
// its replicate group's name when groups are in use, else its image name.
std::string member_sample_name(MatchSet* set, const SampleDatabase* db, bool groups, int member) {
  // A number without a member gives an empty name, and the item is not asked for.
  if (!set->mGetMember(member)) return {};
  Wsitem* item = set->mGetMemberPrimaryItem(member);
  // The lookup needs both a database and an image item. With either missing, or with an item no
  // sample holds, s is null and the choice falls through to the group name or the image name.
  if (AnalysisSample* s = db && item ? db->mGetSampleOfItem(item) : nullptr) return s->mGetName();
  if (groups) return set->mGetMemberGroupName(member);
  return set->mGetMemberImageName(member);
}

// Writes the pairs in the order given under one "attributes" element: the pair's first text
// becomes the "name" attribute, the second the element's text. An empty list still leaves the
// element, with count 0, so a reader can rely on finding it.
void add_attributes(XMLDocNode* parent, const std::vector<std::pair<std::string, std::string>>& pairs) {
  XMLDocNode* attributes = parent->mAddElement("attributes");
  attributes->mSetAttribute("count", int(pairs.size()));
  for (const auto& [name, value] : pairs) {
    XMLDocNode* a = attributes->mAddTextElement("attribute", xml_safe_text(value));
    xml_set(a, "name", name);
  }
}

}  // namespace

// Gives the sample's id in the same "SMP" form that mWriteSamples puts on its sample elements, so
// a reader can join the two. A missing member, item, database or sample ends in kXmlUnknown;
// unlike member_sample_name there is no fallback to a group or image name.
std::string ExperimentXmlWriter::mSampleIdText(int member) const {
  MatchSet* set = state_->set;
  const SampleDatabase* db = database_of(set);
  Wsitem* item = set->mGetMember(member) ? set->mGetMemberPrimaryItem(member) : nullptr;
  AnalysisSample* sample = db && item ? db->mGetSampleOfItem(item) : nullptr;
  return sample ? mIdText("SMP", int64_t(sample->m_ID)) : kXmlUnknown;
}

// Works from names rather than from samples: each member is reduced to a name, and the database is
// then asked for the sample of that name. A group or image name used as fallback therefore yields
// an element only if a sample is called the same.
void ExperimentXmlWriter::mWriteSamples(XMLDocNode* matchset) {
  MatchSet* set = state_->set;
  XMLDocNode* samples = matchset->mAddElement("samples");
  const SampleDatabase* db = database_of(set);
  if (!db) return;
  // The set merges members that share a sample, so six gels of two samples give two names. It also
  // fixes the output order, in which "Liver 10" comes before "Liver 2".
  std::set<std::string> names;  // byte order
  for (int m = 1; m <= set->m_memberCount; ++m) names.insert(member_sample_name(set, db, state_->groups, m));
  samples->mSetAttribute("count", int(names.size()));
  for (const std::string& name : names) {
    AnalysisSample* s = db->mFindSampleByName(name);
    if (!s) continue;
    XMLDocNode* sample = samples->mAddElement("sample");
    xml_set(sample, "id", mIdText("SMP", int64_t(s->m_ID)));
    xml_set(sample, "name", s->mGetName());
    xml_set(sample, "description", s->mGetDescription());
    std::vector<std::pair<std::string, std::string>> pairs;
    db->mGetSampleAttributes(pairs, name);
    add_attributes(sample, pairs);
  }
}

// Finds the classes through the image items of the members, so a class holding none of them does
// not appear. The quantity source has to be made, and given its operands, before mWriteGroupSpots
// asks it for a class's values.
void ExperimentXmlWriter::mWriteSampleClasses(XMLDocNode* matchset) {
  MatchSet* set = state_->set;
  XMLDocNode* classes = matchset->mAddElement("sample_classes");
  const SampleDatabase* db = database_of(set);
  if (!db) return;
  mMakeQuantitySource(SQ_AVERAGE_OPERANDS);
  WsItemList items;
  set->mCollectMemberItems(items, false, 0);
  std::vector<AnalysisClass*> found;
  db->mGetClassesHoldingItems(found, items.mItems());
  if (options_.classSpots) {
    // All classes are handed over as operands before the loop writes the first one. A spot's table
    // is filled for the whole operand list at once, so adding classes one by one inside the loop
    // would defeat that sharing.
    std::vector<SpotQuanOperand> operands;
    for (const AnalysisClass* c : found)
      if (c) operands.emplace_back(SpotQuanTypes::SQ_OPERAND_CLASSES, int64_t(c->m_ID));
    mUseQuantityOperands(operands);
  }
  int written = 0;
  for (AnalysisClass* c : found) {
    if (!c) continue;
    XMLDocNode* element = classes->mAddElement("sample_class");
    xml_set(element, "id", mIdText("CLS", int64_t(c->m_ID)));
    xml_set(element, "name", c->mGetName());
    xml_set(element, "description", c->mGetDescription());
    std::vector<AnalysisSample*> members;
    db->mGetSamplesOfClass(members, c->m_ID);
    // A class without samples gets no "sample_ids" element at all, rather than one with count 0.
    if (!members.empty()) {
      XMLDocNode* ids = element->mAddElement("sample_ids");
      ids->mSetAttribute("count", int(members.size()));
      for (AnalysisSample* s : members) ids->mAddTextElement("sample_id", mIdText("SMP", int64_t(s ? s->m_ID : 0)));
    }
    if (options_.classSpots)
      mWriteGroupSpots(element->mAddElement("spots"), SpotQuanTypes::SQ_OPERAND_CLASSES, int64_t(c->m_ID));
    ++written;
  }
  // Set after the loop because null entries in found are skipped: three entries with one null give
  // 2. The element is still a node in memory, so a late attribute is no problem.
  classes->mSetAttribute("count", written);
}

void ExperimentXmlWriter::mWriteAnnotations(XMLDocNode* matchset) {
  // The experiment's annotation store tells whether it has categories but
  // lends none to read: the section carries its counts only.
  XMLDocNode* annotations = matchset->mAddElement("annotation_data");
  annotations->mSetAttribute("category_count", 0);
  annotations->mSetAttribute("entry_count", 0);
}

// A missing manager, master, set or spot list throws out of this method instead of being skipped,
// unlike an unreadable cut table in mWriteExcisionData.
void ExperimentXmlWriter::mWriteAnalysisSets(XMLDocNode* matchset) {
  MatchSet* set = state_->set;
  AnalysisSetManager* manager = aset_manager_of(set);
  if (!manager || !state_->master) throw CTLException(dbg_default_tag);
  const SampleDatabase* db = database_of(set);
  XMLDocNode* sets = matchset->mAddElement("analysis_sets");
  const int count = manager->mGetSetCount();
  // Can be written ahead of the loop since a null set throws: a section that completes has exactly
  // this many elements.
  sets->mSetAttribute("count", count);
  for (int i = 0; i < count; ++i) {
    AnalysisSet* a = manager->mGetSet(i);
    if (!a) throw CTLException(dbg_default_tag);
    XMLDocNode* element = sets->mAddElement("analysis_set");
    xml_set(element, "name", a->mGetName());
    xml_set(element, "description", a->mGetDescription());
    xml_set(element, "type", a->mGetTypeShortName());
    xml_set(element, "operand_type", a->mGetOperandTypeName());
    xml_set(element, "method", a->mGetMethodName());
    XMLDocNode* operands = element->mAddElement("operands");
    const int n = a->mGetOperandCount();
    operands->mSetAttribute("count", n);
    for (int k = 0; k < n; ++k) {
      XMLDocNode* operand = operands->mAddElement("operand");
      const std::string name = a->mGetOperandText(k);
      xml_set(operand, "name", name);
      // Only operands that are sample classes carry attributes, and they need the database; others
      // end here with their name alone.
      if (!db || a->m_oprndType != kClassOperands) continue;
      std::vector<std::pair<std::string, std::string>> pairs;
      // The class is found again through the operand's text. If no class has that name, pairs
      // stays empty and the operand gets an "attributes" element with count 0. Ids of attributes
      // and values are turned into their texts by the database.
      if (AnalysisClass* c = db->mFindClassByName(name); c && c->m_attrValPairList)
        for (SampleAttrValuePair* p : *c->m_attrValPairList)
          if (p) pairs.emplace_back(db->mGetComponentName(p->m_attrId), db->mGetValueText(p->m_attrId, p->m_valueId));
      add_attributes(operand, pairs);
    }
    // Having no list is an error, while an empty list is valid: begin equals end, the loop does
    // not run and the count is 0.
    if (!a->mHasSpotList()) throw CTLException(dbg_default_tag);
    XMLDocNode* ssps = element->mAddElement("ssps");
    int written = 0;
    for (const int32_t* s = a->mGetSpotListBegin(); s != a->mGetSpotListEnd(); ++s, ++written)
      ssps->mAddTextElement("ssp", mSspText(*s));
    ssps->mSetAttribute("count", written);
  }
}

// Walks from excised set to plate to used well to the table cells cut into that well. The three
// totals grow on the way and go onto the section's element last, so they count just what was
// written.
void ExperimentXmlWriter::mWriteExcisionData(XMLDocNode* matchset) {
  MatchSet* set = state_->set;
  XMLDocNode* excisions = matchset->mAddElement("excision_data");
  int cutSets = 0, plates = 0, wells = 0;
  for (const std::string& name : set->mGetExcisedSetNames()) {
    // A set without its table, or with one that cannot be read, is left out.
    if (!set->mHasCutTableFile(name)) continue;
    std::unique_ptr<CSpotCutTable> table;
    try {
      table = CSpotCutTableIO(set, name).mReadTable(true);
    } catch (const CTLException&) {
      continue;
    }
    // Counted only once the table has been read, so sets dropped above do not enter the total. A
    // set whose plates are all unused still counts and is written without plates.
    ++cutSets;
    XMLDocNode* cutSet = excisions->mAddElement("cut_set");
    xml_set(cutSet, "name", name);
    for (const CMicroTiterPlate& plate : table->mPlates()) {
      if (plate.mCountUsedWells() <= 0) continue;
      ++plates;
      XMLDocNode* p = cutSet->mAddElement("plate");
      xml_set(p, "id", mIdText("PLT", plate.m_id));
      xml_set(p, "name", plate.mGetName());
      p->mSetAttribute("number", int(plate.m_pltn));
      xml_set(p, "barcode", plate.mGetBarcode());
      p->mSetAttribute("rows", plate.mGetRowCount());
      p->mSetAttribute("columns", plate.mGetColumnCount());
      for (int w = 0; w < plate.mGetWellCount(); ++w) {
        if (!plate.mHasWell(w) || !plate.mIsWellUsed(w)) continue;
        ++wells;
        XMLDocNode* well = p->mAddElement("well");
        // Wells are numbered from 0 in the plate and from 1 in the document: row 0, column 11 is
        // written as row 1, column 12.
        well->mSetAttribute("row", plate.mGetWellRow(w) + 1);
        well->mSetAttribute("column", plate.mGetWellColumn(w) + 1);
        // The table is searched by plate number and well index. One well can hold several cells,
        // and each becomes its own "cut_spot".
        for (const auto& [row, column] : table->mFindCellsInWell(plate.m_pltn, uint16_t(w))) {
          const CSpotCutCell& cell = table->mCell(row, column);
          XMLDocNode* spot = well->mAddElement("cut_spot");
          spot->mSetAttribute("ssp", mSspText(table->m_rows[row].m_masterSpot));
          // The table's column names a gel by its spot set id, which has to be mapped to a member
          // number. Below 1 means the gel is no member of this experiment, and the image id
          // becomes kXmlUnknown.
          const int member = set->mFindMemberByGspId(table->m_cols[column].m_gspId);
          xml_set(spot, "image_id", member < 1 ? std::string(kXmlUnknown) : mImageIdText(member));
          if (state_->classes) xml_set(spot, "sample_id", mSampleIdText(member));
          xml_set(spot, "cut_date", cell.m_cutClock ? tm_format(cell.m_cutClock, kCutDateFlags) : kXmlUnknown);
          // The count comes from the cell, the "cut" elements from its request. A cell without a
          // request therefore keeps its count and date but has no positions.
          spot->mSetAttribute("cut_count", cell.mGetCutCount());
          const CExcisionRequest* request = cell.mGetRequest();
          if (!request) continue;
          for (const CExcision& at : request->mExcisions()) {
            XMLDocNode* cut = spot->mAddElement("cut");
            cut->mSetAttribute("x", double(at.m_point.m_x), "%.2f");
            cut->mSetAttribute("y", double(at.m_point.m_y), "%.2f");
            // The radius belongs to the request, so all cuts of one spot repeat the same value;
            // 1.5 is written as "1.50".
            cut->mSetAttribute("r", double(request->mGetTipRadius()), "%.2f");
          }
        }
      }
    }
  }
  excisions->mSetAttribute("cut_set_count", cutSets);
  excisions->mSetAttribute("plate_count", plates);
  excisions->mSetAttribute("well_count", wells);
}
