// What a matching tool panel does to its experiment's window: it records the
// sub-window layout once, shows its own gels, puts its drawing and click
// handlers on the gel windows, and on every way out (close, cancel, an
// exception unwinding the panel) takes the handlers off and puts the
// recorded layout back.
#pragma once

#include <functional>
#include <vector>

#include "foundation/coordinates.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"

class CPanel;
class GelSpots;
class Gvrwin;
class MatchSet;
class Wsitem;
struct vgc;

class GelToolWindows {
 public:
  // Draws the tool's figures over one window.
  using Draw = std::function<void(Gvrwin* window, vgc* g)>;
  // A button press on one window, at a point of the gel.
  using Click = std::function<void(Gvrwin* window, const CRealPoint& at)>;

  GelToolWindows(Draw draw, Click click) : m_draw(std::move(draw)), m_click(std::move(click)) {}
  ~GelToolWindows() { mRestore(); }
  GelToolWindows(const GelToolWindows&) = delete;
  GelToolWindows& operator=(const GelToolWindows&) = delete;

  // Retiles the experiment window rows x columns over the items (the layout
  // recorded first, once), then installs the handlers.
  void mArrange(MatchSet* experiment, int rows, int columns, const std::vector<Wsitem*>& items, int claimMode);
  // On every window of the group that shows gel spots (or their image), once
  // each: a handler left from before goes first.
  void mInstall(MatchSet* experiment);
  void mRemove();
  // The handlers off and the recorded layout back.
  void mRestore();
  bool mLayoutRecorded() const { return m_experiment != nullptr; }
  const std::vector<Gvrwin*>& mWindows() const { return m_windows; }

  static int sDrawHandler(PanelEvent* event, HandlerEntry* entry);
  static int sClickHandler(PanelEvent* event, HandlerEntry* entry);

 private:
  Draw m_draw;
  Click m_click;
  std::vector<Gvrwin*> m_windows;
  // The experiment whose layout is recorded.
  MatchSet* m_experiment = nullptr;
};

// Alerts of a tool panel stand over the panel.
PlacementDesc gel_tool_placement(CPanel* panel);
// One spot's symbol in a colour; nothing for a spot number outside the gel.
void gel_tool_symbol(vgc* g, const GelSpots* gs, int i, int kind, int colour);
// The member the master was made from, -1 for none.
int gel_tool_source_member(const MatchSet* experiment);
// A higher-level experiment is refused with the tool's alert; true when refused.
bool gel_tool_refuse_higher_level(MatchSet* experiment, const char* alert);
