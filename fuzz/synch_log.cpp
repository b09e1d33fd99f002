// The synchronisation log and the replies of the identification service.
// A log file as it lies in an experiment's data directory: the next run's
// record is appended and the file written again must read back with every
// earlier record and the new one, its attributes as they were set; a file
// that cannot be read is kept aside byte for byte and named in the alert.
// A LIST_SAMPLES or LIST_PLATE_SAMPLES reply as the client checks it and
// as the import and the plate reading take it apart: the spot keys, the
// joined category texts (no empty value, numbers in their fixed format) and
// the wells within the plate.
//
// Input: one byte choosing the kind (0 log file, 1 LIST_SAMPLES reply, 2
// LIST_PLATE_SAMPLES reply, by its value modulo 3), then the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "annotations/ambrova_import.h"
#include "annotations/ambrova_interface.h"
#include "annotations/ambrova_synch_log.h"
#include "annotations/spot_annotations.h"
#include "excision/micro_titer_plate.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/xml_document.h"
#include "fuzz/support/fuzz_support.h"
#include "window/services/command_services.h"
#include "workset/items/file_item.h"

namespace {

constexpr int kKinds = 3;
constexpr int kSpotKey = 10203;
// Markup, quotes and a Windows-1252 letter, as the tree keeps texts.
constexpr const char* kAwkwardText = "a<b>&\"c\" 'd' e\xe9";
// The categories whose values are numbers, with their decimals.
constexpr int kNumberDecimals[kAmbrovaDownloadCategories] = {-1, -1, -1, -1, -1, -1, 1, -1, -1, 2, 2, -1, -1, 2, 2};

struct ExperimentItem : WsFileItem {
  ExperimentItem() : WsFileItem(WS_KIND_EXPERIMENT, 1, "fuzz", 1, 1, 1, 0) {}
  MatchSet* mGetMatchSet() const override { return experiment; }
  MatchSet* experiment = nullptr;
};

struct KeptAlerts : CommandServices {
  void mAlert(int, const char* message, const char* detail, Gvrwin*) override {
    texts.push_back(std::string(message ? message : "") + "\n" + (detail ? detail : ""));
  }
  std::vector<std::string> texts;
};

std::size_t synch_count(const XMLDocument& document) {
  const XMLDocNode* root = document.mFindChild("root");
  std::vector<XMLDocNode*> synchs;
  if (root) root->mFindChildren("synch", &synchs);
  return synchs.size();
}

void check_log(const uint8_t* data, std::size_t size) {
  const std::string folder = fuzz::scratchDir() + "/experiment";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder, ignored);
  const std::string path = folder + "/" + kAmbrovaSynchLogFile;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fuzz::fail("the input file could not be made");
  if (size && std::fwrite(data, 1, size, f) != size) fuzz::fail("the input file could not be written");
  std::fclose(f);

  // A file that holds no log is kept aside like one that cannot be read.
  XMLDocument before;
  const bool readable = before.mReadFile(path) && before.mFindChild("root");
  const std::size_t earlier = readable ? synch_count(before) : 0;

  // The experiment keeps its heaps in the large memory manager; one serves
  // every input.
  fuzz::setupLargeMemory();
  static MatchSet experiment(false);
  experiment.m_dataDirectory = folder;
  ExperimentItem item;
  item.experiment = &experiment;
  KeptAlerts alerts;
  app_set_commands(&alerts);
  {
    CAmbrovaSynchLog synch(&item);
    CAmbrovaImportEvent event(1, kSpotKey);
    event.mSetHitId(kAwkwardText);
    event.mSetSampleId("GS-1");
    event.mSetServiceStatus(kAwkwardText);
    event.mSetState(0, AMBROVA_EVENT_CHANGED);
    synch.mAddImportEvent(event);
    synch.mAddExportError(kAwkwardText);
    if (!synch.mSave()) fuzz::fail("the log could not be written");
    if (readable != synch.mKeptAside().empty()) fuzz::fail("an unreadable log was not kept aside, or a readable one was");
    if (!readable) {
      FILE* kept = std::fopen(synch.mKeptAside().c_str(), "rb");
      if (!kept) fuzz::fail("the log kept aside is not there");
      std::vector<uint8_t> bytes(size + 1);
      const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), kept);
      std::fclose(kept);
      if (got != size || (size && std::memcmp(bytes.data(), data, size) != 0))
        fuzz::fail("the log kept aside is not the old file");
      if (alerts.texts.size() != 1 || alerts.texts[0] != std::string(kAmbrovaLogKeptAside) + "\n" + path + "\n" +
                                                             synch.mKeptAside())
        fuzz::fail("the alert does not name both files");
    }
  }
  app_set_commands(nullptr);

  XMLDocument after;
  if (!after.mReadFile(path)) fuzz::fail("the log written does not read back");
  if (synch_count(after) != earlier + 1) fuzz::fail("a record was lost or none was added");
  std::vector<XMLDocNode*> synchs;
  after.mFindChild("root")->mFindChildren("synch", &synchs);
  const XMLDocNode* spot = synchs.back()->mFindPath("import/spots/spot");
  if (!spot || spot->mGetAttribute("hit_id") != kAwkwardText || spot->mGetAttribute("ambrova_status") != kAwkwardText ||
      spot->mGetAttribute("status") != "Changed" || spot->mGetAttribute("ssp") != "10203")
    fuzz::fail("the new record's spot reads back otherwise");
  const XMLDocNode* error = synchs.back()->mFindPath("export/error");
  if (!error || error->mGetText() != kAwkwardText) fuzz::fail("the export error reads back otherwise");
}

void check_number(const std::string& value, int decimals) {
  const std::size_t dot = value.find('.');
  if (dot == std::string::npos || value.size() - dot - 1 != std::size_t(decimals))
    fuzz::fail("a number without its fixed decimals");
}

void check_samples(const XMLDocNode& response) {
  const XMLDocNode* samples = response.mFindChild("samples");
  if (!samples) return;
  std::vector<XMLDocNode*> list;
  samples->mFindChildren("sample", &list);
  for (const XMLDocNode* sample : list) {
    const int32_t key = CAmbrovaInterfaceImport::mParseSampleSpot(*sample);
    if (key != -1 && (key < 0 || key >= kAnnotMaxSpotKey)) fuzz::fail("a spot key outside the SSP numbers");
    const std::vector<const XMLDocNode*> hits = CAmbrovaInterfaceImport::mReadCuratedHits(*sample);
    for (int i = 0; i < kAmbrovaDownloadCategories; ++i) {
      const std::string text = CAmbrovaInterfaceImport::mCategoryText(i, hits);
      if (kNumberDecimals[i] >= 0 && text.empty() != hits.empty()) fuzz::fail("a number missing from its hit");
      std::size_t from = 0;
      while (!text.empty()) {
        const std::size_t to = text.find(kAnnotValueSeparator, from);
        const std::string value = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
        if (value.empty()) fuzz::fail("an empty value joined");
        if (kNumberDecimals[i] >= 0) check_number(value, kNumberDecimals[i]);
        if (to == std::string::npos) break;
        from = to + std::string(kAnnotValueSeparator).size();
      }
    }
  }
}

void check_plate(const XMLDocNode& response) {
  CAmbrovaPlate plate;
  try {
    CAmbrovaInterface::sReadPlate(response, plate);
  } catch (const CTLException&) {
    return;
  }
  const int wells = plate.mGetRowCount() * plate.mGetColumnCount();
  for (const auto& [well, text] : plate.mWellLabels())
    if (int(well) >= wells) fuzz::fail("a well beyond the plate");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % kKinds;
  ++data;
  --size;
  if (kind == 0) {
    check_log(data, size);
    return 0;
  }
  XMLDocument reply;
  if (!reply.mParseText(reinterpret_cast<const char*>(data), size, true)) return 0;
  const XMLDocNode* response = nullptr;
  try {
    response = CAmbrovaInterface::sReplyResponse(reply);
  } catch (const CTLException&) {
    return 0;
  }
  if (!response) return 0;
  if (kind == 1)
    check_samples(*response);
  else
    check_plate(*response);
  return 0;
}
