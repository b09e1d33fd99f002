#include "testing/x11_menus.h"

#include <algorithm>
#include <cstdlib>

#include "platform/device_context.h"
#include "platform/frame_text.h"
#include "platform/png_writer.h"
#include "testing/test_output.h"

namespace gvtest {

namespace {

// The height of a menu item row; the label is centred in it.
constexpr int kRowHeight = 20;
// Ground that must lie beside a label, so that "Save" is not found in
// "Save As..." nor "Zoom In" in "All Zoom In": more than a space's width.
constexpr int kLeftGround = 5, kRightGround = 8;
// A button's label beside its icon has this much ground at its left, and
// a label in a narrow cell at either side.
constexpr int kIconGap = 2;
// Template pixels at least this dark (of 255) are the text's core; at most
// this dark, the ground around it.
constexpr int kCoreDarkness = 140;
constexpr int kGroundDarkness = 6;
// On the screen, the core is this much darker than the ground, at least
// (greyed text is 84 darker than the menu's face); the ground varies this
// much at most.
constexpr int kScreenCoreDarkness = 36;
constexpr int kScreenGroundSpread = 14;
// Ink darker than this is black text; a greyed label's is mid grey.
constexpr int kBlackInk = 70;
constexpr int kGreyInkLow = 90, kGreyInkHigh = 170;
// How long a menu takes to open or close at most.
constexpr double kMenuSeconds = 5;
constexpr int kMenuClicks = 3;

int grey(uint32_t raw) {
  plat::Rgb c = plat::unpackRgb(raw);
  return (int(c.r) * 30 + int(c.g) * 59 + int(c.b) * 11) / 100;
}

struct LabelTemplate {
  int width = 0, height = 0;
  std::vector<std::pair<int, int>> core, ground;
};

// The label as the layer draws it, black on white, without the row of a
// mnemonic's underline (which the screen may have under any letter).
LabelTemplate makeTemplate(const std::string& label, int left_ground, int right_ground = kRightGround) {
  std::string plain;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&' && i + 1 < label.size()) ++i;
    plain += label[i];
  }
  const int w = kLeftGround + plat::frameTextWidth(plain, false) + kRightGround + 2;
  auto render = [&](const std::string& text, bool mnemonic) {
    plat::Surface s(plat::PixelFormat::Rgb32, w, kRowHeight);
    plat::DeviceContext dc(&s);
    dc.fillRect({0, 0, w, kRowHeight}, plat::Brush::solid(plat::Color::rgb(255, 255, 255)));
    plat::drawFrameText(dc, {kLeftGround + 1, 0, w, kRowHeight}, text, plat::Color::rgb(0, 0, 0), mnemonic);
    return s;
  };
  const plat::Surface text = render(plain, false);
  // The underline's row: where a mnemonic of the first letter adds ink.
  const plat::Surface marked = render("&" + plain, true);
  std::vector<bool> underline(kRowHeight, false);
  for (int y = 0; y < kRowHeight; ++y)
    for (int x = 0; x < w; ++x)
      if (text.rawPixel(x, y) != marked.rawPixel(x, y)) underline[size_t(y)] = true;
  int top = kRowHeight, bottom = -1, left = w, right = -1;
  for (int y = 0; y < kRowHeight; ++y)
    for (int x = 0; x < w; ++x)
      if (255 - grey(text.rawPixel(x, y)) >= kCoreDarkness) {
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
  LabelTemplate t;
  if (bottom < 0) return t;
  // The text's box with a pixel of ground above and below, and more beside.
  top = std::max(0, top - 1), left = std::max(0, left - left_ground);
  bottom = std::min(kRowHeight - 1, bottom + 1), right = std::min(w - 1, right + right_ground);
  t.width = right - left + 1;
  t.height = bottom - top + 1;
  for (int y = top; y <= bottom; ++y) {
    if (underline[size_t(y)]) continue;
    for (int x = left; x <= right; ++x) {
      int dark = 255 - grey(text.rawPixel(x, y));
      if (dark >= kCoreDarkness) t.core.push_back({x - left, y - top});
      else if (dark <= kGroundDarkness) t.ground.push_back({x - left, y - top});
    }
  }
  return t;
}

bool matchesAt(const plat::Surface& shot, const LabelTemplate& t, int ox, int oy, int* ink) {
  auto at = [&](std::pair<int, int> p) { return grey(shot.rawPixel(ox + p.first, oy + p.second)); };
  const int ground = at(t.ground.front());
  int lightest_core = 0, darkest = 255;
  for (auto p : t.core) {
    int g = at(p);
    if (ground - g < kScreenCoreDarkness) return false;
    lightest_core = std::max(lightest_core, g);
    darkest = std::min(darkest, g);
  }
  for (auto p : t.ground)
    if (std::abs(at(p) - ground) > kScreenGroundSpread) return false;
  *ink = darkest;
  return true;
}

}  // namespace

std::optional<FoundLabel> findFrameLabel(const plat::Surface& shot, const ScreenBox& shot_at, const std::string& label,
                                         bool after_icon) {
  const int left_ground = after_icon ? kIconGap : kLeftGround;
  const LabelTemplate t = makeTemplate(label, left_ground);
  if (t.core.empty() || t.ground.empty()) return std::nullopt;
  for (int y = 0; y + t.height <= shot.height(); ++y)
    for (int x = 0; x + t.width <= shot.width(); ++x) {
      int ink = 0;
      if (matchesAt(shot, t, x, y, &ink))
        return FoundLabel{{shot_at.x + x + left_ground, shot_at.y + y, t.width - left_ground - kRightGround, t.height}, ink};
    }
  return std::nullopt;
}

std::vector<FoundLabel> findFrameLabels(const plat::Surface& shot, const ScreenBox& shot_at, const std::string& label,
                                        bool tight) {
  std::vector<FoundLabel> found;
  const int left_ground = tight ? kIconGap : kLeftGround, right_ground = tight ? kIconGap : kRightGround;
  const LabelTemplate t = makeTemplate(label, left_ground, right_ground);
  if (t.core.empty() || t.ground.empty()) return found;
  for (int y = 0; y + t.height <= shot.height(); ++y)
    for (int x = 0; x + t.width <= shot.width(); ++x) {
      int ink = 0;
      if (!matchesAt(shot, t, x, y, &ink)) continue;
      const ScreenBox box{shot_at.x + x + left_ground, shot_at.y + y, t.width - left_ground - right_ground, t.height};
      // A match a pixel off an earlier one is the same label.
      const bool again = std::any_of(found.begin(), found.end(), [&](const FoundLabel& f) {
        return std::abs(f.box.x - box.x) < box.width && std::abs(f.box.y - box.y) < box.height;
      });
      if (!again) found.push_back({box, ink});
    }
  return found;
}

const char* menuStateName(MenuState s) {
  switch (s) {
    case MenuState::Missing: return "missing";
    case MenuState::Enabled: return "enabled";
    case MenuState::Greyed: return "greyed";
  }
  return "?";
}

std::vector<ScreenWindow> MenuDriver::popups() {
  std::vector<ScreenWindow> out;
  for (const ScreenWindow& w : x_.windows(pid_))
    if (w.popup) out.push_back(w);
  return out;
}

void MenuDriver::closeAll() {
  for (int i = 0; i < 4 && !popups().empty(); ++i) {
    x_.key("Escape");
    waitFor([&] { return popups().empty(); }, 1);
  }
}

std::optional<ScreenBox> MenuDriver::open(const ScreenWindow& main, const std::vector<std::string>& levels,
                                          std::string* why) {
  closeAll();
  ScreenBox bar = x_.whereIs(main);
  if (bar.empty()) {
    *why = "the window \"" + main.title + "\" is gone";
    return std::nullopt;
  }
  // The menu bar lies along the top of the client area.
  bar.height = std::min(bar.height, kRowHeight + 8);
  std::optional<FoundLabel> title = findFrameLabel(x_.screenshot(bar), bar, levels.front());
  if (!title) {
    *why = "no \"" + levels.front() + "\" in the menu bar of \"" + main.title + "\"";
    return std::nullopt;
  }
  // A click that only brings the program to the front opens nothing: once
  // more then, as a user would.
  bool opened = false;
  // A program still busy takes the click later: it waits in its queue, and
  // one more click on the title would close the menu the first one opens.
  for (int attempt = 0; attempt < kMenuClicks && !opened; ++attempt) {
    x_.click(title->box.centreX(), title->box.centreY());
    opened = waitFor([&] { return popups().size() == 1; }, kMenuSeconds / kMenuClicks);
    if (!opened && awaitProcessQuiet(pid_, kMenuSeconds)) opened = popups().size() == 1;
  }
  std::optional<ScreenBox> deepest;
  if (!opened) {
    *why = "the menu \"" + levels.front() + "\" did not open";
    return std::nullopt;
  }
  deepest = popups().back().box;
  for (size_t i = 1; i < levels.size(); ++i) {
    std::optional<FoundLabel> item;
    // A popup is drawn once it is shown: its labels may come a moment later.
    waitFor([&] { return bool(item = findFrameLabel(x_.screenshot(*deepest), *deepest, levels[i])); }, kMenuSeconds);
    if (!item) {
      *why = "no \"" + levels[i] + "\" in the menu \"" + levels[i - 1] + "\"";
      closeAll();
      return std::nullopt;
    }
    // Pointing at a submenu's item opens it.
    x_.moveTo(item->box.centreX(), item->box.centreY());
    if (!waitFor([&] { return popups().size() == i + 1; }, kMenuSeconds)) {
      *why = "the submenu \"" + levels[i] + "\" did not open";
      closeAll();
      return std::nullopt;
    }
    deepest = popups().back().box;
  }
  return deepest;
}

bool MenuDriver::choose(const ScreenWindow& main, const std::vector<std::string>& path, std::string* why) {
  std::vector<std::string> levels(path.begin(), path.end() - 1);
  std::optional<ScreenBox> menu = open(main, levels, why);
  if (!menu) return false;
  std::optional<FoundLabel> item;
  waitFor([&] { return bool(item = findFrameLabel(x_.screenshot(*menu), *menu, path.back())); }, kMenuSeconds);
  if (!item) {
    *why = "no \"" + path.back() + "\" in the menu \"" + levels.back() + "\"";
    closeAll();
    return false;
  }
  if (item->ink > kBlackInk) {
    *why = "\"" + path.back() + "\" is greyed in the menu \"" + levels.back() + "\"";
    closeAll();
    return false;
  }
  x_.click(item->box.centreX(), item->box.centreY());
  if (!waitFor([&] { return popups().empty(); }, kMenuSeconds)) {
    *why = "the menus stayed open after \"" + path.back() + "\" was clicked";
    closeAll();
    return false;
  }
  return true;
}

std::vector<MenuState> MenuDriver::states(const ScreenWindow& main, const std::vector<std::string>& menu,
                                          const std::vector<std::string>& items, const std::string& shot_name) {
  std::vector<MenuState> out(items.size(), MenuState::Missing);
  std::string why;
  std::optional<ScreenBox> box = open(main, menu, &why);
  if (!box) return out;
  // Every label is drawn once the first one is.
  plat::Surface shot;
  waitFor([&] { return bool(findFrameLabel(shot = x_.screenshot(*box), *box, items.front())); }, 2);
  for (size_t i = 0; i < items.size(); ++i) {
    std::optional<FoundLabel> found = findFrameLabel(shot, *box, items[i]);
    if (!found) continue;
    if (found->ink <= kBlackInk) out[i] = MenuState::Enabled;
    else if (found->ink >= kGreyInkLow && found->ink <= kGreyInkHigh) out[i] = MenuState::Greyed;
  }
  if (!shot_name.empty()) plat::writePng(testOutputPath(shot_name + ".png"), shot);
  closeAll();
  return out;
}

MenuState MenuDriver::state(const ScreenWindow& main, const std::vector<std::string>& path, const std::string& shot_name) {
  return states(main, std::vector<std::string>(path.begin(), path.end() - 1), {path.back()}, shot_name).front();
}

}  // namespace gvtest
