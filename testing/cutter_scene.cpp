// The simulated stage: its file and the camera's image of it.
#include "testing/cutter_scene.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testing/synthetic_gels.h"

namespace gvtest {

namespace {

// Turns a line-based description of a camera's stage into a scene, writes it back as text, and
// computes the picture a sensor would take of it. The parser splits a line into words, reads them
// by position with error reports that name the line, and fills a scene that starts from the
// header's defaults; the formatter writes the same keys, so its output can be parsed again. The
// renderer maps a sensor pixel to a stage point, passes the light there through the scene's
// objects in list order, and then adds bias, dark current, noise and pixel defects. The order of
// the objects is therefore part of the scene, and parser and formatter both keep it.
constexpr double kPi = 3.14159265358979323846;
// A gel's stain as an optical density: a pixel of value v lets exp(-v /
// kGelDensityScale) of the light through; under UV a spot of kGelGlowFull
// glows at the scene's full UV rate.
constexpr double kGelDensityScale = 4000;
constexpr double kGelGlowFull = 10000;
constexpr double kPuckTransmission = 0.03;
// A calibration puck outside its well, against the lit stage.
constexpr double kPuckBrightness = 1.6;
constexpr double kDefaultGridDotMm = 1.0;
constexpr double kDefaultCrossingLineMm = 0.5;
// The light the crossing template's opaque sheet lets through.
constexpr double kCrossingSheetTransmission = 0.05;
constexpr int kDistortionInversions = 20;

// A "#" starts a comment where a word could begin, so a#b stays one word. A quoted word may be
// empty or hold spaces and "#"; its quotes are dropped.
std::vector<std::string> splitWords(const std::string& line, int line_number) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos)
        throw std::runtime_error("stage scene line " + std::to_string(line_number) + ": unterminated quote");
      word = line.substr(i + 1, end - i - 1);
      // Continues just behind the closing quote, so text that touches it starts a new word: "a"b
      // gives a and b.
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

std::string quoted(const std::string& word) { return "\"" + word + "\""; }

// Seventeen significant digits are enough for a double to survive being written and parsed again
// unchanged.
std::string number(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

// Reads the words of one line by position. Word 0 is the item's key, so values count from 1 and
// count() leaves the key out. It keeps a reference to the words, which must outlive it, and needs
// at least one word because count() subtracts one.
class LineReader {
 public:
  LineReader(const std::vector<std::string>& words, int line_number) : words_(words), line_(line_number) {}
  size_t count() const { return words_.size() - 1; }
  // The whole word must be a finite number: 12mm fails on the leftover text, and 1e999 fails
  // because it overflows to infinity.
  double real(size_t i) const {
    const std::string& w = word(i);
    char* end = nullptr;
    const double v = std::strtod(w.c_str(), &end);
    if (w.empty() || *end != '\0' || !std::isfinite(v)) fail("not a number: " + w);
    return v;
  }
  // The fallback stands in for a value missing from the end of the line; a value that is present
  // but malformed still fails.
  double real(size_t i, double fallback) const { return i <= count() ? real(i) : fallback; }
  // Goes through real(), so 3.0 and 3e2 pass as whole numbers while 3.5 is refused.
  int integer(size_t i) const {
    const double v = real(i);
    if (v != std::floor(v)) fail("not a whole number: " + word(i));
    return int(v);
  }
  const std::string& word(size_t i) const {
    if (i > count()) fail("too few values");
    return words_[i];
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("stage scene line " + std::to_string(line_) + " (" + words_[0] + "): " + what);
  }

 private:
  const std::vector<std::string>& words_;
  int line_;
};

// An object of a kind at the stage point of the line's first two values.
SceneObject placedAt(const LineReader& r, SceneObjectKind kind, size_t first) {
  // `first` is the position of the x value: 1 for most kinds, 2 for a gel, whose seed comes before
  // its place.
  SceneObject o;
  o.kind = kind;
  o.x_mm = r.real(first);
  o.y_mm = r.real(first + 1);
  return o;
}

ScenePixel pixelAt(const LineReader& r, bool with_rate) {
  ScenePixel p;
  p.x = r.integer(1);
  p.y = r.integer(2);
  if (with_rate) p.rate_per_ms = r.real(3);
  return p;
}

// The sensor's centre in pixels and half its diagonal, the unit of the
// distortion's radius.
struct SensorFrame {
  double cx, cy, half_diagonal;
};
SensorFrame frameOf(const SceneSensor& sensor) {
  const double cx = sensor.width / 2.0, cy = sensor.height / 2.0;
  // A 1600 x 1200 sensor gives the centre (800, 600) and a half diagonal of 1000 pixels. The
  // minimum of 1 keeps the later divisions by it away from zero.
  return {cx, cy, std::max(1.0, std::hypot(cx, cy))};
}

// The gels of a scene drawn once per rendering.
struct DrawnGel {
  // Points into the scene's own object list, so the scene must stay in place and unchanged while
  // this is used.
  const SceneObject* object = nullptr;
  SyntheticGel gel;
};

// Looks up the gel at a stage point, blending the four nearest gel pixels, or returns -1 where the
// gel does not reach. The point is turned back by the gel's rotation about its top left corner and
// then scaled to gel pixels.
double gelValue(const DrawnGel& g, double sx, double sy) {
  const SceneObject& o = *g.object;
  const double a = -o.rotation_deg * kPi / 180;
  const double dx = sx - o.x_mm, dy = sy - o.y_mm;
  // The half moves from edge to centre counting, so that whole numbers fall on pixel centres: at
  // 0.1 mm per gel pixel, a point 0.25 mm along an unturned gel gives 2.5 - 0.5 = 2, the middle of
  // pixel 2.
  const double gx = (dx * std::cos(a) - dy * std::sin(a)) / o.mm_per_gel_pixel - 0.5;
  const double gy = (dx * std::sin(a) + dy * std::cos(a)) / o.mm_per_gel_pixel - 0.5;
  if (gx < -0.5 || gy < -0.5 || gx > g.gel.width - 0.5 || gy > g.gel.height - 0.5) return -1;
  // In the outer half pixel of the gel there is no neighbour to blend with. The clamps repeat the
  // edge pixel there: gx = -0.3 gives x0 = 0 and fx = 0, which is pixel 0 alone.
  const int x0 = std::clamp(int(std::floor(gx)), 0, g.gel.width - 1);
  const int y0 = std::clamp(int(std::floor(gy)), 0, g.gel.height - 1);
  const int x1 = std::min(x0 + 1, g.gel.width - 1), y1 = std::min(y0 + 1, g.gel.height - 1);
  const double fx = std::clamp(gx - x0, 0.0, 1.0), fy = std::clamp(gy - y0, 0.0, 1.0);
  auto at = [&](int x, int y) { return double(g.gel.pixels[size_t(y) * size_t(g.gel.width) + size_t(x)]); };
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

bool insideDisc(const SceneObject& o, double sx, double sy) {
  return std::hypot(sx - o.x_mm, sy - o.y_mm) <= o.diameter_mm / 2;
}

// Turns the point into the template's own axes, in units of the pitch, and tests the one dot
// nearest to it. With 10 mm between dots, u = 2.04 and v = 0 round to column 2, row 0, at 0.4 mm
// from its centre, which is inside a 1 mm dot.
bool onGridDot(const SceneObject& o, double sx, double sy) {
  const double a = -o.rotation_deg * kPi / 180;
  const double dx = sx - o.x_mm, dy = sy - o.y_mm;
  const double u = (dx * std::cos(a) - dy * std::sin(a)) / kGridTemplatePitchMm;
  const double v = (dx * std::sin(a) + dy * std::cos(a)) / kGridTemplatePitchMm;
  const double col = std::round(u), row = std::round(v);
  if (col < 0 || row < 0 || col >= o.columns || row >= o.rows) return false;
  const double dot = o.diameter_mm > 0 ? o.diameter_mm : kDefaultGridDotMm;
  return std::hypot(u - col, v - row) * kGridTemplatePitchMm <= dot / 2;
}

// The part of a pixel of the given size (mm) around a stage point that the
// crossing template's clear lines cover, from the distance to the nearest
// line across each axis.
double crossingCoverage(const SceneObject& o, double sx, double sy, double mm_per_pixel) {
  const double a = -o.rotation_deg * kPi / 180;
  const double dx = sx - o.x_mm, dy = sy - o.y_mm;
  const double u = (dx * std::cos(a) - dy * std::sin(a)) / kGridTemplatePitchMm;
  const double v = (dx * std::sin(a) + dy * std::cos(a)) / o.row_pitch_mm;
  // Lines end half a pitch outside the outermost crossings; beyond that the sheet has no clear
  // part.
  if (u < -0.5 || v < -0.5 || u > o.columns - 0.5 || v > o.rows - 0.5) return 0;
  const double half = (o.line_mm > 0 ? o.line_mm : kDefaultCrossingLineMm) / 2 / mm_per_pixel;
  // Distance and half width are compared in pixels, giving an edge that ramps over one pixel. For
  // a 0.5 mm line at 0.1 mm per pixel the half width is 2.5: a point 0.2 mm away is covered fully,
  // 0.25 mm by half and 0.3 mm not at all.
  auto cover = [&](double distance_mm) { return std::clamp(half - distance_mm / mm_per_pixel + 0.5, 0.0, 1.0); };
  const double across_columns = std::fabs(u - std::round(u)) * kGridTemplatePitchMm;
  const double across_rows = std::fabs(v - std::round(v)) * o.row_pitch_mm;
  // Taking the larger cover, not the sum, keeps a crossing from counting its two lines twice.
  return std::max(cover(across_columns), cover(across_rows));
}

}  // namespace

// The forward counterpart of the turn in crossingCoverage: offsets along the template's axes are
// rotated onto the stage. With a rotation of 90 degrees, column 1 of row 0 lies 10 mm from the
// origin along y.
StagePoint sceneCrossingAt(const SceneObject& o, int column, int row) {
  const double a = o.rotation_deg * kPi / 180;
  const double u = column * kGridTemplatePitchMm, v = row * o.row_pitch_mm;
  return {o.x_mm + u * std::cos(a) - v * std::sin(a), o.y_mm + u * std::sin(a) + v * std::cos(a)};
}

// No value means the fault is not set; an empty string means it is set as a plain flag.
std::optional<std::string> CutterScene::fault(const std::string& name) const {
  const auto it = faults.find(name);
  if (it == faults.end()) return std::nullopt;
  return it->second;
}

CutterScene parseCutterScene(const std::string& text) {
  CutterScene s;
  // The default scene already holds one sensor. It is removed so that sensor lines build the list
  // from nothing, and put back at the end if the text names none.
  s.sensors.clear();
  std::istringstream in(text);
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    const std::vector<std::string> words = splitWords(line, line_number);
    if (words.empty()) continue;
    const LineReader r(words, line_number);
    const std::string& key = words[0];
    if (key == "mapping") {
      s.mm_per_pixel = r.real(1);
      s.rotation_deg = r.real(2);
      s.centre_x_mm = r.real(3);
      s.centre_y_mm = r.real(4);
      // A missing height leaves the current one, while a missing distortion or mirror flag goes
      // back to 0.
      s.camera_height_mm = r.real(5, s.camera_height_mm);
      s.distortion_k1 = r.real(6, 0);
      s.mirrored = r.real(7, 0) != 0;
      // Both are divisors later: the pixel size in the mapping from stage to pixel, the height in
      // the puck's perspective.
      if (!(s.mm_per_pixel > 0) || !(s.camera_height_mm > 0)) r.fail("sizes must be positive");
    } else if (key == "stage") {
      s.stage_width_mm = r.real(1);
      s.stage_height_mm = r.real(2);
    } else if (key == "light") {
      const std::string& v = r.word(1);
      if (v == "off") s.light = StageLight::Off;
      else if (v == "white") s.light = StageLight::White;
      else if (v == "uv") s.light = StageLight::Uv;
      else r.fail("unknown light " + v);
    } else if (key == "levels") {
      s.bias = r.real(1);
      s.white_per_ms = r.real(2);
      s.uv_per_ms = r.real(3);
      s.uv_background_per_ms = r.real(4);
    } else if (key == "falloff") {
      s.falloff = r.real(1);
    } else if (key == "noise") {
      s.noise_seed = uint64_t(r.integer(1));
      s.read_sigma = r.real(2);
      s.shot_factor = r.real(3);
    } else if (key == "dark") {
      s.dark_per_s_at_0c = r.real(1);
      s.dark_doubling_c = r.real(2);
      if (!(s.dark_doubling_c > 0)) r.fail("the doubling must be positive");
    } else if (key == "temperature") {
      s.ambient_c = r.real(1);
      s.cooling_c_per_s = r.real(2);
      s.max_cooling_c = r.real(3);
    } else if (key == "sensor") {
      SceneSensor sensor;
      sensor.chip = r.word(1);
      sensor.model = r.word(2);
      sensor.serial = r.word(3);
      sensor.width = r.integer(4);
      sensor.height = r.integer(5);
      sensor.bits = r.integer(6);
      // The bit limit matches the rendered image, whose pixels are 16 bits wide.
      if (sensor.width <= 0 || sensor.height <= 0 || sensor.bits < 1 || sensor.bits > 16)
        r.fail("a sensor needs a size and 1 to 16 bits");
      s.sensors.push_back(sensor);
    } else if (key == "hot") {
      s.hot.push_back(pixelAt(r, true));
    } else if (key == "deadpixel") {
      s.dead.push_back(pixelAt(r, false));
    } else if (key == "saturated") {
      s.saturated.push_back(pixelAt(r, false));
    } else if (key == "grid") {
      SceneObject o = placedAt(r, SceneObjectKind::Grid, 1);
      o.columns = r.integer(3);
      o.rows = r.integer(4);
      o.diameter_mm = r.real(5, kDefaultGridDotMm);
      o.rotation_deg = r.real(6, 0);
      s.objects.push_back(o);
    } else if (key == "crossings") {
      SceneObject o = placedAt(r, SceneObjectKind::Crossings, 1);
      o.columns = r.integer(3);
      o.rows = r.integer(4);
      o.line_mm = r.real(5, kDefaultCrossingLineMm);
      o.rotation_deg = r.real(6, 0);
      o.row_pitch_mm = r.real(7, kGridTemplatePitchMm);
      o.printed = r.real(8, 0) != 0;
      s.objects.push_back(o);
    } else if (key == "puck" || key == "hole") {
      SceneObject o = placedAt(r, key == "puck" ? SceneObjectKind::Puck : SceneObjectKind::Hole, 1);
      o.diameter_mm = r.real(3);
      if (o.kind == SceneObjectKind::Puck) {
        o.height_mm = r.real(4, 0);
        o.well_mm = r.real(5, 0);
        o.through_well = r.real(6, 0) != 0;
      }
      s.objects.push_back(o);
    } else if (key == "gel") {
      SceneObject o = placedAt(r, SceneObjectKind::Gel, 2);
      o.seed = uint64_t(r.integer(1));
      o.rotation_deg = r.real(4);
      o.mm_per_gel_pixel = r.real(5);
      o.gel_width = r.integer(6);
      o.gel_height = r.integer(7);
      o.spots = r.integer(8);
      if (!(o.mm_per_gel_pixel > 0) || o.gel_width <= 0 || o.gel_height <= 0 || o.spots < 0)
        r.fail("a gel needs a size");
      s.objects.push_back(o);
    } else if (key == "fault") {
      // A repeated name replaces the earlier value, as the faults are a map.
      s.faults[r.word(1)] = r.count() >= 2 ? r.word(2) : std::string();
    } else {
      // The raw line is stored with its quotes and any trailing comment, so that formatting can
      // return it untouched. It has been split into words by now, so an unterminated quote throws
      // even in an unknown item.
      s.other_lines.push_back(line);
    }
  }
  if (s.sensors.empty()) s.sensors.push_back(SceneSensor{});
  return s;
}

// Writes every scalar item, defaults included, so the text does not depend on the defaults of
// whoever reads it. Comments and blank lines of a parsed file are not part of the scene and do not
// come back, and unknown lines move to the end.
std::string formatCutterScene(const CutterScene& s) {
  std::ostringstream out;
  out << "mapping " << number(s.mm_per_pixel) << ' ' << number(s.rotation_deg) << ' ' << number(s.centre_x_mm)
      << ' ' << number(s.centre_y_mm) << ' ' << number(s.camera_height_mm) << ' ' << number(s.distortion_k1)
      << ' ' << (s.mirrored ? 1 : 0) << '\n';
  out << "stage " << number(s.stage_width_mm) << ' ' << number(s.stage_height_mm) << '\n';
  out << "light " << (s.light == StageLight::Off ? "off" : s.light == StageLight::White ? "white" : "uv") << '\n';
  out << "levels " << number(s.bias) << ' ' << number(s.white_per_ms) << ' ' << number(s.uv_per_ms) << ' '
      << number(s.uv_background_per_ms) << '\n';
  out << "falloff " << number(s.falloff) << '\n';
  out << "noise " << s.noise_seed << ' ' << number(s.read_sigma) << ' ' << number(s.shot_factor) << '\n';
  out << "dark " << number(s.dark_per_s_at_0c) << ' ' << number(s.dark_doubling_c) << '\n';
  out << "temperature " << number(s.ambient_c) << ' ' << number(s.cooling_c_per_s) << ' '
      << number(s.max_cooling_c) << '\n';
  for (const SceneSensor& c : s.sensors)
    out << "sensor " << quoted(c.chip) << ' ' << quoted(c.model) << ' ' << quoted(c.serial) << ' ' << c.width
        << ' ' << c.height << ' ' << c.bits << '\n';
  for (const ScenePixel& p : s.hot) out << "hot " << p.x << ' ' << p.y << ' ' << number(p.rate_per_ms) << '\n';
  for (const ScenePixel& p : s.dead) out << "deadpixel " << p.x << ' ' << p.y << '\n';
  for (const ScenePixel& p : s.saturated) out << "saturated " << p.x << ' ' << p.y << '\n';
  // Objects keep their order, because rendering depends on it: a hole clears what earlier objects
  // did, and a later gel covers the hole.
  for (const SceneObject& o : s.objects) {
    switch (o.kind) {
      case SceneObjectKind::Grid:
        out << "grid " << number(o.x_mm) << ' ' << number(o.y_mm) << ' ' << o.columns << ' ' << o.rows << ' '
            << number(o.diameter_mm) << ' ' << number(o.rotation_deg) << '\n';
        break;
      case SceneObjectKind::Crossings:
        out << "crossings " << number(o.x_mm) << ' ' << number(o.y_mm) << ' ' << o.columns << ' ' << o.rows << ' '
            << number(o.line_mm) << ' ' << number(o.rotation_deg) << ' ' << number(o.row_pitch_mm) << ' '
            << (o.printed ? 1 : 0) << '\n';
        break;
      case SceneObjectKind::Puck:
        out << "puck " << number(o.x_mm) << ' ' << number(o.y_mm) << ' ' << number(o.diameter_mm) << ' '
            << number(o.height_mm);
        // Values are read by position, so the well has to be written, even as 0, whenever the
        // through flag follows it.
        if (o.well_mm > 0 || o.through_well) out << ' ' << number(o.well_mm);
        if (o.through_well) out << " 1";
        out << '\n';
        break;
      case SceneObjectKind::Hole:
        out << "hole " << number(o.x_mm) << ' ' << number(o.y_mm) << ' ' << number(o.diameter_mm) << '\n';
        break;
      case SceneObjectKind::Gel:
        out << "gel " << o.seed << ' ' << number(o.x_mm) << ' ' << number(o.y_mm) << ' ' << number(o.rotation_deg)
            << ' ' << number(o.mm_per_gel_pixel) << ' ' << o.gel_width << ' ' << o.gel_height << ' ' << o.spots
            << '\n';
        break;
    }
  }
  for (const auto& [name, value] : s.faults)
    out << "fault " << quoted(name) << (value.empty() ? "" : " " + quoted(value)) << '\n';
  for (const std::string& line : s.other_lines) out << line << '\n';
  return out.str();
}

CutterScene readCutterScene(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives the same scene as an empty text: the defaults with one
  // default sensor.
  if (!in) return parseCutterScene("");
  std::ostringstream text;
  text << in.rdbuf();
  return parseCutterScene(text.str());
}

void writeCutterScene(const std::string& path, const CutterScene& scene) {
  // The process id keeps writers in different processes from sharing a temporary file. It sits
  // beside the target because a rename replaces a file in one step only within a file system.
  const std::string temporary = path + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << formatCutterScene(scene);
    // Closing first flushes the buffered text, so a write that fails at that late point, as on a
    // full disk, still shows in the check below and the old scene stays in place.
    out.close();
    if (!out) {
      ::remove(temporary.c_str());
      throw std::runtime_error("cannot write the stage scene " + temporary);
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::remove(temporary.c_str());
    throw std::runtime_error("cannot replace the stage scene " + path);
  }
}

CutterScene cutterSceneFromEnvironment() {
  const char* path = std::getenv(kStageSceneVariable);
  // A variable set to an empty string counts as unset.
  if (!path || !*path) return parseCutterScene("");
  return readCutterScene(path);
}

// A straight ramp that stops at the target. With the default ambient of 20, reach of 40 and 2
// degrees a second, a setpoint of -30 becomes a target of -20: starting at 20, the sensor is at 10
// after 5 seconds and stays at -20 from 20 seconds on. Negative times count as 0.
double sceneSensorTemperature(const CutterScene& scene, double start_c, double setpoint_c, double seconds) {
  const double target = std::max(setpoint_c, scene.ambient_c - scene.max_cooling_c);
  const double step = scene.cooling_c_per_s * std::max(0.0, seconds);
  if (start_c > target) return std::max(target, start_c - step);
  return std::min(target, start_c + step);
}

// Works outwards from the sensor's centre: distortion, scale and mirror first, then the rotation,
// then the shift to the stage point under the centre. On a 1600 x 1200 sensor the corner offset
// (800, 600) has radius 1, so k1 = 0.05 and 0.1 mm per pixel give offsets of 84 and 63 mm before
// rotation. sceneStageToPixel must undo the same steps in reverse, so change the two together.
StagePoint scenePixelToStage(const CutterScene& scene, const SceneSensor& sensor, double px, double py) {
  const SensorFrame f = frameOf(sensor);
  const double du = px - f.cx, dv = py - f.cy;
  const double rn2 = (du * du + dv * dv) / (f.half_diagonal * f.half_diagonal);
  const double k = 1 + scene.distortion_k1 * rn2;
  const double a = scene.rotation_deg * kPi / 180;
  const double mirror = scene.mirrored ? -1 : 1;
  const double mx = mirror * du * k * scene.mm_per_pixel, my = dv * k * scene.mm_per_pixel;
  return {scene.centre_x_mm + mx * std::cos(a) - my * std::sin(a),
          scene.centre_y_mm + mx * std::sin(a) + my * std::cos(a)};
}

StagePoint sceneStageToPixel(const CutterScene& scene, const SceneSensor& sensor, double sx, double sy) {
  const SensorFrame f = frameOf(sensor);
  const double a = -scene.rotation_deg * kPi / 180;
  const double dx = sx - scene.centre_x_mm, dy = sy - scene.centre_y_mm;
  // Mirroring is its own inverse, so the same factor serves both directions; here it comes after
  // the rotation is undone.
  const double mirror = scene.mirrored ? -1 : 1;
  const double tu = mirror * (dx * std::cos(a) - dy * std::sin(a)) / scene.mm_per_pixel;
  const double tv = (dx * std::sin(a) + dy * std::cos(a)) / scene.mm_per_pixel;
  // Undo the distortion: d (1 + k1 |d|^2 / D^2) = t, by fixed-point steps.
  double du = tu, dv = tv;
  // Each pass divides the distorted offset by the factor found at the last estimate. For k1 = 0.05
  // and a distorted radius of 1.05, the estimates run 1.05, 0.995, 1.0005 and close in on 1.
  // Without distortion the factor is 1 and nothing moves.
  for (int i = 0; i < kDistortionInversions; ++i) {
    const double k = 1 + scene.distortion_k1 * (du * du + dv * dv) / (f.half_diagonal * f.half_diagonal);
    du = tu / k;
    dv = tv / k;
  }
  return {f.cx + du, f.cy + dv};
}

// Builds the image sensor pixel by sensor pixel: light, dark current, noise and defects are
// settled for one pixel before its value joins the sum of its bin.
std::vector<uint16_t> renderCutterScene(const CutterScene& scene, const SceneExposure& e) {
  if (e.sensor < 0 || size_t(e.sensor) >= scene.sensors.size()) throw std::runtime_error("no such sensor");
  const SceneSensor& sensor = scene.sensors[size_t(e.sensor)];
  const int width = e.width > 0 ? e.width : sensor.width;
  const int height = e.height > 0 ? e.height : sensor.height;
  const int bx = std::max(1, e.bin_x), by = std::max(1, e.bin_y);
  // Whole bins only: a width of 1600 binned by 3 gives 533 columns, and the last sensor column is
  // left out.
  const int out_w = width / bx, out_h = height / by;
  const double top_value = double((1u << sensor.bits) - 1u);
  const SensorFrame frame = frameOf(sensor);

  // Drawn ahead of the pixel loop, since the light is worked out anew for each sensor pixel. The
  // list follows the order of the gels among the objects, which lightAt relies on to pair them up.
  std::vector<DrawnGel> gels;
  for (const SceneObject& o : scene.objects) {
    if (o.kind != SceneObjectKind::Gel) continue;
    SyntheticGelOptions opts = syntheticGelAtDensity(o.gel_width, o.gel_height, 1500, o.seed);
    opts.spot_count = o.spots;
    gels.push_back({&o, makeSyntheticGel(opts)});
  }

  const double ms = double(e.exposure_ms);
  // The rate doubles with every dark_doubling_c degrees: 2 counts a second at 0 degrees with a
  // doubling of 6 is 8 at 12 degrees, so a 500 ms exposure collects 4.
  const double dark = scene.dark_per_s_at_0c * std::pow(2.0, e.temperature_c / scene.dark_doubling_c) * ms / 1000;
  // Gates the stage's light alone; dark current and hot pixels build up with the shutter closed
  // too.
  const bool lit = e.shutter_open && scene.light != StageLight::Off;

  // Returns the counts per ms at a sensor position. Transmission (for white light) and glow (for
  // UV) are carried side by side through the objects, and the scene's light picks one of them at
  // the end.
  auto lightAt = [&](double px, double py) {
    const StagePoint p0 = scenePixelToStage(scene, sensor, px, py);
    const StagePoint axis{scene.centre_x_mm, scene.centre_y_mm};
    bool on_stage = p0.x >= 0 && p0.y >= 0 && p0.x <= scene.stage_width_mm && p0.y <= scene.stage_height_mm;
    double transmission = on_stage ? 1 : 0;
    double glow = on_stage ? scene.uv_background_per_ms : 0;
    size_t gel_index = 0;
    for (const SceneObject& o : scene.objects) {
      switch (o.kind) {
        case SceneObjectKind::Grid:
          if (onGridDot(o, p0.x, p0.y)) transmission = glow = 0;
          break;
        case SceneObjectKind::Crossings: {
          const double clear = crossingCoverage(o, p0.x, p0.y, scene.mm_per_pixel);
          // Printed lines let through what the opaque sheet's clear lines stop.
          const double through = o.printed ? 1 - (1 - kCrossingSheetTransmission) * clear
                                           : kCrossingSheetTransmission + (1 - kCrossingSheetTransmission) * clear;
          transmission *= through;
          glow *= through;
          break;
        }
        case SceneObjectKind::Puck: {
          // The puck's top is nearer the camera: seen larger.
          const double shrink = (scene.camera_height_mm - o.height_mm) / scene.camera_height_mm;
          const double tx = axis.x + (p0.x - axis.x) * shrink, ty = axis.y + (p0.y - axis.y) * shrink;
          const bool in_well = o.well_mm > 0 && std::hypot(tx - o.x_mm, ty - o.y_mm) <= o.well_mm / 2;
          if (o.through_well && in_well) {
            // The stage's light through the hole.
            transmission = on_stage ? 1 : 0;
          } else if (insideDisc(o, tx, ty) && o.well_mm > 0 && !in_well && !o.through_well) {
            // Sets the value instead of scaling it, so the bright ring hides whatever earlier
            // objects did to the white light beneath it.
            transmission = on_stage ? kPuckBrightness : 0;
          } else if (insideDisc(o, tx, ty)) {
            // Reached by a plain puck, by the dark floor of a closed well and by the body of a
            // puck with a through hole.
            transmission *= kPuckTransmission;
            glow *= kPuckTransmission;
          }
          break;
        }
        case SceneObjectKind::Hole:
          if (insideDisc(o, p0.x, p0.y) && on_stage) {
            // Restores the bare stage, removing the effect of objects listed before the hole;
            // those listed after it still apply.
            transmission = 1;
            glow = scene.uv_background_per_ms;
          }
          break;
        case SceneObjectKind::Gel: {
          // The index must advance even where the gel does not cover the point, or the next gel
          // object would be paired with the wrong drawing.
          const double v = gelValue(gels[gel_index++], p0.x, p0.y);
          if (v >= 0) {
            // A pixel of 4000 lets exp(-1), about 37 %, of the light through. Overlapping gels
            // multiply here, while their glow adds up below, where a pixel of 5000 gives half the
            // full UV rate.
            transmission *= std::exp(-v / kGelDensityScale);
            glow += scene.uv_per_ms * std::min(1.0, v / kGelGlowFull);
          }
          break;
        }
      }
    }
    const double rn2 = ((px - frame.cx) * (px - frame.cx) + (py - frame.cy) * (py - frame.cy)) /
                       (frame.half_diagonal * frame.half_diagonal);
    // With a falloff of 0.2 the light is 1 at the centre, 0.95 halfway to a corner and 0.8 in the
    // corner.
    const double illumination = 1 - scene.falloff * rn2;
    return illumination * (scene.light == StageLight::White ? scene.white_per_ms * transmission : glow);
  };

  const bool noisy = scene.read_sigma > 0 || scene.shot_factor > 0;
  // The region, exposure time, sensor and frame number all enter the seed, so a repeated exposure
  // gives the same noise and a new frame number changes it.
  const uint64_t seed = scene.noise_seed ^ (e.frame * 0x9E3779B97F4A7C15ull) ^ (uint64_t(e.exposure_ms) << 20) ^
                        (uint64_t(e.left) << 40) ^ (uint64_t(e.top) << 52) ^ uint64_t(e.sensor);
  SyntheticRandom random(seed);
  auto special = [](const std::vector<ScenePixel>& list, int x, int y) -> const ScenePixel* {
    for (const ScenePixel& p : list)
      if (p.x == x && p.y == y) return &p;
    return nullptr;
  };

  std::vector<uint16_t> out(size_t(out_w) * size_t(out_h));
  for (int oy = 0; oy < out_h; ++oy) {
    for (int ox = 0; ox < out_w; ++ox) {
      double sum = 0;
      for (int j = 0; j < by; ++j) {
        for (int i = 0; i < bx; ++i) {
          // Back to sensor coordinates, in which the defect lists are given: with left = 100 and
          // bins of 2, output column 3 sums the sensor columns 106 and 107.
          const int x = e.left + ox * bx + i, y = e.top + oy * by + j;
          double value = scene.bias + dark;
          // The half addresses the pixel's centre, as scenePixelToStage expects.
          if (lit) value += ms * lightAt(x + 0.5, y + 0.5);
          if (const ScenePixel* hot = special(scene.hot, x, y)) value += hot->rate_per_ms * ms;
          if (noisy) {
            // Shot noise grows with the collected counts, not with the fixed bias; the floor at 0
            // keeps the square root below defined. A signal of 400 with a factor of 1 gets a
            // spread of 20 counts.
            const double signal = std::max(0.0, value - scene.bias);
            value += scene.read_sigma * random.normal() + std::sqrt(scene.shot_factor * signal) * random.normal();
          }
          // Defects come after the noise, so these pixels read exactly the bias or the top value.
          // One listed as both dead and saturated ends up saturated.
          if (special(scene.dead, x, y)) value = scene.bias;
          if (special(scene.saturated, x, y)) value = top_value;
          // Every sensor pixel is rounded and clipped before it is summed, so a hot pixel adds no
          // more than the top value to its bin.
          sum += std::clamp(std::round(value), 0.0, top_value);
        }
      }
      // The sum is clipped again to the sensor's depth: four pixels of 1500 make 6000, which a
      // 12-bit sensor reports as 4095.
      out[size_t(oy) * size_t(out_w) + size_t(ox)] = uint16_t(std::min(sum, top_value));
    }
  }
  return out;
}

}  // namespace gvtest
