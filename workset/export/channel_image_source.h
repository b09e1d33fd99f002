// The images of a window's channels rendered through each channel's display
// transform into a pixel buffer: one image as gray, or up to three as the
// red, green and blue channels of one colour picture (the window's channel
// mode, its current slot number, says which). The exports write such
// buffers to TIFF and JPEG files; the window display reduces scans to a
// window's size the same way. Each channel pass reduces the source box to
// the output box row by row and frees what it allocated at its end.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/coordinates.h"

class CTransform;
class Gvrwin;
struct vgc;
class ImageAccess;
class Wsitem;

// Buffer formats.
enum : int {
  CIS_GRAY8 = 0,    // one byte a pixel
  CIS_GRAY16 = 1,   // one 16-bit value a pixel
  CIS_COLOUR24 = 2, // red, green, blue bytes
};

// Channels (the window slot records that hold their images).
enum : int { CIS_GRAY = 0, CIS_RED = 1, CIS_GREEN = 2, CIS_BLUE = 3 };

// Display transform kinds of the buffers.
constexpr int kCisGrayKind = 8;
constexpr int kCisColourKind = 9;

class ChannelImageSource {
 public:
  // Drawing into a window's graphics context over a window box: one
  // channel through the context's own display form, colour channels
  // composed on a true-colour context.
  ChannelImageSource(Gvrwin* window, vgc* g, const Imgbox& window_box, bool first);
  // A buffer whose whole area is the output (rows from the top).
  ChannelImageSource(Gvrwin* window, const Imgbox& source, int format, const CImageSize& size,
                     void* buffer, bool make_transform);
  // A buffer with an output box inside it (buffer pixels, rows from the
  // top, first.y the top row).
  ChannelImageSource(Gvrwin* window, const Imgbox& output, const Imgbox& source, int format,
                     void* buffer, const CImageSize& size, bool make_transform);
  ~ChannelImageSource();
  ChannelImageSource(const ChannelImageSource&) = delete;
  ChannelImageSource& operator=(const ChannelImageSource&) = delete;

  // Every channel of the window's channel mode; throws "Unknown channel."
  // for a mode outside 0..10.
  void mRenderAll();
  // One channel; a channel without an image shows the alert "No image
  // assigned to this window." and renders nothing. first clears the
  // output box before.
  void mRenderChannel(int channel, bool first);
  // A colour buffer's channel becomes the mean of the other two.
  void mAverageChannel(int channel);

 private:
  void mClear();
  bool mOpenChannel(int channel);
  void mCloseChannel();
  void mDrawAll(int mode);
  void mDrawChannel(int channel);
  // The grey levels of a channel's image in its own row order (empty when
  // the channel has no image).
  std::vector<uint8_t> mChannelPlane(int channel);
  template <class T>
  void mFillBuffer(const T* pixels, int row_length);
  void mMakeTransform();

  Gvrwin* window_;
  vgc* gc_ = nullptr;
  bool first_ = false;
  Imgbox source_;
  Imgbox output_{};
  int format_ = CIS_GRAY8;
  CImageSize size_;
  void* buffer_ = nullptr;
  bool make_transform_ = true;
  // The current channel.
  ImageAccess* access_ = nullptr;
  std::unique_ptr<ImageAccess> own_access_;
  std::unique_ptr<CTransform> transform_;
  int channel_ = 0;
  int offset_ = 0;
  int stride_ = 1;
};

// The alert detail of a channel without an image.
const char* cis_missing_channel_text(int channel);
