// The simulated stage of the spot cutters: what the cutter's camera sees.
// The scene is a small text file named by GELVARA_STAGE_SCENE, shared by
// the stand-in camera libraries (testing/camera_sim/) and the simulators
// that change the stage (a robot that cuts holes, a test that lays a gel
// down). Every writer replaces the file whole: it writes a temporary file
// beside it and renames it into place, so a reader never sees half a scene.
//
// The file has one item a line, "#" starting a comment; a word with spaces
// is written in double quotes. Unknown items are kept as they are.
//
//   mapping MM_PER_PIXEL ROTATION_DEG CENTRE_X_MM CENTRE_Y_MM [HEIGHT_MM [K1 [MIRRORED]]]
//       the stage point under the sensor's centre, the size of a pixel on
//       the stage, the sensor's rotation against the stage axes (positive
//       turns the stage's x axis towards its y axis) and the camera's height
//       above the stage; k1 is the radial lens distortion: a point at the
//       normalised radius r (1 at a corner of the sensor) is seen at the
//       stage distance of r (1 + k1 r^2)
//       MIRRORED 1: the sensor sees the stage mirrored left to right, as
//       the cutters' cameras do (their images are turned round again)
//   stage WIDTH_MM HEIGHT_MM      the lit stage, from (0, 0); dark around it
//   light off|white|uv
//   levels BIAS WHITE_PER_MS UV_PER_MS UV_BACKGROUND_PER_MS
//   falloff F                     the light at the sensor's corners is 1 - F
//                                 of that at its centre (quadratic in radius)
//   noise SEED READ_SIGMA SHOT_FACTOR   shot noise variance SHOT_FACTOR x value
//   dark RATE_PER_S_AT_0C DOUBLING_C    dark current, doubling every DOUBLING_C
//   temperature AMBIENT_C COOLING_C_PER_S MAX_COOLING_C
//   sensor CHIP MODEL SERIAL WIDTH HEIGHT BITS    one camera on the bus each
//   hot X Y RATE_PER_MS | deadpixel X Y | saturated X Y   (sensor pixels)
//   grid X_MM Y_MM COLUMNS ROWS [DOT_MM [ROTATION_DEG]]  the 10 mm template:
//                                 opaque dots 10 mm apart from (X, Y)
//   crossings X_MM Y_MM COLUMNS ROWS [LINE_MM [ROTATION_DEG [ROW_PITCH_MM [PRINTED]]]]
//                                 the crossing template of the lens step: an
//                                 opaque sheet over the whole stage with clear
//                                 lines 10 mm apart (rows ROW_PITCH_MM apart
//                                 when given) crossing at (X, Y) + (10 c, 10 r),
//                                 each line reaching half a pitch beyond the
//                                 last crossing; edges are drawn with their
//                                 pixel coverage
//   puck X_MM Y_MM DIAMETER_MM [HEIGHT_MM [WELL_MM [THROUGH]]]   an opaque
//                                 disc; with a well, a calibration puck: a
//                                 bright disc with a dark well of that
//                                 diameter in its middle; THROUGH 1: the well
//                                 is a hole through an opaque puck, showing
//                                 the lit stage (the second model's pucks)
//   hole X_MM Y_MM DIAMETER_MM                 a cut hole: the stage shows
//   gel SEED X_MM Y_MM ROTATION_DEG MM_PER_GEL_PIXEL WIDTH HEIGHT SPOTS
//       a synthetic gel (testing/synthetic_gels.h) with its top left corner
//       at (X, Y), turned about that corner
//   fault NAME [VALUE]            a fault the stand-ins are to show
//
// Stage coordinates are millimetres with y growing in the direction of the
// sensor's rows when the rotation is 0.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gvtest {

inline constexpr const char* kStageSceneVariable = "GELVARA_STAGE_SCENE";
inline constexpr double kGridTemplatePitchMm = 10.0;

enum class StageLight { Off, White, Uv };

struct SceneSensor {
  std::string chip = "ICX205";
  std::string model = "Stand-in camera";
  std::string serial = "A00000001";
  int width = 1600, height = 1200;
  int bits = 12;
};

struct ScenePixel {
  int x = 0, y = 0;
  double rate_per_ms = 0;  // hot pixels only
};

enum class SceneObjectKind { Grid, Puck, Hole, Gel, Crossings };

struct SceneObject {
  SceneObjectKind kind = SceneObjectKind::Puck;
  double x_mm = 0, y_mm = 0;
  double diameter_mm = 0;  // pucks, holes; the grid's dots
  double height_mm = 0;    // pucks: their top above the stage
  double well_mm = 0;      // pucks: the diameter of their well (0: none)
  bool through_well = false;  // pucks: the well a lit hole through the puck
  double rotation_deg = 0; // grid, gel
  int columns = 0, rows = 0;  // grid, crossings
  double line_mm = 0;         // crossings: the lines' width
  double row_pitch_mm = kGridTemplatePitchMm;  // crossings
  // crossings: dark lines printed on a clear sheet, rather than clear lines
  // on an opaque one
  bool printed = false;
  // Gels.
  uint64_t seed = 1;
  double mm_per_gel_pixel = 0.1;
  int gel_width = 0, gel_height = 0, spots = 0;
};

struct CutterScene {
  // Mapping of the sensor onto the stage.
  double mm_per_pixel = 0.1;
  double rotation_deg = 0;
  double centre_x_mm = 80, centre_y_mm = 60;
  double camera_height_mm = 400;
  double distortion_k1 = 0;
  bool mirrored = false;
  double stage_width_mm = 250, stage_height_mm = 200;

  StageLight light = StageLight::White;
  double bias = 100;                  // counts of a dark frame
  double white_per_ms = 30;           // counts per ms of the lit stage's centre
  double uv_per_ms = 20;              // counts per ms of the brightest glowing spot
  double uv_background_per_ms = 0.5;  // counts per ms of the stage under UV
  double falloff = 0.2;

  uint64_t noise_seed = 1;
  double read_sigma = 0;
  double shot_factor = 0;

  double dark_per_s_at_0c = 0;
  double dark_doubling_c = 6;
  double ambient_c = 20;
  double cooling_c_per_s = 2;
  double max_cooling_c = 40;

  std::vector<SceneSensor> sensors{SceneSensor{}};
  std::vector<ScenePixel> hot, dead, saturated;
  std::vector<SceneObject> objects;
  std::map<std::string, std::string> faults;  // name -> value ("" for a flag)
  std::vector<std::string> other_lines;       // items this reader does not know

  bool hasFault(const std::string& name) const { return faults.count(name) != 0; }
  std::optional<std::string> fault(const std::string& name) const;
};

// Parses a scene; throws std::runtime_error naming the line it cannot read.
CutterScene parseCutterScene(const std::string& text);
std::string formatCutterScene(const CutterScene& scene);
// Reads a scene file; a missing file is the default scene.
CutterScene readCutterScene(const std::string& path);
// Writes through a temporary beside the file, renamed into place; throws
// std::runtime_error when it cannot.
void writeCutterScene(const std::string& path, const CutterScene& scene);
// The scene GELVARA_STAGE_SCENE names, or the default scene when it is unset.
CutterScene cutterSceneFromEnvironment();

// The sensor's temperature `seconds` after regulation to `setpoint_c` was
// switched on at `start_c`: it moves at the cooling rate towards the setpoint,
// no lower than the ambient less the cooler's reach.
double sceneSensorTemperature(const CutterScene& scene, double start_c, double setpoint_c,
                              double seconds);

// One exposure: the region in sensor pixels, its binning (the pixels of a
// bin are summed), the shutter, and the sensor's temperature; `frame`
// varies the noise from one exposure to the next.
struct SceneExposure {
  int sensor = 0;  // index into the scene's sensors
  uint32_t exposure_ms = 10;
  bool shutter_open = true;
  int left = 0, top = 0, width = 0, height = 0;  // 0 width or height: the whole sensor
  int bin_x = 1, bin_y = 1;
  double temperature_c = 20;
  uint64_t frame = 0;
};

// The image of one exposure, (width / bin_x) x (height / bin_y) pixels row
// after row, clipped to the sensor's bit depth. The same scene and exposure
// give the same pixels.
std::vector<uint16_t> renderCutterScene(const CutterScene& scene, const SceneExposure& exposure);

// The stage point (mm) seen at the centre of sensor pixel (x, y), and the
// sensor position (pixels, the centre of pixel i at i + 0.5) of a stage
// point on the stage plane.
struct StagePoint {
  double x = 0, y = 0;
};
StagePoint scenePixelToStage(const CutterScene& scene, const SceneSensor& sensor, double px,
                             double py);
StagePoint sceneStageToPixel(const CutterScene& scene, const SceneSensor& sensor, double sx,
                             double sy);
// The stage position of crossing (column, row) of a crossing template.
StagePoint sceneCrossingAt(const SceneObject& crossings, int column, int row);

}  // namespace gvtest
