/*
 * Checks the port listing and its ordering without touching the machine's own devices. SetUp
 * builds the drivers and parent devices of a small sysfs tree, AddTty then hangs tty entries on
 * them, and ListSerialPorts reads the result through its folder argument. NaturalLess is also
 * tested alone, on plain strings.
 */
#include "platform/serial_ports.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

// A fake /sys tree: class/tty entries linking to device folders, the way
// the kernel lays it out.
class SerialPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    tty_ = root_ + "/class/tty";
    MakeFolder(tty_);
    MakeFolder(root_ + "/bus/platform/drivers/serial8250");
    MakeFolder(root_ + "/bus/pnp/drivers/serial");
    MakeFolder(root_ + "/devices/platform/serial8250");
    // IsPlaceholderUart compares the last component of this link's target, so the driver folder's
    // name matters and its contents do not.
    Link(root_ + "/bus/platform/drivers/serial8250", root_ + "/devices/platform/serial8250/driver");
    MakeFolder(root_ + "/devices/pnp0/00:01");
    Link(root_ + "/bus/pnp/drivers/serial", root_ + "/devices/pnp0/00:01/driver");
    MakeFolder(root_ + "/devices/usb1/1-1");
  }

  // A failed ASSERT returns from this helper only; the test records the failure but its caller
  // carries on.
  static void MakeFolder(const std::string& path) {
    ASSERT_EQ(g_mkdir_with_parents(path.c_str(), 0755), 0) << path;
  }
  static void Link(const std::string& target, const std::string& link) {
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
  }

  // Adds class/tty/|name|, with a device link to |device| (relative to the
  // fake root) unless empty, and a "type" attribute unless negative.
  void AddTty(const std::string& name, const std::string& device, int type = -1) {
    const std::string entry = tty_ + "/" + name;
    MakeFolder(entry);
    // symlink() does not require its target to exist, which lets a test hang a port on a missing
    // device folder.
    if (!device.empty()) Link(root_ + "/" + device, entry + "/device");
    if (type >= 0) std::ofstream(entry + "/type") << type << "\n";
  }

  platform::testing::TempFolder temp_;
  std::string root_, tty_;
};

// A type attribute decides alone: ttyS1 is dropped for 0 and ttyAMA0 kept for 83. ttyS2 and ttyS3
// have none, so the names behind their device and driver links tell them apart.
TEST_F(SerialPortsTest, ListsOnlyPortsBackedByHardwareInNaturalOrder) {
  AddTty("ttyS0", "devices/pnp0/00:01", 4);           // a real 16550A
  AddTty("ttyS1", "devices/platform/serial8250", 0);  // empty 8250 slot
  AddTty("ttyS2", "devices/platform/serial8250");     // empty slot, no type attribute
  AddTty("ttyS3", "devices/pnp0/00:01");              // real, no type attribute
  AddTty("ttyUSB10", "devices/usb1/1-1");
  AddTty("ttyUSB2", "devices/usb1/1-1");
  AddTty("ttyUSB0", "devices/usb1/1-1");
  AddTty("ttyUSB5", "devices/usb1/unplugged");  // dangling device link
  AddTty("ttyACM0", "devices/usb1/1-1");
  AddTty("ttyAMA0", "devices/usb1/1-1", 83);
  AddTty("rfcomm0", "");  // bound, link not up yet
  AddTty("tty0", "");
  AddTty("tty63", "");
  AddTty("console", "");
  AddTty("ptmx", "");
  const std::vector<std::string> expected = {"rfcomm0", "ttyACM0", "ttyAMA0", "ttyS0",
                                             "ttyS3",   "ttyUSB0", "ttyUSB2", "ttyUSB10"};
  EXPECT_EQ(ListSerialPorts(tty_), expected);
}

TEST_F(SerialPortsTest, NoPortsOrNoFolderGivesAnEmptyList) {
  AddTty("tty1", "");
  // Both entries are in the folder yet neither counts: tty1 has no device link, ttyS0 has type 0.
  AddTty("ttyS0", "devices/platform/serial8250", 0);
  EXPECT_TRUE(ListSerialPorts(tty_).empty());
  EXPECT_TRUE(ListSerialPorts(root_ + "/missing").empty());
}

TEST(NaturalLessTest, SortsDigitRunsByValue) {
  // "ttyS01" and "ttyS1" are equal by value, so the final byte comparison puts '0' before '1'.
  // "ttyUSB9" precedes "ttyUSB10" because one significant digit is fewer than two.
  const std::vector<std::string> sorted = {"",        "rfcomm1",  "tty",      "ttyS",    "ttyS01",
                                           "ttyS1",   "ttyS2",    "ttyS10",   "ttyS10a", "ttyUSB0",
                                           "ttyUSB9", "ttyUSB10", "ttyUSB100"};
  std::vector<std::string> shuffled = sorted;
  // The fixed seed makes a failing order repeatable with the same standard library.
  std::mt19937 random(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::sort(shuffled.begin(), shuffled.end(), NaturalLess);
    EXPECT_EQ(shuffled, sorted);
  }
  // std::sort needs a strict order, in which no name is less than itself.
  EXPECT_FALSE(NaturalLess("ttyS1", "ttyS1"));
}

}  // namespace
}  // namespace platform
