// Reads plain texts from the localization table a million times and counts heap allocations
// made while doing so. Prints figures; judges nothing.
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale_lookup.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<long long> g_allocations{0};
}

// Qt allocates string data with malloc(), C++ objects with operator new (which calls malloc()),
// so counting at malloc catches both. The definitions here take the place of the C library's
// for the whole process, the app library included.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);

extern "C" void* malloc(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* realloc(void* p, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

extern "C" void* calloc(std::size_t n, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

int main()
{
    using namespace zorva;
    constexpr int kLookups = 1'000'000;
    const auto table = lookupAppLocalizations(QStringLiteral("ru"));

    qsizetype totalLength = 0;
    const long long before = g_allocations.load();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kLookups; ++i) {
        const QString text = (i & 1) ? table->cancel() : table->settingsAccountSection();
        totalLength += text.size();
    }
    const qint64 plainNs = timer.nsecsElapsed();
    const long long plainAllocations = g_allocations.load() - before;

    const long long beforeFormat = g_allocations.load();
    timer.restart();
    for (int i = 0; i < kLookups; ++i)
        totalLength += table->chatUploading(i % 101).size();
    const qint64 formatNs = timer.nsecsElapsed();
    const long long formatAllocations = g_allocations.load() - beforeFormat;

    std::printf("plain texts:     %d lookups, %.1f ns each, %lld heap allocations\n", kLookups,
                double(plainNs) / kLookups, plainAllocations);
    std::printf("formatted texts: %d lookups, %.1f ns each, %lld heap allocations (%.2f per call)\n", kLookups,
                double(formatNs) / kLookups, formatAllocations, double(formatAllocations) / kLookups);
    std::printf("(total length %lld)\n", static_cast<long long>(totalLength));
    return 0;
}
