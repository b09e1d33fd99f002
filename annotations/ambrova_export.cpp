/*
 * Builds one XML request that describes an experiment's excised plates, sends it, and stores the
 * upload times once the reply is in. ambrova_send_excision_data turns exceptions into text, mSend
 * logs them, and mRun does the work: collect the cut runs, describe plate after plate, transact,
 * write the tables back. The steps share m_run, whose cutRuns own the tables; the raw pointers in
 * current and wells point into those tables, so collecting comes first and cutRuns must not change
 * afterwards. For each plate the wells are gathered, compared with the service and then written.
 * Gel samples come after the plate loop because they are drawn from the spots it recorded.
 */
#include "annotations/ambrova_export.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "annotations/ambrova_interface.h"
#include "annotations/ambrova_synch_log.h"
#include "annotations/spot_annotations.h"
#include "detection/gel_spots.h"
#include "excision/cut_overlaps.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/coordinates.h"
#include "foundation/file_utils.h"
#include "foundation/string_utils.h"
#include "foundation/xml_document.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "reports/external_viewer.h"
#include "window/windows/event_polling.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

// Gel coordinates are tenths of a millimetre.
constexpr double kTenthMillimetre = 0.1;
// The tip radius is kept in millimetres; the overlap calculator works in
// gel units.
constexpr float kGelUnitsPerMillimetre = 10.0f;
constexpr const char* kGelType = "2D Gel";
constexpr const char* kGelUnits = "mm";
constexpr const char* kJpegType = "image/jpeg";
constexpr const char* kPlateTypePrefix = "Microtiter Plate";
constexpr const char* kServerSeparation = "2DGel";
// The spot sets whose operands are sample classes.
constexpr int32_t kClassOperands = 7;
// The run of the cuts whose time the excised samples carry.
constexpr int32_t kFirstCutRun = 1;
// Used when the password database has no entry for the user, or one with an empty name.
constexpr const char* kFallbackUser = "user";
// Stands in the request for an attribute whose id yields an empty name.
constexpr const char* kUnknownAttribute = "NOT FOUND";

// Seconds of the system clock, narrowed to 32 unsigned bits.
uint32_t now_seconds() { return uint32_t(std::time(nullptr)); }

// Other status bits may be set as well; a single bit of the mask is enough.
bool is_excised(const CSpotCutCell& cell) { return (cell.m_status & kSctPerformedMask) != 0; }

// The text is cut at 63 characters, since snprintf bounds it to the buffer. "%.2f" with 12.5 gives
// "12.50"; the decimal sign follows the C locale of the process.
std::string format_number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void add_number(XMLDocNode& parent, const char* name, const char* format, double value) {
  parent.mAddTextElement(name, format_number(format, value));
}

// Takes the real user id, not the effective one. getpwuid returns storage that a later call may
// overwrite, so the name is copied into the returned string.
std::string account_name() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_name && *entry->pw_name ? entry->pw_name : kFallbackUser;
}

// Resolves against the working directory and folds "." and ".." by text alone, without following
// links: "a/../b" under /data gives "/data/b". The overload with an error code does not throw for
// a failed lookup; the path is then returned as it came.
std::string absolute_path(const std::string& path) {
  if (path.empty()) return path;
  std::error_code failed;
  const std::filesystem::path full = std::filesystem::absolute(path, failed);
  return failed ? path : full.lexically_normal().string();
}

// The "name" texts that collect the summary's names are the same in every
// kind: the text of the first "name" element below the element.
std::string first_name_below(const XMLDocNode& node) {
  const XMLDocNode* name = node.mFindDescendant("name", false);
  return name ? name->mGetText() : std::string();
}

// Null without an experiment. The callers then leave out the gel samples, or write the operands
// without attributes.
SampleDatabase* sample_database(MatchSet* experiment) {
  return experiment ? sample_database_of(experiment->m_sampleDatabase.get()) : nullptr;
}

std::string attribute_name(const SampleDatabase& database, uint64_t id) {
  std::string name = database.mGetComponentName(id);
  return name.empty() ? kUnknownAttribute : name;
}

// Each pair becomes one element, with the value as its text and the attribute's name as "name". A
// null list adds nothing, and null entries are passed over.
void add_attributes(XMLDocNode& attributes, const SampleDatabase& database, const SdbList<SampleAttrValuePair*>* pairs) {
  if (!pairs) return;
  for (uint32_t i = 0; i < pairs->m_count; ++i) {
    const SampleAttrValuePair* p = pairs->m_data[i];
    if (!p) continue;
    XMLDocNode* attribute = attributes.mAddTextElement("attribute", database.mGetValueText(p->m_attrId, p->m_valueId));
    attribute->mSetAttribute("name", attribute_name(database, p->m_attrId));
  }
}

}  // namespace

// Constructing the exporter inside the try lets its exception become text too. An exception that
// is neither a CTLException nor a std::exception still passes through to the caller.
std::string ambrova_send_excision_data(Wsitem* item, CAmbrovaInterface& client, CAmbrovaSynchLog& log,
                                       AmbrovaExportProgress* panel) {
  try {
    AmbrovaExporter exporter(item);
    exporter.mSend(client, log, panel);
    // A cancelled export also ends here, because mRun then returns normally; panel->cancelled
    // tells it from a completed one.
    return {};
  } catch (const CTLException& failure) {
    return std::string(kAmbrovaExportUnsent) + "\n" + failure.text();
  } catch (const std::exception& failure) {
    return std::string(kAmbrovaExportUnsent) + "\n" + failure.what();
  }
}

// Each pointer is taken from the one before it, which relies on the order in which the class
// declares them. A null item leaves them all null, so the single test in the body covers every
// missing link.
AmbrovaExporter::AmbrovaExporter(Wsitem* item)
    : m_item(item),
      m_matchSet(item ? item->mGetMatchSet() : nullptr),
      m_masterSpots(m_matchSet ? m_matchSet->mGetGelSpots(0) : nullptr),
      m_setManager(m_matchSet ? aset_manager_of(m_matchSet) : nullptr) {
  if (!m_masterSpots || !m_setManager) throw CTLException(kAnnotTag);
}

// Defined here rather than in the header, where CSpotCutTable is only declared: destroying the
// unique_ptrs in m_run needs the complete type.
AmbrovaExporter::~AmbrovaExporter() = default;

// The bare throw passes on the original exception object, so ambrova_send_excision_data can still
// tell the types apart. Exceptions other than CTLException, std::out_of_range from an at() among
// them, are logged with the general text only.
void AmbrovaExporter::mSend(CAmbrovaInterface& client, CAmbrovaSynchLog& log, AmbrovaExportProgress* panel) {
  try {
    mRun(client, log, panel);
  } catch (const CTLException& failure) {
    log.mAddExportError(failure.text());
    throw;
  } catch (...) {
    log.mAddExportError(kAmbrovaUnknownExportError);
    throw;
  }
}

// The order protects the files: the send times are set in memory while the document is built, and
// an exception or a cancel before the write loop leaves the tables on disk untouched.
void AmbrovaExporter::mRun(CAmbrovaInterface& client, CAmbrovaSynchLog& log, AmbrovaExportProgress* panel) {
  mCollectCutRuns();
  XMLDocument request;
  XMLDocNode* command = CAmbrovaInterface::mNewRequest(request, AMBROVA_IMPORT_2DGEL_SAMPLES);
  const AmbrovaExportSummary summary = ambrova_export_experiment(*command, client, panel);
  skel_poll_events(kAmbrovaExportPollEvents, 0);
  // The only test of the flag in the export. A cancel during the plate loop takes effect here,
  // after the whole document is built, and one that comes later no longer stops the send.
  if (panel && panel->cancelled) return;
  XMLDocument reply;
  client.mTransact(request, reply);
  // Every table that was read is written back, also those of runs without a plate to send.
  for (const auto& [name, table] : m_run.cutRuns) CSpotCutTableIO(m_item, name).mWriteTable(*table);
  log.mWriteExportSummary(summary);
}

// Works in two passes: first the tables of the excised sets are loaded, then their cells are
// searched for plates to send. A set without a cut table file, or whose table can't be read, gets
// no entry in cutRuns.
void AmbrovaExporter::mCollectCutRuns() {
  // Drops the tables of an earlier export together with the pointers into them.
  m_run = Run{};
  for (const std::string& name : m_matchSet->mGetExcisedSetNames()) {
    if (!m_matchSet->mHasCutTableFile(name)) continue;
    std::unique_ptr<CSpotCutTable> table = CSpotCutTableIO(m_item, name).mReadTable(true);
    if (!table) continue;
    table->mComputeQuantities(false);
    m_run.cutRuns.emplace_back(name, std::move(table));
  }
  // The index i is stored in platesToSend as the run's identity and later used to index cutRuns,
  // so the vector must keep its order from here on.
  for (std::size_t i = 0; i < m_run.cutRuns.size(); ++i) {
    CSpotCutTable& table = *m_run.cutRuns[i].second;
    for (uint32_t r = 0; r < table.mRowCount(); ++r)
      for (uint32_t c = 0; c < table.mColumnCount(); ++c) {
        const CSpotCutCell& cell = table.mCell(r, c);
        if (!is_excised(cell)) continue;
        const CMicroTiterPlate* plate = table.mFindPlate(cell.m_mtp_number);
        // The set holds a plate once however many cells were cut into it. Excised cells on plates
        // 2, 1 and 2 of run 0 give (0,1) and (0,2), which is also the order of sending. The same
        // number in another run is a separate entry, since plates are looked up per table.
        if (plate && plate->m_sendToAmbrova) m_run.platesToSend.emplace(int(i), cell.m_mtp_number);
      }
  }
}

// Adds the four container elements first, which fixes their order in the request, and fills them
// afterwards in the order the data becomes available. Returns the names found in the finished
// elements along with the count of wells.
AmbrovaExportSummary AmbrovaExporter::ambrova_export_experiment(XMLDocNode& command, CAmbrovaInterface& client,
                                                               AmbrovaExportProgress* panel) {
  // Without a panel the server check is made.
  m_run.skipServerCheck = panel && panel->skipServerCheck;
  XMLDocNode* experiment = command.mAddElement("experiment");
  experiment->mSetAttribute("experiment_id", m_matchSet->mGetIdText());
  experiment->mAddTextElement("name", m_item->mName());
  experiment->mAddTextElement("description", m_matchSet->mGetDescription());
  experiment->mAddTextElement("path", absolute_path(m_item->mGetFullPath()));
  experiment->mAddTextElement("user", account_name());
  XMLDocNode* gels = experiment->mAddElement("gels");
  XMLDocNode* plates = experiment->mAddElement("plates");
  XMLDocNode* spotSets = experiment->mAddElement("spot_sets");
  XMLDocNode* gelSamples = experiment->mAddElement("gel_samples");

  // gelElements points into the document being built, so entries left from an earlier document
  // must not survive into this one.
  m_run.exportedSpots.clear();
  m_run.gelElements.clear();
  if (panel) {
    panel->platesTotal = int(m_run.platesToSend.size());
    panel->platesDone = 0;
  }
  int wellsSent = 0;
  for (const auto& [run, number] : m_run.platesToSend) {
    m_run.current = Current{run, number, m_run.cutRuns[std::size_t(run)].first, m_run.cutRuns[std::size_t(run)].second.get(),
                        nullptr};
    m_run.current.plate = m_run.current.table->mFindPlate(number);
    if (panel && m_run.current.plate) {
      std::string status = std::string(m_run.current.plate->mGetName()) + " " + m_run.current.runName;
      // The limit counts bytes: a plate name and run name of 80 bytes together lose the last 16.
      if (status.size() > kAmbrovaSendStatusChars) status.resize(kAmbrovaSendStatusChars);
      panel->sendStatus = status;
      panel->mRedrawStatus();
    }
    // A plate without excised wells gets no plate element and no query to the service.
    if (mCollectPlateWells()) {
      // Must run before the plate is written, because it sets the onServer flags by which
      // ambrova_export_plate leaves wells out.
      if (!m_run.skipServerCheck) mCheckServerPlate(client);
      wellsSent += ambrova_export_plate(panel, plates, gels);
    }
    // Changes the table in memory only; mRun writes it to its file after the reply.
    if (m_run.current.plate) m_run.current.plate->m_lastUploadClock = now_seconds();
    if (panel) ++panel->platesDone;
  }
  // Needs the finished loop, since it reads the exportedSpots that the plates have filled.
  mExportGelSamples(gelSamples);
  mExportSpotSets(spotSets);

  // Read back from the elements themselves, so the log lists what the request holds and not what
  // was selected for it.
  AmbrovaExportSummary summary;
  summary.mCollectGelNames(*gels);
  summary.mCollectPlateNames(*plates);
  summary.mCollectSpotSetNames(*spotSets);
  summary.mCollectSampleNames(*gelSamples);
  summary.wellCount = wellsSent;
  return summary;
}

// Lists the current plate's excised cells in m_run.wells, sorted by place on the plate. False
// means there is nothing to write; after the first return the list may still hold the previous
// plate's wells, so callers must not use it then.
bool AmbrovaExporter::mCollectPlateWells() {
  if (!m_run.current.table || !m_run.current.plate) return false;
  m_run.wells.clear();
  CSpotCutTable& table = *m_run.current.table;
  const CMicroTiterPlate& plate = *m_run.current.plate;
  for (uint32_t r = 0; r < table.mRowCount(); ++r)
    for (uint32_t c = 0; c < table.mColumnCount(); ++c) {
      // Not const, since the entry keeps a pointer through which the send time is set later.
      CSpotCutCell& cell = table.mCell(r, c);
      if (!is_excised(cell) || cell.m_mtp_number != m_run.current.plateNumber) continue;
      const int w = cell.m_well_number;
      // Counts along the rows from 1, whatever order the well numbers follow. With 12 columns, row
      // 2 and column 3 (from 0) give 2 * 12 + 3 + 1 = 28.
      const int position = plate.mGetWellRow(w) * plate.mGetColumnCount() + plate.mGetWellColumn(w) + 1;
      m_run.wells.push_back({position, cell.m_well_number, uint16_t(r), uint16_t(c), &cell, false});
    }
  // Brings cuts that share a well next to each other, which ambrova_export_plate needs to put them
  // into one well element. Being stable, the sort keeps such cuts in table order, by row and then
  // column.
  std::stable_sort(m_run.wells.begin(), m_run.wells.end(),
                   [](const AmbrovaExportWell& a, const AmbrovaExportWell& b) { return a.position < b.position; });
  return !m_run.wells.empty();
}

// Compares each 2D gel cut spot the service lists for this plate with the local cuts in the same
// well. A match sets onServer; a well used here that holds a different sample ends the whole
// export by an exception. Samples in wells without a local cut are no conflict.
void AmbrovaExporter::mCheckServerPlate(CAmbrovaInterface& client) {
  const CMicroTiterPlate& plate = *m_run.current.plate;
  // The service answers an error for a plate it does not know; such a
  // plate holds nothing yet.
  if (client.mFindPlate(plate.mGetName()).empty()) return;
  XMLDocument request, reply;
  XMLDocNode* command = CAmbrovaInterface::mNewRequest(request, AMBROVA_LIST_PLATE_SAMPLES);
  command->mAddTextElement("plate_name", plate.mGetName());
  const XMLDocNode* response = client.mTransact(request, reply);
  const XMLDocNode* samples = response ? response->mFindDescendant("samples", true) : nullptr;
  if (!samples) return;
  for (std::size_t s = 0; s < samples->mChildCount(); ++s) {
    const XMLDocNode& sample = *samples->mChild(s);
    if (sample.tag != "sample") continue;
    const XMLDocNode* well = sample.mFindDescendant("well", false);
    const XMLDocNode* separations = sample.mFindDescendant("separations", false);
    if (!well || !separations) continue;
    // The service counts rows and columns from 1, the plate from 0; ambrova_export_plate adds the
    // 1 again.
    const int row = well->mGetAttributeInt("row") - 1;
    const int column = well->mGetAttributeInt("column") - 1;
    for (std::size_t p = 0; p < separations->mChildCount(); ++p) {
      const XMLDocNode& separation = *separations->mChild(p);
      if (separation.tag != "separation" || separation.mGetAttribute("type") != kServerSeparation) continue;
      const XMLDocNode* cutSpots = separation.mFindDescendant("cut_spots", false);
      if (!cutSpots) continue;
      for (std::size_t k = 0; k < cutSpots->mChildCount(); ++k) {
        const XMLDocNode& cutSpot = *cutSpots->mChild(k);
        if (cutSpot.tag != "cut_spot") continue;
        const std::string key = mServerSampleKey(cutSpot);
        // found means that some local cut lies in this well, matched that one of them is this very
        // sample. With local cuts "1203 (A)" and "1204 (A)", a held "1204 (A)" marks the second
        // and lets the first be sent as new, while a held "1305 (A)" is found but not matched and
        // throws.
        bool found = false, matched = false;
        for (AmbrovaExportWell& e : m_run.wells) {
          if (plate.mGetWellRow(e.well) != row || plate.mGetWellColumn(e.well) != column) continue;
          found = true;
          if (mLocalSampleKey(e) == key) {
            e.onServer = true;
            matched = true;
            break;
          }
        }
        if (found && !matched)
          throw CTLException(std::string(kAmbrovaWellTaken) + "Plate: " + plate.mGetName() + " row " +
                             std::to_string(row) + " column " + std::to_string(column) + "\n" +
                             "Existing sample: " + key + "\n");
      }
    }
  }
}

// Must give exactly the text of mServerSampleKey, as the two are compared as strings: spot name,
// space, gel name in parentheses. The gel name is the table's column name here, so a match needs
// it to equal the name the service returns.
std::string AmbrovaExporter::mLocalSampleKey(const AmbrovaExportWell& e) const {
  const CSpotCutSpotRow& row = m_run.current.table->m_rows.at(e.spotRow);
  return m_masterSpots->mGetSspText(row.m_masterSpot) + " (" + m_run.current.table->mGetColumnName(e.gelColumn) + ")";
}

std::string AmbrovaExporter::mServerSampleKey(const XMLDocNode& cutSpot) {
  const XMLDocNode* gelImage = cutSpot.mFindChild("gel_image");
  // An empty key matches no local cut, because a local key contains at least the parentheses.
  if (!gelImage) return {};
  return first_name_below(cutSpot) + " (" + first_name_below(*gelImage) + ")";
}

// Writes the plate and its wells and, on the way, the gels and spots they refer to. The result
// counts the entries of m_run.wells that were not left out as held by the service; three cuts in
// one well count as three, whereas the panel's wellsSent counts well elements.
int AmbrovaExporter::ambrova_export_plate(AmbrovaExportProgress* panel, XMLDocNode* plates, XMLDocNode* gels) {
  if (!m_run.current.plate || !m_run.current.table || !plates) return 0;
  const CMicroTiterPlate& plate = *m_run.current.plate;
  const AnalysisSet* set = m_setManager->mFindSetByName(m_run.current.runName, 0);
  // Stays empty when no analysis set carries the run's name; the samples are then written with an
  // empty spot_set_id.
  const std::string spotSetId = set ? set->mGetSetIdText() : std::string();

  XMLDocNode* element = plates->mAddElement("plate");
  element->mSetAttribute("plate_id", std::to_string(plate.m_id));
  element->mAddTextElement("name", plate.mGetName());
  // Columns come before rows: 8 rows by 12 columns give "Microtiter Plate_12_8".
  element->mAddTextElement("type", std::string(kPlateTypePrefix) + "_" + std::to_string(plate.mGetColumnCount()) +
                                       "_" + std::to_string(plate.mGetRowCount()));
  element->mAddTextElement("barcode", plate.mGetBarcode());
  XMLDocNode* wells = element->mAddElement("wells");

  int count = 0;
  XMLDocNode* excisedSamples = nullptr;
  int currentWell = -1;
  for (std::size_t k = 0; k < m_run.wells.size(); ++k) {
    const AmbrovaExportWell& e = m_run.wells[k];
    if (panel) panel->mSetSendProgress(int(k), int(m_run.wells.size()));
    if (e.onServer && !m_run.skipServerCheck) continue;
    ++count;
    const CSpotCutSpotRow& row = m_run.current.table->m_rows.at(e.spotRow);
    const CSpotCutGelColumn& column = m_run.current.table->m_cols.at(e.gelColumn);
    // Without image or spots the cut can't be described, so its cell gets no send time either.
    if (!column.m_gelImage || !column.m_gelSpots || !column.m_gelSpots->item) continue;
    const int member = m_matchSet->mFindMemberBySpots(column.m_gelSpots);
    const std::string sampleId = m_matchSet->mGetMemberSampleIdText(member);
    // A new well element starts when the well number changes, which works because the sort has put
    // equal wells side by side. The null test covers the first cut written.
    if (!excisedSamples || e.well != currentWell) {
      XMLDocNode* well = wells->mAddElement("well");
      well->mSetAttribute("row", plate.mGetWellRow(e.well) + 1);
      well->mSetAttribute("column", plate.mGetWellColumn(e.well) + 1);
      excisedSamples = well->mAddElement("excised_samples");
      currentWell = e.well;
      if (panel) {
        ++panel->wellsSent;
        panel->mUpdateControls();
      }
    }
    const int memberSpot = m_matchSet->mMemberSpotOfMasterSpot(member, row.m_masterSpot);
    // A master spot need not have a counterpart on this gel; only a valid one yields a gel spot
    // and an excised sample.
    if (memberSpot >= 0 && column.m_gelSpots->mIsValidSpot(memberSpot)) {
      const AmbrovaExportSpot spot{row.m_masterSpot, column.m_gelSpots, column.m_gelImage, memberSpot, e.well};
      m_run.exportedSpots.insert(spot);
      ambrova_export_gel(gels, spot);
      ambrova_export_excised_samples(excisedSamples, e.spotRow, e.gelColumn, spot, spotSetId, sampleId);
    }
    e.cell->m_sendAMBClock = now_seconds();
  }
  // A plate whose wells are all held by the service keeps its plate element but isn't counted as
  // sent.
  if (panel && count > 0) {
    ++panel->platesSent;
    panel->mUpdateControls();
  }
  return count;
}

// Called once per exported cut. The first call for a gel creates its element with the image, and
// later calls add only their spot, so the JPEG is made and embedded once per gel.
void AmbrovaExporter::ambrova_export_gel(XMLDocNode* gels, const AmbrovaExportSpot& spot) {
  const GelSpots& gs = *spot.gelSpots;
  Wsitem* item = gs.item;
  if (!item || !gels) return;
  Wsitem* gelImageItem = item->mFindRelated(WS_KIND_FILTERED, 0, 0);
  // Without a related filtered item the gel is left out altogether, even if a scan exists.
  if (!gelImageItem) return;
  Wsitem* scanItem = item->mFindRelated(WS_KIND_SCAN, 0, 0);
  // A reference into the map: operator[] inserts a null for an unknown gel, and the assignment
  // below stores the new element for later calls. References into a std::map stay valid when other
  // entries are added.
  XMLDocNode*& gel = m_run.gelElements[spot.gelSpots];
  if (!gel) {
    gel = gels->mAddElement("gel");
    gel->mSetAttribute("gel_id", gs.mGetIdText());
    gel->mAddTextElement("name", item->mName());
    gel->mAddTextElement("type", kGelType);
    // An extent of 2000 gel units becomes 200 mm and is printed as "200.000000".
    add_number(*gel, "width", "%lf", (gs.lasx - gs.fstx) * kTenthMillimetre);
    add_number(*gel, "height", "%lf", (gs.lasy - gs.fsty) * kTenthMillimetre);
    gel->mAddTextElement("units", kGelUnits);
    XMLDocNode* image = gel->mAddElement("image");
    image->mSetAttribute("content_type", kJpegType);
    // The scan is preferred as the picture; the filtered image serves when there is none.
    mExportGelImage(image, scanItem ? scanItem : gelImageItem, item->mName());
  }
  XMLDocNode* gelSpots = gel->mFindChild("gel_spots");
  if (!gelSpots) gelSpots = gel->mAddElement("gel_spots");
  const int i = spot.memberSpot;
  if (i < 0 || !gs.mIsValidSpot(i)) return;
  XMLDocNode* element = gelSpots->mAddElement("gel_spot");
  element->mSetAttribute("gel_spot_id", gs.mGetSpotIdText(i));
  // The name comes from the master, so matched spots are named alike on every gel, while the id
  // belongs to this gel's own spot.
  element->mAddTextElement("name", m_masterSpots->mGetSspText(spot.masterSpot));
  const CRealPoint centre = gs.mGetSpotPosition(i);
  const CRealPoint sigmas = gs.mGetSpotSigmas(i);
  add_number(*element, "x_center", "%.2f", centre.m_x * kTenthMillimetre);
  add_number(*element, "y_center", "%.2f", centre.m_y * kTenthMillimetre);
  add_number(*element, "x_size", "%.2f", sigmas.m_x * kTenthMillimetre);
  add_number(*element, "y_size", "%.2f", sigmas.m_y * kTenthMillimetre);
  add_number(*element, "height", "%.3f", gs.mGetSpotHeight(i));
  add_number(*element, "quantity_raw", "%.2f", gs.mGetSpotQuantity(i));
  const int member = m_matchSet->mFindMemberBySpots(spot.gelSpots);
  add_number(*element, "quantity_norm", "%.2f", m_matchSet->mGetSpotQuantity(member, i, false));
  const float mr = m_masterSpots->mGetSpotMr(spot.masterSpot), pi = m_masterSpots->mGetSpotPi(spot.masterSpot);
  // Both values are read from the master spot and written only as a pair; if either is zero or
  // negative, both elements are missing.
  if (mr > 0 && pi > 0) {
    add_number(*element, "mr", "%.1f", mr);
    add_number(*element, "pi", "%.2f", pi);
  }
}

// Saves the picture as a JPEG in a private folder, reads the file back and stores it as base64
// text. A failure at any of these steps throws and so stops the whole export.
void AmbrovaExporter::mExportGelImage(XMLDocNode* image, Wsitem* item, const std::string& gelName) {
  if (!image || !item) return;
  // A folder of this export's own: no other program shares the name.
  PrivateFolder folder("ambrova");
  if (!folder.mOk()) throw CTLException(std::string(kAmbrovaJpegMissing) + gelName + "\n" + folder.mError());
  const std::string path = folder.mFile(std::to_string(item->mGetImageId()) + ".jpg");
  std::string why;
  try {
    ImageAccess(item).mSaveAsJpeg(path.c_str(), kAmbrovaJpegQuality);
  } catch (const CTLException& failure) {
    // Held back rather than passed on, so that the message below can name the gel and the file as
    // well as the cause.
    why = failure.text();
  }
  // Without its image the service would show a gel of text: nothing is sent.
  std::error_code failed;
  // Also catches a save that reported nothing but left no regular file.
  if (!why.empty() || !std::filesystem::is_regular_file(path, failed))
    throw CTLException(std::string(kAmbrovaJpegMissing) + "Gel: " + gelName + "\nFile: " + path +
                       (why.empty() ? "" : "\n" + why));
  std::string bytes;
  if (!file_read_bytes(path.c_str(), &bytes)) throw CTLException(std::string(kAmbrovaJpegUnreadable) + path);
  std::string text;
  // Base64 turns 3 bytes into 4 characters, so the text is a third longer than the file.
  base64_encode(&text, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  image->mSetText(text);
}

// Describes one cut and ties it to its gel spot, spot set and sample by their ids. The caller has
// checked that the gel's item exists and that the member spot is valid.
void AmbrovaExporter::ambrova_export_excised_samples(XMLDocNode* excisedSamples, uint16_t spotRow,
                                                     uint16_t gelColumn, const AmbrovaExportSpot& spot,
                                                     const std::string& spotSetId, const std::string& sampleId) {
  const CSpotCutTable& table = *m_run.current.table;
  const GelSpots& gs = *spot.gelSpots;
  const std::string gelSpotId = gs.mGetSpotIdText(spot.memberSpot);
  XMLDocNode* sample = excisedSamples->mAddElement("excised_sample");
  // Joins the table's id to the gel spot's, so the same spot cut in two runs has different ids as
  // long as the tables' ids differ.
  sample->mSetAttribute("excised_sample_id", table.mGetIdText() + "_" + gelSpotId);
  sample->mAddTextElement("name", m_masterSpots->mGetSspText(spot.masterSpot) + " (" + gs.item->mName() + ")");
  sample->mAddTextElement("gel_spot_id", gelSpotId);
  sample->mAddTextElement("cut_run_name", m_run.current.runName);
  sample->mAddTextElement("spot_set_id", spotSetId);
  sample->mAddTextElement("sample_id", sampleId);

  const CRealPoint point = spot.memberSpot < gs.totspots ? gs.mGetSpotPosition(spot.memberSpot) : CRealPoint(0, 0);
  // A tip radius of 0.75 mm is passed as 7.5 gel units, the scale of the spot positions.
  CCutOverlapCalculator overlaps(spot.gelSpots, spot.gelData, table.m_tipRadiusMM * kGelUnitsPerMillimetre);
  overlaps.mComputeOverlaps(point, kAmbrovaOverlapShare);
  XMLDocNode* cut = sample->mAddElement("cut");
  cut->mSetAttribute("count", table.mGetCellCutCount(spotRow, gelColumn));
  cut->mSetAttribute("overlaps", int(overlaps.mResults().size()));
  // The size sent is the diameter in millimetres: a radius of 0.75 gives "1.50".
  cut->mSetAttribute("tip_size", 2.0 * table.m_tipRadiusMM, "%.2f");
  sample->mAddElement("excision_datetime")->mSetTextIsoDate(table.mGetRunDate(kFirstCutRun));
}

// Writes each sample behind the exported gels once. Gels whose item has no sample in the database
// add nothing.
void AmbrovaExporter::mExportGelSamples(XMLDocNode* gelSamples) {
  SampleDatabase* database = sample_database(m_matchSet);
  if (!gelSamples || !database) return;
  std::vector<const AnalysisSample*> kept;
  const GelSpots* last = nullptr;
  for (const AmbrovaExportSpot& spot : m_run.exportedSpots) {
    // Only a shortcut for neighbours: the set is ordered by master spot before gel, so gels A, B,
    // A can follow each other. The search in kept is what rules out duplicates, also when two gels
    // share a sample.
    if (spot.gelSpots == last) continue;
    last = spot.gelSpots;
    const AnalysisSample* sample = database->mGetSampleOfItem(spot.gelSpots->item);
    if (sample && std::find(kept.begin(), kept.end(), sample) == kept.end()) kept.push_back(sample);
  }
  for (const AnalysisSample* sample : kept) {
    XMLDocNode* element = gelSamples->mAddElement("gel_sample");
    element->mSetAttribute("gel_sample_id", std::to_string(sample->m_ID));
    element->mAddTextElement("name", sample->mGetName());
    element->mAddTextElement("description", sample->mGetDescription());
    add_attributes(*element->mAddElement("attributes"), *database, sample->m_attrValPairList.get());
  }
}

// Writes the analysis sets named like the runs that have plates to send. A run with several plates
// occurs several times in platesToSend, hence the search in kept; a run without a set of its name
// is passed over.
void AmbrovaExporter::mExportSpotSets(XMLDocNode* spotSets) {
  if (!spotSets) return;
  if (!m_setManager) throw CTLException(kAnnotTag);
  std::vector<const AnalysisSet*> kept;
  for (const auto& [run, plate] : m_run.platesToSend) {
    const AnalysisSet* set = m_setManager->mFindSetByName(m_run.cutRuns[std::size_t(run)].first, 0);
    if (set && std::find(kept.begin(), kept.end(), set) == kept.end()) kept.push_back(set);
  }
  SampleDatabase* database = sample_database(m_matchSet);
  for (const AnalysisSet* set : kept) {
    XMLDocNode* element = spotSets->mAddElement("spot_set");
    element->mSetAttribute("spot_set_id", set->mGetSetIdText());
    element->mAddTextElement("name", set->mGetName());
    element->mAddTextElement("description", set->mGetDescription());
    element->mAddTextElement("type", set->mGetTypeShortName());
    element->mAddTextElement("operand_type", set->mGetOperandTypeName());
    element->mAddTextElement("method", set->mGetMethodName());
    const int count = set->mGetOperandCount();
    XMLDocNode* operands = element->mAddElement("operands");
    operands->mSetAttribute("count", count);
    for (int i = 0; i < count; ++i) {
      const std::string name = set->mGetOperandText(i);
      XMLDocNode* operand = operands->mAddElement("operand");
      operand->mSetAttribute("name", name);
      // Only operands that are sample classes have attributes to look up; the others are described
      // by name alone. A class name the database doesn't know gets no attributes element.
      if (set->m_oprndType != kClassOperands || !database) continue;
      if (const AnalysisClass* c = database->mFindClassByName(name))
        add_attributes(*operand->mAddElement("attributes"), *database, c->m_attrValPairList.get());
    }
  }
}
