// The excision side of the laboratory server: plates of an experiment, the
// spots cut into their wells, spot lists and spot sets sent, and the plates,
// their mass-spectrometry runs and the identifications of their wells read
// back.
#include <cstddef>
#include <string>
#include <vector>

#include "database/database_adapter.h"
#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/server_names.h"
#include "foundation/xml_document.h"

namespace {

// Text of the exception thrown when a reply lacks a required element.
constexpr const char* kDbInternal = "HA";
// Spot centres and sizes, and their quantities, as the server takes them.
constexpr const char* kDbSpotPlace = "%.2f";
// Three decimals: a quantity of 0.0004 goes out as 0.000.
constexpr const char* kDbSpotQuantity = "%.3f";
// The frame the spot coordinates are given in: the lower left corner.
constexpr const char* kDbSpotOrigin = "LL";

// The first element of the tag among the result and its descendants; a
// reply without it is the server's fault.
XMLDocNode* required(XMLDocNode& result, const char* tag) {
  XMLDocNode* e = result.mFindDescendant(tag, true);
  if (!e) throw CTLException(kDbInternal);
  // Never null, so callers use the result without a check.
  return e;
}

// The lenient counterpart of required: a reply without the element gives an empty key instead of
// an exception, and the create methods pass that on to their callers.
std::string first_key(XMLDocNode& result, const char* tag) {
  const XMLDocNode* e = result.mFindDescendant(tag, true);
  return e ? e->mGetAttribute("pk") : std::string();
}

// Appends to the output without clearing it, so records the caller already had stay in front.
// Record must be default constructible and have an mRead that takes a node.
template <class Record>
void append_children(XMLDocNode& holder, const char* tag, std::vector<Record>* out) {
  std::vector<XMLDocNode*> children;
  holder.mFindChildren(tag, &children);
  for (const XMLDocNode* c : children) {
    // A fresh record for each child, so nothing read from one carries over to the next.
    Record r;
    r.mRead(*c);
    out->push_back(std::move(r));
  }
}

// Returns the new element, not the command, so that callers can hang the plate, wells or spot sets
// beneath it.
XMLDocNode* add_experiment(XMLDocNode* command, const std::string& experiment) {
  XMLDocNode* e = command->mAddElement("experiment");
  e->mSetAttribute("pk", experiment);
  return e;
}

XMLDocNode* add_well(XMLDocNode* wells, const DBExcision& x) {
  XMLDocNode* w = wells->mAddElement("well");
  w->mSetAttribute("plate_pk", x.plate_pk);
  w->mSetAttribute("row", int(x.row));
  w->mSetAttribute("column", int(x.column));
  return w;
}

// Gel and image keys sit on the spot rather than the well, so one well can hold spots cut from
// different gels.
void add_spot(XMLDocNode* well, const DBExcision& x) {
  XMLDocNode* s = well->mAddElement("spot");
  s->mSetAttribute("number", x.spot_number);
  s->mSetAttribute("gel_pk", x.gel_pk);
  s->mSetAttribute("image_pk", x.image_pk);
}

// Compares the place alone; spot, gel and image may differ between excisions of the same well.
bool same_well(const DBExcision& a, const DBExcision& b) {
  return a.plate_pk == b.plate_pk && a.row == b.row && a.column == b.column;
}

// Nests spot_list, source, spots and spot. Units and origin apply to the whole list and the gel
// and image keys to its source, so the spots repeat none of them.
void add_spot_list(XMLDocNode* lists, const DBSpotList& list) {
  XMLDocNode* l = lists->mAddElement("spot_list");
  l->mSetAttribute("qty_units", list.qty_units);
  l->mSetAttribute("coord_origin", kDbSpotOrigin);
  XMLDocNode* source = l->mAddElement("source");
  source->mSetAttribute("gel_pk", list.gel_pk);
  source->mSetAttribute("image_pk", list.image_pk);
  XMLDocNode* spots = source->mAddElement("spots");
  for (const DBSpot& s : list.spots) {
    XMLDocNode* e = spots->mAddElement("spot");
    e->mSetAttribute("number", s.number);
    // Centre and size are rounded to two decimals, so a centre at 101.237 is sent as 101.24.
    e->mSetAttribute("cx", double(s.cx), kDbSpotPlace);
    e->mSetAttribute("cy", double(s.cy), kDbSpotPlace);
    e->mSetAttribute("sx", double(s.sx), kDbSpotPlace);
    e->mSetAttribute("sy", double(s.sy), kDbSpotPlace);
    e->mSetAttribute("raw_qty", double(s.raw_qty), kDbSpotQuantity);
    e->mSetAttribute("norm_qty", double(s.norm_qty), kDbSpotQuantity);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Plates

std::string DatabaseAdapter::mCreatePlate(const std::string& experiment, const DBPlate& plate) {
  // The type is sent as a name, not as the value held in the record.
  const std::string type = plate_type_name(plate.plate_type);
  XMLDocument request, reply;
  XMLDocNode* p = add_experiment(mNewRequest(&request, DB_CMD_CREATE_PLATE), experiment)->mAddElement("plate");
  p->mSetAttribute("name", plate.name);
  p->mSetAttribute("rows", int(plate.rows));
  p->mSetAttribute("columns", int(plate.columns));
  p->mSetAttribute("type", type);
  p->mSetAttribute("barcode", plate.barcode);
  // The new plate's key, or an empty string when the reply holds no plate element.
  return first_key(*mExchange(request, &reply), "plate");
}

// Reads into the record as it stands without resetting it, so callers should pass a fresh one. A
// reply without a plate throws.
void DatabaseAdapter::mGetPlateInfo(DBPlate* record, const std::string& plate) {
  XMLDocument request, reply;
  mNewRequest(&request, DB_CMD_GET_PLATE_INFO)->mAddElement("plate")->mSetAttribute("pk", plate);
  record->mRead(*required(*mExchange(request, &reply), "plate"));
}

// Appends to the caller's vector. With details it makes one further exchange for each plate, so a
// list of 5 plates costs 6 requests; if one of them throws, the plates read before it remain in
// the vector.
void DatabaseAdapter::mListPlates(std::vector<DBPlate>* plates, const std::string& experiment, bool details) {
  XMLDocument request, reply;
  mNewRequest(&request, DB_CMD_LIST_PLATES)->mAddElement("root")->mSetAttribute("experiment_pK", experiment);
  std::vector<XMLDocNode*> children;
  required(*mExchange(request, &reply), "root")->mFindChildren("plate", &children);
  for (const XMLDocNode* c : children) {
    DBPlate listed;
    listed.mRead(*c);
    if (!details) {
      plates->push_back(std::move(listed));
      continue;
    }
    // The full description alone: read over the listed record, its
    // attributes (and any wells) would come twice.
    DBPlate full;
    mGetPlateInfo(&full, listed.pk);
    // Falls back on the key from the listing when the full description carries none, so the record
    // can still be named in later requests.
    if (full.pk.empty()) full.pk = listed.pk;
    plates->push_back(std::move(full));
  }
}

// Matches the exact name, case included. The brief listing is enough, which keeps the search to
// one exchange.
std::string DatabaseAdapter::mFindPlate(const std::string& experiment, const std::string& name) {
  std::vector<DBPlate> plates;
  mListPlates(&plates, experiment, false);
  // With duplicate names the first plate in the server's order wins; with no match the key is
  // empty.
  for (const DBPlate& p : plates)
    if (p.name == name) return p.pk;
  return "";
}

void DatabaseAdapter::mGetPlateMSRuns(std::vector<DBMSRun>* runs, const std::string& experiment,
                                      const std::string& plate) {
  XMLDocument request, reply;
  XMLDocNode* p = mNewRequest(&request, DB_CMD_GET_PLATE_MS_RUNS)->mAddElement("plate");
  p->mSetAttribute("pk", plate);
  p->mSetAttribute("experiment_pk", experiment);
  // An empty ms_runs element adds nothing, but a reply without that element throws, unlike in
  // mGetIdentifications.
  append_children(*required(*mExchange(request, &reply), "ms_runs"), "ms_run", runs);
}

void DatabaseAdapter::mGetIdentifications(std::vector<DBWell>* wells, const std::string& experiment,
                                          const std::string& plate, const std::string& msRun) {
  long seconds = 0, milliseconds = 0;
  tm_stopwatch_start(&seconds, &milliseconds);
  XMLDocument request, reply;
  XMLDocNode* p = mNewRequest(&request, DB_CMD_GET_PLATE_IDENTIFICATIONS)->mAddElement("plate");
  p->mSetAttribute("pk", plate);
  p->mSetAttribute("experiment_pk", experiment);
  // Without a run key the attribute is left out altogether rather than sent empty.
  if (!msRun.empty()) p->mSetAttribute("ms_run_pk", msRun);
  XMLDocNode* result = mExchange(request, &reply);
  // A plate without identifications has no wells: no error.
  if (XMLDocNode* holder = result->mFindDescendant("wells", true)) append_children(*holder, "well", wells);
  // The time covers building the request, the exchange and reading the wells. An exception on the
  // way skips this line, so failed calls log no time.
  dbg_printf("mGetIdentifications took %d ms\n", int(tm_stopwatch_ms(&seconds, &milliseconds)));
}

// ---------------------------------------------------------------------------
// Excisions

std::string DatabaseAdapter::mCreateExcision(const std::string& experiment, const DBExcision& excision) {
  XMLDocument request, reply;
  XMLDocNode* wells = add_experiment(mNewRequest(&request, DB_CMD_CREATE_EXCISION), experiment)->mAddElement("wells");
  // A single excision needs no grouping: one well with one spot.
  add_spot(add_well(wells, excision), excision);
  return first_key(*mExchange(request, &reply), "excision");
}

// Sends all excisions in one request, with those of the same plate, row and column gathered under
// one well element. An empty list sends nothing.
void DatabaseAdapter::mCreateExcisions(const std::string& experiment, const std::vector<DBExcision>& excisions) {
  if (excisions.empty()) return;
  XMLDocument request, reply;
  XMLDocNode* wells = add_experiment(mNewRequest(&request, DB_CMD_CREATE_EXCISION), experiment)->mAddElement("wells");
  // Marks the excisions already placed in a well. With excisions in wells A, B, A, the first pass
  // writes A with spots 0 and 2, the second writes B with spot 1, and the third is skipped.
  std::vector<bool> done(excisions.size(), false);
  for (std::size_t i = 0; i < excisions.size(); ++i) {
    if (done[i]) continue;
    XMLDocNode* well = add_well(wells, excisions[i]);
    // Starts at i itself, so the excision that opened the well is added by the same code as its
    // companions. The scan is quadratic: 96 excisions in different wells take 4656 inner steps.
    for (std::size_t j = i; j < excisions.size(); ++j) {
      if (done[j] || !same_well(excisions[i], excisions[j])) continue;
      add_spot(well, excisions[j]);
      done[j] = true;
    }
  }
  // The reply is not read, so the keys of the new excisions do not reach the caller, unlike in
  // mCreateExcision.
  mExchange(request, &reply);
}

// ---------------------------------------------------------------------------
// Spot lists and spot sets

void DatabaseAdapter::mCreateSpotList(const std::string& unused, const DBSpotList& list) {
  // A list without a gel or image key is dropped without a request or an error. mCreateSpotLists
  // makes no such check and sends what it is given.
  if (list.gel_pk.empty() || list.image_pk.empty()) return;
  mCreateSpotLists(unused, {list});
}

// Puts all lists into a single request. An empty vector still sends one, with an empty spot_lists
// element.
void DatabaseAdapter::mCreateSpotLists(const std::string& /*unused*/, const std::vector<DBSpotList>& lists) {
  XMLDocument request, reply;
  XMLDocNode* holder = mNewRequest(&request, DB_CMD_CREATE_SPOT_LIST)->mAddElement("spot_lists");
  for (const DBSpotList& l : lists) add_spot_list(holder, l);
  mExchange(request, &reply);
}

void DatabaseAdapter::mCreateSpotSet(const std::string& experiment, const std::vector<DBSpotSet>& sets) {
  XMLDocument request, reply;
  XMLDocNode* holder =
      add_experiment(mNewRequest(&request, DB_CMD_CREATE_SPOT_SET), experiment)->mAddElement("spot_sets");
  // Spots are given by number only; the optional gel name belongs to the set as a whole. A set
  // without spots is still sent, with an empty spots element.
  for (const DBSpotSet& set : sets) {
    XMLDocNode* s = holder->mAddElement("spot_set");
    s->mSetAttribute("name", set.name);
    if (!set.gel_name.empty()) s->mSetAttribute("gel_name", set.gel_name);
    XMLDocNode* spots = s->mAddElement("spots");
    for (const std::string& number : set.spots) spots->mAddElement("spot")->mSetAttribute("number", number);
    mAddAttributes(s, set.attributes);
  }
  mExchange(request, &reply);
}

// The set's own key is enough here, so no experiment element is added.
void DatabaseAdapter::mRemoveSpotSet(const std::string& set) {
  XMLDocument request, reply;
  mNewRequest(&request, DB_CMD_REMOVE_SPOT_SET)->mAddElement("spot_set")->mSetAttribute("pk", set);
  mExchange(request, &reply);
}
