// The laboratory database client as the layers below it use it: one
// adapter per use (made through WsDatabaseServices::mCreateAdapter and
// deleted afterwards) whose requests throw on failure; the adapter options
// that choose the rendering stored beside the first image of a gel; and the
// contents of the naming panel of Save As to the server. The client itself
// (database/) implements the adapter.
#pragma once
#include <string>
#include <vector>

#include "workset/services/database_records.h"

class WsFileItem;

class WsServerAdapter {
 public:
  virtual ~WsServerAdapter() = default;
  // The experiment's record with its documents, gels, samples and pairs.
  virtual void mGetExperimentInfo(DBExperiment* record, const std::string& experiment, bool details) = 0;
  virtual void mLockExperiment(const std::string& experiment) = 0;
  virtual void mUnlockExperiment(const std::string& experiment) = 0;
  // Downloads the document into the folder under its name (refused before
  // anything is sent when the name is not a plain file name), checking it
  // out when asked.
  virtual void mGetDocument(const std::string& folder, const DBDocument& document, bool checkOut) = 0;
  // Gives up the user's check-out of the document.
  virtual void mCancelCheckout(const std::string& document) = 0;
  // Gives up the user's check-outs of the items' documents.
  virtual void mCancelCheckoutItems(const std::vector<WsFileItem*>& items) = 0;
  virtual void mListProjects(std::vector<DBNamePk>* projects) = 0;
  virtual void mListExperiments(std::vector<DBNamePk>* experiments, const std::string& project) = 0;
  // The local folder the experiment's documents are downloaded into, made
  // when missing.
  virtual std::string mLocalFolder(const std::string& experiment) = 0;
  // Stores a file item on the server: a new document, or a check-in of the
  // existing one (the item's CHK_IN_REQ says whether it stays checked out).
  // The related item is the image a picture was made from.
  virtual void mSaveItem(WsFileItem* item, WsFileItem* related) = 0;
  // Whether the server experiment holds a document of that name; the
  // document's record is read into *document when it does.
  virtual bool mFindDocument(DBDocument* document, const std::string& experiment, const std::string& name) = 0;
  // Removes the gel's image held in the document (all of the gel's images
  // for an empty document key).
  virtual void mRemoveGelImage(const std::string& gel, const std::string& document) = 0;
};

// The rendering kinds of the option "image type".
enum : int { DB_RENDER_NONE = 0, DB_RENDER_JPEG = 1, DB_RENDER_TIFF = 2 };

// The picture options of the adapter: how the first image of a gel is
// rendered beside it on the server. Values out of their range (a missing
// attribute of the options file reads 0) give way to the defaults when a
// picture is written.
struct DBImageOptions {
  static constexpr int kDefaultJpegQuality = 50;
  static constexpr int kDefaultTiffBitDepth = 8;
  static constexpr int kDefaultTiffDpi = 100;
  static constexpr int kMaxJpegQuality = 100;
  static constexpr int kMaxTiffDpi = 10000;
  int image_type = DB_RENDER_JPEG;
  int jpeg_quality = kDefaultJpegQuality;
  int tiff_bit_depth = kDefaultTiffBitDepth;
  int tiff_dpi = kDefaultTiffDpi;
  // A copy whose quality and resolution are within 1 to their maximum.
  DBImageOptions mInRange() const {
    DBImageOptions o = *this;
    if (o.jpeg_quality < 1 || o.jpeg_quality > kMaxJpegQuality) o.jpeg_quality = kDefaultJpegQuality;
    if (o.tiff_dpi < 1 || o.tiff_dpi > kMaxTiffDpi) o.tiff_dpi = kDefaultTiffDpi;
    return o;
  }
};

// What the naming panel of Save As to the server shows and gives back: the
// place of the image on the server is a sample/gel pair of an experiment,
// with the document of the image the pair already has (empty for none).
struct DBRenameChoices {
  static constexpr std::size_t kNameChars = 260;
  static constexpr std::size_t kDescriptionChars = 79;
  std::string title;
  std::string name;
  bool name_fixed = false;  // the item came from a file: its name stays
  std::string description;
  std::string experiment, sample, gel, image_document;  // the location keys
};
