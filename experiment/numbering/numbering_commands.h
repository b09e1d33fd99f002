// The user's road to the spot numbers and the calibration: the SSP grid
// over the master (1531), entering and removing an Mr/pI standard at the
// cursor (1544, 1545; click tools) and the Mr/pI grid (1546). The questions
// and notices go through one object so that tests read the same texts the
// toolkit shows.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/coordinates.h"

class GelSpots;
class Gvrwin;
struct CommandRecord;
struct PlacementDesc;
struct SymbolFlags;
struct vgc;

enum : int32_t {
  NUM_CMD_PLOT_SSP_GRID = 1531,   // "Plot SSP Grid"
  NUM_CMD_ENTER_MR_PI = 1544,     // "Enter MrpI Data"
  NUM_CMD_REMOVE_MR_PI = 1545,    // "Remove MrpI Data"
  NUM_CMD_PLOT_MR_PI_GRID = 1546, // "Plot MrpI Grid"
};

// The spot-marking layers of the two grids.
constexpr uint32_t kNumSspGridLayer = 0x200;
constexpr uint32_t kNumMrPiGridLayer = 0x800;
// Colour tags of the grids and their captions.
constexpr int kNumSspGridTag = 224;
constexpr int kNumMrPiGridTag = 221;
// The audit category of the calibration commands.
constexpr int kNumAuditCategory = 401;

// The questions of the commands. The default asks with the toolkit's
// alerts.
class NumberingDialogs {
 public:
  virtual ~NumberingDialogs() = default;
  virtual void mAlert(int kind, const char* message, const char* detail, const PlacementDesc* placement);
  // True only for Yes.
  virtual bool mAskYesNo(const char* message, const char* detail, const PlacementDesc* placement);
  // The alert with the two entries "Mr" and "pI", prefilled with the texts;
  // false for Cancel, else the texts as the user left them.
  virtual bool mAskMrPi(const char* title, std::string* mr, std::string* pi, const PlacementDesc* placement);
  // The one-line prompt with the text prefilled (length characters at
  // most); false when it is closed, else the text as the user left it.
  virtual bool mAskText(const char* prompt, std::string* text, int length, const PlacementDesc* placement);
};
NumberingDialogs& numbering_dialogs();
// Null returns to the default; the caller keeps ownership.
void numbering_set_dialogs(NumberingDialogs* dialogs);

int cmd_plot_ssp_grid(CommandRecord* record);
int cmd_enter_mr_pi(CommandRecord* record);
int cmd_remove_mr_pi(CommandRecord* record);
int cmd_plot_mr_pi_grid(CommandRecord* record);

// The overlays, drawn at each redraw of the window.
void ssp_grid_draw(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox& area);
void mrpi_grid_draw(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox& area);

// The numbering's part of the start-up: the SSP manager and the Mr/pI
// calculation the gel spots ask for, and the command rows.
void numbering_install();
