/*
 * Runs the command on a temporary folder holding one symlink and on a path that does not exist,
 * comparing the whole JSON text each time.
 */
#include "modbus/commands/serial_port_links_command.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/temp_folder.h"

namespace modbus {
namespace {

TEST(ListSerialPortLinksTest, AnswersEachLinkWithItsPortAsValidJson) {
  platform::testing::TempFolder folder;
  const std::string by_id = folder.path() + "/by-id";
  std::filesystem::create_directories(by_id);
  std::ofstream(folder.path() + "/ttyUSB0") << "";
  // The target is resolved from inside by-id, so it reaches the file one level up. The quotes in
  // the link's name must come back escaped, or the answer would not parse.
  ASSERT_EQ(symlink("../ttyUSB0", (by_id + "/usb-Maker_\"Cable\"-if00").c_str()), 0);

  const Outcome answer = ListSerialPortLinks(by_id);
  ASSERT_TRUE(answer.success);
  EXPECT_EQ(answer.text,
            R"([{"link":")" + by_id + R"(/usb-Maker_\"Cable\"-if00","port":"ttyUSB0"}])");
  rapidjson::Document document;
  document.Parse(answer.text.c_str());
  EXPECT_FALSE(document.HasParseError());
}

TEST(ListSerialPortLinksTest, WithoutAdaptersTheListIsEmpty) {
  const Outcome answer = ListSerialPortLinks("/nonexistent/serial/by-id");
  ASSERT_TRUE(answer.success);
  EXPECT_EQ(answer.text, "[]");
}

}  // namespace
}  // namespace modbus
