/*
 * Runs the command against real symbolic links in a temporary folder, so no serial adapter is
 * needed. Successful answers are compared as whole JSON texts, failures by their code and a piece
 * of their message.
 */
#include "modbus/commands/serial_port_path_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/temp_folder.h"

namespace modbus {
namespace {

// Two links with the same last name in two folders lead to two nodes; a link
// to a link ends at the node itself.
TEST(ResolveSerialPortPathTest, FollowsEveryLinkToTheNode) {
  platform::testing::TempFolder folder;
  // The expected paths begin with root as given, so they match only while root itself contains no
  // links.
  const std::string root = folder.path();
  for (const char* sub : {"/a", "/b", "/dev"}) std::filesystem::create_directories(root + sub);
  // Empty regular files serve as nodes, since resolving a path needs only that it exists.
  std::ofstream(root + "/dev/pts1") << "";
  std::ofstream(root + "/dev/pts2") << "";
  ASSERT_EQ(symlink((root + "/dev/pts1").c_str(), (root + "/a/ttySIM").c_str()), 0);
  ASSERT_EQ(symlink((root + "/dev/pts2").c_str(), (root + "/b/ttySIM").c_str()), 0);
  // A relative target counts from the link's own folder: /b/by-id leads to /a/ttySIM and on to
  // /dev/pts1, not to its neighbour /b/ttySIM, which ends at pts2.
  ASSERT_EQ(symlink("../a/ttySIM", (root + "/b/by-id").c_str()), 0);

  const struct {
    std::string port;
    std::string path;
  } cases[] = {
      {root + "/a/ttySIM", root + "/dev/pts1"},
      {root + "/b/ttySIM", root + "/dev/pts2"},
      {root + "/b/by-id", root + "/dev/pts1"},
      {root + "/dev/pts2", root + "/dev/pts2"},
  };
  for (const auto& c : cases) {
    const Outcome answer = ResolveSerialPortPath(R"({"port":")" + c.port + R"("})");
    ASSERT_TRUE(answer.success) << c.port << ": " << answer.text;
    EXPECT_EQ(answer.text, R"({"path":")" + c.path + R"("})") << c.port;
  }
}

TEST(ResolveSerialPortPathTest, ABadArgumentOrAMissingPortFailsNamingIt) {
  const struct {
    std::string argument;
    query::FailureCode code;
    std::string text;
  } cases[] = {
      {"{}", query::kInvalidArgument, "port"},
      {R"({"port":""})", query::kInvalidArgument, "port"},
      {R"({"port":7})", query::kInvalidArgument, "port"},
      {R"({"port":"/nonexistent/ttyUSB9"})", query::kConnectionFailure, "/nonexistent/ttyUSB9"},
  };
  for (const auto& c : cases) {
    const Outcome answer = ResolveSerialPortPath(c.argument);
    EXPECT_FALSE(answer.success) << c.argument;
    EXPECT_EQ(answer.code, c.code) << c.argument;
    // Only a fragment is looked for, because the message for an unresolved port ends in the
    // system's own wording.
    EXPECT_NE(answer.text.find(c.text), std::string::npos) << c.argument << ": " << answer.text;
  }
}

}  // namespace
}  // namespace modbus
