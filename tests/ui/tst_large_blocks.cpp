// The client's allocator setting for large blocks: once freed, a decoded picture's pages go back
// to the system instead of staying in an allocation area for reuse.
#include "app/memory_release.h"

#include <QtTest>

#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using zelto::app::MemoryRelease;

class TestLargeBlocks : public QObject
{
    Q_OBJECT
private slots:
    void freedPicturesDoNotStayResident();
};

void TestLargeBlocks::freedPicturesDoNotStayResident()
{
#if !defined(__GLIBC__)
    QSKIP("glibc's allocator only");
#else
    MemoryRelease::keepLargeBlocksSeparate();
    // A decoded 1200x900 picture, then a 600x450 scaled copy, then a block just at the limit: each
    // of its own pages, however large the previous block was.
    const size_t sizes[] = {1200 * 900 * 4, 600 * 450 * 4,
                            MemoryRelease::largeBlockBytes};
    for (const size_t size : sizes) {
        const struct mallinfo2 before = mallinfo2();
        void *block = std::malloc(size);
        QVERIFY(block);
        std::memset(block, 1, size);
        const struct mallinfo2 held = mallinfo2();
        std::free(block);
        const struct mallinfo2 after = mallinfo2();
        QCOMPARE(held.hblks, before.hblks + 1);
        QVERIFY2(held.hblkhd >= before.hblkhd + size, qPrintable(QString::number(size)));
        // freed: nothing of it is left with the allocator
        QCOMPARE(after.hblkhd, before.hblkhd);
        QVERIFY(after.uordblks <= before.uordblks + 4096);
    }
    // a small block still comes from the allocation area
    const struct mallinfo2 before = mallinfo2();
    void *small = std::malloc(MemoryRelease::largeBlockBytes / 2);
    QCOMPARE(mallinfo2().hblks, before.hblks);
    std::free(small);
#endif
}

QTEST_APPLESS_MAIN(TestLargeBlocks)
#include "tst_large_blocks.moc"
