/*
 * Runs ListSerialPortLinks on a temporary folder tree that stands in for /dev. Device() creates
 * plain empty files as ports and Link() creates symbolic links to them in by_id_. A listed link
 * must be a symbolic link that resolves to something present, and must come back with the file
 * name it resolves to.
 */
#include "platform/serial_port_links.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

class SerialPortLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    // Two levels below root_, so a link to ../../ttyUSB0 resolves to root_/ttyUSB0, where
    // Device("ttyUSB0") puts its file.
    by_id_ = root_ + "/serial/by-id";
    ASSERT_EQ(g_mkdir_with_parents(by_id_.c_str(), 0755), 0);
  }
  void Device(const std::string& name) { std::ofstream(root_ + "/" + name) << ""; }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (by_id_ + "/" + name).c_str()), 0) << name;
  }

  platform::testing::TempFolder temp_;
  std::string root_;
  std::string by_id_;
};

TEST_F(SerialPortLinksTest, ListsLinksToPresentDevicesWithTheirPortNames) {
  Device("ttyUSB0");
  Device("ttyACM1");
  // udev writes relative links, as ../../ttyUSB0.
  Link("../../ttyUSB0", "usb-Maker_RS485_Cable_A1B2-if00-port0");
  Link(root_ + "/ttyACM1", "usb-Other_Adapter-if00");
  Link("../../ttyUSB7", "usb-Unplugged_Adapter-if00-port0");  // the device has gone
  Device("serial/by-id/not-a-link");

  const std::vector<SerialPortLink> links = ListSerialPortLinks(by_id_);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].link, by_id_ + "/usb-Maker_RS485_Cable_A1B2-if00-port0");
  EXPECT_EQ(links[0].port, "ttyUSB0");
  EXPECT_EQ(links[1].link, by_id_ + "/usb-Other_Adapter-if00");
  EXPECT_EQ(links[1].port, "ttyACM1");
}

TEST_F(SerialPortLinksTest, NoFolderMeansNoLinks) {
  EXPECT_TRUE(ListSerialPortLinks(root_ + "/missing").empty());
  // SetUp made this folder and left it empty, so the loop finds nothing; the missing folder
  // returns earlier, on the iterator's error.
  EXPECT_TRUE(ListSerialPortLinks(by_id_).empty());
}

}  // namespace
}  // namespace platform
