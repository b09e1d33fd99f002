// Editing a gel's spots by hand and fitting them again: a spot added at a
// click (3019, and 3020 without alerts, the busy cursor or a redraw: its
// caller runs many and redraws once after them), a spot removed at a click
// (3018), the spots whose fit an edit left pending fitted again
// (3025 "Quantify Edited Spots") and every spot of the gel, or of a dragged
// box, fitted again (3011 "Gaussian Fit Spots"). A fit needs the gel image
// the spots were found on; the commands run from a window that shows the
// gel spots.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/coordinates.h"

class CProfile;
class GelSpots;
class ImageAccess;
class Wsitem;
struct CommandRecord;
struct crd_system;

enum : int32_t {
  GSP_CMD_GAUSSIAN_FIT = 3011,
  GSP_CMD_REMOVE_SPOT = 3018,
  GSP_CMD_ADD_SPOT = 3019,
  GSP_CMD_ADD_SPOT_QUIET = 3020,
  GSP_CMD_QUANTIFY_EDITED = 3025,
};

// What gsp_fit_gaussians fits: the spots whose fit is pending, or every
// spot.
enum : int {
  GSP_FIT_PENDING = 0,
  GSP_FIT_REFIT = 1,
};

// The profile directions of gsp_model_profile.
enum : int {
  GSP_PROFILE_ROW = 0,
  GSP_PROFILE_COLUMN = 1,
};

// The gel image item of an item's gel: the item itself when it is one,
// else the open gel image beside it; null when none is open.
Wsitem* gsp_gel_image_item_of(Wsitem* item);

// Fits the valid spots again whose centres lie in the box (null: the whole
// gel), all of them or the pending ones, on the gel image's pixels with
// their neighbours' Gaussians taken off. Spots whose quantity is an
// overlay's (lasso spots) keep it. The number fitted, or -1 without the gel
// image's pixels.
int gsp_fit_gaussians(Wsitem* gel_image_item, GelSpots* gs, const Crdbox* box, int mode);
// Fits the given spots on the image's pixels, each with the others' light
// taken off, twice round when there are several (a spot placed without a
// fit starts from the image); the number fitted, or -1 without pixels.
int gsp_fit_spots_on_image(GelSpots* gs, ImageAccess& image, const std::vector<int>& spots);
// Fits the spots an edit left pending: the valid spots marked "un-fit" and
// the valid neighbours of every spot marked so, a removed one included
// (its light goes to them); the marks of removed spots are then cleared.
// The number fitted, or -1 without the gel image's pixels.
int gsp_complete_pending_fits(Wsitem* gel_image_item, GelSpots* gs);

// The fitted model along the image row (or column) through the point: one
// value per pixel of the gel image, the sum of the valid spots' Gaussians
// at that pixel's centre. 0, or -1 without spots or pixels.
int gsp_model_profile(std::unique_ptr<CProfile>* out, int direction, const crd_system& image,
                      const Crdloc& point, const GelSpots* gs);

int cmd_add_spot(CommandRecord* record);
int cmd_remove_spot(CommandRecord* record);
int cmd_quantify_edited_spots(CommandRecord* record);
int cmd_gaussian_fit(CommandRecord* record);
// Registers the five commands.
void gsp_install_edit_commands();
