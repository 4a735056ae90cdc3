#include "host/heap_warmup.h"

#include <QFile>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace zorva::host;

namespace {

// Kilobytes of this process's anonymous memory on huge pages, or -1.
qint64 anonHugeKiB()
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("AnonHugePages:"))
            return line.mid(14).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Kilobytes of this process's mappings marked for huge pages (madvise), or -1.
qint64 markedForHugePagesKiB()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    qint64 size = 0;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.startsWith("Size:"))
            size = line.mid(5).trimmed().split(' ').value(0).toLongLong();
        else if (line.startsWith("VmFlags:") && line.mid(8).split(' ').contains("hg"))
            total += size;
    }
    return total;
}

// Kilobytes of this process's resident memory, or -1.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

}  // namespace

class HeapWarmupTest : public QObject {
    Q_OBJECT

private slots:
    // One fault maps 2 MB of the block where the kernel gives huge pages on request. First: a heap
    // warmed before reuses pages that are already there.
    void warmedBlockLiesOnHugePages()
    {
#if !defined(__GLIBC__)
        QSKIP("glibc only");
#elif defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's allocator stands in for glibc's heap");
#else
        QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
        if (!mode.open(QIODevice::ReadOnly) || mode.readAll().contains("[never]"))
            QSKIP("no transparent huge pages on this system");
        const qint64 before = anonHugeKiB();
        std::function<void()> warming = warmUpHeap(std::size_t(8) << 20);
        QVERIFY(warming);
        std::thread(warming).join();
        // Freed into the heap, the pages stay mapped.
        QVERIFY2(anonHugeKiB() >= before + 2048, qPrintable(QString::number(anonHugeKiB() - before)));
#endif
    }

    void warmedBlockIsReusedByTheMainHeap()
    {
#if !defined(__GLIBC__)
        QSKIP("glibc only");
#elif defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's allocator stands in for glibc's heap");
#else
        constexpr std::size_t kBlock = std::size_t(6) << 20;
        std::function<void()> warming = warmUpHeap(kBlock);
        QVERIFY(warming);
        std::thread(warming).join();
        // The whole block is back in the free list of the main heap, not lost and not unmapped ...
        const struct mallinfo2 warmed = mallinfo2();
        QVERIFY(warmed.fordblks >= kBlock);
        // ... and a large allocation (a window's backing store) is carved from it: the heap does
        // not grow and no mapping of its own is made.
        void* backingStore = std::malloc(std::size_t(4) << 20);
        QVERIFY(backingStore);
        const struct mallinfo2 used = mallinfo2();
        QCOMPARE(used.arena, warmed.arena);
        QCOMPARE(used.hblks, warmed.hblks);
        std::free(backingStore);

        // The allocator's own adaptive limits stay on: a larger block, mapped on its own and
        // freed, lifts the threshold above it, so the next block of that size comes from the heap.
        constexpr std::size_t kLarger = std::size_t(20) << 20;
        void* volatile mapped = std::malloc(kLarger);
        QCOMPARE(mallinfo2().hblks, warmed.hblks + 1);
        std::free(mapped);
        void* volatile reused = std::malloc(kLarger);
        QCOMPARE(mallinfo2().hblks, warmed.hblks);
        std::free(reused);
#endif
    }

    // Once start-up is over the warmed memory goes back to the system, and later large blocks are
    // mapped on their own, so freeing them gives them back instead of keeping them in the heap.
    // Last: it fixes the allocator's limits for the rest of the process.
    void endingTheWarmUpReturnsFreedMemory()
    {
#if !defined(__GLIBC__)
        QSKIP("glibc only");
#elif defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's allocator stands in for glibc's heap");
#else
        constexpr std::size_t kBlock = std::size_t(6) << 20;
        std::function<void()> warming = warmUpHeap(kBlock);
        QVERIFY(warming);
        std::thread(warming).join();
        const qint64 marked = markedForHugePagesKiB();
        const qint64 warmed = residentKiB();
        endHeapWarmUp();
        QVERIFY2(warmed - residentKiB() >= qint64(kBlock / 1024) * 3 / 4,
                 qPrintable(QString::number(warmed - residentKiB())));
        // Nothing of the heap is left marked for huge pages: the kernel would collapse the given-back
        // pages around those still in use into huge pages again, and the memory would come back.
        QVERIFY2(markedForHugePagesKiB() <= marked - 2048 || marked == 0,
                 qPrintable(QStringLiteral("%1 -> %2 KiB").arg(marked).arg(markedForHugePagesKiB())));
        const int mapped = int(mallinfo2().hblks);
        void* volatile large = std::malloc(kMapOwnBlocksFrom * 2);
        QCOMPARE(int(mallinfo2().hblks), mapped + 1);
        std::free(large);
        QCOMPARE(int(mallinfo2().hblks), mapped);
#endif
    }

    void nothingToWarm() { QVERIFY(!warmUpHeap(0)); }
};

int runHeapWarmupTest(int argc, char** argv)
{
    HeapWarmupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "heap_warmup_test.moc"
