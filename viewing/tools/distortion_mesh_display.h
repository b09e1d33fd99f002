// "Show Distortion Mesh": in every gel window of an experiment window's
// group, how the gel is bent against the master. A regular grid laid over
// the master's gel spots is carried into each member through the spot
// matches (the member's position mapper) and drawn over the member's gel;
// the master shows the regular grid. "Set Distortion Mesh Properties"
// chooses the grid's rows, columns and colour, keeps them in the
// "DistortionMesh" section of the display settings and rebuilds the meshes
// on display.
#pragma once
#include <cstdint>
#include <memory>

#include "panels/panel_base.h"
#include "viewing/distortion_mesh.h"
#include "window/graphics/color_table.h"
#include "window/windows/event_handler.h"
#include "window/windows/placement.h"

class Gvrwin;
class MatchSet;
struct CommandRecord;
struct vgc;

// The display settings section of the mesh.
inline constexpr const char* kMeshDisplaySection = "DistortionMesh";
inline constexpr const char* kMeshDisplayHandlerName = "Distortion mesh";
inline constexpr const char* kMeshDisplayFailed = "Unable to display distortion mesh.";

// Rows and columns of a grid: the dialog's range and the default.
constexpr int kMeshCountMin = 5;
constexpr int kMeshCountMax = 40;
constexpr int kMeshCountDefault = 10;

// A count from the settings file kept inside the range: a hand-edited
// section may hold anything, and the mesh refuses fewer than two rows while
// a huge count fails allocating.
int mesh_display_clamp_count(int count);
// The sliders run from "small" (0) to "large" (1): v stands for the count
// trunc((1 - v) x 35 + 5), and a count n sits at 1 - (n - 5) / 35.
int mesh_display_count_of_slider(float value);
float mesh_display_slider_of_count(int count);

// What a grid is made of: the section's width (columns), height (rows) and
// colour, or 10, 10 and colour tag 207 without the section.
struct MeshDisplaySettings {
  int rows = kMeshCountDefault;
  int columns = kMeshCountDefault;
  ColorSpec color = ColorSpec::mFromTag(kMeshColorTag);
};
// The section read (counts clamped), or the defaults when it is missing.
MeshDisplaySettings mesh_display_load_settings();
// Writes the three into the section, keeping its other keys.
void mesh_display_save_settings(const MeshDisplaySettings& settings);

// The mesh of gel `member` of the experiment (0 the master) over the
// master's gel spots: the regular grid of cell centres for the master; for
// a member each node is the master's node carried by the position mapper of
// (master, member). Null when the experiment has no master or master gel
// spots, when the member lacks its gel spots or its list against the
// master, or when the mapper knows no position (too few matched pairs).
std::unique_ptr<DistortionMesh> mesh_display_build(MatchSet* experiment, int member,
                                                   const MeshDisplaySettings& settings);

// The display on one gel window: draws its mesh over the gel.
class CDistortionMeshEventHandler : public CSkelEventHandler {
 public:
  // Builds the mesh at once (a gel without one draws nothing).
  CDistortionMeshEventHandler(int code, MatchSet* experiment, int member);
  ~CDistortionMeshEventHandler() override;

  int draw(Gvrwin* window, vgc* g, const Imgbox& rect, int mode) override;

  // Makes the mesh again from the current settings. With no master gel
  // spots there is nothing to build on and the old mesh stays.
  void mRebuild();

  MatchSet* mExperiment() const { return m_experiment; }
  int mMember() const { return m_member; }
  const DistortionMesh* mMesh() const { return m_mesh.get(); }

 private:
  MatchSet* m_experiment;
  int m_member;
  std::unique_ptr<DistortionMesh> m_mesh;
};

// "Distortion Mesh Properties".
class CDistortionMeshPropertiesPanel : public CPanel {
 public:
  enum : int32_t {
    kHeightLabel = 101,
    kHeightSmall = 102,
    kHeightSlider = 103,
    kHeightLarge = 104,
    kWidthLabel = 105,
    kWidthSmall = 106,
    kWidthSlider = 107,
    kWidthLarge = 108,
    kColorLabel = 109,
    kColorSwatch = 110,
    kColorChoose = 111,
    kApply = 112,
    kDefault = 113,
    kCancel = 114,
  };
  // The modal result of Apply.
  static constexpr int kApplied = 0;

  // Starts from the section, over the defaults.
  explicit CDistortionMeshPropertiesPanel(const PlacementDesc& placement);

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnSliderEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Runs the colour chooser over the colour; true when one was chosen.
  virtual bool mChooseColor();

  int m_width = kMeshCountDefault;   // columns
  int m_height = kMeshCountDefault;  // rows
  ColorSpec m_color = ColorSpec::mFromTag(kMeshColorTag);

 private:
  bool mSliderMoved(int32_t ident);
  PlacementDesc m_placement;
};

// 4740 puts a display on every gel window of the command's group; 4741
// opens the properties and, on Apply, shows the meshes anew.
int cmd_show_distortion_mesh(CommandRecord* record);
int cmd_distortion_mesh_properties(CommandRecord* record);
void distortion_mesh_display_install();
