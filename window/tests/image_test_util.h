// Test images for the image display: pictures served through the image
// view's services, and display services that keep the states merged into a
// slot in the picture.
#pragma once
#include <cstdint>
#include <vector>

#include "window/gvrwin.h"
#include "window/image_render_services.h"
#include "window/image_services.h"

namespace wtest {

struct TestPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;    // 8-bit pictures
  std::vector<uint16_t> words;   // 16-bit pictures
  ImgState state;
  Wsitem* item() { return reinterpret_cast<Wsitem*>(this); }
  static TestPicture* of(const Wsitem* item) {
    return reinterpret_cast<TestPicture*>(const_cast<Wsitem*>(item));
  }
  void show(Gvrwin* w, int slot = 0) {
    w->current_slot = slot;
    w->slots[slot].item = item();
  }
};

class TestPictures : public ImageServices {
 public:
  bool mItemHeader(const Wsitem* item, ImageHeader* out) override {
    if (!item) return false;
    const TestPicture* p = TestPicture::of(item);
    *out = {p->width, p->height, float(p->width), float(p->height)};
    return true;
  }
  bool mItemPixels(const Wsitem* item, ImagePixels* out) override {
    if (!item) return false;
    const TestPicture* p = TestPicture::of(item);
    out->bytes = p->bytes.empty() ? nullptr : p->bytes.data();
    out->words = p->words.empty() ? nullptr : p->words.data();
    out->state = p->state;
    return true;
  }
};

class PictureStates : public ImageRenderServices {
 public:
  int notified = 0;
  bool mSetImgState(Gvrwin* w, const ImgState& s, bool notify, int slot) override {
    Wsitem* item = w && slot >= 0 && slot < 4 ? w->slots[slot].item : nullptr;
    if (!item) return false;
    ImgState& mine = TestPicture::of(item)->state;
    bool changed = imgstate_merge_slot(&mine, s);
    // The pictures keep their contrast limits in the state itself.
    changed |= mine.mincon != s.mincon || mine.maxcon != s.maxcon;
    mine.mincon = s.mincon;
    mine.maxcon = s.maxcon;
    notified += notify;
    return changed;
  }
};

// Registers both for the life of a test.
struct PictureServices {
  TestPictures pictures;
  PictureStates* states;
  explicit PictureServices(PictureStates* s) : states(s) {
    image_set_services(&pictures);
    image_render_set_services(states);
  }
  ~PictureServices() {
    image_set_services(nullptr);
    image_render_set_services(nullptr);
  }
};

}  // namespace wtest
