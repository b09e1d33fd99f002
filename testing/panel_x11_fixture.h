// Panels as a user sees them: the desktop of testing/x11_desktop_fixture.h
// under the panel fixture. The fixture's name puts its tests in the group
// that runs a few at a time after the rest.
#pragma once
#include "testing/panel_fixture.h"
#include "testing/x11_desktop_fixture.h"

class X11Test : public X11DesktopTest<PanelTest> {};
