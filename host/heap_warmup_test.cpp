#include "host/heap_warmup.h"

#include <QTest>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace zorva::host;

class HeapWarmupTest : public QObject {
    Q_OBJECT

private slots:
    void warmedBlockIsReusedByTheMainHeap()
    {
#if !defined(__GLIBC__)
        QSKIP("glibc only");
#else
        constexpr std::size_t kBlock = std::size_t(6) << 20;
        std::thread warming = warmUpHeap(kBlock);
        QVERIFY(warming.joinable());
        warming.join();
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

    void nothingToWarm() { QVERIFY(!warmUpHeap(0).joinable()); }
};

int runHeapWarmupTest(int argc, char** argv)
{
    HeapWarmupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "heap_warmup_test.moc"
