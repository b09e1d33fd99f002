// The geometry of a gel's spots and its display values: image coordinates
// and pixel indices, the box a spot covers, the quantity limits of the gel
// record, the synthetic maximum and the display state, the unit names, the
// symbol and label of one spot, the text box beside a spot, and the header
// taken from a gel image.
//
// Image coordinates increase upwards in y. Pixel k of an axis with first
// centre f, step s covers [f - s/2 + k s, f - s/2 + (k + 1) s): a value
// exactly at the far edge of the last pixel lies outside the image.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/coordinates.h"

class CGspSymbolFormat;
class CGspTextFormat;
class GelImage;
class GelSpots;
class Gvrwin;
struct vgc;

// The text of conversions that must stay inside the image.
constexpr const char* kGspOutsideText = "HA";
// The text box copies at most this much of its text, cutting a longer one
// to its first kGspTextBoxKept characters and "...".
constexpr int kGspTextBoxBuffer = 1024;
constexpr int kGspTextBoxKept = 1020;
constexpr int kGspTextBoxLineMax = 255;

// xinc, yinc and the frame from the image size and pixel counts; -1 (frame
// unchanged) when a pixel count is 0.
int gsp_set_pixel_geometry(GelSpots* gs);
// 0, or -1 when either coordinate lies outside the image; the indices are
// written in both cases.
int gsp_coord_to_pixel(const GelSpots* gs, float x, float y, int* px, int* py);
// Throws CTLException("HA") outside the image.
CImagePoint gsp_coord_to_pixel_checked(const GelSpots* gs, const CRealPoint& point);
int gsp_pixel_to_coord(const GelSpots* gs, int px, int py, float* x, float* y);
CRealPoint gsp_pixel_to_coord_point(const GelSpots* gs, const CImagePoint& pixel);
CRealRect gsp_pixel_box_to_rect(const GelSpots* gs, const CImageRect& box);
// Throws CTLException("HA") when a corner lies outside.
CImageRect gsp_rect_to_pixel_box(const GelSpots* gs, const CRealRect& rect);

bool gsp_is_spot_in_view(const GelSpots* gs, int i, const Gvrwin* window);
bool gsp_is_pixel_in_lasso(const GelSpots* gs, int i, const CRealPoint& point);
// The half-sizes of the box tools treat as the spot's area.
CRealSize gsp_spot_extent(const GelSpots* gs, int i);

// The quantity limits of the gel record (nothing without one).
void gsp_update_detect_limits(GelSpots* gs);
// The integer part of a value a damaged file may give (toward 0): what lies
// beyond the int range counts as the nearest end of it, and a value that is
// no number as `none`.
int gsp_int_part(double v, int none);
// A gel spots file's version in tenths, version 0 (the oldest) for one that
// is no number.
int gsp_version_tenths(float filevers);
void gsp_update_valid_limits(GelSpots* gs);
// Both kinds of limits from the spots as they are now: what a read of the
// gel spots gives them. The smallest detectable quantity stands in for
// every spot a gel lacks, so it follows the spots wherever they change and
// is what the saved file holds.
void gsp_update_quantity_limits(GelSpots* gs);
// 2 when hgt_to_den <= 0, else synim_maxden / hgt_to_den.
float gsp_get_synim_max_od(GelSpots* gs);
// The display fractions of the Gaussian image, unless already set.
void gsp_init_display_state(GelSpots* gs);

std::string gsp_quan_units_name(const GelSpots* gs);
std::string gsp_quan_units_label(const GelSpots* gs);
std::string gsp_norm_units_name(const GelSpots* gs);

// The symbol of a spot: its ellipse half-axes and its bounds.
CRealSize gsp_symbol_radii(const GelSpots* gs, int i);
CRealRect gsp_symbol_bounds(const GelSpots* gs, int i, const CGspSymbolFormat& format);
// Nothing without a vgc or gel spots.
void gsp_draw_spot_symbol(vgc* g, const GelSpots* gs, int i, const CGspSymbolFormat& format);
void gsp_draw_spot_text(vgc* g, const GelSpots* gs, int i, const CGspSymbolFormat& symbol,
                        const CGspTextFormat& format, const char* text);
// A multi-line label in a box beside the spot (annotations).
void gsp_draw_text_box(vgc* g, const GelSpots* gs, int i, const CGspTextFormat& format, const char* text);

// "%d SSP number%s corrected" in the message line.
void gsp_show_corrected_ssp_count(int n);

// The header frame and the gel record from a gel image.
void gsp_init_header_from_image(GelSpots* gs, const GelImage& image);
void gsp_init_gel_record_from_image(GelSpots* gs, const GelImage& image);
