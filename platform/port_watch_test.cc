// PortWatch against umockdev's fake udev (run under umockdev-wrapper, which
// preloads the fake): adapters plugged and pulled while the watch runs.
#include "platform/port_watch.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <umockdev.h>

#include <chrono>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr char kLink[] = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0";

class PortWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testbed_ = umockdev_testbed_new();
    // Without the wrapper's preload, udev would read the real machine.
    ASSERT_TRUE(umockdev_in_mock_environment()) << "run under umockdev-wrapper";
  }
  void TearDown() override {
    if (testbed_) g_object_unref(testbed_);
  }

  // A USB converter with its ttyUSB child; returns the tty's sysfs path.
  std::string PlugConverter(const char* usb_name, const char* tty_name, const char* link) {
    gchar* usb = umockdev_testbed_add_device(testbed_, "usb", usb_name, nullptr, "idVendor", "0403",
                                             nullptr, "ID_VENDOR", "FTDI", nullptr);
    const std::string node = std::string("/dev/") + tty_name;
    gchar* tty = umockdev_testbed_add_device(testbed_, "tty", tty_name, usb, nullptr, "DEVNAME",
                                             node.c_str(), "DEVLINKS", link, "ID_VENDOR", "FTDI",
                                             "ID_MODEL", "FT232R_USB_UART", nullptr);
    std::string path = tty;
    g_free(tty);
    g_free(usb);
    return path;
  }

  // Runs the main context until |events| holds |count| events (5 s at most).
  void WaitForEvents(const std::vector<PortEvent>& events, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (events.size() < count && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
  }

  UMockdevTestbed* testbed_ = nullptr;
};

TEST_F(PortWatchTest, ListsHardwarePortsWithTheirStableNameMakerAndProduct) {
  PlugConverter("usb1", "ttyUSB0", kLink);
  // A terminal without a parent device is no serial port.
  g_free(umockdev_testbed_add_device(testbed_, "tty", "tty5", nullptr, nullptr, "DEVNAME",
                                     "/dev/tty5", nullptr));
  PortWatch watch([](const PortEvent&) {});
  const std::vector<SerialPortInfo> ports = watch.Ports();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].name, "ttyUSB0");
  EXPECT_EQ(ports[0].path, "/dev/ttyUSB0");
  EXPECT_EQ(ports[0].link, kLink);
  EXPECT_EQ(ports[0].maker, "FTDI");
  EXPECT_EQ(ports[0].product, "FT232R USB UART");
}

TEST_F(PortWatchTest, TellsOfAnAdapterPluggedAndPulledWithItsStableName) {
  std::vector<PortEvent> events;
  PortWatch watch([&](const PortEvent& event) { events.push_back(event); });
  ASSERT_TRUE(watch.Ports().empty());

  const std::string tty = PlugConverter("usb1", "ttyUSB0", kLink);
  umockdev_testbed_uevent(testbed_, tty.c_str(), "add");
  WaitForEvents(events, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].change, PortChange::kAdded);
  EXPECT_EQ(events[0].port.link, kLink);
  EXPECT_EQ(watch.Ports().size(), 1u);

  // The removal event no longer carries the link; the watch still names it.
  umockdev_testbed_uevent(testbed_, tty.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, tty.c_str());
  WaitForEvents(events, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].change, PortChange::kRemoved);
  EXPECT_EQ(events[1].port.link, kLink);
  EXPECT_EQ(events[1].port.path, "/dev/ttyUSB0");
  EXPECT_TRUE(watch.Ports().empty());
}

TEST_F(PortWatchTest, IgnoresTerminalsThatAreNoSerialHardware) {
  std::vector<PortEvent> events;
  PortWatch watch([&](const PortEvent& event) { events.push_back(event); });
  gchar* tty = umockdev_testbed_add_device(testbed_, "tty", "pts9", nullptr, nullptr, "DEVNAME",
                                           "/dev/pts/9", nullptr);
  umockdev_testbed_uevent(testbed_, tty, "add");
  umockdev_testbed_uevent(testbed_, tty, "remove");
  // A real adapter afterwards shows the watch was listening all along.
  const std::string usb_tty = PlugConverter("usb2", "ttyUSB1", kLink);
  umockdev_testbed_uevent(testbed_, usb_tty.c_str(), "add");
  WaitForEvents(events, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].port.name, "ttyUSB1");
  g_free(tty);
}

}  // namespace
}  // namespace platform
