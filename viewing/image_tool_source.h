// The one check every image tool of the viewing layer begins with (the
// density traces, the cross-section plot, the density readouts and the scan
// checks): the command's window, its point and its current image, with the
// same refusals for all of them.
#pragma once
#include <memory>


class GelImage;
class GelSpots;
class Gvrwin;
class ScanImage;
class Wsitem;
struct CommandRecord;

// What an image tool works on: the window, its current item, the item's
// scan or gel image, the gel spots beside it, and where its alerts go.
// The record watches the item while it lives: when the item goes, item,
// scan, gel image and gel spots become null, so that a draw handler that
// keeps the record never reads a freed item.
struct ImageToolSource {
  Gvrwin* window = nullptr;
  Wsitem* item = nullptr;
  ScanImage* scan = nullptr;
  GelImage* gel_image = nullptr;
  GelSpots* gel_spots = nullptr;

  ImageToolSource() = default;
  ImageToolSource(const ImageToolSource&) = delete;
  ImageToolSource& operator=(const ImageToolSource&) = delete;
  ~ImageToolSource();
  // Starts watching item (once; image_tool_source does).
  void mWatch();
  // Whether the window still shows the item in its current slot.
  bool mStillShown() const;

 private:
  static void watch(int event, Wsitem* item, void* owner);
  bool watching_ = false;
};

// Null (after telling the user why) when the window is not an image window,
// when check_cursor and the command's point lies outside the view's window
// range, or when the current item is not a scan or filtered image (or, when
// allowed, a gel spots image); null silently without a request or without a
// vgc. The window is the command's own.
std::unique_ptr<ImageToolSource> image_tool_source(CommandRecord* record, bool check_cursor,
                                                   bool allow_gel_spots);
// The same checks on a window the caller chose for the command (refusals
// are still placed for the command).
std::unique_ptr<ImageToolSource> image_tool_source(CommandRecord* record, Gvrwin* window, bool check_cursor,
                                                   bool allow_gel_spots);
