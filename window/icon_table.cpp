/*
 * Draws a fixed set of icons in code and hands them out by number or by name. On the first request
 * icon_image sizes an icon, allocates its pixels and calls paint, which tries draw_glyph and
 * otherwise falls back to a lettered page or a lettered, coloured tile. Sizes and pictures are
 * chosen by searching for words inside the icon's name, so the name table steers everything else.
 * Images are stored top row first, with one reserved clear colour for empty pixels; gfx_draw_icon
 * skips those pixels and flips the rows for the upward y axis of the window layer.
 */
#include "window/icon_table.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "window/vgc.h"

namespace {

// An icon's number is its position here, so inserting or moving a name renumbers those after it.
// The spelling counts as well: size_of, draw_glyph and family_colour search these strings, and a
// renamed icon can change size, shape or colour. There must be a name for each number below
// ICON_COUNT, because a missing one would be a null pointer that icon_number passes to strcmp.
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

// Drawing tools over an image it borrows and does not own. The pixel vector must already hold
// width * height * 3 bytes, since put writes by index and does not grow it. Coordinates count from
// the top left, y downwards, and end points are inclusive.
struct Painter {
  IconImage* img;
  void put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    // The other shapes all draw through put, so this one test clips them and they may run over the
    // edge.
    if (x < 0 || y < 0 || x >= img->width || y >= img->height) return;
    // Three bytes a pixel with no row padding: in a 16 pixel wide image, (2, 1) starts at byte (16
    // + 2) * 3 = 54.
    uint8_t* p = &img->pixels[static_cast<std::size_t>((y * img->width + x) * 3)];
    p[0] = r, p[1] = g, p[2] = b;
  }
  void rect(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    // Both ends are drawn, so a rectangle from 1 to 14 is 14 pixels wide; if an end lies before
    // its start, nothing is drawn.
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) put(x, y, r, g, b);
  }
  void frame(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    for (int x = x0; x <= x1; ++x) put(x, y0, r, g, b), put(x, y1, r, g, b);
    for (int y = y0; y <= y1; ++y) put(x0, y, r, g, b), put(x1, y, r, g, b);
  }
  // Steps once per pixel along the longer axis and interpolates both coordinates in integers, so
  // the line has no gaps and hits both end points exactly.
  void line(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    // A line of one point has n = 0; the tests on n keep it from dividing by zero and still draw
    // that point.
    for (int i = 0; i <= n; ++i)
      put(x0 + (n ? (x1 - x0) * i / n : 0), y0 + (n ? (y1 - y0) * i / n : 0), r, g, b);
  }
  // Fills the pixels within the radius of the centre, or with ring only the outer band, about one
  // pixel thick.
  void disc(int cx, int cy, int radius, uint8_t r, uint8_t g, uint8_t b, bool ring = false) {
    for (int y = cy - radius; y <= cy + radius; ++y)
      for (int x = cx - radius; x <= cx + radius; ++x) {
        int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        // Squared distances avoid a square root. For radius 5 the disc takes d up to 25 and the
        // ring takes d from 16 to 25.
        if (d <= radius * radius && (!ring || d >= (radius - 1) * (radius - 1))) put(x, y, r, g, b);
      }
  }
  // Draws one character with (x, y) as its top left pixel. Only capitals and digits have a
  // pattern; other characters leave the image alone.
  void letter(int x, int y, char c, uint8_t r, uint8_t g, uint8_t b) {
    int index = c >= 'A' && c <= 'Z' ? c - 'A' : c >= '0' && c <= '9' ? 26 + c - '0' : -1;
    if (index < 0) return;
    // Bit 14 is the top left pixel and bit 0 the bottom right. For A, 0x2BED, the rows read 010
    // 101 111 101 101, so the top row sets only its middle pixel.
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (kLetters[index] & (1 << (14 - row * 3 - col))) put(x + col, y + row, r, g, b);
  }
  // An arrow filling the image, pointing 0 up, 1 down, 2 left, 3 right.
  void arrow(int dir, uint8_t r, uint8_t g, uint8_t b) {
    // Half the shorter side less one keeps the widest row inside the image: a 16 x 16 icon has n =
    // 7, giving eight rows from 1 to 15 pixels wide.
    int w = img->width, h = img->height, n = std::min(w, h) / 2 - 1;
    for (int i = 0; i <= n; ++i) {
      // Starts at the tip and widens downwards: at 16 x 16 the tip is (8, 4) and the base runs
      // from x = 1 to 15 on row 11. The other directions mirror or turn this.
      if (dir == 0) line(w / 2 - i, h / 4 + i, w / 2 + i, h / 4 + i, r, g, b);
      if (dir == 1) line(w / 2 - i, h - 1 - h / 4 - i, w / 2 + i, h - 1 - h / 4 - i, r, g, b);
      if (dir == 2) line(w / 4 + i, h / 2 - i, w / 4 + i, h / 2 + i, r, g, b);
      if (dir == 3) line(w - 1 - w / 4 - i, h / 2 - i, w - 1 - w / 4 - i, h / 2 + i, r, g, b);
    }
  }
};

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Chooses the size from the name, 16 x 16 unless a test matches. The first match wins, so exact
// cases come before the word searches.
void size_of(int number, const std::string& name, int* w, int* h) {
  *w = *h = 16;
  // Icon 0 stands for no icon and gets an empty image, which paint and gfx_draw_icon pass through
  // without drawing.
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
  if (name.size() > 4 && name.compare(name.size() - 4, 4, "Icon") == 0) name.resize(name.size() - 4);
  std::string out;
  for (char c : name)
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  // A name without capitals or digits would give no letters at all; its first character, in upper
  // case, takes their place.
  if (out.empty() && !name.empty()) out = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  // Three letters take 11 pixels, which still fits inside a 16 pixel tile.
  return out.substr(0, 3);
}

// The colour of a family of tools, so that related icons look related.
void family_colour(const std::string& n, uint8_t* r, uint8_t* g, uint8_t* b) {
  // The order decides when a name holds several of these words: CutterMatchIcon has both Cutter
  // and Match and takes the Cutter colour. Put a more specific word before a more general one.
  struct F { const char* word; uint8_t r, g, b; } families[] = {
      {"Cutter", 214, 120, 40}, {"Cut", 214, 120, 40},  {"Colony", 60, 150, 90},
      {"Band", 40, 90, 190},    {"Lane", 40, 90, 190},  {"Spot", 30, 140, 60},
      {"Detect", 30, 140, 60},  {"Match", 140, 60, 170}, {"Print", 90, 90, 90},
      {"Page", 90, 90, 90},     {"Volume", 170, 80, 40}, {"Overlay", 200, 150, 0},
      {"Text", 200, 150, 0},    {"Image", 20, 120, 160}, {"Crop", 20, 120, 160},
      {"Rotate", 20, 120, 160}, {"Graph", 150, 40, 80},  {"DB", 110, 70, 30},
      {"Database", 110, 70, 30}, {"Save", 40, 60, 140},  {"Open", 190, 150, 40},
  };
  for (const F& f : families)
    if (contains(n, f.word)) {
      *r = f.r, *g = f.g, *b = f.b;
      return;
    }
  *r = 70, *g = 100, *b = 150;
}

// Draws the glyph of an icon; false when it only has its letters.
bool draw_glyph(Painter& p, const std::string& n) {
  int w = p.img->width, h = p.img->height;
  // Despite its name this tests for any word in the icon's name, not only a direction. It is case
  // sensitive, which the tests below depend on.
  auto dir = [&](const char* s) {
    return contains(n, s);
  };
  if (dir("Arrow") || dir("Scroll")) {
    // Right is what remains when Up, Down and Left are absent, so an arrow name without a
    // direction would also point right.
    p.arrow(dir("Up") ? 0 : dir("Down") ? 1 : dir("Left") ? 2 : 3, 40, 40, 40);
    return true;
  }
  // Unchecked needs its own test because its small c keeps it from matching Checked. For the same
  // reason the tick below is drawn for Checked but not for Unchecked.
  if (dir("Checked") || dir("Unchecked") || dir("CheckPress")) {
    // The pressed state has a grey face of 200 instead of white, and it carries the tick too.
    p.rect(1, 1, w - 2, h - 2, dir("Press") ? 200 : 255, dir("Press") ? 200 : 255, dir("Press") ? 200 : 255);
    p.frame(1, 1, w - 2, h - 2, 64, 64, 64);
    if (dir("Checked") || dir("CheckPress")) {
      // Two strokes meeting at the low point: in a 12 x 12 box they go from (3, 6) to (5, 8) and
      // then up to (9, 3).
      p.line(3, h / 2, w / 2 - 1, h - 4, 0, 0, 0);
      p.line(w / 2 - 1, h - 4, w - 3, 3, 0, 0, 0);
    }
    return true;
  }
  if (dir("Radio")) {
    p.disc(w / 2, h / 2, w / 2 - 1, 255, 255, 255);
    // The ring goes over the white disc with the same centre and radius, so it darkens the disc's
    // own edge.
    p.disc(w / 2, h / 2, w / 2 - 1, 64, 64, 64, true);
    if (dir("On") || dir("Press")) p.disc(w / 2, h / 2, 2, 0, 0, 0);
    return true;
  }
  if (dir("Spinner")) {
    // The last character picks the dark dot: Spinner1 gives 0 and Spinner8 gives 7. The names must
    // go on ending in a digit from 1 to 8.
    int k = n.back() - '1';
    // Offsets from the centre, clockwise from the top, so stepping through the eight icons in
    // order turns the dark dot clockwise. The centre (8, 8) presumes the 16 x 16 size that size_of
    // gives these names.
    static const int dx[8] = {0, 4, 5, 4, 0, -4, -5, -4}, dy[8] = {-5, -4, 0, 4, 5, 4, 0, -4};
    for (int i = 0; i < 8; ++i) p.disc(8 + dx[i], 8 + dy[i], 1, i == k ? 20 : 180, i == k ? 20 : 180, i == k ? 20 : 180);
    return true;
  }
  if (n == "CloseBoxIcon" || n == "CloseIcon" || n == "CancelIcon" || n == "ErrorIcon" || n == "StopIcon") {
    if (n == "ErrorIcon" || n == "StopIcon") p.disc(w / 2, h / 2, w / 2 - 1, 200, 30, 30);
    // Does double duty: 255 makes a white cross for the two icons with a red disc, while 160 makes
    // a dark red one for those without, as green and blue then become 20.
    uint8_t c = n == "ErrorIcon" || n == "StopIcon" ? 255 : 160;
    p.line(4, 4, w - 5, h - 5, c, c == 255 ? 255 : 20, c == 255 ? 255 : 20);
    p.line(4, h - 5, w - 5, 4, c, c == 255 ? 255 : 20, c == 255 ? 255 : 20);
    return true;
  }
  if (n == "AlertIcon") {
    // The row works out as 1 + i and the half width as i / 2. At 16 x 16 the triangle grows from
    // one pixel on row 1 to x = 2 to 14 on row 14.
    for (int i = 0; i < h - 2; ++i) p.line(w / 2 - i / 2, h - 2 - (h - 3 - i), w / 2 + i / 2, h - 2 - (h - 3 - i), 240, 200, 0);
    // The stroke and the dot of the exclamation mark, on rows 4 to 9 and row 11 of a 16 pixel
    // icon. They must follow the triangle, which would cover them.
    p.rect(w / 2, 4, w / 2, h - 7, 0, 0, 0);
    p.put(w / 2, h - 5, 0, 0, 0);
    return true;
  }
  if (n == "InfoIcon" || n == "SmallInfoIcon" || n == "HelpIcon" || n == "QueryIcon" || n == "HelpBalloonIcon") {
    p.disc(w / 2, h / 2, w / 2 - 1, 40, 90, 200);
    // Moving back 1 and 2 pixels centres the 3 x 5 letter on the middle of the disc. Names without
    // Info get a Q, the help icons included.
    p.letter(w / 2 - 1, h / 2 - 2, n.find("Info") != std::string::npos ? 'I' : 'Q', 255, 255, 255);
    return true;
  }
  if (n == "ZoomInIcon" || n == "ZoomOutIcon") {
    p.disc(6, 6, 5, 40, 40, 40, true);
    p.line(9, 9, 14, 14, 40, 40, 40);
    p.line(4, 6, 8, 6, 40, 40, 40);
    // The bar alone means zoom out; this upright stroke turns it into a plus.
    if (n == "ZoomInIcon") p.line(6, 4, 6, 8, 40, 40, 40);
    return true;
  }
  if (dir("Folder") || dir("Dir")) {
    p.rect(1, 4, 14, 13, 230, 190, 60);
    // The tab goes on before the frame, so the frame's top edge runs across the tab's lowest row.
    p.rect(1, 2, 6, 4, 230, 190, 60);
    p.frame(1, 4, 14, 13, 150, 110, 20);
    return true;
  }
  // Nothing has been drawn when control gets here, so paint can start its lettered forms on a
  // clean background.
  return false;
}

void paint(IconImage* img, int number) {
  std::string n = kNames[number];
  Painter p{img};
  // Whatever stays untouched must hold the clear colour, since gfx_draw_icon treats exactly that
  // colour as see-through. A shape drawn in the same colour would vanish.
  p.rect(0, 0, img->width - 1, img->height - 1, ICON_CLEAR_R, ICON_CLEAR_G, ICON_CLEAR_B);
  // The empty icon stops here, before any shape is worked out from a width of zero.
  if (img->width == 0 || draw_glyph(p, n)) return;
  int w = img->width, h = img->height;
  std::string letters = initials(n);
  if (contains(n, "File")) {
    // A page with a folded corner and the kind's letters.
    p.rect(2, 0, w - 3, h - 1, 255, 255, 255);
    p.frame(2, 0, w - 3, h - 1, 90, 90, 90);
    p.line(w - 6, 0, w - 3, 3, 90, 90, 90);
    // Drops the last letter unless it is the only one: TextFileIcon gives TF and shows T,
    // TIFFileIcon was already cut to TIF and shows TI, and FileIcon keeps its F.
    letters = letters.substr(0, letters.size() > 1 ? letters.size() - 1 : 1);
    if (letters.size() > 3) letters.resize(3);
    if (letters.size() > 2 && w <= 16) letters.resize(2);
    // Each letter takes 4 pixels, 3 and a gap; the added 1 discounts the gap after the last. Two
    // letters in 16 pixels start at (16 - 8 + 1) / 2 = 4.
    int x = (w - static_cast<int>(letters.size()) * 4 + 1) / 2;
    for (char c : letters) p.letter(x, h / 2 - 2, c, 30, 30, 120), x += 4;
    return;
  }
  uint8_t r, g, b;
  family_colour(n, &r, &g, &b);
  p.rect(1, 1, w - 2, h - 2, r, g, b);
  // Two frames, one wider and one taller, make a two pixel border at half brightness and leave the
  // four corner pixels clear, so the tile looks rounded.
  p.frame(0, 1, w - 1, h - 2, r / 2, g / 2, b / 2);
  p.frame(1, 0, w - 2, h - 1, r / 2, g / 2, b / 2);
  if (letters.size() > 3) letters.resize(3);
  // Tiles 32 or more wide use letters of twice the size. At 32 pixels three letters start at (32 -
  // 24 + 2) / 2 = 5 and end at column 26.
  int scale = w >= 32 ? 2 : 1;
  int advance = 4 * scale;
  int x = (w - static_cast<int>(letters.size()) * advance + scale) / 2;
  for (char c : letters) {
    if (scale == 1) {
      p.letter(x, h / 2 - 2, c, 255, 255, 255);
    } else {
      // Renders the letter at normal size into a 3 x 5 scratch image, which is then read back and
      // each lit pixel drawn as a 2 x 2 block. The scratch starts black, so a non-zero red byte
      // marks a lit pixel.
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

// Filled on first use and not replaced afterwards, so a pointer from icon_image stays good for the
// rest of the run. The table owns the images; callers must not delete them.
std::unique_ptr<IconImage> g_images[ICON_COUNT];

}  // namespace

// Returns null for a number outside the table. Icon 0 is valid and yields an image of zero size,
// not null.
const IconImage* icon_image(int number) {
  if (number < 0 || number >= ICON_COUNT) return nullptr;
  if (!g_images[number]) {
    auto img = std::make_unique<IconImage>();
    size_of(number, kNames[number], &img->width, &img->height);
    img->depth = 24;
    // The size has to be known and the pixels allocated before paint runs, because Painter writes
    // straight into this vector.
    img->pixels.assign(static_cast<std::size_t>(img->width * img->height * 3), 0);
    paint(img.get(), number);
    // Stored only once it is complete; if an allocation throws earlier, the slot stays empty and
    // the next request starts over.
    g_images[number] = std::move(img);
  }
  return g_images[number].get();
}

const char* icon_name(int number) { return number >= 0 && number < ICON_COUNT ? kNames[number] : nullptr; }

// Searches the table from the start for an exact, case-sensitive match with any Icon suffix
// included. Null and unknown names give -1, while eNullIcon gives 0.
int icon_number(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < ICON_COUNT; ++i)
    if (std::strcmp(kNames[i], name) == 0) return i;
  return -1;
}

// Finds out by drawing: runs draw_glyph on a throwaway 16 x 16 image, so the answer cannot drift
// from what paint does. The icon's real size does not matter, as the choice of glyph depends on
// the name alone.
bool icon_has_glyph(int number) {
  if (number <= 0 || number >= ICON_COUNT) return false;
  IconImage scratch{16, 16, 24, std::vector<uint8_t>(16 * 16 * 3, 0)};
  Painter p{&scratch};
  return draw_glyph(p, kNames[number]);
}

// Draws an image with its bottom left pixel at (x, y), one filled rectangle per visible pixel.
// Returns -1 without drawing for a null argument, a depth other than 24 or an indexed printer
// page, otherwise 0.
int gfx_draw_icon(vgc* g, const IconImage* image, int x, int y, bool disabled) {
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
      if (px[0] == ICON_CLEAR_R && px[1] == ICON_CLEAR_G && px[2] == ICON_CLEAR_B) continue;
      // A disabled icon loses every second pixel in a checkerboard, so the background shows
      // through.
      if (disabled && ((row + col) & 1)) continue;
      vgi_set_color_rgb(g, gfx_palentry{0, px[0], px[1], px[2], 0});
      // Image rows run down while window rows run up: with y = 100 and a height of 16, row 0 lands
      // on 115 and row 15 on 100.
      int py = y + image->height - 1 - row;
      vgi_fill_rect(g, x + col, py, x + col, py);
    }
  vgi_restore_color(g, saved);
  return 0;
}
