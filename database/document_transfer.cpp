// Moving document bodies between the laboratory server and local files:
// fetching ("Get Document"), fetching as an open workset item, adding
// ("Add Document", with "Add Gel Image" for an image of a gel) and storing
// a changed file back ("Update Document"). Over HTTP a body is the base64
// text of a "data" element; over the framed socket it is a message of its
// own after the reply (fetch) or after the first reply (upload).
//
// A fetched body is written beside its local path and moved into place only
// once it is whole: a broken, cancelled or refused transfer leaves the older
// copy as it was, and no temporary.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "database/database_adapter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/file_strings.h"
#include "foundation/file_utils.h"
#include "foundation/string_utils.h"
#include "foundation/tcp_socket.h"
#include "foundation/xml_document.h"
#include "shell/install_paths.h"
#include "window/services/shell_services.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_progress.h"
#include "workset/items/item_types.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

constexpr const char* kDbInternal = "HA";
constexpr const char* kDbTmpFolder = "tmp";
// The type sent for files stored by path, with no workset item whose kind could supply one.
constexpr const char* kDbDataType = "gelvara/data";
constexpr const char* kDbOwnTypeWord = "gelvara/";
constexpr const char* kDbImageTypeWord = "image/";
constexpr const char* kDbUploadingTitle = "Uploading";
// The picture and foreign image kinds, whose documents are "image/...".
constexpr int32_t kDbFirstImageKind = WS_KIND_BAS_IMAGE;
constexpr int32_t kDbLastImageKind = WS_KIND_GENERIC_FILE;
// The item's gauge counts a transfer in these steps, whatever its size.
constexpr int kDbTransferSteps = 1000;
// The image's size is held in centimetres; the server takes millimetres.
constexpr double kDbMmPerCm = 10;

const char* yes_no(bool flag) { return flag ? "yes" : "no"; }

// The name comes from the server and is about to be joined to a local folder, so this has to run
// before the path is built.
void refuse_unsafe_name(const std::string& name) {
  if (!db_plain_file_name(name))
    throw CTLException("The server document's name is no plain file name: " + name);
}

// Existence is tested first so that a missing file gets its own message instead of one about
// permissions.
void check_file_access(const std::string& path) {
  if (!file_exists(path)) throw CTLException("File not found: " + path);
  if (::access(path.c_str(), R_OK) != 0) throw CTLException("No read permission on: " + path);
}

// A missing file counts as 0 bytes here; callers that need the file to exist must test that
// themselves.
int64_t size_of(const std::string& path) { return file_exists(path) ? file_size(path) : 0; }

// The item's own progress panel for one transfer, closed on every way out.
class ItemProgress {
 public:
  // A null item turns the whole object into a no-op, so callers can create one without testing
  // first. With a title the panel is begun under that title; without one mSetProgress is used
  // instead.
  ItemProgress(WsFileItem* item, const char* title) : item_(item) {
    if (!item_) return;
    if (title) item_->mBeginProgress(title, 0);
    else item_->mSetProgress();
    item_->mSetProgressTotal(kDbTransferSteps);
    item_->mProgressText("%s", item_->mDisplayName().c_str());
  }
  ~ItemProgress() {
    if (item_) item_->mEndProgress();
  }
  // A copy would end the same item's progress a second time when it is destroyed.
  ItemProgress(const ItemProgress&) = delete;
  ItemProgress& operator=(const ItemProgress&) = delete;

 private:
  WsFileItem* item_;
};

// Lets unique_ptr release workset items through ws_delete_item instead of a plain delete, also
// when an exception unwinds.
struct ItemDeleter {
  void operator()(Wsitem* item) const { ws_delete_item(item); }
};

bool is_gel_image_kind(int32_t type) { return type == WS_KIND_SCAN || type == WS_KIND_FILTERED || type == WS_KIND_GAUSSIAN; }

}  // namespace

// Handed as a plain callback to the socket's send and receive calls. The void pointer is cast
// straight back to WsFileItem*, so exactly that pointer type must be passed in. An unknown or zero
// total is ignored, which also keeps the division below from dividing by zero.
void DatabaseAdapter::sTransferProgress(void* item, int64_t done, int64_t total) {
  auto* file = static_cast<WsFileItem*>(item);
  if (!file || total <= 0) return;
  file->mSetProgressTotal(kDbTransferSteps);
  // Multiplying before dividing keeps the fraction: 300 of 1200 bytes give 300 * 1000 / 1200 =
  // step 250, while 300 / 1200 alone would be 0. The product is formed in 64 bits.
  file->mProgressStep(int(done * kDbTransferSteps / total));
}

// Takes the body from the reply already parsed (HTTP) or reads it from the connection that
// delivered the reply (framed socket). In the second case nothing else may be read from that
// connection in between.
void DatabaseAdapter::mReceiveBody(XMLDocNode& result, const std::string& path, const DBDocument& document,
                                   WsFileItem* progress) {
  if (useHTTP) {
    const XMLDocNode* data = result.mFindChild("data");
    // Without a body nothing is written: an older copy there is not the
    // document asked for.
    if (!data) throw CTLException("The server sent no body for the document " + document.name + ".");
    // Tested before the write, so that damaged text never reaches the file at the local path.
    if (!base64_valid(data->mGetText()))
      throw CTLException("The body the server sent for the document " + document.name + " is not base64.");
    file_write_base64(data->mGetText(), path);
    return;
  }
  file_replace_state state;
  std::FILE* f = file_replace_open(&state, path.c_str());
  if (!f) throw CTLException("Unable to write file: " + path);
  // The transfer writes into the stream opened by file_replace_open. Whatever is thrown on the
  // way, the replacement is given up first and the exception then goes on to the caller.
  try {
    mConnected().mReceiveToStream(f, nullptr, nullptr, progress ? &DatabaseAdapter::sTransferProgress : nullptr,
                                  progress);
  } catch (...) {
    file_replace_abort(&state);
    throw;
  }
  if (file_replace_commit(&state) != 0) throw CTLException("Unable to write file: " + path);
}

// Asks for one document and stores it at path. The reply is checked before any file is opened, and
// the body is received last. With a null progress item the path is shown as progress text instead
// of on an item's gauge.
void DatabaseAdapter::mFetchDocument(const std::string& path, const DBDocument& document, bool checkOut,
                                     WsFileItem* progress) {
  // The user's own checked-out copy is kept as it is: it may hold changes.
  if (document.mIsCheckedOutToMe()) {
    // No request is sent in this case, and checkOut has no effect.
    if (file_exists(path)) return;
    // The document is held by the user but its local file is gone. The old checkout is given up
    // first, then the document is fetched like any other, with checkOut deciding whether it is
    // taken again.
    mCancelCheckout(document.pk);
  }
  XMLDocument request, reply;
  XMLDocNode* d = mNewRequest(&request, DB_CMD_GET_DOCUMENT)->mAddElement("document");
  d->mSetAttribute("pk", document.pk);
  d->mSetAttribute("checkOut", yes_no(checkOut));
  mSendRequest(request);
  // Over the framed socket the body follows the reply on its connection.
  mReceiveReply(&reply, useHTTP);
  XMLDocNode* result = mCheckResult(reply);
  ItemProgress shown(progress, nullptr);
  if (!progress) progress_subtext("%s", path.c_str());
  mReceiveBody(*result, path, document, progress);
}

void DatabaseAdapter::mGetDocument(const std::string& folder, const DBDocument& document, bool checkOut) {
  refuse_unsafe_name(document.name);
  mFetchDocument(path_join(folder, document.name), document, checkOut, nullptr);
}

// Fetches the document and opens the local file as a workset item tied to its server record.
// Returns null, without contacting the server, when the document's kind has type 0; other failures
// throw.
Wsitem* DatabaseAdapter::mCheckOutDocument(const std::string& folder, const std::string& experiment,
                                           const DBDocument& document, bool checkOut) {
  const DBDocumentKind kind = document.mGetKind();
  if (kind.type == 0) return nullptr;
  refuse_unsafe_name(document.name);
  // Exists only to carry the progress gauge during the transfer, since the real item can be opened
  // only once the file is there. It is deleted on every way out.
  std::unique_ptr<WsFileItem, ItemDeleter> temporary(new WsFileItem(kind.type, kind.subtype, folder, document.name, 0));
  const bool mine = document.mIsCheckedOutToMe();
  mFetchDocument(path_join(folder, document.name), document, checkOut, temporary.get());
  Wsitem* item = ws_open_file_of_type(kind.type, kind.subtype, folder.c_str(), document.name.c_str());
  if (!item) throw CTLException(kDbInternal);
  item->mSetDbState(WS_STORE_DATABASE);
  item->mSetStorageKind(WS_STORE_DATABASE);
  item->mSetDbRef1(experiment);
  // The experiment and document keys tie the opened item to its place on the server.
  item->mSetDbRef2(document.pk);
  item->mSetFlags(WS_IS_MIRROR | (mine || checkOut ? WS_CHECKED_OUT : 0u));
  return item;
}

Wsitem* DatabaseAdapter::mCheckOutItem(const std::string& experiment, const DBDocument& document, bool checkOut) {
  // Tested here as well as in mCheckOutDocument, because sLocalFolder creates the folder: a
  // document that cannot be opened should not leave an empty one behind.
  if (document.mGetKind().type == 0) return nullptr;
  return mCheckOutDocument(sLocalFolder(experiment), experiment, document, checkOut);
}

// Sends a request together with the file at path and returns the checked result of the final
// reply. That result belongs to *reply, so the caller must keep the reply document alive while
// using it. The request must already hold its "command" element, since the HTTP way adds the body
// there.
XMLDocNode* DatabaseAdapter::mSendWithBody(XMLDocument& request, const std::string& path, WsFileItem* progress,
                                           XMLDocument* reply) {
  if (useHTTP) {
    ItemProgress shown(progress, kDbUploadingTitle);
    XMLDocNode* data = request.mFindChild("command")->mAddElement("data");
    data->mSetAttribute("encoding", "base64");
    // Base64 needs no escaping: written as it is, in one unbroken text.
    data->text = file_read_base64(path);
    data->escapeText = false;
    mSendRequest(request);
  } else {
    // The body follows the first reply, on its connection.
    XMLDocument first;
    mSendRequest(request);
    // False because the connection is still needed for the body and the final reply.
    mReceiveReply(&first, false);
    // Checked before the body goes out, so that a request refused here costs no upload.
    mCheckResult(first);
    ItemProgress shown(progress, kDbUploadingTitle);
    mConnected().mSendFile(path, progress ? &DatabaseAdapter::sTransferProgress : nullptr, progress);
  }
  // Both ways meet here: over HTTP this is the only reply, over the framed socket the second one,
  // sent after the body.
  mReceiveReply(reply, true);
  return mCheckResult(*reply);
}

// Adds the item's file as a new document and, if the item has a gel key, registers it as an image
// of that gel in a second request. The order is fixed, because the second request needs the
// document key returned by the first.
void DatabaseAdapter::mUploadDocument(WsFileItem* item, WsFileItem* related, bool checkIn) {
  const std::string path = item->mGetFullPath();
  XMLDocument request, reply;
  XMLDocNode* command = mNewRequest(&request, DB_CMD_ADD_DOCUMENT);
  command->mAddElement("experiment")->mSetAttribute("pk", item->mGetServerExperimentKey());
  XMLDocNode* d = command->mAddElement("document");
  d->mSetAttribute("name", item->mGetFileName());
  d->mSetAttribute("size", std::to_string(size_of(path)));
  d->mSetAttribute("type", sServerPathOf(item));
  // The attribute has the opposite sense of the parameter: a document not checked in on adding
  // stays checked out.
  d->mSetAttribute("checkOut", checkIn ? "no" : "yes");
  XMLDocNode* result = mSendWithBody(request, path, item, &reply);
  const XMLDocNode* created = result->mFindDescendant("document", true);
  const std::string document = created ? created->mGetAttribute("pk") : std::string();
  // Stored before the gel image request, so the item keeps its document key even if that request
  // throws.
  item->mSetServerDocumentKey(document);

  const std::string gel = item->mGetServerGelKey(), sample = item->mGetServerSampleKey();
  if (gel.empty()) return;
  XMLDocument imageRequest, imageReply;
  XMLDocNode* image = mNewRequest(&imageRequest, DB_CMD_ADD_GEL_IMAGE)->mAddElement("image");
  image->mSetAttribute("gel_pk", gel);
  image->mSetAttribute("document_pk", document);
  if (!sample.empty()) image->mSetAttribute("sample_pk", sample);
  image->mSetAttribute("name", item->mDisplayName());
  // The item's own size is preferred; the related item stands in when the item is not one of the
  // gel image kinds. If neither is, the image is registered without width, height and units.
  Wsitem* sized = is_gel_image_kind(item->mType()) ? item
                  : related && is_gel_image_kind(related->mType()) ? related
                                                                   : nullptr;
  if (sized) {
    ImageAccess access(sized);
    const CRealSize cm = access.mImageSizeCm();
    // A width of 12.5 cm is sent as 125.000000.
    image->mSetAttribute("width", double(cm.m_width) * kDbMmPerCm, "%lf");
    image->mSetAttribute("height", double(cm.m_height) * kDbMmPerCm, "%lf");
    image->mSetAttribute("units", "mm");
  }
  const XMLDocNode* added = mExchange(imageRequest, &imageReply)->mFindDescendant("image", true);
  if (!added) throw CTLException(kDbInternal);
  item->mSetServerImageKey(added->mGetAttribute("pk"));
}

// Replaces the body of the document named by the item's server key, which must be set beforehand.
// With checkIn false the new body is stored but the checkout is not ended.
void DatabaseAdapter::mCheckInDocument(WsFileItem* item, bool checkIn) {
  const std::string path = item->mGetFullPath();
  XMLDocument request, reply;
  XMLDocNode* d = mNewRequest(&request, DB_CMD_UPDATE_DOCUMENT)->mAddElement("document");
  d->mSetAttribute("pk", item->mGetServerDocumentKey());
  d->mSetAttribute("size", std::to_string(size_of(path)));
  d->mSetAttribute("type", sServerPathOf(item));
  d->mSetAttribute("checkin", yes_no(checkIn));
  mSendWithBody(request, path, item, &reply);
  // Reached only after the final reply has passed its check; a failed upload throws earlier and
  // leaves the item unmarked.
  if (checkIn) item->mMarkCheckedIn();
}

// The counterpart of mUploadDocument for a bare file: no item, no gel image, a fixed type. Returns
// the new document's key, or an empty string if the reply names no document.
std::string DatabaseAdapter::mAddDataFile(const std::string& path, const std::string& experiment, bool checkIn) {
  XMLDocument request, reply;
  XMLDocNode* command = mNewRequest(&request, DB_CMD_ADD_DOCUMENT);
  command->mAddElement("experiment")->mSetAttribute("pk", experiment);
  XMLDocNode* d = command->mAddElement("document");
  std::string directory, name;
  path_split_std(path, directory, name);
  d->mSetAttribute("name", name);
  d->mSetAttribute("size", std::to_string(size_of(path)));
  d->mSetAttribute("type", kDbDataType);
  d->mSetAttribute("checkOut", checkIn ? "no" : "yes");
  const XMLDocNode* created = mSendWithBody(request, path, nullptr, &reply)->mFindDescendant("document", true);
  return created ? created->mGetAttribute("pk") : std::string();
}

// The document key alone tells the server which document to replace, so the experiment is not
// sent. Neither is a type, unlike in mCheckInDocument.
void DatabaseAdapter::mCheckInDocument2(const std::string&, const std::string& document, const std::string& path,
                                        bool checkIn) {
  XMLDocument request, reply;
  XMLDocNode* d = mNewRequest(&request, DB_CMD_UPDATE_DOCUMENT)->mAddElement("document");
  d->mSetAttribute("pk", document);
  d->mSetAttribute("size", std::to_string(size_of(path)));
  d->mSetAttribute("checkin", yes_no(checkIn));
  mSendWithBody(request, path, nullptr, &reply);
}

// Stores a file under its own name in the experiment and returns the document's key. A document of
// that name already there is updated instead of a second one being added.
std::string DatabaseAdapter::mSaveDataFile(const std::string& experiment, const std::string& path, bool checkIn) {
  if (experiment.empty() || !file_exists(path)) throw CTLException(kDbInternal);
  std::string directory, name;
  path_split_std(path, directory, name);
  DBDocument found;
  if (mFindDocument(&found, experiment, name)) {
    mCheckInDocument2(experiment, found.pk, path, checkIn);
    return found.pk;
  }
  return mAddDataFile(path, experiment, checkIn);
}

// Stores an item by one of three routes: update by its known key, update of a document found by
// file name, or a new upload. The flags change only after the transfer, so when it throws,
// WS_CHK_IN_REQ stays set and a later save still checks in.
void DatabaseAdapter::mSaveItem(WsFileItem* item, WsFileItem* related) {
  if (!item) throw CTLException(kDbInternal);
  check_file_access(item->mGetFullPath());
  if (item->mGetServerExperimentKey().empty()) throw CTLException(kDbInternal);
  const bool checkIn = (item->mGetFlagWord() & WS_CHK_IN_REQ) != 0;
  // A server item updates the document its key names; one without a key
  // (the image of a pair that had none yet) is stored as any other file.
  if (item->mIsDatabaseItem() && !item->mGetServerDocumentKey().empty()) {
    mCheckInDocument(item, checkIn);
  } else {
    DBDocument found;
    if (mFindDocument(&found, item->mGetServerExperimentKey(), item->mGetFileName())) {
      // mCheckInDocument reads the key from the item, so it has to be set first.
      item->mSetServerDocumentKey(found.pk);
      mCheckInDocument(item, checkIn);
    } else {
      mUploadDocument(item, related, checkIn);
    }
  }
  item->mClearFlags(WS_CHK_IN_REQ, false);
  if (checkIn) item->mClearFlags(WS_CHECKED_OUT, false);
  else item->mSetFlags(WS_CHECKED_OUT);
}

// Builds the type text from the extension without its dot: ".abc" becomes "image/abc" for a
// picture or foreign image kind and "gelvara/abc" for other kinds. Without an extension only the
// prefix remains.
std::string DatabaseAdapter::sServerPathOf(const Wsitem* item) {
  const char* extension = ws_type_extension(item->mType(), item->mSubtype());
  std::string text = extension ? extension : "";
  if (!text.empty() && text[0] == '.') text.erase(0, 1);
  // A range test, so it depends on the numeric order of the kind constants; a kind numbered
  // between the two limits counts as an image.
  const bool image = item->mType() >= kDbFirstImageKind && item->mType() <= kDbLastImageKind;
  return (image ? kDbImageTypeWord : kDbOwnTypeWord) + text;
}

// Gives each login and experiment its own folder, so documents of the same name do not overwrite
// each other: database "lab", user "ann" and experiment "42" give "lab_ann_42". The key is refused
// if it is empty, a dot name, or contains a separator or colon.
std::string DatabaseAdapter::sLocalFolderName(const std::string& experiment) {
  if (experiment.empty() || experiment.find_first_of("/\\:") != std::string::npos || experiment == "." ||
      experiment == "..")
    throw CTLException("The server experiment key is no plain folder name: " + experiment);
  const std::string database = sGetDatabaseName(), user = sGetUserName();
  // The login's texts are typed by the user: they are joined into the
  // folder's name, and must not lead out of the temporary folder.
  for (const std::string* text : {&database, &user})
    if (text->find_first_of("/\\:") != std::string::npos)
      throw CTLException("The server login's name is no plain folder name: " + *text);
  return database + "_" + user + "_" + experiment;
}

// The configured "tmp path" takes precedence over the "tmp" folder in the user's folder. The
// folder is created as a side effect, so callers can write into the returned path at once.
std::string DatabaseAdapter::sLocalFolder(const std::string& experiment) {
  std::string base = app_shell().mConfigString("tmp path");
  if (base.empty()) base = path_join(install_paths().user_folder, std::string(kDbTmpFolder));
  const std::string folder = path_join(base, sLocalFolderName(experiment));
  // A failed creation is accepted if the folder is there all the same.
  if (dir_create_path(folder.c_str(), false) != 0 && !file_is_directory(folder.c_str()))
    throw CTLException("Unable to create folder: " + folder);
  return folder;
}

// Links open scan, filtered and Gaussian items to the picture documents of the same name, by
// giving them the picture's key as their source.
void DatabaseAdapter::sTagPictureSources(const DBExperiment& experiment) {
  for (const DBDocument& d : experiment.documents) {
    if (!d.mIsPictureFile()) continue;
    const DBDocumentKind kind = d.mGetKind();
    // Serves only as the starting point for the name search and is deleted after each picture.
    std::unique_ptr<WsFileItem, ItemDeleter> picture(new WsFileItem(kind.type, kind.subtype, "", d.name, 0));
    // The cast gives null when no item of that kind is found or it is not a file item; such kinds
    // are passed over.
    for (int32_t type : {WS_KIND_SCAN, WS_KIND_FILTERED, WS_KIND_GAUSSIAN})
      if (auto* same = dynamic_cast<WsFileItem*>(picture->mFindSameNameOfKind(type, 0))) same->mSetServerSourceKey(d.pk);
  }
}
