// The Listen page's commands over a pseudo-terminal the test drives as the
// PLC and a starter: counts and exchanges come back as JSON, a session and
// the Bus log are saved as capture files, bad arguments are refused by name.
#include "modbus/listen/listen_query_handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/testing/temp_folder.h"
#include "rtu/rtu_frame.h"

namespace modbus::listen {
namespace {

// Keeps the last answer for the test to look at. Code stays 0 unless Failure was called.
struct Answer : engine::QueryCallback {
  void Success(const std::string& response) override {
    ok = true;
    text = response;
  }
  void Failure(int error_code, const std::string& message) override {
    ok = false;
    code = error_code;
    text = message;
  }
  bool ok = false;
  int code = 0;
  std::string text;
};

// Members are destroyed in reverse order, so handler_ stops its session before the log and the
// temporary folder go. TearDown runs earlier still, and the far end may close while a session is
// open.
class ListenHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The slave side cannot be opened until grantpt and unlockpt have run on the master.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    path_ = ptsname(master_);
  }
  void TearDown() override { close(master_); }

  // Returning a local answer works because Run calls back before it returns. A command that is not
  // recognized fails the test here.
  Answer Ask(const std::string& request) {
    Answer answer;
    EXPECT_TRUE(handler_.Run(request, answer)) << request;
    return answer;
  }
  // Polls the status until |done| holds it, for at most 5 s.
  rapidjson::Document StatusWhen(const std::function<bool(const rapidjson::Document&)>& done) {
    rapidjson::Document status;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Asks at least once, so a condition that is always true fetches a single status. On timeout
    // the last status is returned, and the caller's own checks then fail.
    do {
      status.Parse(Ask("ListenLineStatus:{\"after\":0}").text.c_str());
      if (done(status)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return status;
  }
  // ASSERT_EQ needs a function that returns void, and a failure leaves only Send, not the test.
  void Send(const Bytes& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  platform::testing::TempFolder documents_;
  std::shared_ptr<TrafficLog> log_ = std::make_shared<TrafficLog>();
  ListenQueryHandler handler_{
      log_, [this](const std::string& name) { return documents_.path() + "/" + name; }};
  int master_ = -1;
  std::string path_;
};

// Plays five frames to two slaves, checks the live counts, saves them, and checks that the
// reopened file gives the same picture.
TEST_F(ListenHandlerTest, ListensCountsAndSaves) {
  Answer started =
      Ask("ListenLineStart:{\"port\":\"" + path_ + "\",\"baud\":19200,\"parity\":\"E\"}");
  ASSERT_TRUE(started.ok) << started.text;
  // Nothing is sent until the session says it is listening.
  StatusWhen([](const rapidjson::Document& s) {
    return std::string(s["state"].GetString()) == "listening";
  });
  // Slave 4, function 6: register 20 (00 14) is set to 120 (00 78). Such a write is answered by an
  // echo, so request and reply have the same bytes and only their order tells them apart.
  Send(rtu::Frame(4, {6, 0, 20, 0, 120}));
  Send(rtu::Frame(4, {6, 0, 20, 0, 120}));  // the write's reply: its own bytes
  Send(rtu::Frame(4, {4, 0, 11, 0, 1}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // This next request settles the open one to slave 4 as missing.
  Send(rtu::Frame(5, {4, 0, 11, 0, 1}));  // 4 never answered
  // 0x84 is function 4 with the top bit set, a refusal; the 2 after it is the exception code.
  Send(rtu::Frame(5, {0x84, 2}));

  // Three exchanges are due: the write, the read that got no reply, and the refusal.
  rapidjson::Document status = StatusWhen([](const rapidjson::Document& s) {
    return s["exchanges"].Size() >= 3 && s["slaves"].Size() >= 2;
  });
  // No stopBits was given, so the 1 comes from the default.
  EXPECT_STREQ(status["settings"].GetString(), "19200 8E1");
  ASSERT_EQ(status["slaves"].Size(), 2u);
  const auto& four = status["slaves"][0];
  EXPECT_EQ(four["address"].GetInt(), 4);
  // The write and the read make two requests, of which only the write was answered.
  EXPECT_EQ(four["requests"].GetInt(), 2);
  EXPECT_EQ(four["replies"].GetInt(), 1);
  EXPECT_EQ(four["missing"].GetInt(), 1);
  EXPECT_EQ(status["slaves"][1]["exceptions"].GetInt(), 1);
  // The last two bytes are the CRC that rtu::Frame added.
  EXPECT_STREQ(status["exchanges"][0]["request"].GetString(), "04 06 00 14 00 78 C9 B9");
  EXPECT_STREQ(status["exchanges"][0]["reply"].GetString(), "04 06 00 14 00 78 C9 B9");
  EXPECT_EQ(status["exchanges"][2]["exception"].GetInt(), 2);

  Answer saved = Ask("ListenLineSave");
  ASSERT_TRUE(saved.ok) << saved.text;
  rapidjson::Document where;
  where.Parse(saved.text.c_str());
  Result<std::vector<CapturedFrame>> read = ReadCapture(where["path"].GetString());
  ASSERT_TRUE(read.ok()) << read.outcome.text;
  // Two frames of the write, one unanswered request, then a request and its refusal: 2 + 1 + 2.
  EXPECT_EQ(read.value.size(), 5u);
  EXPECT_TRUE(Ask("ListenLineStop").ok);
  EXPECT_STREQ(StatusWhen([](const rapidjson::Document&) { return true; })["state"].GetString(),
               "idle");

  // Opened again, the capture reads as the line did.
  std::string path = where["path"].GetString();
  Answer opened = Ask("ListenLineOpenCapture:{\"path\":\"" + path + "\"}");
  ASSERT_TRUE(opened.ok) << opened.text;
  rapidjson::Document replayed = StatusWhen([](const rapidjson::Document&) { return true; });
  EXPECT_STREQ(replayed["state"].GetString(), "capture");
  ASSERT_EQ(replayed["slaves"].Size(), 2u);
  // The missing reply is not in the file as a frame; it is worked out again from the order and
  // times of the frames.
  EXPECT_EQ(replayed["slaves"][0]["requests"].GetInt(), 2);
  EXPECT_EQ(replayed["slaves"][0]["replies"].GetInt(), 1);
  EXPECT_EQ(replayed["slaves"][0]["missing"].GetInt(), 1);
  EXPECT_EQ(replayed["slaves"][1]["exceptions"].GetInt(), 1);
  ASSERT_EQ(replayed["exchanges"].Size(), status["exchanges"].Size());
  // Times must survive the file to the millisecond.
  EXPECT_EQ(replayed["exchanges"][0]["time"].GetInt64(), status["exchanges"][0]["time"].GetInt64());
  Answer missing = Ask("ListenLineOpenCapture:{\"path\":\"" + path + ".gone\"}");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.text.find(".gone"), std::string::npos) << missing.text;
}

// Each refusal must name its cause: the missing member, the odd speed, or that nothing was heard.
TEST_F(ListenHandlerTest, RefusesWhatItCannotDo) {
  Answer no_port = Ask("ListenLineStart:{\"baud\":19200}");
  EXPECT_FALSE(no_port.ok);
  EXPECT_NE(no_port.text.find("\"port\""), std::string::npos) << no_port.text;
  Answer odd_speed = Ask("ListenLineStart:{\"port\":\"" + path_ + "\",\"baud\":12345}");
  EXPECT_FALSE(odd_speed.ok);
  EXPECT_NE(odd_speed.text.find("12345"), std::string::npos) << odd_speed.text;
  Answer nothing = Ask("ListenLineSave");
  EXPECT_FALSE(nothing.ok);
  EXPECT_NE(nothing.text.find("Nothing was heard"), std::string::npos) << nothing.text;
  // Asked before and after a record is added, so the empty log is what the refusal is due to.
  Answer empty_log = Ask("ListenLineSaveBusLog");
  EXPECT_FALSE(empty_log.ok);

  TrafficRecord record;
  record.line = std::make_shared<const std::string>("RTU /dev/ttyUSB0 19200 8E1");
  record.request = rtu::Frame(1, {4, 0, 11, 0, 1});
  // Function 4, two data bytes, value 5: the answer to a read of one register.
  record.reply = rtu::Frame(1, {4, 2, 0, 5});
  record.reply_known = true;
  log_->Add(record);
  Answer own = Ask("ListenLineSaveBusLog");
  ASSERT_TRUE(own.ok) << own.text;
  EXPECT_NE(own.text.find("bus-log-"), std::string::npos) << own.text;
}

TEST_F(ListenHandlerTest, APortThatCannotBeOpenedFailsTheSessionByName) {
  // The start itself succeeds although the port does not exist, because the failure is reported
  // through the status.
  ASSERT_TRUE(Ask("ListenLineStart:{\"port\":\"/dev/tolvastra-none\",\"baud\":9600}").ok);
  rapidjson::Document status = StatusWhen(
      [](const rapidjson::Document& s) { return std::string(s["state"].GetString()) == "failed"; });
  EXPECT_STREQ(status["state"].GetString(), "failed");
  EXPECT_NE(std::string(status["message"].GetString()).find("tolvastra-none"), std::string::npos);
}

}  // namespace
}  // namespace modbus::listen
