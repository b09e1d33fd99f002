// The laboratory database client as the workset's saving uses it: one
// adapter per use (made through WsDatabaseServices::mCreateAdapter and
// deleted afterwards) whose requests throw on failure; the adapter options
// that choose the rendering stored beside the first image of a gel; and the
// contents of the naming panel of Save As to the server.
#pragma once
#include <string>

class WsFileItem;

class DatabaseAdapter {
 public:
  virtual ~DatabaseAdapter() = default;
  // Stores a file item on the server: a new document, or a check-in of the
  // existing one (the item's CHK_IN_REQ says whether it stays checked out).
  virtual void mStoreItem(WsFileItem* item, WsFileItem* related) = 0;
  // Whether the server experiment holds a document of that name.
  virtual bool mFindDocument(const std::string& name, const std::string& experiment) = 0;
  // The "Remove Gel Image" request.
  virtual void mRemoveGelImage(const std::string& image) = 0;
};

// The rendering kinds of the option "image type".
enum : int { DB_RENDER_NONE = 0, DB_RENDER_JPEG = 1, DB_RENDER_TIFF = 2 };

struct DBAdapterOptions {
  int image_type = DB_RENDER_NONE;
  int jpeg_quality = 75;
  int tiff_bit_depth = 8;
};

// What the naming panel shows and gives back.
struct DBAdapterRenamePanel {
  static constexpr std::size_t kNameChars = 260;
  static constexpr std::size_t kDescriptionChars = 79;
  std::string title;
  std::string name;
  bool name_flag = false;  // the item came from a file
  std::string description;
  std::string project, experiment, sample, gel;  // the location keys
  bool gel_chosen = false;
};
