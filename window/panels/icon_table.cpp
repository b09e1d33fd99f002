/*
 * Paints toolbar icons in code instead of loading them, and draws them on a vgc. An icon is a
 * number whose name in kNames decides its size and picture; icon_image sizes, paints and caches it
 * on first use. The painting tries the fixed glyphs first, then the motif rules with an optional
 * badge, then a lettered page or tile. Painter works in pixels of the image with y down, Grid lays
 * a 16 x 16 cell grid over it. Names are matched by the parts they contain, so the order of the
 * tests and rules decides which picture a name gets.
 */
#include "window/panels/icon_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "window/graphics/vgc.h"
#include "window/startup/module_state.h"

namespace {

// The position in this list is the icon number, so inserting or moving a name renumbers the ones
// after it. The text matters as well: size_of, draw_glyph and the rule tables look for parts of
// it, and a renamed icon may change both its size and its picture.
const char* const kNames[ICON_COUNT] = {
"eNullIcon", "ColonyCountingIcon", "ColonyDataAreaIcon", "ColonyNodataAreaIcon",
"EraseColonyIcon", "MakeColonyIcon", "AddPlateIcon", "AutoAlignIcon",
"BeginRunIcon", "CancelRunIcon", "CutManagerIcon", "CutterAddCutIcon",
"CutterCalibIcon", "CutterConfirmCutsIcon", "CutterDataAreaIcon", "CutterFocusIcon",
"CutterLowerHeadIcon", "CutterMatchIcon", "CutterPrimePumpIcon", "CutterRaiseHeadIcon",
"CutterRecutsIcon", "CutterRemoveCutIcon", "CutterSettingsIcon", "CutterTestCutIcon",
"CutterTipHeightIcon", "CutterUnmatchIcon", "ManualAlignIcon", "MoveToHomeIcon",
"MoveToParkIcon", "PauseRunIcon", "ExternalToolIcon", "RemovePlateIcon",
"SelectCutGelsIcon", "SetCutBoundsIcon", "SpecifyMultiCutsIcon", "StageLightOffIcon",
"StageLightOnIcon", "StopRunIcon", "AutoSequenceIcon", "AddTypeIcon",
"ApplyBandSetIcon", "BandFreqIcon", "BandSetsIcon", "BlotIcon",
"ClearBandSetIcon", "DatabaseIcon", "DBSearchIcon16", "EqualIcon",
"ExperimentalIcon", "GelLayout24Icon", "GelLayoutIcon", "GelsIcon",
"ImageReportIcon", "NewDatabaseIcon16", "NotEqualIcon", "OutlierIcon",
"PhyloTreeIcon", "PopReportIcon", "PopulationsIcon", "PropagateStdsIcon",
"SampleReportIcon", "SamplesIcon", "SearchesIcon", "ShowModelIcon",
"ShowTypeIcon", "SimMatrixIcon", "StandardIcon", "StandardsIcon32",
"ThreeDPCAIcon", "UnassignTypeIcon", "1SCFileIcon", "AutoLynxFileIcon",
"AutomaticSearchIcon", "BASFileIcon", "TLIFileIcon", "BinaryFileIcon",
"CloseAllIcon", "CloseIcon", "CSCFileIcon", "DesktopIcon",
"DSCFileIcon", "FileIcon", "FileInfoIcon", "FolderIcon",
"GIMFileIcon", "GSCFileIcon", "GSPFileIcon", "ImagesDirIcon",
"JPGFileIcon", "ManualSearchIcon", "MassLynxParamsIcon", "MDGFileIcon",
"MELFileIcon", "MsetDirIcon", "MSETFileIcon", "NewFileIcon",
"OpenIcon", "PostScriptFileIcon", "PrevDirIcon", "ProteinLynxParamsIcon",
"ExternalFileIcon", "SaveAllIcon", "SaveIcon", "SCNFileIcon",
"ScriptFileIcon", "ShortcutDirIcon", "ShortcutFileIcon", "ShortcutIcon",
"ShortcutVolIcon", "SpdShtFileIcon", "TextFileIcon", "TIFFileIcon",
"VolumeIcon", "BandToolsIcon", "BlotToolsIcon", "ColonyCountGuideIcon",
"ContourToolsIcon", "CropToolsIcon", "DensityToolsIcon", "DiffDisplayGuideIcon",
"ImageToolsIcon", "LaneToolsIcon", "MatchToolsIcon", "MolWeightGuideIcon",
"PhyloTreeGuideIcon", "PrintGuideIcon", "TextOverlayToolsIcon", "VntrGuideIcon",
"VolumesGuideIcon", "VolumeToolsIcon", "AssignImageIcon", "ClearOverlaysIcon",
"ConfigureWindowsIcon", "ContrastIcon", "CropImageIcon", "DefineCropIcon",
"DefineRotatIcon", "DeleteCropSettingsIcon", "DensAtCursIcon", "DensDistribIcon",
"DensInBoxIcon", "DispInBoxIcon", "DispSameIcon", "EntireImageIcon",
"FilterWizardIcon", "GaussianDistributionIcon", "GrabImageIcon", "HideOverlays",
"HorizFlipIcon", "ImageStackToolIcon", "InterchangeImagesIcon", "InvertImageIcon",
"LoadCropSettingsIcon", "MultiChannelViewerIcon", "OutlierDistributionIcon", "PepperIcon",
"PlaceCropCrosshair", "PlotCrossSectIcon", "PlotVertTraceIcon", "ProcImageIcon",
"ReduceResIcon", "RestoreOverlaysIcon", "Rotate180Icon", "Rotate90LeftIcon",
"Rotate90RightIcon", "RotateIcon", "SaltIcon", "SaturRegionsIcon",
"SaveCropSettingsIcon", "SetDataAreaIcon", "SubtractBkgdIcon", "UniformDistributionIcon",
"VertFlipIcon", "ViewIcon", "ZoomInIcon", "ZoomOutIcon",
"AlertIcon", "AssignableMacIcon", "AssignableWinIcon", "BigDownArrowIcon",
"BigLeftArrowIcon", "BigRightArrowIcon", "BigUpArrowIcon", "MakerLogoIcon",
"ColorPrefsIcon", "ConnectedToServerIcon", "ErrorIcon", "FourWinIcon",
"InfoIcon", "MediumDownArrowIcon", "MediumLeftArrowIcon", "MediumRightArrowIcon",
"MediumUpArrowIcon", "MsBtn1Icon", "MsBtn2LftIcon", "MsBtn2RgtIcon",
"MsBtn3LftIcon", "MsBtn3MidIcon", "MsBtn3RgtIcon", "OneWinIcon",
"PopMenuIcon", "PopPaletteMacIcon", "PopPaletteWinIcon", "PushpinIcon",
"QueryIcon", "ScrollDownMacIcon", "ScrollDownWinIcon", "ScrollLeftMacIcon",
"ScrollLeftWinIcon", "ScrollRightMacIcon", "ScrollRightWinIcon", "ScrollUpMacIcon",
"ScrollUpWinIcon", "SixWinIcon", "SmallDownArrowIcon", "SmallInfoIcon",
"SmallLeftArrowIcon", "SmallRightArrowIcon", "SmallUpArrowIcon", "ThreeWinHIcon",
"ThreeWinVIcon", "TwoWinHIcon", "TwoWinVIcon", "AdjustBandIcon",
"AdjustBlotIcon", "AdjustFrameIcon", "AdjustLaneIcon", "AutoFrameLanesIcon16",
"BandAttribIcon", "BandHeightIcon", "BandSet24Icon", "BandsInLaneIcon",
"BlotDimenIcon", "CompareLanesIcon", "ContourInfoIcon", "ContourToBandIcon",
"CreateBandIcon", "CreateLaneIcon", "DensInRegionIcon", "DetectBandsIcon",
"DifferentialDisplayIcon", "DrawBandBoundIcon", "EditBandBoundIcon", "FrameLanesIcon",
"LaneBkgdIcon", "LaneSmplWidthIcon", "MatchGraphIcon", "MatchIcon",
"MatchRepIcon", "MrpIStdsIcon", "NameLaneIcon", "NormalizeDensIcon",
"PlotBandIcon", "PlotContourIcon", "PlotLaneIcon", "QtyStandardsIcon",
"RemoveBandIcon", "RemoveLaneIcon", "SampleWidthIcon", "ShowLaneOverlaysIcon",
"ShowStdCurveIcon", "ShowStdCurveOptionsIcon", "StretchFrameIcon", "UnadjustFrameIcon",
"UnadjustLaneIcon", "UnMatchIcon", "VntrCalculationIcon", "VntrReportIcon",
"AlignObjectsBottomIcon", "AlignObjectsHCenterIcon", "AlignObjectsLeftIcon", "AlignObjectsRightIcon",
"AlignObjectsTopIcon", "AlignObjectsVCenterIcon", "AnnotateImageIcon", "HorizTextToolIcon",
"LineToolIcon", "OverlayCopyIcon", "OverlayPasteIcon", "SelectObjectToolIcon",
"SmallAlignTextCenterIcon", "SmallAlignTextLeftIcon", "SmallAlignTextRightIcon", "SmallBoldIcon",
"SmallHorizTextToolIcon", "SmallInsertSymbolIcon", "SmallItalicIcon", "SmallRot90CCWTextToolIcon",
"SmallRot90CWTextToolIcon", "SmallSubscriptIcon", "SmallSuperscriptIcon", "SmallUnderlineIcon",
"VolumeCircleIcon", "VolumeContourIcon", "VolumeEllipseIcon", "VolumeFreehandIcon",
"VolumeMatrixIcon", "VolumeMatrixUngroupIcon", "VolumeRectangleIcon", "VolumeReportIcon",
"VolumeToggleLabelIcon", "ApplyAllIcon", "ApplyIcon", "Blank16Icon",
"CancelIcon", "ChangePaletteIcon", "CheckedMacIcon", "CheckedWinIcon",
"CheckPressMacIcon", "CheckPressWinIcon", "CloseBoxIcon", "DoneIcon",
"ExpandIcon", "GoToBackIcon", "GrowBoxIcon", "GuideToVertPaletteIcon",
"HelpBalloonIcon", "HelpIcon", "HorizPaletteIcon", "HorizToGuidePaletteIcon",
"HorizToVertPaletteIcon", "NextPaletteIcon", "NoIcon", "PopListIcon",
"PropsMenuWinIcon", "RadioOffMacIcon", "RadioOffWinIcon", "RadioOnMacIcon",
"RadioOnWinIcon", "RadioPressMacIcon", "RadioPressWinIcon", "ShrinkIcon",
"SkipIcon", "Spinner1", "Spinner2", "Spinner3",
"Spinner4", "Spinner5", "Spinner6", "Spinner7",
"Spinner8", "UncheckedMacIcon", "UncheckedWinIcon", "VertPaletteIcon",
"VertToHorizPaletteIcon", "ZoomBoxIcon", "AddCategIcon", "AddMatchsetMemberIcon",
"AddReplGroupIcon", "AddSpotToSetIcon", "AddSpotToStdIcon", "AnnotationManagerIcon",
"AnnotFindFileIcon", "AssignReplGroupIcon", "AutoDetectIcon", "BoolAndIcon",
"BoolAnotBIcon", "BoolBnotAIcon", "BoolOrIcon", "BoolXorIcon",
"BoxCalSegmentIcon", "CalibToolsIcon", "CancelSpotIcon", "ColumnGraphIcon",
"CombineSpotsIcon", "ConfigCalWindowsIcon", "CreateHLMatchsetIcon", "CreateL1MatchsetIcon",
"CreateMatchsetIcon", "CreateSetIcon", "DeleteMatchsetIcon", "DetectBkgdIcon",
"DetectFaintIcon", "DetectLargeIcon", "DetectRegionIcon", "DetectSmallIcon",
"DetectStatusIcon", "DetectWizardIcon", "DispAllSelCategIcon", "DisplayReplGroupsIcon",
"DisplayReplQuantIcon", "DispMrpIIcon", "DispSegQuanIcon", "DispSpotSelCategIcon",
"DistortionMeshIcon", "DropReplGroupIcon", "EditAnnotIcon", "EditGelRecordIcon",
"EditMatchsetIcon", "EditReplGroupIcon", "EnterMrpIIcon", "EraseCrosshairIcon",
"FindSpotIcon", "FitSpotsIcon", "GraphAdvanceIcon", "GraphRetreatIcon",
"GraphSetIcon", "GroupConsensusIcon", "LandmarkIcon", "ListSpotCategsIcon",
"MakeCrosshairIcon", "ManualMatchIcon", "MarginGraphIcon", "MarkAddedSpotsIcon",
"MarkAllCategsIcon", "MarkCancelledIcon", "MarkCombinedIcon", "MarkFaintIcon",
"MarkMrpIIcon", "MarkSaturatedIcon", "MarkSelCategIcon", "MarkSetIcon",
"MarkSetSSPsIcon", "MatchAllIcon", "MatchGelIcon", "MatchOffsetsIcon",
"MatchSummaryIcon", "MatchSymbolsIcon", "NormalizeMatchsetIcon", "OpenAmbrovaIcon",
"PageOfGraphsIcon", "GvrAnalysisToolsIcon", "GvrAnnotToolsIcon", "GvrEditSpotToolsIcon",
"GvrGraphToolsIcon", "GvrMatchToolsIcon", "GvrMrpIToolsIcon", "GvrQuickGuideIcon",
"GvrReplicateToolsIcon", "PeruseAnnotIcon", "PlotCalcurveIcon", "PlotMrpiGridIcon",
"PopupGraphIcon", "QualOffIcon", "QualOnIcon", "ReevalSetIcon",
"RemoveMatchsetMemberIcon", "RemoveMrpIIcon", "RemoveSpotFromSetIcon", "RemoveSpotFromStdIcon",
"RestoreSpotIcon", "ScatterplotIcon", "SelectCategIcon", "SelectMasterImageIcon",
"SelectSetIcon", "ShowLandmarksIcon", "ShowMatchIcon", "ShowSetInfoIcon",
"SkipMatchsetMemberIcon", "SpotAttributeIcon", "SpotCrosshairsIcon", "SpotEllipsesIcon",
"UncombineSpotsIcon", "UnlandmarkIcon", "UnManualMatchIcon", "ViewToolsIcon",
"AllLanesReportIcon", "ExportIcon", "ExportTIFFIcon", "FirstPageIcon",
"LandscapeIcon", "LastPageIcon", "NextPageIcon", "OutputIcon",
"PageSetupIcon", "PortraitIcon", "PrevPageIcon", "PrintAllIcon",
"PrintIcon", "PrintOneIcon", "PrintPreviewIcon", "PrintWindowIcon",
"ReformatPageIcon", "ThermalPrintIcon", "AcquireImageIcon", "AreaOnDiagramIcon",
"AreaOnGelIcon", "CalibScanIcon", "ExitIcon", "GelCameraIcon",
"LightSwitchIcon", "PreviewScanIcon", "SelectScannerIcon", "StartIcon",
"StopIcon", "DeleteDBRecordIcon", "InsertDBRecordIcon", "OpenMatchsetsIcon",
"UpdateDBRecordIcon", "WBExperimentsIcon", "WBOpenIcon", "WBProjectsIcon",
"WBSamplesIcon", "WBSaveIcon", 
};

// A 3 x 5 letter font: five rows of three bits, the top row first.
const uint16_t kLetters[36] = {
    0x2BED, 0x6BAE, 0x7927, 0x6B6E, 0x79A7, 0x79A4, 0x796F, 0x5BED, 0x7497, 0x126A,  // A-J
    0x5BAD, 0x4927, 0x5FED, 0x7B6D, 0x7B6F, 0x7BE4, 0x7B79, 0x7BAD, 0x79CF, 0x7492,  // K-T
    0x5B6F, 0x5B6A, 0x5BFD, 0x5AAD, 0x5A92, 0x72A7,                                  // U-Z
    0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF,  // 0-9
};

// Draws on an image it does not own; the image must outlive it. Each shape ends in put, which
// clips to the image, so shapes may run over an edge without harm. Coordinates are pixels, with
// row 0 at the top.
struct Painter {
  IconImage* img;
  void put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= img->width || y >= img->height) return;
    // Three bytes a pixel, row after row without padding: in an image 16 wide, pixel (2, 1) starts
    // at (16 + 2) * 3 = 54.
    uint8_t* p = &img->pixels[static_cast<std::size_t>((y * img->width + x) * 3)];
    p[0] = r, p[1] = g, p[2] = b;
  }
  // Both corners belong to the rectangle, so x0 = x1 gives a column one pixel wide. Corners in the
  // wrong order draw nothing.
  void rect(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) put(x, y, r, g, b);
  }
  void frame(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    for (int x = x0; x <= x1; ++x) put(x, y0, r, g, b), put(x, y1, r, g, b);
    for (int y = y0; y <= y1; ++y) put(x0, y, r, g, b), put(x1, y, r, g, b);
  }
  void line(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    // The longer of the two distances sets the number of steps, so the line has no gaps. From (0,
    // 0) to (4, 2) there are 4 steps and y runs 0, 0, 1, 1, 2. When both ends are the same point n
    // is 0, and the test on n below avoids a division by zero and still draws that point.
    int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; ++i)
      put(x0 + (n ? (x1 - x0) * i / n : 0), y0 + (n ? (y1 - y0) * i / n : 0), r, g, b);
  }
  // Tests squared distances, so no root is needed; the shape is 2 * radius + 1 pixels across. A
  // ring keeps the pixels no nearer than radius - 1: at radius 4 those with squared distances from
  // 9 to 16. At radius 1 that inner bound is 0, and the ring looks the same as the disc.
  void disc(int cx, int cy, int radius, uint8_t r, uint8_t g, uint8_t b, bool ring = false) {
    for (int y = cy - radius; y <= cy + radius; ++y)
      for (int x = cx - radius; x <= cx + radius; ++x) {
        int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (d <= radius * radius && (!ring || d >= (radius - 1) * (radius - 1))) put(x, y, r, g, b);
      }
  }
  void letter(int x, int y, char c, uint8_t r, uint8_t g, uint8_t b) {
    // Digits follow the 26 letters in the font, so '0' is entry 26 and '9' entry 35. Small letters
    // and signs have no entry and draw nothing.
    int index = c >= 'A' && c <= 'Z' ? c - 'A' : c >= '0' && c <= '9' ? 26 + c - '0' : -1;
    if (index < 0) return;
    // The top left dot is bit 14 and the bits go down along each row: row 1, column 2 tests bit 14
    // - 3 - 2 = 9.
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (kLetters[index] & (1 << (14 - row * 3 - col))) put(x + col, y + row, r, g, b);
  }
  // An arrow filling the image, pointing 0 up, 1 down, 2 left, 3 right.
  void arrow(int dir, uint8_t r, uint8_t g, uint8_t b) {
    // The arrow is a triangle built of n + 1 strokes, each two pixels longer than the last. In a
    // 16 x 16 image n is 7, so the up arrow has its tip in row 4 and its widest stroke, 15 pixels,
    // in row 11. The other directions mirror or turn the same strokes.
    int w = img->width, h = img->height, n = std::min(w, h) / 2 - 1;
    for (int i = 0; i <= n; ++i) {
      if (dir == 0) line(w / 2 - i, h / 4 + i, w / 2 + i, h / 4 + i, r, g, b);
      if (dir == 1) line(w / 2 - i, h - 1 - h / 4 - i, w / 2 + i, h - 1 - h / 4 - i, r, g, b);
      if (dir == 2) line(w / 4 + i, h / 2 - i, w / 4 + i, h / 2 + i, r, g, b);
      if (dir == 3) line(w - 1 - w / 4 - i, h / 2 - i, w - 1 - w / 4 - i, h / 2 + i, r, g, b);
    }
  }
};

// The match is case sensitive, and callers depend on that: "UncheckedMacIcon" does not contain
// "Checked", because its c is small.
bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

void size_of(int number, const std::string& name, int* w, int* h) {
  *w = *h = 16;
  // Number 0 gets no pixels at all, and paint stops early for it. The other tests run in order and
  // the first that fits decides; a name that fits none stays 16 x 16. GelLayout24Icon becomes 24 x
  // 16, StandardsIcon32 and the Big arrows 32 x 32, and the check and radio marks 12 x 12.
  if (number == 0) *w = *h = 0;
  else if (name == "MakerLogoIcon") *w = 98, *h = 26;
  else if (contains(name, "24Icon")) *w = 24, *h = 16;
  else if (contains(name, "32") || contains(name, "Big")) *w = *h = 32;
  else if (contains(name, "Checked") || contains(name, "Unchecked") || contains(name, "CheckPress") ||
           contains(name, "Radio"))
    *w = *h = 12;
}

// The letters of a name: its capitals (and digits), "Icon" left out.
std::string initials(std::string name) {
  // Takes the word off the end only. DBSearchIcon16 keeps it, because digits follow, but the cut
  // to three characters below still leaves DBS.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, "Icon") == 0) name.resize(name.size() - 4);
  std::string out;
  for (char c : name)
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  // A name without capitals or digits falls back to its first character in upper case, so a name
  // that is not empty gives at least one letter.
  if (out.empty() && !name.empty()) out = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return out.substr(0, 3);
}

// The colour of a family of tools, so that related icons look related.
void family_colour(const std::string& n, uint8_t* r, uint8_t* g, uint8_t* b) {
  struct F { const char* word; uint8_t r, g, b; } families[] = {
      {"Cutter", 214, 120, 40}, {"Cut", 214, 120, 40},  {"Colony", 60, 150, 90},
      {"Band", 40, 90, 190},    {"Lane", 40, 90, 190},  {"Spot", 30, 140, 60},
      {"Detect", 30, 140, 60},  {"Match", 140, 60, 170}, {"Print", 90, 90, 90},
      {"Page", 90, 90, 90},     {"Volume", 170, 80, 40}, {"Overlay", 200, 150, 0},
      {"Text", 200, 150, 0},    {"Image", 20, 120, 160}, {"Crop", 20, 120, 160},
      {"Rotate", 20, 120, 160}, {"Graph", 150, 40, 80},  {"DB", 110, 70, 30},
      {"Database", 110, 70, 30}, {"Save", 40, 60, 140},  {"Open", 190, 150, 40},
  };
  // The first word found in the name decides, so a name with both Match and Graph takes the colour
  // of Match. A name with none of the words gets the blue below the loop.
  for (const F& f : families)
    if (contains(n, f.word)) {
      *r = f.r, *g = f.g, *b = f.b;
      return;
    }
  *r = 70, *g = 100, *b = 150;
}

// Draws the glyph of an icon; false when it only has its letters.
bool draw_glyph(Painter& p, const std::string& n) {
  // The tests run from top to bottom and the first that fits finishes the icon; true tells paint
  // to add nothing more. Parts of names are tested for whole families, and full names where a part
  // would also catch commands that have a motif of their own.
  int w = p.img->width, h = p.img->height;
  // Short for contains on this name. It serves the other words below as well as the directions.
  auto dir = [&](const char* s) {
    return contains(n, s);
  };
  if (dir("Arrow") || dir("Scroll")) {
    // Right is what remains when the name has none of Up, Down and Left.
    p.arrow(dir("Up") ? 0 : dir("Down") ? 1 : dir("Left") ? 2 : 3, 40, 40, 40);
    return true;
  }
  if (dir("Checked") || dir("Unchecked") || dir("CheckPress")) {
    // The pressed box differs from the others by its face alone, grey 200 in place of white.
    p.rect(1, 1, w - 2, h - 2, dir("Press") ? 200 : 255, dir("Press") ? 200 : 255, dir("Press") ? 200 : 255);
    p.frame(1, 1, w - 2, h - 2, 64, 64, 64);
    // Unchecked has a small c and does not match here, so its box stays empty. In a 12 x 12 image
    // the tick runs from (3, 6) down to (5, 8) and up to (9, 3).
    if (dir("Checked") || dir("CheckPress")) {
      p.line(3, h / 2, w / 2 - 1, h - 4, 0, 0, 0);
      p.line(w / 2 - 1, h - 4, w - 3, 3, 0, 0, 0);
    }
    return true;
  }
  if (dir("Radio")) {
    // The white face goes first and the grey ring over its edge; in the other order the face would
    // cover the ring.
    p.disc(w / 2, h / 2, w / 2 - 1, 255, 255, 255);
    p.disc(w / 2, h / 2, w / 2 - 1, 64, 64, 64, true);
    // A pressed button shows the dot whether it is on or off.
    if (dir("On") || dir("Press")) p.disc(w / 2, h / 2, 2, 0, 0, 0);
    return true;
  }
  if (dir("Spinner")) {
    // The last character must be a digit from 1 to 8; it picks the dark dot. Spinner3 gives k = 2,
    // the dot on the right.
    int k = n.back() - '1';
    // The offsets start at the top and go clockwise, so showing Spinner1 to Spinner8 in turn makes
    // the dark dot run round.
    static const int dx[8] = {0, 4, 5, 4, 0, -4, -5, -4}, dy[8] = {-5, -4, 0, 4, 5, 4, 0, -4};
    for (int i = 0; i < 8; ++i) p.disc(8 + dx[i], 8 + dy[i], 1, i == k ? 20 : 180, i == k ? 20 : 180, i == k ? 20 : 180);
    return true;
  }
  // Full names are compared here, so that CloseAllIcon and CancelRunIcon pass on to their motifs.
  if (n == "CloseBoxIcon" || n == "CloseIcon" || n == "CancelIcon" || n == "ErrorIcon" || n == "StopIcon") {
    if (n == "ErrorIcon" || n == "StopIcon") p.disc(w / 2, h / 2, w / 2 - 1, 200, 30, 30);
    // The value 255 also marks the white cross on the red disc: the two lines below then take 255
    // for green and blue, and 20 for the dark red cross without a disc.
    uint8_t c = n == "ErrorIcon" || n == "StopIcon" ? 255 : 160;
    p.line(4, 4, w - 5, h - 5, c, c == 255 ? 255 : 20, c == 255 ? 255 : 20);
    p.line(4, h - 5, w - 5, 4, c, c == 255 ? 255 : 20, c == 255 ? 255 : 20);
    return true;
  }
  if (n == "AlertIcon") {
    // One stroke for each row, and the row works out as i + 1. Half of i goes to each side, so in
    // a 16 x 16 image the triangle grows from one pixel in row 1 to x = 2 to 14 in row 14.
    for (int i = 0; i < h - 2; ++i) p.line(w / 2 - i / 2, h - 2 - (h - 3 - i), w / 2 + i / 2, h - 2 - (h - 3 - i), 240, 200, 0);
    p.rect(w / 2, 4, w / 2, h - 7, 0, 0, 0);
    p.put(w / 2, h - 5, 0, 0, 0);
    return true;
  }
  if (n == "InfoIcon" || n == "SmallInfoIcon" || n == "HelpIcon" || n == "QueryIcon" || n == "HelpBalloonIcon") {
    p.disc(w / 2, h / 2, w / 2 - 1, 40, 90, 200);
    // The font has no question mark, so the help and query icons show a Q.
    p.letter(w / 2 - 1, h / 2 - 2, n.find("Info") != std::string::npos ? 'I' : 'Q', 255, 255, 255);
    return true;
  }
  if (n == "ZoomInIcon" || n == "ZoomOutIcon") {
    // A bold sign in the lens: a green plus enlarges, a red minus reduces.
    p.disc(6, 6, 5, 40, 40, 40, true);
    p.line(9, 9, 14, 14, 40, 40, 40), p.line(10, 9, 15, 14, 40, 40, 40);
    bool in = n == "ZoomInIcon";
    uint8_t r = in ? 30 : 200, g = in ? 150 : 40, b = in ? 60 : 40;
    p.rect(3, 5, 9, 6, r, g, b);
    if (in) p.rect(5, 3, 6, 8, r, g, b);
    return true;
  }
  // Catches each name with Dir or Folder before the motif rules see it. The positions are pixels
  // of a 16 x 16 image, and the outline comes last, over the tab's lower edge.
  if (dir("Folder") || dir("Dir")) {
    p.rect(1, 4, 14, 13, 230, 190, 60);
    p.rect(1, 2, 6, 4, 230, 190, 60);
    p.frame(1, 4, 14, 13, 150, 110, 20);
    return true;
  }
  return false;
}

// Motifs of the icon families, drawn on a 16 x 16 grid scaled to the
// image: pages, disks, printers, gels with spots, lanes and bands, graphs,
// shapes of volumes, windows, arrows of pages, tools of the cutter. A small
// badge in the lower right says what a command does to the motif: a plus
// adds or makes, a minus takes away.
struct C {
  uint8_t r, g, b;
};
constexpr double kPi = 3.14159265358979323846;
constexpr C kInk{40, 40, 40}, kPaper{255, 255, 255}, kGrey{150, 150, 150}, kDark{70, 70, 90},
    kBlue{40, 90, 190}, kRed{200, 40, 40}, kGreen{30, 150, 60}, kGelFill{200, 212, 232},
    kGelEdge{90, 100, 130}, kSpot{50, 50, 80}, kYellow{240, 200, 40}, kOrange{214, 120, 40},
    kPurple{140, 60, 170}, kBrown{120, 80, 40};

// Lets a motif be written once for a 16 x 16 field and drawn at other sizes. The field is the
// largest square that fits, centred in the image: in 24 x 16 the side s is 16 and ox is 4, in 32 x
// 32 a cell is 2 x 2 pixels. From a side of 16 up each cell has at least one pixel.
struct Grid {
  Painter& p;
  int s, ox, oy;
  explicit Grid(Painter& painter) : p(painter) {
    s = std::min(p.img->width, p.img->height);
    ox = (p.img->width - s) / 2;
    oy = (p.img->height - s) / 2;
  }
  // The first pixel of a cell. The product comes before the division, so rounding does not add up
  // across the grid.
  int X(int v) const { return ox + v * s / 16; }
  int Y(int v) const { return oy + v * s / 16; }
  // One less than the start of the next cell, so neighbouring cells meet without a gap or an
  // overlap. At a side of 32, cell 3 covers pixels 6 and 7.
  int X1(int v) const { return ox + ((v + 1) * s) / 16 - 1; }  // last pixel of cell v
  int Y1(int v) const { return oy + ((v + 1) * s) / 16 - 1; }
  // Fills whole cells, from the first pixel of the first cell to the last pixel of the last.
  void rect(int x0, int y0, int x1, int y1, C c) { p.rect(X(x0), Y(y0), X1(x1), Y1(y1), c.r, c.g, c.b); }
  void frame(int x0, int y0, int x1, int y1, C c) { p.frame(X(x0), Y(y0), X1(x1), Y1(y1), c.r, c.g, c.b); }
  // Runs between the first pixels of its two cells and stays one pixel thin at any size. Use rect
  // for a stroke that must grow with the icon.
  void line(int x0, int y0, int x1, int y1, C c) { p.line(X(x0), Y(y0), X(x1), Y(y1), c.r, c.g, c.b); }
  // The radius scales with the image but does not fall below 1, so a small spot still shows. The
  // centre is the first pixel of its cell, not the middle.
  void disc(int cx, int cy, int r, C c) { p.disc(X(cx), Y(cy), std::max(1, r * s / 16), c.r, c.g, c.b); }
  void ring(int cx, int cy, int r, C c) { p.disc(X(cx), Y(cy), std::max(1, r * s / 16), c.r, c.g, c.b, true); }
  void dot(int x, int y, C c) { rect(x, y, x, y, c); }
  // A filled triangle by rows.
  void triangle(int ax, int ay, int bx, int by, int cx, int cy, C c) {
    triangle_px(X(ax), Y(ay), X(bx), Y(by), X(cx), Y(cy), c);
  }
  // An arc of a circle about a cell, `thick` pixels wide inwards, from one
  // angle to another in degrees (0 up, growing clockwise), with an
  // arrowhead at its end when asked.
  void arc(int cx, int cy, int r, int from, int to, C c, int thick = 2, bool head = false) {
    // Here the centre is the middle of the cell, unlike in disc and ring: at a side of 16, cell 8
    // has its middle at 8.5.
    double x0 = X(cx) + 0.5 * s / 16, y0 = Y(cy) + 0.5 * s / 16, radius = r * s / 16.0;
    // The order of the two angles gives the sense: 0 to 90 runs clockwise, 0 to -90 the other way.
    int step = from <= to ? 1 : -1;
    // Goes in whole degrees and includes the last angle. Since step leads from the first angle to
    // the last, the test for inequality is sure to end.
    for (int a = from; a != to + step; a += step) {
      double t = a * kPi / 180;
      for (int k = 0; k < thick; ++k)
        p.put(int(std::floor(x0 + (radius - k) * std::sin(t))), int(std::floor(y0 - (radius - k) * std::cos(t))),
              c.r, c.g, c.b);
    }
    if (!head) return;
    // The head sits on the middle of the stroke, not on its outer edge: a radius of 7 and a
    // thickness of 2 give 6.5.
    double t = to * kPi / 180, mid = radius - (thick - 1) / 2.0;
    double px = x0 + mid * std::sin(t), py = y0 - mid * std::cos(t);
    // A point on the circle is (sin t, -cos t) because y grows downwards; its derivative (cos t,
    // sin t) points clockwise, and step turns it round for an arc that runs backwards.
    double dx = std::cos(t) * step, dy = std::sin(t) * step;  // along the arc
    double nx = std::sin(t), ny = -std::cos(t);                // outwards
    // The tip lies len beyond the end of the arc, and the base reaches half to each side of it. At
    // a side of 16 these are 3.2 and about 2.7 pixels; the lower bound of 2 keeps the head visible
    // in smaller images.
    double len = std::max(2.0, s / 5.0), half = std::max(2.0, s / 6.0);
    triangle_px(int(std::lround(px + dx * len)), int(std::lround(py + dy * len)),
                int(std::lround(px + nx * half)), int(std::lround(py + ny * half)),
                int(std::lround(px - nx * half)), int(std::lround(py - ny * half)), c);
  }
  // Fills row by row: for each y it collects the leftmost and rightmost points where the three
  // edges meet the row, and joins them. The corners may come in any order, and both the top and
  // bottom rows are drawn.
  void triangle_px(int ax, int ay, int bx, int by, int cx, int cy, C c) {
    int pts[3][2] = {{ax, ay}, {bx, by}, {cx, cy}};
    int y0 = std::min({pts[0][1], pts[1][1], pts[2][1]}), y1 = std::max({pts[0][1], pts[1][1], pts[2][1]});
    for (int y = y0; y <= y1; ++y) {
      // Starts with lo far above hi, so the first edge that meets the row replaces both, and a row
      // that meets none would draw nothing.
      int lo = 1 << 20, hi = -(1 << 20);
      for (int i = 0; i < 3; ++i) {
        const int* a = pts[i];
        const int* b = pts[(i + 1) % 3];
        if ((y < a[1] && y < b[1]) || (y > a[1] && y > b[1])) continue;
        // A level edge has no single crossing, so both of its ends count. This also keeps the
        // division below from having a zero divisor.
        if (a[1] == b[1]) {
          lo = std::min({lo, a[0], b[0]}), hi = std::max({hi, a[0], b[0]});
          continue;
        }
        // Follows the edge by whole numbers: from (4, 2) to (13, 8), row 5 gives 4 + 9 * 3 / 6 =
        // 8.
        int x = a[0] + (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]);
        lo = std::min(lo, x), hi = std::max(hi, x);
      }
      if (lo <= hi) p.line(lo, y, hi, y, c.r, c.g, c.b);
    }
  }
  // A letter of the 3 x 5 font, doubled on images of 16 and more.
  void big_letter(int x, int y, char ch, C c) {
    // The size of one font dot in pixels: 2 at a side of 16, which makes a letter 6 x 10, and 4 at
    // a side of 32.
    int k = s >= 16 ? s / 8 : 1;
    // The letter is first drawn at its own size on a black scratch image, 3 * 5 * 3 = 45 bytes. A
    // dot that is not zero there is then enlarged to a square of k pixels.
    IconImage small{3, 5, 24, std::vector<uint8_t>(45, 0)};
    Painter t{&small};
    t.letter(0, 0, ch, 255, 255, 255);
    for (int yy = 0; yy < 5; ++yy)
      for (int xx = 0; xx < 3; ++xx)
        if (small.pixels[size_t((yy * 3 + xx) * 3)])
          p.rect(X(x) + xx * k, Y(y) + yy * k, X(x) + xx * k + k - 1, Y(y) + yy * k + k - 1, c.r, c.g, c.b);
  }
};

// Also the base of other motifs, which draw over it. The text lines are left out when lines is
// false, for a blank page or one that gets a mark of its own.
void motif_page(Grid& g, bool lines) {
  g.rect(3, 1, 12, 14, kPaper);
  g.frame(3, 1, 12, 14, kGrey);
  g.line(10, 1, 12, 3, kGrey);
  if (lines)
    for (int y = 5; y <= 11; y += 3) g.line(5, y, 10, y, kGrey);
}
// The body colour is the caller's, which is how saving one file and saving all look different.
void motif_disk(Grid& g, C body) {
  g.rect(2, 2, 13, 13, body);
  g.rect(4, 2, 11, 6, kPaper);
  g.rect(5, 10, 10, 13, kDark);
}
// The order gives the depth: the printer's body covers the foot of the sheet behind it, and the
// printed sheet then covers the front of the body.
void motif_printer(Grid& g) {
  g.rect(4, 1, 11, 6, kPaper);
  g.frame(4, 1, 11, 6, kGrey);
  g.rect(1, 6, 14, 11, kGrey);
  g.frame(1, 6, 14, 11, kDark);
  g.rect(4, 10, 11, 14, kPaper);
  g.frame(4, 10, 11, 14, kGrey);
  g.dot(12, 8, kGreen);
}
void motif_gel(Grid& g) {
  g.rect(1, 2, 14, 13, kGelFill);
  g.frame(1, 2, 14, 13, kGelEdge);
  g.disc(4, 5, 1, kSpot), g.disc(10, 4, 1, kSpot), g.disc(7, 9, 2, kSpot), g.disc(11, 10, 1, kSpot),
      g.disc(4, 11, 1, kSpot);
}
// The pale disc is the same for each kind of spot; c colours the core that tells them apart.
void motif_spot(Grid& g, C c) {
  g.disc(8, 8, 6, {170, 170, 200});
  g.disc(8, 8, 4, c);
}
// Three strips of three cells each, starting at cells 2, 7 and 12. Each strip has its bands in its
// own rows, so that they read as different samples.
void motif_lanes(Grid& g) {
  for (int x : {2, 7, 12}) {
    g.rect(x, 1, x + 2, 14, kGelFill);
    g.frame(x, 1, x + 2, 14, kGelEdge);
  }
  for (int y : {3, 7, 11}) g.rect(2, y, 4, y, kSpot);
  for (int y : {4, 9}) g.rect(7, y, 9, y, kSpot);
  for (int y : {3, 6, 12}) g.rect(12, y, 14, y, kSpot);
}
void motif_bands(Grid& g) {
  g.rect(4, 1, 11, 14, kGelFill);
  g.frame(4, 1, 11, 14, kGelEdge);
  for (int y : {3, 7, 11}) g.rect(5, y, 10, y + 1, kBlue);
}
// The left and bottom axes shared by the graph motifs. What is plotted stays at column 3 or beyond
// and ends by row 13, clear of both.
void motif_axes(Grid& g) {
  g.line(2, 1, 2, 14, kInk);
  g.line(2, 14, 15, 14, kInk);
}
void motif_curve(Grid& g, C c) {
  motif_axes(g);
  // Rows of the curve, where a smaller number is higher, with the peak of 3 in the middle. The
  // points are one and a half cells apart, rounded down: x runs 3, 4, 6, 7, 9, 10, 12, 13, 15.
  int ys[] = {12, 11, 9, 5, 3, 5, 9, 11, 12};
  for (int i = 0; i + 1 < 9; ++i) g.line(3 + i * 3 / 2, ys[i], 3 + (i + 1) * 3 / 2, ys[i + 1], c);
}
void motif_line_graph(Grid& g) {
  motif_axes(g);
  g.line(3, 12, 7, 7, kBlue), g.line(7, 7, 10, 9, kBlue), g.line(10, 9, 14, 3, kBlue);
}
// The bars stand on row 13, just above the axis in row 14; the first number of each pair of rows
// sets the height.
void motif_bars(Grid& g) {
  motif_axes(g);
  g.rect(4, 8, 5, 13, kBlue), g.rect(7, 4, 8, 13, kBlue), g.rect(10, 6, 11, 13, kBlue), g.rect(13, 10, 14, 13, kBlue);
}
void motif_scatter(Grid& g) {
  motif_axes(g);
  for (auto [x, y] : {std::pair{4, 11}, {6, 9}, {7, 10}, {9, 7}, {10, 5}, {12, 4}, {13, 6}}) g.rect(x, y, x, y, kRed);
}
void motif_crosshair(Grid& g, C c) {
  g.line(8, 1, 8, 15, c);
  g.line(1, 8, 15, 8, c);
  g.ring(8, 8, 4, c);
}
// The line is drawn last, so it crosses both spots and visibly ties them together.
void motif_match(Grid& g) {
  g.disc(4, 4, 2, kSpot);
  g.disc(12, 12, 2, kPurple);
  g.line(4, 4, 12, 12, kPurple);
}
// The needle starts under the head and is drawn first, so that the head covers its upper end.
void motif_pin(Grid& g, C c) {
  g.line(8, 7, 8, 15, kInk);
  g.disc(8, 5, 3, c);
}
void motif_contour(Grid& g, C c) {
  g.ring(8, 8, 7, c), g.ring(8, 8, 5, c), g.ring(8, 8, 2, c);
}
// The lines lie at cells 1, 5, 9 and 13 and end at 13, so the outer ones close the square.
void motif_grid(Grid& g, C c) {
  for (int v = 1; v <= 14; v += 4) g.line(v, 1, v, 13, c), g.line(1, v, 13, v, c);
}
void motif_letters(Grid& g, const char* text, C c) {
  int n = int(std::strlen(text));
  // Leaves two cells to the left of the middle for each letter: one letter starts at cell 6. The
  // letters advance by 4 cells while a letter is 6 pixels wide at a side of 16, so the motif suits
  // the single letters the rules pass.
  int x = 8 - n * 2;
  for (int i = 0; i < n; ++i) g.big_letter(x + i * 4, 3, text[i], c);
}
void motif_align(Grid& g, const std::string& n) {
  // Left, Right and HCenter line objects up along a vertical line; Top, Bottom and VCenter, the
  // remaining names, use the level line of the other branch.
  bool vertical_edge = contains(n, "Left") || contains(n, "Right") || contains(n, "HCenter");
  if (vertical_edge) {
    int x = contains(n, "Left") ? 2 : contains(n, "Right") ? 13 : 8;
    g.line(x, 1, x, 15, kRed);
    int lens[] = {8, 5, 10};
    for (int i = 0; i < 3; ++i) {
      int y = 3 + i * 4;
      // The bars touch the red line from the proper side: for Left they start at 3, next to the
      // line at 2; for Right a bar of 8 covers 5 to 12, next to the line at 13. For HCenter half
      // of the length lies before cell 8.
      int x0 = contains(n, "Left") ? 3 : contains(n, "Right") ? 13 - lens[i] : 8 - lens[i] / 2;
      g.rect(x0, y, x0 + lens[i] - 1, y + 1, kBlue);
    }
  } else {
    int y = contains(n, "Top") ? 2 : contains(n, "Bottom") ? 13 : 8;
    g.line(1, y, 15, y, kRed);
    int lens[] = {8, 5, 10};
    for (int i = 0; i < 3; ++i) {
      int x = 3 + i * 4;
      // The same reckoning as in the branch above, with rows and columns exchanged.
      int y0 = contains(n, "Top") ? 3 : contains(n, "Bottom") ? 13 - lens[i] : 8 - lens[i] / 2;
      g.rect(x, y0, x + 1, y0 + lens[i] - 1, kBlue);
    }
  }
}
void motif_text_align(Grid& g, const std::string& n) {
  int lens[] = {12, 8, 10, 6};
  for (int i = 0; i < 4; ++i) {
    int y = 3 + i * 3, l = lens[i];
    // The longest line, 12 cells, covers 2 to 13 in each of the three alignments, so the text
    // block keeps its place and the shorter lines move within it.
    int x0 = contains(n, "Left") ? 2 : contains(n, "Right") ? 14 - l : 8 - l / 2;
    g.line(x0, y, x0 + l - 1, y, kInk);
  }
}
void motif_database(Grid& g, C c) {
  g.rect(3, 3, 12, 12, c);
  // The dividing lines take half of each channel of c, so they remain a darker shade of whatever
  // colour the caller picks.
  for (int y : {3, 7, 12}) g.line(3, y, 12, y, {static_cast<uint8_t>(c.r / 2), static_cast<uint8_t>(c.g / 2), static_cast<uint8_t>(c.b / 2)});
  g.frame(3, 2, 12, 13, kInk);
}
void motif_cutter(Grid& g) {
  g.rect(5, 1, 10, 6, kGrey);
  g.frame(5, 1, 10, 6, kDark);
  g.triangle(5, 7, 10, 7, 8, 14, kOrange);
}
// The wells come out as two rows of four, since the next row, 11, is past the limit. Their rings
// have radius 1, which draws as a filled dot.
void motif_plate(Grid& g) {
  g.rect(1, 3, 14, 12, {235, 235, 235});
  g.frame(1, 3, 14, 12, kDark);
  for (int y = 5; y <= 10; y += 3)
    for (int x = 3; x <= 12; x += 3) g.ring(x, y, 1, kBlue);
}
void motif_camera(Grid& g) {
  g.rect(1, 5, 14, 13, kDark);
  g.rect(5, 3, 10, 5, kDark);
  g.ring(8, 9, 3, kPaper);
  g.disc(8, 9, 1, kBlue);
}
void motif_scanner(Grid& g) {
  g.rect(1, 7, 14, 12, kGrey);
  g.frame(1, 7, 14, 12, kDark);
  g.rect(2, 5, 13, 6, kBlue);
  g.line(3, 10, 12, 10, kGreen);
}
// Without the light the bulb is grey and has no rays, so the two states differ in shape as well as
// colour.
void motif_bulb(Grid& g, bool on) {
  g.disc(8, 6, 4, on ? kYellow : kGrey);
  g.rect(6, 10, 9, 13, kDark);
  if (on) g.line(1, 2, 3, 4, kYellow), g.line(15, 2, 13, 4, kYellow);
}
void motif_play(Grid& g) { g.triangle(4, 2, 4, 13, 13, 8, kGreen); }
void motif_pause(Grid& g) { g.rect(4, 3, 6, 12, kBlue), g.rect(9, 3, 11, 12, kBlue); }
// Stands for both stopping and cancelling a run; the minus badge that goes with ^Cancel tells the
// second from the first.
void motif_stop_square(Grid& g) { g.rect(3, 3, 12, 12, kRed); }
// The bar for to_end stands at the tip of the triangle, so it changes sides with the direction:
// cells 2 and 3 going back, 12 and 13 going forward.
void motif_page_step(Grid& g, bool back, bool to_end) {
  if (back) g.triangle(11, 3, 11, 12, 4, 8, kBlue);
  else g.triangle(4, 3, 4, 12, 11, 8, kBlue);
  if (to_end) g.rect(back ? 2 : 12, 3, back ? 3 : 13, 12, kBlue);
}
void motif_rotate(Grid& g, bool left) {
  g.ring(8, 8, 5, kBlue);
  // Painted over the ring to break it on one side, and the arrowhead then goes into the gap.
  // Drawing the ring later would close it again.
  g.rect(left ? 2 : 8, 7, left ? 7 : 13, 8, {204, 255, 255});
  if (left) g.triangle(1, 6, 7, 6, 4, 10, kBlue);
  else g.triangle(9, 6, 15, 6, 12, 10, kBlue);
}
// One shape and its mirror image, blue and grey, on the two sides of a dashed axis. The flag names
// the direction of the flip, so a horizontal flip has an upright axis.
void motif_flip(Grid& g, bool horizontal) {
  if (horizontal) {
    g.triangle(1, 8, 6, 3, 6, 13, kBlue), g.triangle(15, 8, 10, 3, 10, 13, kGrey);
    // Steps of three with dashes of two cells leave one cell open between dashes.
    for (int y = 1; y <= 14; y += 3) g.rect(8, y, 8, y + 1, kInk);
  } else {
    g.triangle(8, 1, 3, 6, 13, 6, kBlue), g.triangle(8, 15, 3, 10, 13, 10, kGrey);
    for (int x = 1; x <= 14; x += 3) g.rect(x, 8, x + 1, 8, kInk);
  }
}
// Two right angles that overlap and enclose the square from cell 4 to cell 12.
void motif_crop(Grid& g) {
  g.line(4, 1, 4, 12, kInk), g.line(4, 12, 15, 12, kInk);
  g.line(1, 4, 12, 4, kInk), g.line(12, 4, 12, 15, kInk);
}
void motif_contrast(Grid& g) {
  g.disc(8, 8, 6, kPaper);
  // The left half of the disc turns dark.
  for (int y = 0; y < g.s; ++y)
    for (int x = 0; x < g.s / 2; ++x) {
      // Reads the image back instead of drawing by shape: a pixel of the left half that is pure
      // white belongs to the disc just drawn and turns dark. This relies on kPaper being 255 in
      // each channel and on no other white being there yet, so the disc has to come first and the
      // ring last.
      uint8_t* px = &g.p.img->pixels[size_t(((g.oy + y) * g.p.img->width + g.ox + x) * 3)];
      if (px[0] == 255 && px[1] == 255 && px[2] == 255) px[0] = px[1] = px[2] = 30;
    }
  g.ring(8, 8, 6, kInk);
}
// The same scattered cells serve both kinds of noise; the caller swaps light and dark between
// ground and dots.
void motif_dots(Grid& g, C ground, C dot) {
  g.rect(1, 1, 14, 14, ground);
  for (auto [x, y] : {std::pair{3, 3}, {9, 2}, {12, 7}, {5, 8}, {8, 12}, {13, 13}, {2, 12}}) g.dot(x, y, dot);
}
void motif_bool(Grid& g, const std::string& n) {
  // Two overlapping rings; the filled part is the operation's result.
  for (int y = 2; y <= 14; ++y)
    for (int x = 1; x <= 15; ++x) {
      // The two circles are tested for each cell by squared distance from (6, 8) and (10, 8). Cell
      // (8, 8) is 16 from both and lies in both; cell (3, 8) is 9 from the first and 49 from the
      // second, so it lies in the first only.
      bool a = (x - 6) * (x - 6) + (y - 8) * (y - 8) <= 20;
      bool b = (x - 10) * (x - 10) + (y - 8) * (y - 8) <= 20;
      // A name that fits none of the four tests takes the last case, the union, which is how
      // BoolOrIcon is drawn.
      bool in = contains(n, "And") && !contains(n, "not") ? a && b
                : contains(n, "AnotB")                    ? a && !b
                : contains(n, "BnotA")                    ? b && !a
                : contains(n, "Xor")                      ? a != b
                                                          : a || b;
      if (in) g.dot(x, y, kBlue);
    }
  // The outlines follow the filling, or the blue cells would hide them.
  g.ring(6, 8, 4, kInk), g.ring(10, 8, 4, kInk);
}
void motif_equal(Grid& g, bool equal) {
  g.rect(3, 5, 12, 6, kInk), g.rect(3, 10, 12, 11, kInk);
  if (!equal) g.line(11, 2, 5, 14, kRed);
}
// The eight teeth are small discs round the wheel. Those centred on cell 15 reach past a 16 x 16
// image, and put cuts them off.
void motif_gear(Grid& g) {
  g.disc(8, 8, 5, kGrey);
  for (auto [x, y] : {std::pair{8, 1}, {8, 15}, {1, 8}, {15, 8}, {3, 3}, {13, 13}, {3, 13}, {13, 3}}) g.disc(x, y, 1, kGrey);
  g.disc(8, 8, 2, {204, 255, 255});
}
void motif_house(Grid& g) {
  g.triangle(1, 8, 15, 8, 8, 1, kRed);
  g.rect(3, 8, 12, 14, kBrown);
  g.rect(7, 10, 9, 14, kYellow);
}
void motif_tree(Grid& g) {
  g.line(1, 8, 5, 8, kInk), g.line(5, 3, 5, 13, kInk), g.line(5, 3, 10, 3, kInk), g.line(5, 13, 10, 13, kInk);
  g.line(10, 1, 10, 6, kInk), g.line(10, 1, 15, 1, kInk), g.line(10, 6, 15, 6, kInk);
  g.line(10, 13, 15, 13, kInk);
}
// The tube in the middle is filled with red and the outer two with blue, which the test on x == 7
// decides.
void motif_tubes(Grid& g) {
  for (int x : {2, 7, 12}) {
    g.frame(x, 2, x + 2, 13, kDark);
    g.rect(x + 1, 8, x + 1, 12, x == 7 ? kRed : kBlue);
  }
}
void motif_people(Grid& g) {
  for (int x : {4, 11}) {
    g.disc(x, 4, 2, kBrown);
    g.rect(x - 2, 8, x + 2, 14, kBlue);
  }
}
// Builds on motif_page and must draw after it, as the arrow crosses the right edge of the page.
void motif_arrow_out(Grid& g) {
  motif_page(g, true);
  g.rect(8, 7, 12, 8, kGreen);
  g.triangle(12, 4, 12, 11, 15, 8, kGreen);
}
void motif_orientation(Grid& g, bool landscape) {
  if (landscape) g.rect(1, 4, 14, 11, kPaper), g.frame(1, 4, 14, 11, kGrey);
  else g.rect(4, 1, 11, 14, kPaper), g.frame(4, 1, 11, 14, kGrey);
  g.big_letter(6, 5, 'A', kInk);
}
void motif_exit(Grid& g) {
  g.rect(2, 1, 8, 14, kBrown);
  g.dot(7, 8, kYellow);
  g.rect(9, 7, 12, 8, kRed);
  g.triangle(12, 4, 12, 11, 15, 8, kRed);
}
void motif_mouse(Grid& g, const std::string& n) {
  // Btn3 is what remains when the name has neither Btn1 nor Btn2.
  int buttons = contains(n, "Btn1") ? 1 : contains(n, "Btn2") ? 2 : 3;
  // The lit button counts from the left: Lft, or the one button of a mouse, is 0, Mid is 1, and
  // Rgt is the last, buttons - 1.
  int lit = contains(n, "Lft") || buttons == 1 ? 0 : contains(n, "Mid") ? 1 : buttons - 1;
  g.rect(3, 1, 12, 14, kPaper);
  g.frame(3, 1, 12, 14, kInk);
  g.line(3, 6, 12, 6, kInk);
  // Rounded down, so three buttons are 3 cells wide each: the dividers stand at 6 and 9, and the
  // lit area is 4 to 5, 7 to 8 or 10 to 11.
  int w = 10 / buttons;
  for (int i = 0; i < buttons; ++i) {
    if (i > 0) g.line(3 + i * w, 1, 3 + i * w, 6, kInk);
    if (i == lit) g.rect(4 + i * w, 2, 2 + (i + 1) * w, 5, kRed);
  }
}
void motif_windows(Grid& g, int columns, int rows) {
  g.rect(1, 2, 14, 13, kPaper);
  g.frame(1, 2, 14, 13, kInk);
  g.rect(1, 2, 14, 3, kBlue);
  // Divides the 13 cells between the outer lines: two columns split at 1 + 13 / 2 = 7, three at 5
  // and 9. The lines start at row 4, under the title bar, and one column draws none.
  for (int c = 1; c < columns; ++c) g.line(1 + 13 * c / columns, 4, 1 + 13 * c / columns, 13, kInk);
  for (int r = 1; r < rows; ++r) g.line(1, 4 + 9 * r / rows, 14, 4 + 9 * r / rows, kInk);
}
void motif_palette(Grid& g, bool vertical) {
  if (vertical) {
    g.rect(5, 1, 10, 14, kGrey);
    for (int y = 2; y <= 12; y += 4) g.rect(6, y, 9, y + 2, kPaper);
  } else {
    g.rect(1, 5, 14, 10, kGrey);
    for (int x = 2; x <= 12; x += 4) g.rect(x, 6, x + 2, 9, kPaper);
  }
}
void motif_clipboard(Grid& g) {
  g.rect(3, 2, 12, 14, kBrown);
  g.rect(5, 4, 10, 13, kPaper);
  g.rect(6, 1, 9, 3, kGrey);
}
void motif_eye(Grid& g) {
  for (int x = 1; x <= 15; ++x) {
    // The half height of the eye at a column: 5 in the middle and 1 at columns 1 and 15, as 7 * 5
    // / 8 is 4. The two dots mark the upper and lower lid.
    int d = 5 - std::abs(x - 8) * 5 / 8;
    g.dot(x, 8 - d, kInk), g.dot(x, 8 + d, kInk);
  }
  g.disc(8, 8, 2, kBlue);
}
void motif_magnifier(Grid& g) {
  g.ring(6, 6, 5, kInk);
  g.line(9, 9, 15, 15, kInk), g.line(10, 9, 15, 14, kInk);
}
void motif_pencil(Grid& g) {
  for (int i = 0; i < 3; ++i) g.line(4 + i, 13, 14, 3 + i, kYellow);
  g.line(3, 14, 5, 12, kInk);
  g.line(4, 12, 14, 2, kInk);
}
void motif_flag(Grid& g, C c) {
  g.line(3, 1, 3, 15, kInk);
  g.rect(4, 2, 13, 8, c);
}
void motif_check(Grid& g, C c) {
  // Two strokes one cell apart make the tick thick enough to read.
  for (int i = 0; i < 2; ++i) g.line(2, 8 + i, 6, 12 + i, c), g.line(6, 12 + i, 14, 3 + i, c);
}
void motif_wand(Grid& g) {
  g.line(2, 14, 10, 6, kInk);
  g.line(11, 1, 11, 9, kYellow), g.line(7, 5, 15, 5, kYellow), g.line(8, 2, 14, 8, kYellow);
}
void motif_server(Grid& g) {
  g.rect(1, 2, 6, 13, kGrey), g.frame(1, 2, 6, 13, kDark);
  g.rect(10, 4, 15, 11, kBlue);
  g.line(6, 8, 10, 8, kGreen);
}
void motif_skip(Grid& g) {
  g.triangle(2, 3, 2, 12, 8, 8, kBlue), g.triangle(8, 3, 8, 12, 14, 8, kBlue);
}
// The corner lines are the same in both cases. The small squares that serve as arrowheads tell
// them apart: at the outer ends for growing, next to the box for shrinking.
void motif_expand(Grid& g, bool out) {
  g.frame(5, 5, 10, 10, kInk);
  if (out) {
    g.line(1, 1, 4, 4, kBlue), g.line(14, 1, 11, 4, kBlue), g.line(1, 14, 4, 11, kBlue), g.line(14, 14, 11, 11, kBlue);
    g.rect(1, 1, 2, 2, kBlue), g.rect(13, 1, 14, 2, kBlue), g.rect(1, 13, 2, 14, kBlue), g.rect(13, 13, 14, 14, kBlue);
  } else {
    g.line(1, 1, 4, 4, kBlue), g.line(14, 1, 11, 4, kBlue), g.line(1, 14, 4, 11, kBlue), g.line(14, 14, 11, 11, kBlue);
    g.rect(3, 3, 4, 4, kBlue), g.rect(11, 3, 12, 4, kBlue), g.rect(3, 11, 4, 12, kBlue), g.rect(11, 11, 12, 12, kBlue);
  }
}
void motif_bubble(Grid& g) {
  g.rect(1, 2, 14, 10, kPaper);
  g.frame(1, 2, 14, 10, kInk);
  g.triangle(4, 10, 8, 10, 4, 14, kInk);
  g.big_letter(7, 3, 'Q', kBlue);
}
void motif_pushpin(Grid& g) {
  g.rect(5, 1, 10, 6, kRed);
  g.rect(3, 6, 12, 7, kRed);
  g.line(8, 8, 8, 15, kInk);
}
// Picks the outline by the first word found in the name. A name without a shape word, such as
// VolumeReportIcon, gets the contour rings at the end.
void motif_shape(Grid& g, const std::string& n, C c) {
  if (contains(n, "Circle")) g.ring(8, 8, 6, c);
  else if (contains(n, "Ellipse")) {
    for (int x = 1; x <= 15; ++x) {
      int d = 4 - std::abs(x - 8) * 4 / 8;
      g.dot(x, 8 - d, c), g.dot(x, 8 + d, c);
    }
  } else if (contains(n, "Rectangle") || contains(n, "Box")) g.frame(2, 3, 13, 12, c);
  else if (contains(n, "Freehand")) {
    int pts[][2] = {{2, 9}, {4, 4}, {8, 3}, {12, 5}, {13, 10}, {9, 13}, {5, 12}, {2, 9}};
    for (int i = 0; i + 1 < 8; ++i) g.line(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1], c);
  } else if (contains(n, "Matrix")) motif_grid(g, c);
  else motif_contour(g, c);
}
void motif_line_tool(Grid& g) {
  g.line(2, 13, 13, 2, kInk);
  g.rect(1, 12, 3, 14, kBlue), g.rect(12, 1, 14, 3, kBlue);
}
void motif_arrow_cursor(Grid& g) {
  g.triangle(3, 1, 3, 12, 10, 9, kInk);
  g.line(6, 9, 9, 15, kInk);
}
// Each line leans by one cell from one end to the other, which makes the mesh look distorted
// beside the straight motif_grid.
void motif_mesh(Grid& g) {
  for (int i = 0; i < 4; ++i) {
    g.line(1 + i * 4, 1, 2 + i * 4, 14, kBlue);
    g.line(1, 1 + i * 4, 14, 2 + i * 4, kBlue);
  }
}
// One drawing for the statistics icons: a flat box for uniform, the bell curve otherwise, and a
// red point far from the curve when outlier is set.
void motif_gauss_curve(Grid& g, bool uniform, bool outlier) {
  motif_axes(g);
  if (uniform) {
    g.line(4, 6, 12, 6, kBlue), g.line(4, 6, 4, 13, kBlue), g.line(12, 6, 12, 13, kBlue);
  } else {
    motif_curve(g, kBlue);
  }
  if (outlier) g.disc(14, 4, 1, kRed);
}

// The motifs that tell the commands of one guide apart: each draws what its
// command does, not only the family it belongs to.

// A turn of the image in the middle: the arc's sweep and sense say which.
void motif_turn(Grid& g, int from, int to, bool custom) {
  if (custom) {
    // A free angle: two arms and the arc between them.
    g.line(5, 11, 12, 11, kRed), g.line(5, 11, 10, 6, kRed);
  } else {
    // The small gel in the middle is what is turned; the arc round it shows how far.
    g.rect(6, 6, 9, 9, kGelFill), g.frame(6, 6, 9, 9, kGelEdge);
  }
  g.arc(8, 8, 7, from, to, kBlue, 2, true);
}
// The density under the cursor or in a box drawn about a spot.
void motif_density_at(Grid& g, bool box) {
  g.disc(8, 8, 5, {170, 170, 200});
  g.disc(8, 8, 3, kSpot);
  if (box) {
    // Goes by every second cell on all four sides at once, which gives a dotted box.
    for (int i = 1; i <= 14; i += 2) g.dot(i, 1, kRed), g.dot(i, 14, kRed), g.dot(1, i, kRed), g.dot(14, i, kRed);
  } else {
    g.line(8, 0, 8, 15, kRed), g.line(0, 8, 15, 8, kRed);
  }
}
// A profile of the gel along a line: across (a row plotted below the strip)
// or down (a column plotted beside it).
void motif_profile(Grid& g, bool vertical) {
  // One trace with two peaks, 8 and 3, used for both directions; a smaller number is a higher
  // point. Across, the sample number gives the column, from 2 to 13; down, it gives the row.
  int ys[] = {13, 12, 8, 12, 13, 10, 6, 3, 6, 10, 13, 13};
  if (!vertical) {
    g.rect(1, 1, 14, 4, kGelFill), g.frame(1, 1, 14, 4, kGelEdge);
    g.line(1, 2, 14, 2, kRed);
    for (int i = 0; i + 1 < 12; ++i) g.line(2 + i, ys[i], 3 + i, ys[i + 1], kBlue);
    g.line(1, 14, 14, 14, kInk);
  } else {
    g.rect(1, 1, 4, 14, kGelFill), g.frame(1, 1, 4, 14, kGelEdge);
    g.line(2, 1, 2, 14, kRed);
    for (int i = 0; i + 1 < 12; ++i) g.line(19 - ys[i], 2 + i, 19 - ys[i + 1], 3 + i, kBlue);
    g.line(14, 1, 14, 14, kInk);
  }
}
// The whole image: a gel within four corner marks.
void motif_entire(Grid& g) {
  g.rect(3, 3, 12, 12, kGelFill), g.frame(3, 3, 12, 12, kGelEdge);
  g.disc(6, 6, 1, kSpot), g.disc(9, 9, 1, kSpot);
  // Each entry is a corner and the signs that lead inwards from it: the top right one, {15, 0, -1,
  // 1}, draws from column 15 to 12 and from row 0 to 3.
  for (auto [x, y, dx, dy] : {std::array{0, 0, 1, 1}, {15, 0, -1, 1}, {0, 15, 1, -1}, {15, 15, -1, -1}})
    g.line(x, y, x + 3 * dx, y, kInk), g.line(x, y, x, y + 3 * dy, kInk);
}
// An image given to a window: a gel inside a window's frame.
void motif_assign_image(Grid& g) {
  g.rect(1, 1, 14, 14, kPaper), g.frame(1, 1, 14, 14, kInk);
  g.rect(1, 1, 14, 3, kBlue);
  g.rect(3, 5, 12, 12, kGelFill);
  g.disc(6, 8, 1, kSpot), g.disc(10, 10, 1, kSpot);
}
// Calibration: a step wedge of greys with one step boxed.
void motif_step_wedge(Grid& g) {
  for (int i = 0; i < 5; ++i) {
    // The greys go 230, 185, 140, 95, 50. Each step is 3 cells wide, so the red frame from 6 to 10
    // goes round the middle one, at 7 to 9.
    uint8_t v = static_cast<uint8_t>(230 - i * 45);
    g.rect(1 + i * 3, 3, 3 + i * 3, 12, {v, v, v});
  }
  g.frame(6, 1, 10, 14, kRed);
}
// A record edited: a page of lines and a pencil.
void motif_edit_page(Grid& g) {
  g.rect(1, 1, 10, 14, kPaper), g.frame(1, 1, 10, 14, kGrey);
  for (int y = 4; y <= 10; y += 3) g.line(3, y, 8, y, kGrey);
  for (int i = 0; i < 2; ++i) g.line(8 + i, 14, 15, 6 + i, kYellow);
  g.line(7, 14, 8, 13, kInk), g.line(8, 13, 15, 5, kInk);
}
// Spots of the editing tools, each showing what its command does to them.
void motif_spot_small(Grid& g, int x, int y, C core = kSpot) {
  // The small form of motif_spot, with x and y as its centre, for motifs that need room for a
  // second sign or a second spot.
  g.disc(x, y, 3, {170, 170, 200});
  g.disc(x, y, 2, core);
}
// Adding a spot to a set and removing it share this picture; the plus or minus badge gives the
// direction.
void motif_spot_to_set(Grid& g) {
  motif_spot_small(g, 5, 7);
  g.line(11, 1, 11, 10, kInk), g.rect(12, 1, 15, 5, kBlue);
}
void motif_cancel_spot(Grid& g) {
  motif_spot_small(g, 8, 8);
  for (int i = 0; i < 2; ++i) g.line(2 + i, 2, 14 + i, 14, kRed), g.line(14 + i, 2, 2 + i, 14, kRed);
}
void motif_restore_spot(Grid& g) {
  motif_spot_small(g, 9, 10);
  // From 90 down to -90 the arc runs against the clock over the top of the spot, which reads as
  // going back.
  g.arc(9, 10, 6, 90, -90, kGreen, 2, true);
}
void motif_combine(Grid& g, bool apart) {
  // The spots stand 9 cells apart with a dashed line between them when they are separated, and 4
  // cells apart, so that they overlap, when they are combined.
  if (apart) {
    motif_spot_small(g, 3, 8), motif_spot_small(g, 12, 8);
    for (int y = 1; y <= 14; y += 3) g.rect(7, y, 8, y + 1, kRed);
  } else {
    motif_spot_small(g, 6, 8), motif_spot_small(g, 10, 8);
    for (int x = 0; x <= 15; ++x) {
      // The half height of the outline round both spots: 6 at column 8, and 1 at column 0, where 8
      // * 6 / 9 gives 5.
      int d = 6 - std::abs(x - 8) * 6 / 9;
      g.dot(x, 8 - d, kPurple), g.dot(x, 8 + d, kPurple);
    }
  }
}
// Marks on the spots of one kind: three small spots and their marks.
void motif_marks(Grid& g, const std::string& n) {
  const int at[3][2] = {{4, 4}, {11, 6}, {6, 12}};
  // More than one word may be tested per name, but the choices below take them in order: a crossed
  // mark before a plus, and a plus before a ring. A name with none of the words, such as
  // MarkMrpIIcon, gets dark spots with dark rings.
  bool cancelled = contains(n, "Cancelled"), combined = contains(n, "Combined"), faint = contains(n, "Faint"),
       saturated = contains(n, "Saturat"), added = contains(n, "Added");
  for (const auto& a : at) {
    int x = a[0], y = a[1];
    C core = faint ? C{170, 170, 205} : saturated ? kRed : kSpot;
    // A combined mark has two dots side by side, so that the pair shows inside its ring.
    if (combined) g.dot(x - 1, y, core), g.dot(x + 1, y, core);
    else g.rect(x - 1, y - 1, x, y, core);
    if (cancelled) {
      g.line(x - 2, y - 2, x + 2, y + 2, kRed), g.line(x + 2, y - 2, x - 2, y + 2, kRed);
    } else if (added) {
      g.line(x + 2, y - 3, x + 2, y - 1, kGreen), g.line(x + 1, y - 2, x + 3, y - 2, kGreen);
    } else {
      // The ring's colour follows the kind: purple for combined spots, blue for faint ones and
      // dark for the others that get here.
      g.ring(x, y, 2, combined ? kPurple : faint ? kBlue : kInk);
    }
  }
}
void motif_pins(Grid& g) {
  for (auto [x, y] : {std::pair{3, 3}, {12, 5}, {7, 10}}) {
    g.line(x, y + 1, x, y + 5, kInk);
    g.rect(x - 1, y - 1, x + 1, y + 1, kRed);
  }
}
void motif_match_symbols(Grid& g) {
  g.frame(1, 1, 5, 5, kRed);
  g.triangle(10, 5, 15, 5, 12, 0, kBlue);
  g.ring(5, 11, 3, kGreen);
  g.rect(11, 10, 13, 12, kPurple);
}
void motif_match_offsets(Grid& g) {
  for (auto [x, y] : {std::pair{2, 3}, {8, 9}, {3, 12}}) {
    g.rect(x, y, x + 1, y + 1, kSpot);
    g.line(x + 1, y, x + 6, y - 2, kPurple);
    g.triangle(x + 6, y - 4, x + 6, y, x + 8, y - 3, kPurple);
  }
}
void motif_show_match(Grid& g) {
  for (int x : {0, 9}) g.rect(x, 3, x + 6, 12, kGelFill), g.frame(x, 3, x + 6, 12, kGelEdge);
  g.disc(3, 6, 1, kSpot), g.disc(12, 9, 1, kSpot);
  g.line(3, 6, 12, 9, kPurple);
}
void motif_image_stack(Grid& g) {
  // Counts down so that the sheet at the back, at the upper right, is painted first and the one in
  // front covers it. The two spots after the loop lie on the front sheet.
  for (int i = 2; i >= 0; --i) {
    g.rect(1 + i * 3, 6 - i * 3, 9 + i * 3, 15 - i * 3, kGelFill);
    g.frame(1 + i * 3, 6 - i * 3, 9 + i * 3, 15 - i * 3, kGelEdge);
  }
  g.disc(4, 11, 1, kSpot), g.disc(7, 13, 1, kSpot);
}
// Channels seen together: a red, a green and a blue plane, overlapping.
void motif_channels(Grid& g) {
  // The planes are opaque and each covers part of the one before, so the blue one ends up in
  // front. The frames come afterwards and show the hidden edges again.
  g.rect(0, 0, 9, 9, {220, 60, 60});
  g.rect(3, 3, 12, 12, {60, 170, 70});
  g.rect(6, 6, 15, 15, {60, 100, 220});
  g.frame(0, 0, 9, 9, kInk), g.frame(3, 3, 12, 12, kInk), g.frame(6, 6, 15, 15, kInk);
}
// A new, empty page with the spark of something made.
void motif_new_page(Grid& g) {
  g.rect(2, 3, 11, 15, kPaper), g.frame(2, 3, 11, 15, kGrey);
  g.line(12, 0, 12, 6, kYellow), g.line(9, 3, 15, 3, kYellow), g.line(10, 1, 14, 5, kYellow), g.line(14, 1, 10, 5, kYellow);
}
// Takes the top left cell of a note 10 cells square, with writing in the third, fifth and seventh
// row below it. The annotation motifs place one or two of these.
void motif_note(Grid& g, int x, int y) {
  g.rect(x, y, x + 9, y + 9, kYellow), g.frame(x, y, x + 9, y + 9, kBrown);
  for (int yy = y + 3; yy <= y + 7; yy += 2) g.line(x + 2, yy, x + 7, yy, kBrown);
}
void motif_annotation_manager(Grid& g) {
  // The second note overlaps the first and has to be drawn after it to lie on top.
  motif_note(g, 6, 0), motif_note(g, 1, 5);
}
void motif_peruse_note(Grid& g) {
  motif_note(g, 0, 0);
  g.ring(10, 10, 4, kInk);
  g.line(12, 12, 15, 15, kInk), g.line(13, 12, 15, 14, kInk);
}
// Mr and pI: a gel with the scales of its two axes and a spot.
void motif_mrpi(Grid& g) {
  g.rect(3, 1, 14, 12, kGelFill), g.frame(3, 1, 14, 12, kGelEdge);
  for (int y = 2; y <= 11; y += 3) g.line(0, y, 2, y, kInk);
  for (int x = 4; x <= 13; x += 3) g.line(x, 13, x, 15, kInk);
  g.disc(9, 6, 2, kSpot);
}
void motif_popup_graph(Grid& g) {
  g.rect(0, 1, 15, 14, kPaper), g.frame(0, 1, 15, 14, kInk);
  g.rect(0, 1, 15, 3, kBlue);
  g.line(2, 12, 6, 7, kRed), g.line(6, 7, 9, 10, kRed), g.line(9, 10, 13, 5, kRed);
}
void motif_margin_graph(Grid& g) {
  g.rect(0, 1, 8, 14, kGelFill), g.frame(0, 1, 8, 14, kGelEdge);
  g.disc(4, 5, 1, kSpot), g.disc(3, 10, 1, kSpot);
  g.line(10, 1, 10, 14, kInk);
  g.rect(11, 3, 15, 4, kBlue), g.rect(11, 7, 13, 8, kBlue), g.rect(11, 11, 14, 12, kBlue);
}
// Normalised: bars of one height on a level line.
void motif_normalize(Grid& g) {
  motif_axes(g);
  for (int x : {4, 8, 12}) g.rect(x, 5, x + 1, 13, kBlue);
  g.line(3, 4, 15, 4, kRed);
}
// A group's consensus: members drawn together into one.
void motif_consensus(Grid& g) {
  // Each line is drawn before its member, and the large disc after all three, so the lines seem to
  // run from under the members into the group.
  for (auto [x, y] : {std::pair{2, 2}, {13, 3}, {3, 13}}) g.line(x, y, 9, 9, kGrey), g.rect(x - 1, y - 1, x + 1, y + 1, kPurple);
  g.disc(9, 9, 3, kPurple);
}
void motif_copy_pages(Grid& g) {
  // The sheet moved by 5 cells is painted second and covers the corner of the first.
  for (int d : {0, 5}) {
    g.rect(1 + d, 1 + d, 9 + d, 10 + d, kPaper);
    g.frame(1 + d, 1 + d, 9 + d, 10 + d, kInk);
    for (int y = 4 + d; y <= 8 + d; y += 2) g.line(3 + d, y, 7 + d, y, kGrey);
  }
}
void motif_edit_spots_tools(Grid& g) {
  motif_spot_small(g, 5, 6);
  for (int i = 0; i < 2; ++i) g.line(7 + i, 15, 15, 7 + i, kYellow);
  g.line(6, 15, 7, 14, kInk), g.line(7, 14, 15, 6, kInk);
}
// Crop settings kept in a file: the crop marks with the file's action.
void motif_crop_settings(Grid& g, const std::string& n) {
  g.line(3, 0, 3, 8, kInk), g.line(3, 8, 11, 8, kInk);
  g.line(0, 3, 8, 3, kInk), g.line(8, 3, 8, 11, kInk);
  // The lower right corner shows a folder for loading and a disk for saving; the remaining case,
  // deleting, is a red cross. As the action is already visible, the rule for this motif takes no
  // badge.
  if (contains(n, "Load")) {
    g.rect(8, 10, 15, 15, {230, 190, 60}), g.rect(8, 9, 11, 10, {230, 190, 60}), g.frame(8, 10, 15, 15, kBrown);
  } else if (contains(n, "Save")) {
    g.rect(9, 9, 15, 15, kBlue), g.rect(10, 9, 14, 11, kPaper), g.rect(11, 13, 13, 15, kDark);
  } else {
    for (int i = 0; i < 2; ++i) g.line(9 + i, 9, 14 + i, 15, kRed), g.line(14 + i, 9, 9 + i, 15, kRed);
  }
}
void motif_place_crosshair(Grid& g) {
  motif_crosshair(g, kRed);
  g.line(1, 1, 4, 1, kInk), g.line(1, 1, 1, 4, kInk), g.line(14, 14, 11, 14, kInk), g.line(14, 14, 14, 11, kInk);
}

// The badges sit on a white halo, so that they read over any motif.
void badge_plus(Grid& g) {
  // The white square goes under both bars, and must be drawn before them. It starts at cell 9, so
  // a motif loses its lower right corner when it is badged.
  g.rect(9, 9, 15, 15, kPaper);
  g.rect(10, 12, 15, 13, kGreen);
  g.rect(12, 10, 13, 15, kGreen);
}
void badge_minus(Grid& g) {
  g.rect(8, 11, 15, 15, kPaper);
  g.rect(9, 12, 15, 14, kRed);
}
void badge_search(Grid& g) {
  g.ring(12, 11, 2, kInk);
  g.line(13, 13, 15, 15, kInk);
}

// With a start position of 0, rfind can match at the very beginning only, and it does not search
// the rest of the name.
bool starts(const std::string& n, const char* prefix) { return n.rfind(prefix, 0) == 0; }

// Whether an icon name fits a pattern: alternatives joined by '|', each of
// terms joined by '&', a term being a part the name contains, "=name" for
// the whole name, "^part" for its start or "!part" for a part it must not
// contain.
bool fits_all(const std::string& n, std::string_view pattern) {
  // Each turn cuts off one term, and the first term that fails ends the test. An empty pattern has
  // no terms and fits any name.
  while (!pattern.empty()) {
    size_t amp = pattern.find('&');
    std::string term(pattern.substr(0, amp));
    pattern = amp == std::string_view::npos ? std::string_view() : pattern.substr(amp + 1);
    // The first character selects the kind of term, and one without a sign must simply occur. For
    // "^Mark&!MarkSet&!Categ", MarkFaintIcon passes all three terms, while MarkSetSSPsIcon fails
    // at the second. The signs do not combine: after '!' the rest is taken as plain text.
    bool ok = term[0] == '=' ? n == term.substr(1)
              : term[0] == '^' ? starts(n, term.c_str() + 1)
              : term[0] == '!' ? !contains(n, term.c_str() + 1)
                               : contains(n, term.c_str());
    if (!ok) return false;
  }
  return true;
}

using MotifDraw = void (*)(Grid& g, const std::string& n);

// Splits at '|' first and leaves '&' to fits_all, so '&' binds more tightly:
// "SimMatrix|Matrix&!Volume" means SimMatrix, or Matrix without Volume. When no bar is left,
// substr takes the whole rest and the loop ends after it.
bool fits(const std::string& n, std::string_view pattern) {
  for (;;) {
    size_t bar = pattern.find('|');
    if (fits_all(n, pattern.substr(0, bar))) return true;
    if (bar == std::string_view::npos) return false;
    pattern.remove_prefix(bar + 1);
  }
}

// A motif and the name pattern it stands for; a motif that already shows
// what its command does takes no badge.
struct MotifRule {
  const char* pattern;
  // A plain function pointer, so the lambdas of the tables must not capture anything; what they
  // need comes from the grid and the name.
  MotifDraw draw;
  // Rules that leave this out may get a badge. Set it to false for a motif whose picture already
  // shows adding, removing or undoing.
  bool badged = true;
};

// The family motifs, the first rule that fits winning.
const MotifRule kMotifRules[] = {
    // Commands that share a guide with others of their family.
    {"Rotate90Right", [](Grid& g, const std::string&) { motif_turn(g, 0, 90, false); }},
    {"Rotate90Left", [](Grid& g, const std::string&) { motif_turn(g, 0, -90, false); }},
    {"Rotate180", [](Grid& g, const std::string&) { motif_turn(g, 90, 270, false); }},
    {"=RotateIcon|DefineRotat", [](Grid& g, const std::string&) { motif_turn(g, -60, 200, true); }},
    {"DensAtCurs", [](Grid& g, const std::string&) { motif_density_at(g, false); }},
    {"DensInBox", [](Grid& g, const std::string&) { motif_density_at(g, true); }},
    {"PlotCrossSect", [](Grid& g, const std::string&) { motif_profile(g, false); }},
    {"PlotVertTrace", [](Grid& g, const std::string&) { motif_profile(g, true); }},
    {"EntireImage", [](Grid& g, const std::string&) { motif_entire(g); }},
    {"AssignImage", [](Grid& g, const std::string&) { motif_assign_image(g); }},
    {"BoxCalSegment", [](Grid& g, const std::string&) { motif_step_wedge(g); }},
    {"EditGelRecord", [](Grid& g, const std::string&) { motif_edit_page(g); }},
    {"SpotToSet|SpotFromSet", [](Grid& g, const std::string&) { motif_spot_to_set(g); }},
    {"=CancelSpotIcon", [](Grid& g, const std::string&) { motif_cancel_spot(g); }, false},
    {"RestoreSpot", [](Grid& g, const std::string&) { motif_restore_spot(g); }, false},
    {"=CombineSpotsIcon", [](Grid& g, const std::string&) { motif_combine(g, false); }},
    {"UncombineSpots", [](Grid& g, const std::string&) { motif_combine(g, true); }, false},
    {"^Mark&!MarkSet&!Categ", [](Grid& g, const std::string& n) { motif_marks(g, n); }, false},
    {"ShowLandmarks", [](Grid& g, const std::string&) { motif_pins(g); }},
    {"MatchSymbols", [](Grid& g, const std::string&) { motif_match_symbols(g); }},
    {"MatchOffsets", [](Grid& g, const std::string&) { motif_match_offsets(g); }},
    {"ShowMatch", [](Grid& g, const std::string&) { motif_show_match(g); }},
    {"ImageStack", [](Grid& g, const std::string&) { motif_image_stack(g); }},
    {"MultiChannel", [](Grid& g, const std::string&) { motif_channels(g); }},
    {"AnnotationManager", [](Grid& g, const std::string&) { motif_annotation_manager(g); }},
    {"PeruseAnnot", [](Grid& g, const std::string&) { motif_peruse_note(g); }},
    {"MrpITools|EnterMrpI|DispMrpI|RemoveMrpI", [](Grid& g, const std::string&) { motif_mrpi(g); }},
    {"PopupGraph", [](Grid& g, const std::string&) { motif_popup_graph(g); }},
    {"MarginGraph", [](Grid& g, const std::string&) { motif_margin_graph(g); }},
    {"NormalizeMatchset|NormalizeDens", [](Grid& g, const std::string&) { motif_normalize(g); }},
    {"GroupConsensus", [](Grid& g, const std::string&) { motif_consensus(g); }},
    {"Overlay&Copy", [](Grid& g, const std::string&) { motif_copy_pages(g); }},
    {"EditSpotTools", [](Grid& g, const std::string&) { motif_edit_spots_tools(g); }},
    {"CropSettings", [](Grid& g, const std::string& n) { motif_crop_settings(g, n); }, false},
    {"PlaceCropCrosshair", [](Grid& g, const std::string&) { motif_place_crosshair(g); }},
    {"Align&Objects", [](Grid& g, const std::string& n) { motif_align(g, n); }},
    {"CloseAll",
     [](Grid& g, const std::string&) {
       // Two red crosses, the second 5 cells to the right, stand for closing several windows.
       for (int d : {0, 5}) g.line(1 + d, 1, 10 + d, 10, kRed), g.line(1 + d, 10, 10 + d, 1, kRed);
     }},
    {"CancelRun", [](Grid& g, const std::string&) { motif_stop_square(g); }},
    {"ManualAlign", [](Grid& g, const std::string&) { motif_match(g), motif_crosshair(g, kGrey); }},
    {"Cancelled", [](Grid& g, const std::string&) { motif_spot(g, kSpot); }},
    {"andmark", [](Grid& g, const std::string&) { motif_pin(g, kRed); }},
    {"AnalysisTools", [](Grid& g, const std::string&) { motif_bars(g); }},
    {"QuickGuide", [](Grid& g, const std::string&) { motif_page(g, true), g.big_letter(6, 4, 'Q', kBlue); }},
    {"AlignText", [](Grid& g, const std::string& n) { motif_text_align(g, n); }},
    {"Bold", [](Grid& g, const std::string&) { motif_letters(g, "B", kInk); }},
    {"Italic", [](Grid& g, const std::string&) { motif_letters(g, "I", kBlue); }},
    {"Underline", [](Grid& g, const std::string&) { motif_letters(g, "U", kInk), g.line(4, 14, 12, 14, kInk); }},
    {"Subscript|Superscript",
     [](Grid& g, const std::string& n) {
       motif_letters(g, "X", kInk);
       // The small 2 goes straight to the painter and stays 3 x 5 pixels, beside the enlarged X.
       // It starts in row 10 for a subscript and in row 0 for a superscript.
       g.p.letter(g.X(12), g.Y(contains(n, "Sub") ? 10 : 0), '2', kRed.r, kRed.g, kRed.b);
     }},
    {"InsertSymbol", [](Grid& g, const std::string&) { motif_letters(g, "S", kPurple); }},
    {"TextTool|TextOverlay|Annotat|Annot",
     [](Grid& g, const std::string&) { motif_letters(g, "A", kOrange); }},
    {"LineTool", [](Grid& g, const std::string&) { motif_line_tool(g); }},
    {"SelectObject", [](Grid& g, const std::string&) { motif_arrow_cursor(g); }},
    {"Overlay&Paste", [](Grid& g, const std::string&) { motif_clipboard(g); }},
    {"Bool", [](Grid& g, const std::string& n) { motif_bool(g, n); }},
    {"=NotEqualIcon", [](Grid& g, const std::string&) { motif_equal(g, false); }},
    {"=EqualIcon", [](Grid& g, const std::string&) { motif_equal(g, true); }},
    {"MsBtn", [](Grid& g, const std::string& n) { motif_mouse(g, n); }},
    {"OneWin", [](Grid& g, const std::string&) { motif_windows(g, 1, 1); }},
    {"TwoWinH", [](Grid& g, const std::string&) { motif_windows(g, 2, 1); }},
    {"TwoWinV", [](Grid& g, const std::string&) { motif_windows(g, 1, 2); }},
    {"ThreeWinH", [](Grid& g, const std::string&) { motif_windows(g, 3, 1); }},
    {"ThreeWinV", [](Grid& g, const std::string&) { motif_windows(g, 1, 3); }},
    {"FourWin", [](Grid& g, const std::string&) { motif_windows(g, 2, 2); }},
    {"SixWin", [](Grid& g, const std::string&) { motif_windows(g, 3, 2); }},
    {"ConfigureWindows|ConfigCalWindows|PrintWindow",
     [](Grid& g, const std::string&) { motif_windows(g, 2, 2); }},
    {"Palette",
     [](Grid& g, const std::string& n) { motif_palette(g, contains(n, "Vert") && !contains(n, "ToVert")); }},
    {"Pushpin", [](Grid& g, const std::string&) { motif_pushpin(g); }},
    {"HelpBalloon", [](Grid& g, const std::string&) { motif_bubble(g); }},
    {"Exit", [](Grid& g, const std::string&) { motif_exit(g); }},
    {"Landscape", [](Grid& g, const std::string&) { motif_orientation(g, true); }},
    {"Portrait", [](Grid& g, const std::string&) { motif_orientation(g, false); }},
    {"FirstPage", [](Grid& g, const std::string&) { motif_page_step(g, true, true); }},
    {"LastPage", [](Grid& g, const std::string&) { motif_page_step(g, false, true); }},
    {"PrevPage|GraphRetreat|GoToBack", [](Grid& g, const std::string&) { motif_page_step(g, true, false); }},
    {"NextPage|GraphAdvance|NextPalette",
     [](Grid& g, const std::string&) { motif_page_step(g, false, false); }},
    {"Skip", [](Grid& g, const std::string&) { motif_skip(g); }},
    {"Print|PageSetup|ThermalPrint|ReformatPage", [](Grid& g, const std::string&) { motif_printer(g); }},
    {"Export|Output", [](Grid& g, const std::string&) { motif_arrow_out(g); }},
    {"Save", [](Grid& g, const std::string& n) { motif_disk(g, contains(n, "All") ? kPurple : kBlue); }},
    {"Open|PrevDir",
     [](Grid& g, const std::string&) {
       // The folder is drawn in pixels, with the same positions and colours as the folder in
       // draw_glyph, so the two need to be changed together. The green mark above it shows that
       // this one opens.
       g.p.rect(1, 4, 14, 13, 230, 190, 60), g.p.rect(1, 2, 6, 4, 230, 190, 60);
       g.p.frame(1, 4, 14, 13, 150, 110, 20);
       g.triangle(9, 2, 15, 2, 12, 0, kGreen);
     }},
    {"Report|Summary|Info|ListSpot|Params|Desktop",
     [](Grid& g, const std::string&) { motif_page(g, true); }},
    {"=NewFileIcon", [](Grid& g, const std::string&) { motif_new_page(g); }},
    {"=Blank16Icon", [](Grid& g, const std::string&) { motif_page(g, false); }},
    {"Shortcut", [](Grid& g, const std::string&) { motif_page(g, false), g.triangle(3, 9, 3, 14, 8, 14, kBlue); }},
    {"Database|DBRecord|DBSearch", [](Grid& g, const std::string&) { motif_database(g, {110, 140, 200}); }},
    {"^WB", [](Grid& g, const std::string&) { motif_database(g, {200, 160, 90}); }},
    {"Cutter|Cut", [](Grid& g, const std::string&) { motif_cutter(g); }},
    {"Plate|Colony", [](Grid& g, const std::string&) { motif_plate(g); }},
    {"Camera|AcquireImage|GrabImage", [](Grid& g, const std::string&) { motif_camera(g); }},
    {"Scan|Scanner", [](Grid& g, const std::string&) { motif_scanner(g); }},
    {"LightOn|LightSwitch", [](Grid& g, const std::string&) { motif_bulb(g, true); }},
    {"LightOff", [](Grid& g, const std::string&) { motif_bulb(g, false); }},
    {"BeginRun|=StartIcon|Sequence", [](Grid& g, const std::string&) { motif_play(g); }},
    {"PauseRun", [](Grid& g, const std::string&) { motif_pause(g); }},
    {"StopRun", [](Grid& g, const std::string&) { motif_stop_square(g); }},
    {"Home|Park", [](Grid& g, const std::string&) { motif_house(g); }},
    {"Settings|Calib|Prefs|Props|Setup", [](Grid& g, const std::string&) { motif_gear(g); }},
    {"Rotate90Left|Rot90CCW", [](Grid& g, const std::string&) { motif_rotate(g, true); }},
    {"Rotat|Rot90CW", [](Grid& g, const std::string&) { motif_rotate(g, false); }},
    {"HorizFlip", [](Grid& g, const std::string&) { motif_flip(g, true); }},
    {"VertFlip|Interchange", [](Grid& g, const std::string& n) { motif_flip(g, !contains(n, "VertFlip")); }},
    {"Crop", [](Grid& g, const std::string&) { motif_crop(g); }},
    {"Contrast|Invert", [](Grid& g, const std::string&) { motif_contrast(g); }},
    {"Salt", [](Grid& g, const std::string&) { motif_dots(g, {60, 60, 60}, kPaper); }},
    {"Pepper", [](Grid& g, const std::string&) { motif_dots(g, {230, 230, 230}, kInk); }},
    {"Gaussian|Uniform|Outlier|Distrib|Freq",
     [](Grid& g, const std::string& n) { motif_gauss_curve(g, contains(n, "Uniform"), contains(n, "Outlier")); }},
    {"Scatter|ThreeDPCA|MrpiGrid", [](Grid& g, const std::string&) { motif_scatter(g); }},
    {"Column|Quant|Quan|MarginGraph", [](Grid& g, const std::string&) { motif_bars(g); }},
    {"Graph|Plot|Curve|Calcurve|Trace|CrossSect",
     [](Grid& g, const std::string&) { motif_line_graph(g); }},
    {"Phylo", [](Grid& g, const std::string&) { motif_tree(g); }},
    {"SimMatrix|Matrix&!Volume", [](Grid& g, const std::string&) { motif_grid(g, kPurple); }},
    {"Mesh", [](Grid& g, const std::string&) { motif_mesh(g); }},
    {"Volume", [](Grid& g, const std::string& n) { motif_shape(g, n, kOrange); }},
    {"Contour", [](Grid& g, const std::string&) { motif_contour(g, kBlue); }},
    {"Crosshair", [](Grid& g, const std::string&) { motif_crosshair(g, kRed); }},
    {"Landmark", [](Grid& g, const std::string&) { motif_pin(g, kRed); }},
    {"Match", [](Grid& g, const std::string&) { motif_match(g); }},
    {"Lane", [](Grid& g, const std::string&) { motif_lanes(g); }},
    {"Band|Vntr|MolWeight", [](Grid& g, const std::string&) { motif_bands(g); }},
    {"Spot|Detect|Faint|Saturat|Combined|Fit|MrpI|Qual|SSP",
     [](Grid& g, const std::string& n) {
       // The core follows the kind of spot: pale for faint, red for saturated and the usual dark
       // one for the rest.
       motif_spot(g, contains(n, "Faint") ? C{140, 140, 180} : contains(n, "Saturat") ? kRed : kSpot);
     }},
    {"Categ|Type|Set|Group|Repl|Consensus",
     [](Grid& g, const std::string& n) {
       auto has = [&](const char* s) { return contains(n, s); };
       // One flag for several families, with the colour telling them apart. The tests run in
       // order, so a name with both Categ and Set is green.
       motif_flag(g, has("Categ")                   ? kGreen
                     : has("Type")                  ? kOrange
                     : has("Repl") || has("Group") ? kPurple
                                                    : kBlue);
     }},
    {"Sample|Standard|Stds|Experiment", [](Grid& g, const std::string&) { motif_tubes(g); }},
    {"Population", [](Grid& g, const std::string&) { motif_people(g); }},
    {"Search|Find|Peruse", [](Grid& g, const std::string&) { motif_magnifier(g); }},
    {"Show|Disp|View|Dens|Model", [](Grid& g, const std::string&) { motif_eye(g); }},
    {"Edit|Adjust|Frame|Name|Enter|Area|Bound|Stretch|Width|Height|Dimen|Attrib|Region|Segment",
     [](Grid& g, const std::string&) { motif_pencil(g); }},
    {"Wizard|Auto|Normalize|Propagate|Reeval|Proc|Filter|Subtract|Bkgd|ReduceRes",
     [](Grid& g, const std::string&) { motif_wand(g); }},
    {"Gel|Image|Blot|Ambrova|Differential|Diff|Entire|Channel|Stack",
     [](Grid& g, const std::string&) { motif_gel(g); }},
    {"Connected|ExternalTool|Assignable", [](Grid& g, const std::string&) { motif_server(g); }},
    {"Apply|Done|Confirm|Restore", [](Grid& g, const std::string&) { motif_check(g, kGreen); }},
    {"=NoIcon", [](Grid& g, const std::string&) { motif_check(g, kRed), g.line(2, 2, 14, 14, kRed); }},
    {"Expand|Grow|ZoomBox", [](Grid& g, const std::string&) { motif_expand(g, true); }},
    {"Shrink", [](Grid& g, const std::string&) { motif_expand(g, false); }},
    {"Hide|Clear", [](Grid& g, const std::string&) { motif_eye(g), g.line(2, 14, 14, 2, kRed); }},
    {"PopMenu|PopList",
     [](Grid& g, const std::string&) { motif_text_align(g, "Left"), g.triangle(10, 12, 15, 12, 12, 15, kInk); }},
    {"Script|Binary", [](Grid& g, const std::string&) { motif_page(g, true); }},
};

// What the command does to its motif: a badge over it, the first rule that
// fits winning.
const MotifRule kBadgeRules[] = {
    {"^Add|^Create|^New|^Insert|^Make|^Enter|AddCut",
     [](Grid& g, const std::string&) { badge_plus(g); }},
    {"^Remove|^Delete|^Erase|^Drop|^Clear|^Cancel|^Un|RemoveCut|Unmatch|Cancelled",
     [](Grid& g, const std::string&) { badge_minus(g); }},
    {"Search&!Searches", [](Grid& g, const std::string&) { badge_search(g); }},
};

// Draws the rule of the first that fits; null when none does.
template <size_t N>
const MotifRule* draw_first_fitting(const MotifRule (&rules)[N], Grid& g, const std::string& n) {
  // The order of a table is part of its meaning: a special pattern has to stand before the general
  // one that would also fit. PrintWindowIcon, for example, gets the window motif because that rule
  // comes before the one for Print.
  for (const MotifRule& rule : rules)
    if (fits(n, rule.pattern)) {
      rule.draw(g, n);
      // The rule is returned, not just a flag, so that draw_motif can read whether a badge is
      // allowed.
      return &rule;
    }
  return nullptr;
}

void draw_maker_logo(Painter& p) {
  // The product's name beside a gel spot on a blue band.
  IconImage* img = p.img;
  // Leaves two rows free at the top and bottom: at the logo's size of 98 x 26 the band covers rows
  // 2 to 23.
  p.rect(0, 2, img->width - 1, img->height - 3, 40, 70, 150);
  p.disc(12, img->height / 2, 9, 200, 212, 232);
  p.disc(12, img->height / 2, 5, 50, 50, 80);
  const char* name = "GELVARA";
  for (int i = 0; name[i]; ++i) {
    // A fresh black scratch image for each letter, so that no dots of the one before remain. Set
    // dots become squares of 2 x 2 pixels.
    IconImage small{3, 5, 24, std::vector<uint8_t>(45, 0)};
    Painter t{&small};
    // The letters start at x = 26, right of the spot, and advance by 10 pixels. The seventh starts
    // at 86 and ends at 91, inside the width of 98.
    t.letter(0, 0, name[i], 255, 255, 255);
    for (int yy = 0; yy < 5; ++yy)
      for (int xx = 0; xx < 3; ++xx)
        if (small.pixels[size_t((yy * 3 + xx) * 3)])
          p.rect(26 + i * 10 + xx * 2, 8 + yy * 2, 27 + i * 10 + xx * 2, 9 + yy * 2, 255, 255, 255);
  }
}

// Draws the family motif of a name; false when none fits.
bool draw_motif(Painter& p, const std::string& n) {
  if (n == "MakerLogoIcon") {
    draw_maker_logo(p);
    return true;
  }
  // Typed files keep their page with the kind's letters.
  if (p.img->width < 7 || p.img->height < 7 || (contains(n, "File") && n != "NewFileIcon")) return false;
  Grid g(p);
  const MotifRule* motif = draw_first_fitting(kMotifRules, g, n);
  if (!motif) return false;
  // Comes after the motif because the badge paints over its corner. No fitting badge is the normal
  // case for many commands, so the result is not used.
  if (motif->badged) draw_first_fitting(kBadgeRules, g, n);
  return true;
}

// Expects a number that is in range and an image whose size and pixels are already set; icon_image
// sees to both.
void paint(IconImage* img, int number) {
  std::string n = kNames[number];
  Painter p{img};
  // The whole image starts in the clear colour, which gfx_draw_icon skips, so whatever the shapes
  // leave untouched lets the background through.
  p.rect(0, 0, img->width - 1, img->height - 1, ICON_CLEAR_R, ICON_CLEAR_G, ICON_CLEAR_B);
  // The order of the tests counts: an image without pixels stops first, then the fixed glyphs have
  // their chance before the motifs. A failed attempt leaves the ground as it was, as both return
  // false before drawing.
  if (img->width == 0 || draw_glyph(p, n) || draw_motif(p, n)) return;
  int w = img->width, h = img->height;
  std::string letters = initials(n);
  if (contains(n, "File")) {
    // A page with a folded corner and the kind's letters.
    p.rect(2, 0, w - 3, h - 1, 255, 255, 255);
    p.frame(2, 0, w - 3, h - 1, 90, 90, 90);
    p.line(w - 6, 0, w - 3, 3, 90, 90, 90);
    // Drops the last of the initials but keeps at least one: TextFileIcon has TF and shows T,
    // BASFileIcon has BAS and shows BA.
    letters = letters.substr(0, letters.size() > 1 ? letters.size() - 1 : 1);
    if (letters.size() > 3) letters.resize(3);
    if (letters.size() > 2 && w <= 16) letters.resize(2);
    // A letter takes 4 pixels with its gap, and the 1 makes up for the gap after the last. Two
    // letters in a width of 16 start at (16 - 8 + 1) / 2 = 4.
    int x = (w - static_cast<int>(letters.size()) * 4 + 1) / 2;
    for (char c : letters) p.letter(x, h / 2 - 2, c, 30, 30, 120), x += 4;
    return;
  }
  uint8_t r, g, b;
  family_colour(n, &r, &g, &b);
  p.rect(1, 1, w - 2, h - 2, r, g, b);
  // Two frames, one wide and one tall, leave the four corner pixels clear, so the tile looks
  // rounded. Their shade is half of the family's colour.
  p.frame(0, 1, w - 1, h - 2, r / 2, g / 2, b / 2);
  p.frame(1, 0, w - 2, h - 1, r / 2, g / 2, b / 2);
  if (letters.size() > 3) letters.resize(3);
  int scale = w >= 32 ? 2 : 1;
  int advance = 4 * scale;
  // Centres the text as on the page above, with the gap at the current scale: three letters at 16
  // wide start at (16 - 12 + 1) / 2 = 2, two at 32 wide at (32 - 16 + 2) / 2 = 9.
  int x = (w - static_cast<int>(letters.size()) * advance + scale) / 2;
  for (char c : letters) {
    if (scale == 1) {
      p.letter(x, h / 2 - 2, c, 255, 255, 255);
    } else {
      // The font has one size, so a tile of 32 or more draws the letter small first and then
      // doubles each dot.
      IconImage small{3, 5, 24, std::vector<uint8_t>(45, 0)};
      Painter s{&small};
      s.letter(0, 0, c, 255, 255, 255);
      for (int yy = 0; yy < 5; ++yy)
        for (int xx = 0; xx < 3; ++xx)
          if (small.pixels[static_cast<std::size_t>((yy * 3 + xx) * 3)])
            p.rect(x + xx * 2, h / 2 - 5 + yy * 2, x + xx * 2 + 1, h / 2 - 4 + yy * 2, 255, 255, 255);
    }
    x += advance;
  }
}

// The icons drawn so far, each made on first use.
struct IconCache {
  // An empty entry means not painted yet. The cache owns the images; icon_image hands out plain
  // pointers into it, which callers must not free.
  std::unique_ptr<IconImage> images[ICON_COUNT];
};
IconCache g_icons;

}  // namespace

// Passes on the cache that owns the images, so treat a pointer taken from icon_image earlier as
// stale after this call.
void icon_cache_reset() { reset_module_state(g_icons); }

const IconImage* icon_image(int number) {
  // Only a number outside the table gives null. Number 0 gives an image of size 0 x 0, so a caller
  // that divides by the size has to check it.
  if (number < 0 || number >= ICON_COUNT) return nullptr;
  if (!g_icons.images[number]) {
    auto img = std::make_unique<IconImage>();
    // The steps depend on each other: the size gives the length of the pixel buffer, and paint
    // writes into that buffer by the same size. A 16 x 16 icon takes 16 * 16 * 3 = 768 bytes.
    size_of(number, kNames[number], &img->width, &img->height);
    img->depth = 24;
    img->pixels.assign(static_cast<std::size_t>(img->width * img->height * 3), 0);
    paint(img.get(), number);
    // Stored once it is finished, and not replaced by later calls, so repeated calls return the
    // same pointer while the cache keeps it.
    g_icons.images[number] = std::move(img);
  }
  return g_icons.images[number].get();
}

const char* icon_name(int number) { return number >= 0 && number < ICON_COUNT ? kNames[number] : nullptr; }

// Compares the whole name with its case, one entry after another, and returns the first that
// matches. A null or unknown name gives -1, which icon_image and icon_name answer with null.
int icon_number(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < ICON_COUNT; ++i)
    if (std::strcmp(kNames[i], name) == 0) return i;
  return -1;
}

bool icon_has_glyph(int number) {
  if (number <= 0 || number >= ICON_COUNT) return false;
  // Finds out by drawing, on a scratch image of its own, so the cache stays as it is. The size is
  // 16 x 16 whatever the icon's real size, which is large enough for draw_motif to accept; each
  // call paints anew.
  IconImage scratch{16, 16, 24, std::vector<uint8_t>(16 * 16 * 3, 0)};
  Painter p{&scratch};
  std::string n = kNames[number];
  // A typed file's page counts as a drawing; only the tiles do not.
  return draw_glyph(p, n) || draw_motif(p, n) || contains(n, "File");
}

namespace {
// The greys a disabled icon's pixels are washed to, from its darkest to its
// lightest.
constexpr int kDisabledDarkest = 150, kDisabledLightest = 235;
}  // namespace

int gfx_draw_icon(vgc* g, const IconImage* image, int x, int y, bool disabled) {
  // Nothing is drawn for a null argument or an image that is not 24 bits deep, and -1 tells the
  // caller so.
  if (!g || !image || image->depth != 24) return -1;
  // The screen is always true colour; only indexed printer pages cannot
  // take the image's own colours.
  if (g->kind == VGC_PRINTER) return -1;
  // The loop changes the drawing colour for each pixel, so the caller's colour is kept here and
  // put back at the end.
  vgc_color saved = g->color;
  for (int row = 0; row < image->height; ++row)
    for (int col = 0; col < image->width; ++col) {
      const uint8_t* px = &image->pixels[static_cast<std::size_t>((row * image->width + col) * 3)];
      // The test is on the exact colour, so a picture must not use it for a part that should be
      // seen.
      if (px[0] == ICON_CLEAR_R && px[1] == ICON_CLEAR_G && px[2] == ICON_CLEAR_B) continue;
      // Drops every second pixel in the pattern of a chessboard, leaving the background between
      // the others.
      if (disabled && ((row + col) & 1)) continue;
      gfx_palentry c{0, px[0], px[1], px[2], 0};
      if (disabled) {
        // Thinning alone leaves the icon's own dark colours, which read as
        // enabled: what is left is washed to a light grey by its brightness.
        int lum = (px[0] * 30 + px[1] * 59 + px[2] * 11) / 100;
        // The weights above add up to 100, so lum stays within 0 to 255 and is spread over the 85
        // steps from 150 to 235. Black becomes 150 and white 235; the dark ink of 40 becomes 150 +
        // 40 * 85 / 255 = 163.
        uint8_t v = static_cast<uint8_t>(kDisabledDarkest + lum * (kDisabledLightest - kDisabledDarkest) / 255);
        c = gfx_palentry{0, v, v, v, 0};
      }
      vgi_set_color_rgb(g, c);
      // The image has its top row first, while y grows upwards on the target, so (x, y) is the
      // lower left corner. For a height of 16 and y = 100, row 0 goes to 115 and row 15 to 100.
      int py = y + image->height - 1 - row;
      vgi_fill_rect(g, x + col, py, x + col, py);
    }
  vgi_restore_color(g, saved);
  return 0;
}
