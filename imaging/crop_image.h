// Cropping an image to a box of its pixels.
#pragma once
#include <memory>

class ImageAccess;

// A new image (its own scan) of the source's pixels in the box of width x
// height pixels from (x, y): the same depth, unit kind and pixel pitch, the
// physical size that of the box. Null when the box is empty or reaches
// outside the source, or the pixels cannot be had.
std::unique_ptr<ImageAccess> crop_image(ImageAccess& source, int x, int y, int width, int height);
