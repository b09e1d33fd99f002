// What a matching tool panel does to its experiment's window: it records the
// sub-window layout once, shows its own gels, puts its drawing and click
// handlers on the gel windows, and on every way out (close, cancel, an
// exception unwinding the panel) takes the handlers off and puts the
// recorded layout back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "panels/panel_base.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"

class GelSpots;
class PanelBuilder;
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

// The rows every tool panel starts with, under the same idents in each.
enum : int32_t {
  GTP_MEMBERS_GROUP = 101,
  GTP_MASTER_LABEL = 102,
  GTP_MASTER_NAME = 103,
  GTP_MEMBER_LABEL = 104,
  GTP_MEMBER_NAME = 105,
  GTP_MEMBER_PICK = 106,
};
// Name texts (characters, the terminator not counted).
constexpr int kGtpNameChars = 40;

// A matching tool panel over one member of a gel-level experiment: it holds
// the experiment's item under its claim and draws over the experiment's
// windows through its GelToolWindows. A tool panel's destructor puts the
// windows back first (m_windows.mRestore()), while its drawing still works.
class GelToolPanel : public CPanel {
 public:
  GelToolPanel(MatchSet* experiment, int member);

  // The drawing and click handlers on every window of the experiment's
  // group that shows gel spots, each once.
  void mInstallHandlers() { m_windows.mInstall(m_experiment); }

  MatchSet* mExperiment() const { return m_experiment; }
  int mMember() const { return m_member; }
  // The member the master was made from, -1 for none.
  int mSourceMember() const { return m_sourceMember; }
  bool mLayoutRecorded() const { return m_windows.mLayoutRecorded(); }
  const std::vector<Gvrwin*>& mHandledWindows() const { return m_windows.mWindows(); }

 protected:
  // The tool's figures over one of the experiment's windows, and a click in it.
  virtual void mDrawOn(Gvrwin* window, vgc* g) = 0;
  virtual void mOnClick(Gvrwin* window, const CRealPoint& at) = 0;
  void mRedrawMembers();
  // The title and the "Members" rows: the master's name, and the member's
  // in a field with its pick button.
  void mAddMemberRows(PanelBuilder& b, const char* title, int32_t labelGroup, int32_t valueGroup, int visibleName);
  // The member picked in the list over the member's field; false when none
  // (or none valid) was picked, and the member stays.
  bool mPickMember();
  // A settings set picked in the list over the settings field; false when
  // none was.
  bool mPickSettings(int32_t field, std::string* name);
  // Close: the panel ends and is deleted, its event handling stops.
  int mClose();
  // One element's text, shown at once when the panel is open.
  void mShowText(int32_t ident, const char* text);

  MatchSet* m_experiment = nullptr;
  int m_member = 0;
  int m_sourceMember = -1;
  char m_masterText[kGtpNameChars + 1] = "";
  char m_memberText[kGtpNameChars + 1] = "";
  GelToolWindows m_windows{[this](Gvrwin* w, vgc* g) { mDrawOn(w, g); },
                           [this](Gvrwin* w, const CRealPoint& at) { mOnClick(w, at); }};
};

// A name into a panel's fixed text, cut to its size.
void gel_tool_copy(char* to, std::size_t size, const std::string& from);
// Alerts of a tool panel stand over the panel.
PlacementDesc gel_tool_placement(CPanel* panel);
// One spot's symbol in a colour; nothing for a spot number outside the gel.
void gel_tool_symbol(vgc* g, const GelSpots* gs, int i, int kind, int colour);
// The member the master was made from, -1 for none.
int gel_tool_source_member(const MatchSet* experiment);
// A higher-level experiment is refused with the tool's alert; true when refused.
bool gel_tool_refuse_higher_level(MatchSet* experiment, const char* alert);
