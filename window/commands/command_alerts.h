#pragma once

// Alert texts shared by the commands of every layer.

// A command that works on an image was given none: no image window is in
// front, or the window shows no image.
inline constexpr const char* kCommandNeedsImage =
    "This command requires an image. If no image is open,\nplease open one. If an image is already open, click on the\n"
    "image window to bring it to the front.";
