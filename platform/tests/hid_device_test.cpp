// hidraw devices as sysfs lists them: the uevent's identifiers and serial,
// the devices sorted by their numbers, entries that are no HID device left
// out, and a tree without hidraw devices an empty list rather than a fault.
#include "platform/hid_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

struct UeventCase {
  const char* name;
  const char* text;
  bool parsed;
  uint16_t vendor;
  uint16_t product;
  const char* serial;
};

const UeventCase kUevents[] = {
    {"kernel's text", "DRIVER=hid-generic\nHID_ID=0003:00000614:0000041B\nHID_NAME=x\nHID_UNIQ=A12\n", true, 0x0614,
     0x041B, "A12"},
    {"lower-case hex, no serial", "HID_ID=0003:0000abcd:00000001\n", true, 0xABCD, 0x0001, ""},
    {"empty serial", "HID_UNIQ=\nHID_ID=0005:00000001:00000002\n", true, 1, 2, ""},
    {"no HID_ID", "DRIVER=hid-generic\nHID_UNIQ=A\n", false, 0, 0, "A"},
    {"vendor too large", "HID_ID=0003:00010614:0000041B\n", false, 0, 0, ""},
    {"product missing", "HID_ID=0003:00000614\n", false, 0, 0, ""},
    {"not hexadecimal", "HID_ID=0003:0000061G:0000041B\n", false, 0, 0, ""},
};

TEST(HidDevice, UeventFieldsTable) {
  for (const UeventCase& c : kUevents) {
    SCOPED_TRACE(c.name);
    uint16_t vendor = 0, product = 0;
    std::string serial = "old";
    EXPECT_EQ(plat::hid_parse_uevent(c.text, &vendor, &product, &serial), c.parsed);
    if (!c.parsed) continue;
    EXPECT_EQ(vendor, c.vendor);
    EXPECT_EQ(product, c.product);
    EXPECT_EQ(serial, c.serial);
  }
}

TEST(HidDevice, ListsHidrawEntriesByNumber) {
  TempDir tree("hidraw");
  const auto entry = [&](const std::string& name, const std::string& uevent) {
    tree.write("sys/class/hidraw/" + name + "/device/uevent", uevent);
  };
  entry("hidraw10", "HID_ID=0003:00000614:0000041B\nHID_UNIQ=ten\n");
  entry("hidraw2", "HID_ID=0003:00000614:0000041B\nHID_UNIQ=two\n");
  entry("hidraw3", "DRIVER=none\n");            // no HID_ID: left out
  entry("hidrawx", "HID_ID=0003:00000001:00000001\n");  // not a hidraw name
  tree.mkdir("sys/class/hidraw/hidraw4");        // no uevent
  plat::HidrawBus bus(tree.path("sys"), tree.path("dev"));
  std::vector<plat::HidDeviceEntry> devices;
  ASSERT_TRUE(bus.mListDevices(&devices));
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].name, "hidraw2");
  EXPECT_EQ(devices[0].serial, "two");
  EXPECT_EQ(devices[0].node, tree.path("dev/hidraw2"));
  EXPECT_EQ(devices[1].name, "hidraw10");
  // A node that is neither a device nor a socket does not open.
  tree.write("dev/hidraw2", "plain file");
  EXPECT_EQ(bus.mOpen(devices[0]), nullptr);
  EXPECT_EQ(bus.mOpen(devices[1]), nullptr);
}

TEST(HidDevice, TreeWithoutHidrawIsAnEmptyList) {
  TempDir tree("hidraw");
  plat::HidrawBus bus(tree.path("sys"), tree.path("dev"));
  std::vector<plat::HidDeviceEntry> devices{plat::HidDeviceEntry{}};
  EXPECT_TRUE(bus.mListDevices(&devices));
  EXPECT_TRUE(devices.empty());
}

}  // namespace
