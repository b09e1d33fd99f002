// The tools that prepare the sample channels of multichannel gels for the
// pixel-based normalisation: every sample channel takes its standard's
// spots, matches and overlays (MultiplexGelManager::mCopyStandardSpots),
// the lower part of the gels is fitted again (mRefitLowerArea), and spots
// that the standard has but a sample channel lost are put back where the
// master's matches place them (mAddMissingSpots). Their texts, the area
// they work on and the parsing of the percentages they ask for are here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/coordinates.h"

class GelSpots;
class Gvrwin;

// The area dialog of the refit and of the y adjustment.
inline constexpr const char* kMpgAreaTitle = "Select area to be fit";
inline constexpr const char* kMpgAreaDetail = "Select percentage of gel from the lower edge to be refitted.";
inline constexpr const char* kMpgAreaLabel = "Fit area:";
inline constexpr const char* kMpgAreaDefault = "50";
inline constexpr const char* kMpgInvalidInput = "Invalid input";
inline constexpr const char* kMpgBadPercent = "Please enter value between 1 and 100";
constexpr int kMpgAreaEntryChars = 10;
constexpr int kMpgAreaEntry = 1;
constexpr int kMpgPercentMin = 1, kMpgPercentMax = 100;
// The outline colour of the area in the members' sub-windows.
constexpr int kMpgAreaColour = 224;

// The question of the copy tool, which replaces what the sample channels
// hold.
inline constexpr const char* kMpgCopyTitle = "Copy spots to Cy3 and Cy5";
inline constexpr const char* kMpgCopyHead =
    "The spots, matches and overlays of these gels will be replaced\nby those of their internal standard:";
inline constexpr const char* kMpgCopyNothing = "No gel of the multichannel setup has an internal standard to copy from.";

// Set-word bits of the tools: a removed spot's mark, the copied spots'
// manual placement cleared, and the mark of a spot put back.
constexpr uint32_t kMpgRemovedMark = 0x2000000;
constexpr uint32_t kMpgCopyClearedBit = 0x10;
constexpr uint32_t kMpgAddedBack = 0x400000;

// The box from the gel's frame: x from fstx to lasx, y from fsty up by
// percent per cent of the frame's height, normalised (first <= last).
Crdbox multiplex_lower_area(const GelSpots& spots, int percent);
// A whole number typed into an entry (blanks around it allowed) within
// low..high; false for anything else.
bool multiplex_parse_int(const char* text, int low, int high, int* value);
// Outlines the box in the window in kMpgAreaColour; nothing without a
// window or its drawing.
void multiplex_outline_area(Gvrwin* window, const Crdbox& box);
