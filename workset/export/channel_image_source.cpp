/*
 * Shows a window's channel images either in a caller's pixel buffer or directly in a graphics
 * context; a non-null gc_ selects the second way. Both ways take the channel mode from the
 * window's current slot number and open a channel with mOpenChannel, which sets the access that
 * mCloseChannel drops again. For a buffer, mRenderChannel resamples one channel at a time and
 * mAverageChannel adds a mean colour afterwards. For a context, mDrawAll draws a single channel
 * with mDrawChannel, or collects byte planes from mChannelPlane and hands them over together. The
 * current channel lives in members, so channels must be handled one after another.
 */
#include "workset/export/channel_image_source.h"

#include <algorithm>
#include <cstring>

#include "foundation/exceptions.h"
#include "numerics/row_reduction.h"
#include "window/graphics/vgc.h"
#include "window/images/display_transform.h"
#include "window/images/image_display.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/scans/image_access.h"

namespace {

constexpr int kCisLastMode = 10;
constexpr int kCisColourStride = 3;

// Rows with second -1 are the single-channel modes, which mDrawAll relies on to tell them from
// colour compositions.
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

// The box corners are inclusive: with a width of 100 the largest accepted last.x is 99. Since
// first is tested as not negative and not beyond last, the casts to unsigned see no negative
// value.
bool cis_inside(const Imgbox& b, const CImageSize& size) {
  return b.first.x >= 0 && b.first.y >= 0 && b.first.x <= b.last.x && b.first.y <= b.last.y &&
         uint32_t(b.last.x) < size.m_width && uint32_t(b.last.y) < size.m_height;
}

// Yields the one byte stored for a pixel: the display value itself when the transform works with
// one byte a pixel, otherwise the result of mLevel.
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

// The argument order differs from the constructor it forwards to. An empty size yields a box whose
// last corner is -1, which ends in the exception for an output box outside the buffer.
ChannelImageSource::ChannelImageSource(Gvrwin* window, const Imgbox& source, int format,
                                       const CImageSize& size, void* buffer, bool make_transform)
    : ChannelImageSource(window,
                         Imgbox{{0, 0}, {int32_t(size.m_width) - 1, int32_t(size.m_height) - 1}},
                         source, format, buffer, size, make_transform) {}

// These checks are what the later passes rely on, as mClear, mFillBuffer and mAverageChannel write
// to the output box without testing it again.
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

// Here source_ holds a box in the window, not one on the image as for buffers. The buffer members
// keep their defaults, a null buffer_ and CIS_GRAY8.
ChannelImageSource::ChannelImageSource(Gvrwin* window, vgc* g, const Imgbox& window_box,
                                       bool first)
    : window_(window), gc_(g), first_(first), source_(window_box) {
  if (!window) throw CTLException("No window to render.");
  if (!g) throw CTLException("No graphics context to draw into.");
}

ChannelImageSource::~ChannelImageSource() = default;

// Leaves access_ set when it returns true. Callers set up their cleanup before the call, so the
// members are reset after a false return or an exception as well.
bool ChannelImageSource::mOpenChannel(int channel) {
  channel_ = channel;
  SlotRecord* slot = window_->mGetSlot(channel);
  // An item takes precedence over the slot's access and gets an access object owned by
  // own_access_; the slot's access is borrowed and may be null.
  if (slot->item) {
    own_access_ = std::make_unique<ImageAccess>(slot->item);
    access_ = own_access_.get();
  } else {
    access_ = slot->access;
  }
  if (!access_) {
    app_commands().mAlert(ALERT_ALERT, "No image assigned to this window.",
                          cis_missing_channel_text(channel), window_);
    return false;
  }
  return true;
}

// Clearing access_ matters in both cases: it would dangle after own_access_ is reset, and a
// borrowed access must not be carried into the next channel.
void ChannelImageSource::mCloseChannel() {
  transform_.reset();
  own_access_.reset();
  access_ = nullptr;
}

namespace {

// The claimed pixels of an access object, released however the pass ends.
struct CisClaim {
  ImageAccess* a;
  // If the claim throws, the object was never constructed and its destructor does not run, so a
  // failed claim is not followed by a release.
  explicit CisClaim(ImageAccess* access) : a(access) { a->mClaimBuffer(ACCESS_READ); }
  ~CisClaim() {
    // Destructors are noexcept by default, so an exception leaving this one would end the program,
    // even while another is being handled.
    try {
      a->mReleaseBuffer(false);
    } catch (const CTLException&) {
      // Only read.
    }
  }
  // A copy would release the same claim a second time.
  CisClaim(const CisClaim&) = delete;
  CisClaim& operator=(const CisClaim&) = delete;
};

}  // namespace

void ChannelImageSource::mDrawChannel(int channel) {
  struct Pass {
    ChannelImageSource* s;
    ~Pass() { s->mCloseChannel(); }
  } pass{this};
  if (!mOpenChannel(channel)) return;
  // The transform is made for the kind of the context, where the buffer passes use fixed gray and
  // colour kinds. Drawing cannot do without one, so null is an error here.
  transform_ = access_->mMakeTransform(window_->mGetSlot(channel)->state, gc_->kind);
  if (!transform_) throw CTLException("No display transform for this window.");
  CisClaim claim(access_);
  const CImageSize n = access_->mPixelCounts();
  // The drawing calls get the pixels as a bare pointer and no size besides the view's, so a
  // differing view would make rows be read at the wrong place.
  if (gc_->view.image.width != int(n.m_width) || gc_->view.image.height != int(n.m_height))
    throw CTLException("The view does not fit the image.");
  const uint32_t background = vgi_background_pixel(gc_, transform_->mBytesPerPixel());
  int r;
  if (access_->mIsSixteenBit())
    r = vgi_imgformat(gc_, &gc_->view, static_cast<const uint16_t*>(access_->mPixels()), source_,
                      transform_.get(), background, 0, true);
  else
    r = vgi_image_rows(gc_, &gc_->view, static_cast<const uint8_t*>(access_->mPixels()), source_,
                       transform_.get(), background, 0, true);
  if (r != 0) throw CTLException("The image could not be drawn.");
}

// Converts the whole image and not just the visible part; the window box is applied when the
// planes are drawn. An image of 1000 by 800 takes 800000 bytes, whatever its pixel depth.
std::vector<uint8_t> ChannelImageSource::mChannelPlane(int channel) {
  struct Pass {
    ChannelImageSource* s;
    ~Pass() { s->mCloseChannel(); }
  } pass{this};
  std::vector<uint8_t> plane;
  if (!mOpenChannel(channel)) return plane;
  const ImgState& state = window_->mGetSlot(channel)->state;
  transform_ = access_->mMakeTransform(state, kCisGrayKind);
  if (!transform_) throw CTLException("No display transform for this window.");
  // The plane is drawn into the window: it shows the image as the window
  // shows its grey images.
  transform_->mSetNegative(access_->mShowsNegative(state));
  CisClaim claim(access_);
  const CImageSize n = access_->mPixelCounts();
  // Each plane is compared with the same view, so planes that pass have equal sizes and can be
  // combined pixel by pixel.
  if (gc_->view.image.width != int(n.m_width) || gc_->view.image.height != int(n.m_height))
    throw CTLException("The channel images differ in size.");
  const std::size_t count = std::size_t(n.m_width) * n.m_height;
  plane.resize(count);
  if (access_->mIsSixteenBit()) {
    const auto* p = static_cast<const uint16_t*>(access_->mPixels());
    for (std::size_t i = 0; i < count; ++i) plane[i] = cis_level(*transform_, p[i]);
  } else {
    const auto* p = static_cast<const uint8_t*>(access_->mPixels());
    for (std::size_t i = 0; i < count; ++i) plane[i] = cis_level(*transform_, p[i]);
  }
  return plane;
}

// Expects a mode already checked by mRenderAll, since it indexes the table at once.
void ChannelImageSource::mDrawAll(int mode) {
  const CisMode& m = kCisModes[mode];
  if (m.second < 0) {
    mDrawChannel(m.first);
    return;
  }
  if (gc_->kind != VGC_WINDOW_RGB) throw CTLException("Colour channels need a true-colour window.");
  // Indexed by channel number, so entry 0, the gray one, stays empty in the colour modes.
  std::vector<uint8_t> planes[4];
  for (int c : {m.first, m.second, m.third})
    if (c >= 0) planes[c] = mChannelPlane(c);
  if (m.averaged >= 0) {
    // Picks the other two channels in the range 1..3: for blue, 3 % 3 + 1 is red and 4 % 3 + 1 is
    // green. If either plane is empty, the averaged one stays empty too.
    const std::vector<uint8_t>& a = planes[m.averaged % 3 + 1];
    const std::vector<uint8_t>& b = planes[(m.averaged + 1) % 3 + 1];
    if (!a.empty() && a.size() == b.size()) {
      planes[m.averaged].resize(a.size());
      for (std::size_t i = 0; i < a.size(); ++i) planes[m.averaged][i] = uint8_t((a[i] + b[i]) >> 1);
    }
  }
  // A channel without an image is passed on as a null pointer, not as a plane of zeros.
  auto plane = [&](int c) { return planes[c].empty() ? nullptr : planes[c].data(); };
  if (vgi_image_overlay_rows(gc_, &gc_->view, source_, true, plane(CIS_RED), plane(CIS_GREEN),
                             plane(CIS_BLUE)) != 0)
    throw CTLException("The image could not be drawn.");
}

void ChannelImageSource::mRenderAll() {
  const int mode = window_->current_slot;
  if (mode < 0 || mode > kCisLastMode) throw CTLException("Unknown channel.");
  if (gc_) {
    mDrawAll(mode);
    return;
  }
  const CisMode& m = kCisModes[mode];
  mRenderChannel(m.first, true);
  if (m.second >= 0) mRenderChannel(m.second, false);
  if (m.third >= 0) mRenderChannel(m.third, false);
  if (m.averaged >= 0) mAverageChannel(m.averaged);
}

// Works on the output box row by row, so pixels of the buffer beside the box keep their contents.
void ChannelImageSource::mClear() {
  const std::size_t bytes = std::size_t(cis_bytes(format_));
  const std::size_t line = std::size_t(size_.m_width) * bytes;
  const std::size_t width = std::size_t(output_.last.x - output_.first.x + 1) * bytes;
  auto* b = static_cast<uint8_t*>(buffer_);
  for (int y = output_.first.y; y <= output_.last.y; ++y)
    std::memset(b + std::size_t(y) * line + std::size_t(output_.first.x) * bytes, 0, width);
}

// Reads channel_ and access_, so it must follow mOpenChannel. Without a transform the buffer gets
// values straight from the image.
void ChannelImageSource::mMakeTransform() {
  transform_.reset();
  if (!make_transform_ || !access_) return;
  const SlotRecord* slot = window_->mGetSlot(channel_);
  transform_ = access_->mMakeTransform(slot->state,
                                       format_ == CIS_COLOUR24 ? kCisColourKind : kCisGrayKind);
  if (transform_) transform_->mBuildTable();
}

void ChannelImageSource::mRenderChannel(int channel, bool first) {
  if (gc_) {
    mDrawChannel(channel);
    return;
  }
  if (first) mClear();
  channel_ = channel;
  if (format_ == CIS_COLOUR24) {
    // A colour pixel has no byte for gray, so mode 0 leaves a 24-bit output box cleared.
    if (channel < CIS_RED || channel > CIS_BLUE) return;
    offset_ = channel - CIS_RED;
    stride_ = kCisColourStride;
  } else {
    offset_ = 0;
    stride_ = 1;
  }
  // Locals are destroyed in reverse order: claim releases the pixels first, then this closes the
  // channel and may delete the access object.
  struct Pass {
    ChannelImageSource* s;
    ~Pass() { s->mCloseChannel(); }
  } pass{this};
  if (!mOpenChannel(channel)) return;
  mMakeTransform();
  CisClaim claim(access_);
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
  box.first.x = std::max(box.first.x, 0);
  box.first.y = std::max(box.first.y, 0);
  box.last.x = std::min(box.last.x, int32_t(counts.m_width) - 1);
  box.last.y = std::min(box.last.y, int32_t(counts.m_height) - 1);
  // A source box entirely off the image writes nothing, so the output keeps what it held, zeros
  // after a clear.
  if (box.first.x > box.last.x || box.first.y > box.last.y) return;
  const int out_w = output_.last.x - output_.first.x + 1;
  const int out_h = output_.last.y - output_.first.y + 1;
  const int bytes = cis_bytes(format_);
  const std::size_t line = std::size_t(size_.m_width) * std::size_t(bytes);
  auto* base = static_cast<uint8_t*>(buffer_);
  CTransform* t = transform_.get();
  // Turns the picture over: fetch row 0 is box.last.y, the top of the image box, because image
  // rows count upwards and buffer rows downwards.
  auto fetch = [&](int i) {
    return pixels + std::size_t(box.last.y - i) * std::size_t(row_length) + box.first.x;
  };
  auto emit = [&](const T* row, int k) {
    uint8_t* out = base + std::size_t(output_.first.y + k) * line +
                   std::size_t(output_.first.x) * std::size_t(bytes);
    if (format_ == CIS_GRAY16) {
      auto* o = reinterpret_cast<uint16_t*>(out);
      for (int c = 0; c < out_w; ++c) o[c] = t ? uint16_t(cis_level(*t, row[c])) : uint16_t(row[c]);
      return;
    }
    // Each pass touches one byte of a colour pixel: for blue, offset 2 and stride 3 write bytes 2,
    // 5, 8 of a row. Without a transform a 16-bit value keeps its high byte, 0x1234 becoming 0x12.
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

void ChannelImageSource::mAverageChannel(int channel) {
  // A source made for a graphics context has format_ CIS_GRAY8 and returns here, before its null
  // buffer_ is used.
  if (format_ != CIS_COLOUR24 || channel < CIS_RED || channel > CIS_BLUE) return;
  // For red the others are bytes 1 and 2. A channel that rendered nothing counts as zero after the
  // clear, so 200 beside it gives 100.
  const int me = channel - CIS_RED, a = (me + 1) % 3, b = (me + 2) % 3;
  const std::size_t line = std::size_t(size_.m_width) * kCisColourStride;
  auto* base = static_cast<uint8_t*>(buffer_);
  for (int y = output_.first.y; y <= output_.last.y; ++y) {
    uint8_t* p = base + std::size_t(y) * line + std::size_t(output_.first.x) * kCisColourStride;
    for (int x = output_.first.x; x <= output_.last.x; ++x, p += kCisColourStride)
      p[me] = uint8_t((p[a] + p[b]) >> 1);
  }
}
