#pragma once

#include "zorva/build_config.h"

#include <string_view>

namespace zorva {

// Settings fixed when the program is built.
struct AppConfig {
    // The label shown before the version, "DEV" in the delivered build. With an empty label the
    // version is shown alone, without the separating space.
    static constexpr std::string_view versionPrefix = build::kVersionPrefix;
};

}  // namespace zorva
