// Instant::parse reads times from servers, peers and stores: any text gives a value or nothing.
#include "app/core/utils/instant.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zorva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<Instant> parsed = Instant::parse(text);
    if (!parsed)
        return 0;
    if (!parsed->isValid())
        std::abort();
    // What is written back reads as the same instant (the stores and the server see this text).
    const std::optional<Instant> again = Instant::parse(parsed->toIsoString());
    if (!again || again->microsecondsSinceEpoch() != parsed->microsecondsSinceEpoch())
        std::abort();
    return 0;
}
