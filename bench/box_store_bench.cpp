// Put and get throughput of the box store for 10,000 small values, in a plain and an encrypted
// box. Every put is its own durable transaction. Prints figures; asserts nothing.

#include "app/core/storage/box/box_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace zorva;

namespace {

// Writes a set of numbered keys to a box, reads them all back and prints both rates, once for each
// kind of box. Both boxes belong to one store in a temporary folder, and the label doubles as the
// box name, which keeps their data apart.
constexpr int kValues = 10000;

void run(BoxStore& store, const char* label, const BoxOptions& options)
{
    Box& box = store.openBox(QString::fromLatin1(label), options);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kValues; ++i)
        box.putText(QStringLiteral("key-%1").arg(i), QStringLiteral("value number %1 of the benchmark").arg(i));
    const qint64 putMs = timer.elapsed();

    timer.restart();
    qsizetype bytes = 0;
    // Dereferences each result directly, relying on the loop above having stored that key.
    for (int i = 0; i < kValues; ++i)
        bytes += box.getText(QStringLiteral("key-%1").arg(i))->size();
    const qint64 getMs = timer.elapsed();

    // The floor of 1 ms avoids dividing by zero. 10,000 values in 250 ms print as 40000/s.
    std::printf("%-10s put %6lld ms (%8.0f/s)   get %5lld ms (%9.0f/s)   %lld chars read\n", label,
                static_cast<long long>(putMs), kValues * 1000.0 / qMax<qint64>(putMs, 1), static_cast<long long>(getMs),
                kValues * 1000.0 / qMax<qint64>(getMs, 1), static_cast<long long>(bytes));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the store, so the folder is removed only after the store is gone.
    QTemporaryDir dir;
    BoxStore store(dir.path());
    std::printf("box store, %d small values, one synced transaction per put\n", kValues);
    run(store, "plain", BoxOptions{BoxValues::Text, {}, false});
    run(store, "encrypted", BoxOptions{BoxValues::Text, QByteArray(32, '\x42'), false});
    store.closeAll();
    return 0;
}
