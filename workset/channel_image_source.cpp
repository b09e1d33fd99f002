/*
 * Renders the images behind a window's channels into a caller's pixel buffer. mRenderAll turns the
 * window's current slot number into a row of kCisModes, runs mRenderChannel for the channels named
 * there and lets mAverageChannel fill a leftover colour from two rendered ones. A pass borrows or
 * creates the image access, builds the transform, claims the pixels and has mFillBuffer resample
 * them into the output box. The access, transform, offset and stride are members that one pass
 * sets and mFillBuffer reads, so passes on one object must run one after another.
 */
#include "workset/channel_image_source.h"

#include <algorithm>
#include <cstring>

#include "foundation/exceptions.h"
#include "numerics/row_reduction.h"
#include "window/images/display_transform.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/image_access.h"

namespace {

constexpr int kCisLastMode = 10;
constexpr int kCisColourStride = 3;

// Mode 8, for example, is {red, green, -1, blue}: red and green are rendered, then each blue byte
// becomes their mean.
struct CisMode {
  int first, second, third;  // channels rendered, -1 none
  int averaged;              // the channel made of the mean of the two, -1 none
};
// The window's channel modes 0..10.
constexpr CisMode kCisModes[kCisLastMode + 1] = {
    {CIS_GRAY, -1, -1, -1},         {CIS_RED, -1, -1, -1},        {CIS_GREEN, -1, -1, -1},
    {CIS_BLUE, -1, -1, -1},         {CIS_RED, CIS_GREEN, -1, -1}, {CIS_RED, CIS_BLUE, -1, -1},
    {CIS_GREEN, CIS_BLUE, -1, -1},  {CIS_RED, CIS_GREEN, CIS_BLUE, -1},
    {CIS_RED, CIS_GREEN, -1, CIS_BLUE}, {CIS_RED, CIS_BLUE, -1, CIS_GREEN},
    {CIS_GREEN, CIS_BLUE, -1, CIS_RED},
};

int cis_bytes(int format) { return format == CIS_GRAY16 ? 2 : format == CIS_COLOUR24 ? 3 : 1; }

// Both corners are inclusive, so a box ending at x 99 needs a width of at least 100. The sign and
// order tests come first and keep negative numbers away from the unsigned casts.
bool cis_inside(const Imgbox& b, const CImageSize& size) {
  return b.first.x >= 0 && b.first.y >= 0 && b.first.x <= b.last.x && b.first.y <= b.last.y &&
         uint32_t(b.last.x) < size.m_width && uint32_t(b.last.y) < size.m_height;
}

template <class T>
uint8_t cis_level(const CTransform& t, T v) {
  return t.mBytesPerPixel() == 1 ? uint8_t(t.mDisplayValue(v)) : t.mLevel(v);
}

}  // namespace

const char* cis_missing_channel_text(int channel) {
  switch (channel) {
    case CIS_RED: return "In the red channel.";
    case CIS_GREEN: return "In the green channel.";
    case CIS_BLUE: return "In the blue channel.";
    default: return "In the gray channel.";
  }
}

// A buffer of 640 by 480 gives the output box 0,0 to 639,479. A zero width gives last.x -1, which
// the other constructor rejects.
ChannelImageSource::ChannelImageSource(Gvrwin* window, const Imgbox& source, int format,
                                       const CImageSize& size, void* buffer, bool make_transform)
    : ChannelImageSource(window,
                         Imgbox{{0, 0}, {int32_t(size.m_width) - 1, int32_t(size.m_height) - 1}},
                         source, format, buffer, size, make_transform) {}

// The window and the buffer are kept as plain pointers and must stay valid while rendering. Rows
// are addressed as width times cis_bytes, so the buffer must be packed without padding between
// rows.
ChannelImageSource::ChannelImageSource(Gvrwin* window, const Imgbox& output, const Imgbox& source,
                                       int format, void* buffer, const CImageSize& size,
                                       bool make_transform)
    : window_(window), source_(source), output_(output), format_(format), size_(size),
      buffer_(buffer), make_transform_(make_transform) {
  if (!window) throw CTLException("No window to render.");
  if (!buffer) throw CTLException("No buffer to render into.");
  if (format < CIS_GRAY8 || format > CIS_COLOUR24) throw CTLException("Unknown buffer format.");
  if (!cis_inside(output, size)) throw CTLException("The output box lies outside the buffer.");
}

ChannelImageSource::~ChannelImageSource() = default;

void ChannelImageSource::mRenderAll() {
  const int mode = window_->current_slot;
  if (mode < 0 || mode > kCisLastMode) throw CTLException("Unknown channel.");
  const CisMode& m = kCisModes[mode];
  mRenderChannel(m.first, true);
  if (m.second >= 0) mRenderChannel(m.second, false);
  if (m.third >= 0) mRenderChannel(m.third, false);
  // The mean comes last because it reads the bytes the two passes before it have written.
  if (m.averaged >= 0) mAverageChannel(m.averaged);
}

void ChannelImageSource::mClear() {
  const std::size_t bytes = std::size_t(cis_bytes(format_));
  const std::size_t line = std::size_t(size_.m_width) * bytes;
  const std::size_t width = std::size_t(output_.last.x - output_.first.x + 1) * bytes;
  auto* b = static_cast<uint8_t*>(buffer_);
  for (int y = output_.first.y; y <= output_.last.y; ++y)
    std::memset(b + std::size_t(y) * line + std::size_t(output_.first.x) * bytes, 0, width);
}

// A null transform_ is a valid outcome: mFillBuffer then stores values taken straight from the
// pixels.
void ChannelImageSource::mMakeTransform() {
  transform_.reset();
  if (!make_transform_ || !access_) return;
  const SlotRecord* slot = window_->mGetSlot(channel_);
  transform_ = access_->mMakeTransform(slot->state,
                                       format_ == CIS_COLOUR24 ? kCisColourKind : kCisGrayKind);
  if (transform_) transform_->mBuildTable();
}

void ChannelImageSource::mRenderChannel(int channel, bool first) {
  // Clearing precedes the early returns, so a channel without an image leaves zeros and not old
  // pixels. Later channels pass false, since a clear would wipe the colours already written.
  if (first) mClear();
  channel_ = channel;
  if (format_ == CIS_COLOUR24) {
    if (channel < CIS_RED || channel > CIS_BLUE) return;
    offset_ = channel - CIS_RED;
    stride_ = kCisColourStride;
  } else {
    offset_ = 0;
    stride_ = 1;
  }
  SlotRecord* slot = window_->mGetSlot(channel);
  // Declared before Release and so destroyed after it: the pixels are given back while the access
  // object still exists, also when an exception ends the pass.
  struct Pass {
    ChannelImageSource* s;
    ~Pass() {
      s->transform_.reset();
      s->own_access_.reset();
      s->access_ = nullptr;
    }
  } pass{this};
  // An access made from the item belongs to this pass; the slot's own access is borrowed and
  // merely forgotten at the end.
  if (slot->item) {
    own_access_ = std::make_unique<ImageAccess>(slot->item);
    access_ = own_access_.get();
  } else {
    access_ = slot->access;
  }
  if (!access_) {
    app_commands().mAlert(ALERT_ALERT, "No image assigned to this window.",
                          cis_missing_channel_text(channel), window_);
    return;
  }
  mMakeTransform();
  access_->mClaimBuffer(ACCESS_READ);
  struct Release {
    ImageAccess* a;
    ~Release() {
      try {
        a->mReleaseBuffer(false);
      } catch (const CTLException&) {
        // Only read.
      }
    }
  } release{access_};
  const int width = int(access_->mPixelCounts().m_width);
  if (access_->mIsSixteenBit())
    mFillBuffer(static_cast<const uint16_t*>(access_->mPixels()), width);
  else
    mFillBuffer(static_cast<const uint8_t*>(access_->mPixels()), width);
}

template <class T>
void ChannelImageSource::mFillBuffer(const T* pixels, int row_length) {
  if (!pixels) throw CTLMemoryException("Unable to claim image buffer");
  const CImageSize counts = access_->mPixelCounts();
  // The part of the source box that lies on the image.
  Imgbox box = source_;
  // A source box x -10..89 on an image 200 wide becomes 0..89, and those 90 columns are then
  // resampled over the full output width.
  box.first.x = std::max(box.first.x, 0);
  box.first.y = std::max(box.first.y, 0);
  box.last.x = std::min(box.last.x, int32_t(counts.m_width) - 1);
  box.last.y = std::min(box.last.y, int32_t(counts.m_height) - 1);
  if (box.first.x > box.last.x || box.first.y > box.last.y) return;
  const int out_w = output_.last.x - output_.first.x + 1;
  const int out_h = output_.last.y - output_.first.y + 1;
  const int bytes = cis_bytes(format_);
  const std::size_t line = std::size_t(size_.m_width) * std::size_t(bytes);
  auto* base = static_cast<uint8_t*>(buffer_);
  CTransform* t = transform_.get();
  // Image rows count upwards and buffer rows downwards, so the first row fetched is the top one:
  // for y 10..19, i 0 reads row 19 and i 9 reads row 10.
  auto fetch = [&](int i) {
    return pixels + std::size_t(box.last.y - i) * std::size_t(row_length) + box.first.x;
  };
  auto emit = [&](const T* row, int k) {
    uint8_t* out = base + std::size_t(output_.first.y + k) * line +
                   std::size_t(output_.first.x) * std::size_t(bytes);
    // With a transform a 16-bit pixel receives a level of 0..255, without one the raw value. The
    // output address must be aligned for 16-bit values.
    if (format_ == CIS_GRAY16) {
      auto* o = reinterpret_cast<uint16_t*>(out);
      for (int c = 0; c < out_w; ++c) o[c] = t ? uint16_t(cis_level(*t, row[c])) : uint16_t(row[c]);
      return;
    }
    uint8_t* o = out + offset_;
    for (int c = 0; c < out_w; ++c, o += stride_) {
      if (t)
        *o = cis_level(*t, row[c]);
      else if constexpr (sizeof(T) == 2)
        *o = uint8_t(row[c] >> 8);
      else
        *o = row[c];
    }
  };
  xlt_resample_pass<T>(out_w, out_h, box.last.x - box.first.x + 1, box.last.y - box.first.y + 1,
                       fetch, emit);
}

// For green, me is 1, a is 2 and b is 0. The sum is formed as int and halved downwards, so 100 and
// 151 give 125.
void ChannelImageSource::mAverageChannel(int channel) {
  if (format_ != CIS_COLOUR24 || channel < CIS_RED || channel > CIS_BLUE) return;
  const int me = channel - CIS_RED, a = (me + 1) % 3, b = (me + 2) % 3;
  const std::size_t line = std::size_t(size_.m_width) * kCisColourStride;
  auto* base = static_cast<uint8_t*>(buffer_);
  for (int y = output_.first.y; y <= output_.last.y; ++y) {
    uint8_t* p = base + std::size_t(y) * line + std::size_t(output_.first.x) * kCisColourStride;
    for (int x = output_.first.x; x <= output_.last.x; ++x, p += kCisColourStride)
      p[me] = uint8_t((p[a] + p[b]) >> 1);
  }
}
