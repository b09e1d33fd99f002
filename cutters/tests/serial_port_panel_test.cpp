// The port settings' radio buttons on a panel: which groups each choice of
// shown settings builds, the buttons pressed for the current values (none
// for a port beyond the second), and a pressed button's index taken.
#include "cutters/serial_port_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"

namespace {

// Shows the controls of a CSerialPortSettings on a real panel and checks them by their offset from
// this first ident. PortPanel passes the building on to the settings, and SerialPortPanel opens it
// and reads back texts and pressed buttons. Values travel both ways: mUpdateControls presses the
// buttons for the fields, and mHandleControl sets a field from a button's ident.
constexpr int32_t kFirst = 200;

class PortPanel : public CPanel {
 public:
  explicit PortPanel(CSerialPortSettings* s, const char* label) : settings(s), label(label) {}
  void mBuildControls() override {
    PanelBuilder root(this);
    settings->mBuildControls(root, kFirst, label);
  }
  // Borrowed from the test, which keeps the settings as a local variable; the panel never deletes
  // them.
  CSerialPortSettings* settings;
  const char* label;
};

class SerialPortPanel : public WindowTest {
 protected:
  // The panel goes before the panel and window layers are reset. Deleting null is harmless when a
  // test has already removed its panel.
  void TearDown() override {
    delete panel;
    panel_base_reset();
    WindowTest::TearDown();
  }
  // Overwrites the panel pointer, so a test showing several panels must delete the previous one
  // first.
  void show(CSerialPortSettings* settings, const char* label = nullptr) {
    panel = new PortPanel(settings, label);
    panel->mShow(PNL_OPEN_MODELESS);
    settle();
  }
  std::string text(int32_t offset) const {
    const pel* e = pnl_find(panel->mGetRecord(), kFirst + offset);
    // A control without text gives an empty string, which keeps it distinct from a control that
    // was not built.
    return e ? (e->text ? e->text : "") : "(none)";
  }
  // The offsets of the pressed buttons.
  std::vector<int32_t> pressed() const {
    std::vector<int32_t> on;
    // Offsets start at 1 because kFirst itself belongs to no control of the settings.
    for (int32_t i = 1; i <= CSerialPortSettings::kIdentRange; ++i)
      if (panel->mIsChecked(kFirst + i)) on.push_back(i);
    return on;
  }
  PortPanel* panel = nullptr;
};

TEST_F(SerialPortPanel, TheShownSettingsChooseTheGroups) {
  struct Case {
    bool showBaud, showAll;
    const char* label;
    std::vector<std::pair<int32_t, std::string>> present;
    std::vector<int32_t> absent;
  };
  // The third case hides the baud rate but shows all, and the baud buttons are still built:
  // showAll includes them. Without a label the port group is titled "Port".
  const Case cases[] = {
      {false, false, nullptr, {{2, "Port"}, {3, "COM 1"}, {4, "COM 2"}}, {5, 12, 21, 34}},
      {true, false, "Robot", {{2, "Robot"}, {5, "Baud rate"}, {12, "2400"}, {14, "7200"}, {20, "115200"}}, {21, 25, 30, 34}},
      {false, true, nullptr,
       {{20, "115200"}, {21, "Parity"}, {24, "Even parity"}, {25, "Data bits"}, {26, "5 bits"}, {29, "8 bits"},
        {30, "Stop bits"}, {32, "1.5 bits"}, {34, "Flow control"}, {35, "None"}, {37, "XON/XOFF"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("baud ") + (c.showBaud ? "shown" : "hidden") + ", all " + (c.showAll ? "shown" : "hidden"));
    CSerialPortSettings settings("Robot port", "unused.prm", c.showBaud, c.showAll);
    show(&settings, c.label);
    for (const auto& [offset, title] : c.present) EXPECT_EQ(text(offset), title) << offset;
    for (int32_t offset : c.absent) EXPECT_EQ(text(offset), "(none)") << offset;
    delete panel;
    // Keeps TearDown from deleting the same panel again after the last case.
    panel = nullptr;
  }
}

TEST_F(SerialPortPanel, TheCurrentValuesArePressedAndAPressedButtonIsTaken) {
  CSerialPortSettings settings("Robot port", "unused.prm", true, true);
  settings.m_portNumber = 1;
  settings.m_baudIndex = 4;
  settings.m_parityIndex = 2;
  settings.m_dataBitsIndex = 1;
  settings.m_stopBitsIndex = 2;
  settings.m_flowControlIndex = 1;
  show(&settings);
  settings.mUpdateControls(panel);
  // A button's offset is its group's first button plus the index: port 3 + 1, baud 12 + 4, parity
  // 22 + 2, data bits 26 + 1, stop bits 31 + 2 and flow control 35 + 1.
  EXPECT_EQ(pressed(), (std::vector<int32_t>{4, 16, 24, 27, 33, 36}));

  struct Press {
    int32_t offset;
    int CSerialPortSettings::*index;
    int value;
  };
  // Mostly the first or last button of a group, where an offset wrong by one would fall on a label
  // or in the next group.
  const Press presses[] = {{12, &CSerialPortSettings::m_baudIndex, 0},
                           {20, &CSerialPortSettings::m_baudIndex, 8},
                           {22, &CSerialPortSettings::m_parityIndex, 0},
                           {29, &CSerialPortSettings::m_dataBitsIndex, 3},
                           {31, &CSerialPortSettings::m_stopBitsIndex, 0},
                           {37, &CSerialPortSettings::m_flowControlIndex, 2}};
  for (const Press& p : presses) {
    SCOPED_TRACE(p.offset);
    EXPECT_TRUE(settings.mOwnsControl(kFirst + p.offset));
    settings.mHandleControl(kFirst + p.offset);
    EXPECT_EQ(settings.*p.index, p.value);
  }
  settings.mHandleControl(kFirst + 3);
  EXPECT_EQ(settings.m_portNumber, 0);
  // Labels choose nothing; idents beyond the range are not the settings'.
  settings.mHandleControl(kFirst + 21);
  // The parity is still 0 from the press of offset 22; the label at 21 has not changed it.
  EXPECT_EQ(settings.m_parityIndex, 0);
  EXPECT_FALSE(settings.mOwnsControl(kFirst));
  EXPECT_FALSE(settings.mOwnsControl(kFirst + CSerialPortSettings::kIdentRange + 1));

  // A port beyond the second presses no port button.
  settings.m_portNumber = 2;
  settings.mUpdateControls(panel);
  // Port index 2 would fall on offset 5, the baud rate's label, so nothing is pressed for it. The
  // others show the values taken from the presses above, and the buttons pressed earlier are
  // released.
  EXPECT_EQ(pressed(), (std::vector<int32_t>{20, 22, 29, 31, 37}));
}

}  // namespace
