#pragma once

namespace zorva {

// Which kind of system the app runs on. The phone-only facilities choose their desktop stand-ins
// through it, and callers take their desktop branch when isDesktop() holds.
struct PlatformUtils {
    static constexpr bool isDesktop() { return true; }
};

}  // namespace zorva
