// Replies of the laboratory database server as the client reads them: each
// input is the text of one reply, handed to one of the client's requests in
// place of the server's answer, so it passes the result check and the
// request's own reading into records. The plates with their wells and hits
// and the mass spectrometry runs are also read from every element of their
// name, wherever it stands.
//
// Input: one byte choosing the request, then the reply's XML text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/database_adapter.h"
#include "foundation/exceptions.h"
#include "foundation/xml_document.h"
#include "fuzz/support/fuzz_support.h"
#include "workset/services/database_records.h"

namespace {

// Sends nowhere and answers every request with the input.
class ReplayAdapter : public DatabaseAdapter {
 public:
  ReplayAdapter(const char* text, std::size_t length) : m_text(text), m_length(length) { useHTTP = true; }
  void mSendRequest(const XMLDocument&) override {}
  void mReceiveReply(XMLDocNode* reply, bool) override {
    auto* document = dynamic_cast<XMLDocument*>(reply);
    if (!document) fuzz::fail("a reply that is not a document");
    std::string error;
    if (!document->mParseText(m_text, m_length, true, &error)) throw CTLException(error);
  }

 private:
  const char* m_text;
  std::size_t m_length;
};

void check_finite_or_nan(float v) {
  if (std::isinf(v)) fuzz::fail("a number of a reply read as infinite");
}

void check_hit(const DBIdentHit& hit) {
  for (float v : {hit.raw_score, hit.normal_score, hit.coverage, hit.mw, hit.pi}) check_finite_or_nan(v);
}

// Every element of the tree with that tag, in document order.
void each_element(XMLDocNode& tree, const char* tag, std::vector<const XMLDocNode*>* out) {
  tree.mForEachElement([&](XMLDocNode& e) {
    if (e.tag == tag) out->push_back(&e);
  });
}

void read_unrequested_records(const char* text, std::size_t length) {
  XMLDocument reply;
  if (!reply.mParseText(text, length, true)) return;
  std::vector<const XMLDocNode*> found;
  each_element(reply, "plate", &found);
  for (const XMLDocNode* e : found) {
    DBPlate plate;
    plate.mRead(*e);
    for (const DBWell& w : plate.wells)
      for (const DBIdentHit& h : w.idents) check_hit(h);
  }
  found.clear();
  each_element(reply, "ms_run", &found);
  for (const XMLDocNode* e : found) DBMSRun().mRead(*e);
  found.clear();
  each_element(reply, "ident", &found);
  for (const XMLDocNode* e : found) {
    DBIdentHit hit;
    hit.mRead(*e);
    check_hit(hit);
  }
}

void run_request(ReplayAdapter& db, unsigned which, const char* text, std::size_t length) {
  const std::string key = "1";
  switch (which) {
    case 0: {
      std::vector<DBNamePk> list;
      db.mListProjects(&list);
      break;
    }
    case 1: {
      std::vector<DBExperiment> list;
      db.mListExperimentRecords(&list, key);
      break;
    }
    case 2: {
      std::vector<DBSample> list;
      db.mListSampleRecords(&list, key);
      break;
    }
    case 3: {
      std::vector<DBDocument> list;
      db.mListDocuments(&list, key);
      for (const DBDocument& d : list) (void)d.mGetKind();
      break;
    }
    case 4: {
      std::vector<DBGel> list;
      db.mListGelRecords(&list, key);
      for (const DBGel& g : list) (void)g.mGetTypeText();
      break;
    }
    case 5: {
      std::vector<DBNamePk> list;
      db.mListSpotSets(&list, key);
      break;
    }
    case 6: {
      DBDocument d = db.mGetDocumentInfo(key);
      if (d.size < 0) fuzz::fail("a document of negative size");
      break;
    }
    case 7: {
      DBDocument d;
      if (db.mFindDocument(&d, key, "scan.tif") && d.pk.empty()) fuzz::fail("a document found without a key");
      break;
    }
    case 8: {
      DBExperiment e;
      db.mGetExperimentInfo(&e, key, true);
      // Reading appends: a second reading of the same element doubles
      // every list.
      XMLDocument again;
      if (!again.mParseText(text, length, true)) fuzz::fail("a reply read once and refused the second time");
      const XMLDocNode* result = again.mFindDescendant("result", true);
      const XMLDocNode* element = result ? result->mFindDescendant("experiment", true) : nullptr;
      if (!element) break;
      const std::size_t documents = e.documents.size(), gels = e.gels.size(), samples = e.samples.size();
      e.mRead(*element);
      if (e.documents.size() != 2 * documents || e.gels.size() != 2 * gels || e.samples.size() != 2 * samples)
        fuzz::fail("a second reading of an experiment did not append");
      (void)e.mCountPairsWithScan();
      std::vector<std::string> images;
      e.mListGelImageDocuments(&images);
      break;
    }
    case 9:
      (void)db.mGetFirstExperiment(key);
      break;
    case 10:
      (void)db.mGetDocumentGelKey(key);
      (void)db.mGetDocumentImageKey(key);
      (void)db.mGetDocumentSampleKey(key);
      break;
    case 11:
      (void)db.mGetStatus();
      break;
    case 12: {
      DBExperiment e;
      e.name = "fuzz";
      (void)db.mSetupExperiment(key, e);
      break;
    }
    case 13:
      (void)db.mGelExists(key, DBNamePk{"gel", "2"});
      (void)db.mProjectExists(DBNamePk{"project", "3"});
      break;
    case 14: {
      // A body in the reply's "data" element, written into the scratch
      // folder.
      DBDocument d;
      d.pk = key;
      d.name = "body.bin";
      db.mGetDocument(fuzz::scratchDir(), d, false);
      break;
    }
    case 16: {
      std::vector<DBPlate> plates;
      db.mListPlates(&plates, key, (length & 1) != 0);
      break;
    }
    case 17: {
      DBPlate plate;
      db.mGetPlateInfo(&plate, key);
      break;
    }
    case 18: {
      std::vector<DBMSRun> runs;
      db.mGetPlateMSRuns(&runs, key, key);
      break;
    }
    case 19: {
      std::vector<DBWell> wells;
      db.mGetIdentifications(&wells, key, key, (length & 1) ? key : std::string());
      for (const DBWell& w : wells)
        for (const DBIdentHit& h : w.idents) check_hit(h);
      break;
    }
    case 20:
      (void)db.mFindPlate(key, "first");
      (void)db.mCreatePlate(key, DBPlate());
      (void)db.mCreateExcision(key, DBExcision());
      break;
    case 21: {
      DBSpotSet set;
      set.name = "s";
      db.mCreateSpotSet(key, {set});
      db.mCreateSpotLists(key, {DBSpotList()});
      db.mRemoveSpotSet(key);
      break;
    }
    default: {
      XMLDocument reply;
      db.mReceiveReply(&reply, true);
      (void)db.mIsNotFoundReply(reply);
      break;
    }
  }
}

// Codes 0 to 21, each a request but 15, a reply read alone.
constexpr unsigned kRequests = 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned which = data[0] % kRequests;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  ReplayAdapter db(text, length);
  try {
    run_request(db, which, text, length);
  } catch (const CTLException&) {
  }
  read_unrequested_records(text, length);
  return 0;
}
