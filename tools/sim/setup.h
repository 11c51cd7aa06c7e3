// Builds the bus of simulated devices from the command-line options and the
// device profiles.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "tools/sim/bus.h"
#include "tools/sim/options.h"
#include "tools/sim/profile.h"

namespace sim {

using ProfileMap = std::map<std::string, std::shared_ptr<const Profile>>;

// The profile folder to use: the option, else webapp/profiles under the
// working directory, else the installed one beside an installed simulator,
// else the one in the source tree.
std::string ResolveProfilesDir(const std::string& option);

// The devices of |options| (or the default bus when none are given), with
// faults. Null and |error| set when a device names an unknown model or a
// line its model cannot be set to.
std::unique_ptr<Bus> BuildBus(const SimOptions& options, const ProfileMap& profiles,
                              Clock::time_point now, std::string* error);

}  // namespace sim
