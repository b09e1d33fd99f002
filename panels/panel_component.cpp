/*
 * Ties a component to its panel through registration on both ends of its life, and answers ident
 * questions from one inclusive range, which covers just the first ident until m_lastIdent is
 * raised.
 */
#include "panels/panel_component.h"

#include "panels/panel_base.h"

CPanelComponent::CPanelComponent(CPanel* panel, int32_t first_ident)
    : m_panel(panel), m_firstIdent(first_ident), m_lastIdent(first_ident) {
  if (m_panel) m_panel->mAddComponent(this);
}

CPanelComponent::~CPanelComponent() {
  if (m_panel) m_panel->mRemoveComponent(this);
}

bool CPanelComponent::mOwnsControl(int32_t ident) const { return ident >= m_firstIdent && ident <= m_lastIdent; }

bool CPanelComponent::mOwnsEvent(const ControlEvent& event) const { return mOwnsControl(event.ident); }

int32_t CPanelComponent::mNextIdent() const { return m_lastIdent + 1; }
