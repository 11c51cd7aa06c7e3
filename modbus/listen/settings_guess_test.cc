// Finding a line's speed and parity from its traffic, over a wire modelled
// bit by bit: the receiver hears garbage or nothing at every setting but
// the line's own.
#include "modbus/listen/settings_guess.h"

#include <gtest/gtest.h>

#include <random>

#include "modbus/listen/testing/line_script.h"
#include "modbus/listen/testing/uart_wire.h"

namespace modbus::listen {
namespace {

// The fixed seed gives the same traffic on each run, and every request is answered, so a lack of
// pairs comes from the receiver's settings.
std::vector<testing::WireByte> Traffic(const ReceiverSettings& line, size_t exchanges) {
  std::mt19937 random(11);
  auto script = testing::RandomScript(exchanges, {testing::Fate::kAnswered}, &random);
  int bits = 1 + 8 + (line.parity == 'N' ? 0 : 1) + line.stop_bits;
  return testing::WireBytes(script, line.baud_rate, bits, &random);
}

TEST(SettingsGuessTest, FindsTheLineSettingsFromValidPairs) {
  // 57600 8N2 is here because the candidates have one stop bit each: it must be found as 8N1,
  // which is why the expected text ends in "1" and stop bits are not compared.
  const std::vector<ReceiverSettings> lines = {{19200, 'E', 1},  {9600, 'N', 1},  {38400, 'O', 1},
                                               {115200, 'E', 1}, {57600, 'N', 2}, {9600, 'E', 1}};
  for (const ReceiverSettings& line : lines) {
    SCOPED_TRACE(line.Text());
    // 2000 exchanges with a 20 ms pause after each last over 40 s of wire time, longer than 24
    // windows of 600 ms, so the traffic does not run out during the search.
    testing::UartWire wire(Traffic(line, 2000), line);
    Result<SettingsEvidence> found =
        GuessSettings(&wire, UsualSettings(), {}, [&] { return wire.now_us(); });
    ASSERT_TRUE(found.ok()) << found.outcome.text;
    EXPECT_EQ(found.value.settings.baud_rate, line.baud_rate);
    EXPECT_EQ(found.value.settings.parity, line.parity);
    EXPECT_GE(found.value.pairs, 2u);
    EXPECT_EQ(found.value.Text(), std::to_string(found.value.valid_frames) + " valid frames at " +
                                      std::to_string(line.baud_rate) + " 8" + line.parity + "1");
  }
}

TEST(SettingsGuessTest, AQuietLineIsNoEvidence) {
  testing::UartWire wire({}, {19200, 'E', 1});
  Result<SettingsEvidence> found =
      GuessSettings(&wire, UsualSettings(), {}, [&] { return wire.now_us(); });
  ASSERT_FALSE(found.ok());
  // The first and last of UsualSettings: finding both in the message shows that the search went
  // through to the end of the list.
  EXPECT_NE(found.outcome.text.find("19200 8E1"), std::string::npos) << found.outcome.text;
  EXPECT_NE(found.outcome.text.find("1200 8O1"), std::string::npos) << found.outcome.text;
}

}  // namespace
}  // namespace modbus::listen
