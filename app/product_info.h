// The names shown in the version text. Kept in one place so a rebranded
// build changes only this file.
#pragma once

namespace app {

inline constexpr char kProductShortName[] = "Tolvastra";
inline constexpr char kProductFullName[] = "Tolvastra Soft Starter Configurator";
inline constexpr char kMakerName[] = "Morvane Controls";
inline constexpr char kVersionLine[] = "Version 2.0, released 2017-10-04";

}  // namespace app
