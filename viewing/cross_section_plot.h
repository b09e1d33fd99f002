// "Plot Cross-section": the density along the image row and the image
// column through the pointer, in a strip above the image and a strip left
// of it, with a corner box of the position, the values at the point and the
// largest value of each profile. A colour window draws one profile per
// channel, each read through the channel's own view; where a scan or
// filtered image has fitted gel spots beside it, the model's profile through
// the same point is drawn dashed over the data. The plot follows a drag and
// stays as the window's draw handler.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"

class GelImage;
class GelSpots;
class Gvrwin;
class ImageAccess;
class ScanImage;
class Wsitem;
struct CommandRecord;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

enum : int32_t { XS_CMD_CROSS_SECTION = 2134 };  // "Plot Cross-section"

// The three boxes in window pixels (y up): the horizontal profile's strip
// along the top, the vertical profile's strip at the left, and the corner
// box between them.
struct CrossSectionLayout {
  int strip = 0;
  Imgbox horizontal{}, vertical{}, corner{};
};
// strip: min(W, H) / 4 of the window's pixel size.
int cross_section_strip(int width, int height);
CrossSectionLayout cross_section_layout(const Imgbox& range, const Imgbox& drawable, int strip);
// Inside the range and inside none of the boxes.
bool cross_section_valid(const CrossSectionLayout& layout, const Imgbox& range, const Imgloc& pixel);

// The text lines of the corner box for characters of that height, each the
// y of its line (window pixels, y up) below the box's top: "Position" and
// the position under it (the pixel too in the extended mode), 1.6 lines
// lower "Quantity" and one value line per channel under it, 1.6 lines below
// the last "Max. Quant." and one largest value per channel under it.
struct CrossSectionTextRows {
  int position_title = 0, position = 0, pixel = 0, quantity_title = 0, max_title = 0;
  std::vector<int> values, maxima;
};
CrossSectionTextRows cross_section_text_rows(int top, int char_height, bool verbose, int channels);

// One channel of the plot (0 in a plain window, 1-3 in a colour window).
struct CrossSectionChannel {
  CrossSectionChannel();
  ~CrossSectionChannel();
  CrossSectionChannel(CrossSectionChannel&&) noexcept;
  CrossSectionChannel& operator=(CrossSectionChannel&&) noexcept;

  int index = 0;
  Wsitem* item = nullptr;
  std::unique_ptr<ImageAccess> access;
  ScanImage* scan = nullptr;
  GelImage* gel_image = nullptr;
  GelSpots* gel_spots = nullptr;
  // The cursor through the channel's view.
  Crdloc world{0, 0};
  Imgloc image_pixel{0, 0};
  // The image row and column through the pixel (0 outside the image).
  std::vector<double> row, column;
  double largest = 0, value = 0;
  int raw = 0;
  double pixel_scale = 1, unit_factor = 1;
  std::string unit;  // at most 32 characters
  bool profile_drawn = false, model_drawn = false;
};

class CrossSectionPlot {
 public:
  // Throws CTLException without a window.
  explicit CrossSectionPlot(Gvrwin* window);
  ~CrossSectionPlot();
  CrossSectionPlot(const CrossSectionPlot&) = delete;
  CrossSectionPlot& operator=(const CrossSectionPlot&) = delete;

  // The window's plot, or null.
  static CrossSectionPlot* mFind(Gvrwin* window);
  static int mDrawHandler(PanelEvent* event, HandlerEntry* entry);
  void mInstall();

  // The cursor at a window pixel; false when it lies in the plot boxes or
  // outside the image.
  bool mSetCursorPixel(vgc* g, const Imgloc& pixel);
  void mSetCursorWorld(vgc* g, const Crdloc& world);
  // The strip size, the window range (a colour window's: where its
  // channels' ranges meet) and the boxes.
  void mLayOut(vgc* g);
  // Rebuilds the channel records from the window's slots.
  void mSetUpChannels();
  // Draws at the cursor; false (nothing drawn) for an invalid cursor.
  bool mDraw(vgc* g);

  Gvrwin* window;
  int strip = 0;
  Crdloc world{0, 0};
  Imgloc pixel{0, 0};
  Imgloc image_pixel{0, 0};
  CrossSectionLayout layout;
  Imgbox range{};
  Imgbox horizontal_line{}, vertical_line{};
  bool horizontal_drawn = false, vertical_drawn = false;
  int font = 0, char_width = 0, char_height = 0;
  std::vector<CrossSectionChannel> channels;

 private:
  void mReadChannel(vgc* g, CrossSectionChannel& c);
  void mDrawChannel(vgc* g, CrossSectionChannel& c, int line);
  void mDrawTexts(vgc* g);
};

int cmd_cross_section(CommandRecord* record);
void cross_section_install();
