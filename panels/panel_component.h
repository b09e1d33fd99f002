// Panel components: reusable parts of a panel that own a contiguous range
// of control idents, build the elements for them and see the control
// events of their range before the panel does.
#pragma once
#include <cstdint>

#include "window/panels/panel_desc.h"
#include "window/windows/placement.h"

class CPanel;
class PanelBuilder;

class CPanelComponent {
 public:
  // Registers with the panel; the deriving component then sets its last
  // ident to the end of the range it lays out.
  CPanelComponent(CPanel* panel, int32_t first_ident);
  // Unregisters; the panel never owns its components.
  virtual ~CPanelComponent();
  CPanelComponent(const CPanelComponent&) = delete;
  CPanelComponent& operator=(const CPanelComponent&) = delete;

  virtual bool mOwnsControl(int32_t ident) const;
  virtual bool mOwnsEvent(const ControlEvent& event) const;
  virtual int32_t mNextIdent() const;
  virtual void mBuildControls(PanelBuilder& builder, int row_mode) = 0;
  virtual int mOnOpened() { return 0; }
  // Each handler answers 0 to let the event go on, 1 to stop it.
  virtual int mOnControlEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnTextEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnEvent14(ControlEvent& /*event*/) { return 0; }
  virtual int mOnSliderEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnScrollBarEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnEvent11(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnEvent8(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnUnroutedEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnDragEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnRightButton(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual void mOnTimer(uint32_t /*timer_id*/) {}
  // Called after the panel's controls were updated.
  virtual int mUpdate() { return 0; }

  CPanel* mGetPanel() const { return m_panel; }
  int32_t mFirstIdent() const { return m_firstIdent; }
  int32_t mLastIdent() const { return m_lastIdent; }

 protected:
  friend class CPanel;
  // Null once the panel is gone.
  CPanel* m_panel;
  int32_t m_firstIdent;
  int32_t m_lastIdent;
};
