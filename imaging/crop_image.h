// Cropping an image to a box of its pixels.
#pragma once
#include <memory>

class ImageAccess;
class Wsitem;
struct Imgbox;

// A new image (its own scan) of the source's pixels in the box of width x
// height pixels from (x, y): the same depth, unit kind and pixel pitch, the
// physical size that of the box. Null when the box is empty or reaches
// outside the source, or the pixels cannot be had.
std::unique_ptr<ImageAccess> crop_image(ImageAccess& source, int x, int y, int width, int height);

// Crops a copy of a scan item (a clone of the source) to the pixel box of
// the source, first and last pixels included: the copy's scan takes the
// box's pixel counts, physical size and pixels. False, and the copy as it
// was, when either item is no scan item or the box reaches outside the
// source.
bool crop_image(Wsitem* copy, const Imgbox& box, Wsitem* source);
