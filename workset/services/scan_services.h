// What the scans ask of the subsystems above the workset.
//
// Image processing fills in WsImagingServices at start-up: turning pixel
// blocks into the standard layout, inverting them, the inversion test, the
// automatic display range, the image filters and background subtraction. Until then every operation reports that it
// is not available (-1 or false) and nothing is changed.
//
// The shell and the panel toolkit fill in WsScanServices: the questions of
// the scan items (answered No until then, so nothing is changed unasked),
// the pH orientation preference and the program's short name.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "window/images/display_transform.h"

struct ImgState;
class ImageHistogram;

class WsImagingServices {
 public:
  virtual ~WsImagingServices() = default;
  // Reverses the order of the rows of a block (bytes per pixel 1 or 2).
  virtual int mReverseRows(void* /*block*/, int /*bytes_per_pixel*/, int /*width*/,
                           int /*rows*/) {
    return -1;
  }
  // Turns a block stored column after column (nypix values a column,
  // nxpix columns) into rows of nxpix pixels.
  virtual int mTransposeColumns(void* /*block*/, int /*bytes_per_pixel*/, int /*nxpix*/,
                                int /*nypix*/) {
    return -1;
  }
  // value = top - value for every pixel.
  virtual int mInvert(void* /*pixels*/, int /*bytes_per_pixel*/, int /*width*/, int /*height*/,
                      uint32_t /*top*/) {
    return -1;
  }
  // Whether most regions of the image hold more pixels above their mean
  // than below (the image looks inverted).
  virtual bool mRegionStatistics(const void* /*pixels*/, int /*bytes_per_pixel*/, int /*width*/,
                                 int /*height*/, uint32_t /*top*/) {
    return false;
  }
  // The lookup-table mask of display tables that covers a pixel value (the
  // smallest 2^k - 1 of at least 255); the full 16-bit mask until then.
  virtual uint32_t mTableMask(uint32_t /*value*/) { return 0xffff; }
  // Sets the display range of a state from its low and high pixel values
  // and the image's largest value.
  virtual int mSetRange(ImgState* /*state*/, int /*low*/, int /*high*/, int /*maximum*/) {
    return -1;
  }
  // Sets the display range of a state from a histogram.
  virtual int mAutoRange(ImgState* /*state*/, ImageHistogram& /*histogram*/,
                         double /*range_top*/) {
    return -1;
  }
  // The display transform of an image with values 0..range_top for a
  // graphics context kind; null leaves the choice to the caller.
  virtual std::unique_ptr<CTransform> mMakeTransform(const ImgState& /*state*/,
                                                     uint32_t /*range_top*/, int /*kind*/) {
    return nullptr;
  }
  // The 24-bit colour transform that puts the grey level into one channel
  // (1 red, 2 green, 3 blue) of four-byte pixels; null without the image
  // processing.
  virtual std::unique_ptr<CTransform> mMakeRgbTransform(const ImgState& /*state*/,
                                                        uint32_t /*range_top*/, int /*channel*/,
                                                        int /*option*/) {
    return nullptr;
  }
  // An image filter (its type and parameter, imaging/filter_commands.h) or
  // the background subtraction of a method and radius, in place, with
  // progress under the text and a way to stop. 0, or a negative code of the
  // image processing (imaging/image_filters.h), the pixels then unchanged.
  virtual int mApplyFilter(void* /*pixels*/, int /*bytes_per_pixel*/, int /*width*/,
                           int /*height*/, uint32_t /*top*/, int /*type*/, double /*parameter*/,
                           const char* /*progress_text*/) {
    return -1;
  }
  virtual int mSubtractBackground(void* /*pixels*/, int /*bytes_per_pixel*/, int /*width*/,
                                  int /*height*/, uint32_t /*top*/, int /*method*/,
                                  int /*radius*/, const char* /*progress_text*/) {
    return -1;
  }
};

WsImagingServices& ws_imaging_services();
// Null returns to the defaults; the caller keeps ownership.
void ws_set_imaging_services(WsImagingServices* services);

class WsScanServices {
 public:
  virtual ~WsScanServices() = default;
  // A Yes/No alert; true for Yes.
  virtual bool mAskYesNo(const char* /*message*/, const char* /*detail*/) { return false; }
  // The user preference that orders the pH gradient from acid to base.
  virtual bool mIsAcidToBase() { return true; }
  // The program's short name, written into the scans it makes.
  virtual std::string mShortName();
};

WsScanServices& ws_scan_services();
void ws_set_scan_services(WsScanServices* services);
