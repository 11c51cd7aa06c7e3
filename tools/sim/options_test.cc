/*
 * Checks how command-line words become simulator options and how those options become a bus of
 * devices. The parsers ParseDeviceSpec, ParseFault and ParseOptions are tried on accepted and
 * refused text. The last two tests then pass parsed options and the loaded profiles to BuildBus
 * and question the devices it made. Those two read webapp/profiles by a relative path, so they
 * need a working directory that contains it.
 */
#include "tools/sim/options.h"

#include <gtest/gtest.h>

#include "tools/sim/setup.h"

namespace sim {
namespace {

TEST(SimCommandLine, DeviceSpecs) {
  std::string error;
  // The id code may be hexadecimal (0x3039 is 12345) and the parity letter may be lower case, but
  // it is stored as 'O'.
  auto entry = ParseDeviceSpec("7:0x3039:9600:o:2,profile=VSX-30,idreg=4096", &error);
  ASSERT_TRUE(entry) << error;
  EXPECT_EQ(entry->address, 7);
  EXPECT_EQ(entry->id_code, 12345);
  EXPECT_EQ(entry->baud, 9600);
  EXPECT_EQ(entry->parity, 'O');
  EXPECT_EQ(entry->stop_bits, 2);
  EXPECT_EQ(entry->profile, "VSX-30");
  EXPECT_EQ(entry->id_register, 4096);

  entry = ParseDeviceSpec("3", &error);
  ASSERT_TRUE(entry);
  // With just an address given, the other fields must stay unset so that a profile can supply them
  // later.
  EXPECT_FALSE(entry->id_code || entry->baud || entry->parity || entry->stop_bits);

  // Addresses 0 and 248 sit just outside the accepted range, and 70000 does not fit a 16-bit code.
  // The rest each break one later field or name an unknown or negative option.
  for (const char* bad : {"0:1", "248:1", "x:1", "1:70000", "1:1:fast", "1:1:9600:X",
                          "1:1:9600:E:3", "1:1:9600:E:1:9", "1:1,color=red", "1:1,idreg=-1"})
    EXPECT_FALSE(ParseDeviceSpec(bad, &error)) << bad;
}

TEST(SimCommandLine, CommandLine) {
  std::string error;
  // Values may follow as the next word or after an equals sign, and both forms are mixed here on
  // purpose. A repeated --device adds to the list instead of replacing the earlier one, hence two
  // devices below.
  auto options = ParseOptions(
      {"--no-tcp", "--pty-link", "/tmp/x", "--device=1:12345", "--device", "2:4660:9600", "--fault",
       "2:late:768", "--tcp-port=1502", "--wire-timing", "--no-control"},
      &error);
  ASSERT_TRUE(options) << error;
  EXPECT_FALSE(options->tcp);
  EXPECT_TRUE(options->serial);
  EXPECT_EQ(options->pty_link, "/tmp/x");
  EXPECT_EQ(options->devices.size(), 2u);
  EXPECT_EQ(options->tcp_port, 1502);
  EXPECT_TRUE(options->wire_timing);
  EXPECT_FALSE(options->control);
  // Stops the test here if the list is empty, because the next lines index it.
  ASSERT_EQ(options->faults.size(), 1u);
  EXPECT_EQ(options->faults[0].kind, FaultKind::kLate);
  EXPECT_EQ(options->faults[0].reg, 768);

  // The first list spells out its type so that the loop can deduce it; the bare brace lists after
  // it convert to that type.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--frobnicate"},
                                       {"--device"},
                                       {"--tcp-port", "70000"},
                                       {"--fault", "1:melt"}}) {
    EXPECT_FALSE(ParseOptions(bad, &error)) << bad[0];
    EXPECT_FALSE(error.empty());
  }
}

// The faults' own delays: a late reply's lateness, a copy's gap.
TEST(SimCommandLine, FaultsTakeTheirOwnDelay) {
  const struct {
    std::vector<std::string> words;
    FaultKind kind;
    std::optional<int> reg;
    std::optional<int> delay_ms;
  } good[] = {
      {{"1", "late", "768", "ms=250"}, FaultKind::kLate, 768, 250},
      {{"1", "late", "ms=1500"}, FaultKind::kLate, std::nullopt, 1500},
      {{"3", "duplicate", "ms=5"}, FaultKind::kDuplicate, std::nullopt, 5},
      {{"3", "noise", "11"}, FaultKind::kNoise, 11, std::nullopt},
  };
  for (const auto& c : good) {
    std::string error;
    auto fault = ParseFault(c.words, &error);
    ASSERT_TRUE(fault) << error;
    EXPECT_EQ(fault->kind, c.kind);
    EXPECT_EQ(fault->reg, c.reg);
    EXPECT_EQ(fault->delay_ms, c.delay_ms);
  }
  for (std::vector<std::string> bad : {std::vector<std::string>{"1", "late", "ms=soon"},
                                       {"1", "late", "768", "ms=-1"},
                                       {"1", "ms=20"}}) {
    // A fresh string per case, so a message left by the previous case cannot satisfy the check
    // below.
    std::string error;
    EXPECT_FALSE(ParseFault(bad, &error)) << bad.back();
    EXPECT_FALSE(error.empty());
  }
}

TEST(SimCommandLine, BusFromOptionsPicksProfilesAndChecksLines) {
  std::vector<std::string> problems;
  ProfileMap profiles = LoadProfiles("webapp/profiles", &problems);
  std::string error;
  // The second spec leaves the code empty between its colons, so the 12345 read from register 4096
  // below has to come from the named profile.
  auto options = ParseOptions(
      {"--device", "4:4660", "--device", "5::9600:N:2,profile=VSX-30,idreg=4096"}, &error);
  ASSERT_TRUE(options);
  auto bus = BuildBus(*options, profiles, Clock::now(), &error);
  ASSERT_TRUE(bus) << error;
  ASSERT_EQ(bus->serial_devices().size(), 2u);
  EXPECT_EQ(bus->serial_devices()[0]->profile().model, "VSM-12");  // chosen by its code
  EXPECT_EQ(bus->serial_devices()[0]->line(), (LineSettings{19200, 'E', 1}));
  EXPECT_EQ(bus->serial_devices()[1]->line(), (LineSettings{9600, 'N', 2}));
  EXPECT_EQ(bus->serial_devices()[1]->Peek(4096, Clock::now()), 12345);
  // Moving the id register to 4096 leaves nothing to read at 11.
  EXPECT_EQ(bus->serial_devices()[1]->Peek(11, Clock::now()), std::nullopt);

  // These are well-formed text, so ParseOptions accepts them; the refusal has to come from
  // BuildBus, which has the profiles to compare with.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--device", "1:1,profile=NOPE"},
                                       {"--device", "1:4660:115200,profile=VSM-12"},  // not offered
                                       {"--device", "1:1:1234"}}) {
    options = ParseOptions(bad, &error);
    ASSERT_TRUE(options) << error;
    EXPECT_FALSE(BuildBus(*options, profiles, Clock::now(), &error)) << bad[1];
  }
}

TEST(SimCommandLine, GatewayUnitsByIdAndIdleLimit) {
  std::vector<std::string> problems;
  ProfileMap profiles = LoadProfiles("webapp/profiles", &problems);
  std::string error;
  auto options = ParseOptions(
      {"--no-serial", "--tcp-device", "4660,unit=9", "--tcp-device", "12345", "--tcp-idle", "30"},
      &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->tcp_idle_s, 30);
  auto bus = BuildBus(*options, profiles, Clock::now(), &error);
  ASSERT_TRUE(bus) << error;
  // A unit without an id takes its place in the list; 0 and 255 reach the first.
  struct Case {
    int unit;
    const char* model;
  };
  // The second device has no unit and is second in the list, so it answers at 2. Unit 1 stays
  // empty because the first device asked for 9.
  for (Case c : {Case{9, "VSM-12"}, Case{2, "VSX-30"}, Case{0, "VSM-12"}, Case{255, "VSM-12"},
                 Case{1, ""}, Case{3, ""}}) {
    // An unknown unit gives a null device, which is compared as an empty model name.
    SimDevice* device = bus->TcpUnit(c.unit);
    EXPECT_EQ(device ? device->profile().model : "", c.model) << c.unit;
  }
  // Unit 0 can be addressed on the bus, as above, but cannot be assigned to a device.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--tcp-device", "1,unit=0"},
                                       {"--tcp-device", "1,unit=248"},
                                       {"--tcp-idle", "-1"},
                                       {"--tcp-idle", "soon"}}) {
    EXPECT_FALSE(ParseOptions(bad, &error)) << bad[1];
  }
}

}  // namespace
}  // namespace sim
