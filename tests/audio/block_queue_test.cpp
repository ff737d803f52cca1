// The block queue as the two audio threads see it: capacity 3, FIFO, drop-oldest, whole blocks.
#include <QTest>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "audio/block_queue.h"

using zavlo::audio::BlockQueue;

namespace {

constexpr std::size_t FRAMES = 64;

std::vector<float> numbered_block(int number, std::size_t frames = FRAMES) {
    return std::vector<float>(frames, static_cast<float>(number));
}

}  // namespace

class BlockQueueTest : public QObject {
    Q_OBJECT

  private slots:
    void first_in_first_out_until_full() {
        BlockQueue queue(FRAMES);
        for (int i = 1; i <= 3; ++i) queue.push(numbered_block(i).data(), FRAMES);
        QCOMPARE(queue.size(), std::size_t{3});
        std::vector<float> out(FRAMES);
        for (int i = 1; i <= 3; ++i) {
            std::size_t frames = 0;
            QVERIFY(queue.take(out.data(), out.size(), &frames));
            QCOMPARE(frames, FRAMES);
            QCOMPARE(out.front(), static_cast<float>(i));
        }
        QVERIFY(!queue.take(out.data(), out.size()));
    }

    void push_onto_full_queue_drops_the_oldest_data() {
        QTest::addColumn<int>("pushes");
        QTest::addColumn<int>("taken_between");  // takes after the first two pushes
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("4 pushes") << 4 << 0 << QList<int>{2, 3, 4};
        QTest::newRow("10 pushes") << 10 << 0 << QList<int>{8, 9, 10};
        QTest::newRow("take in between, then overflow") << 6 << 1 << QList<int>{4, 5, 6};
    }
    void push_onto_full_queue_drops_the_oldest() {
        QFETCH(int, pushes);
        QFETCH(int, taken_between);
        QFETCH(QList<int>, expected);
        BlockQueue queue(FRAMES);
        std::vector<float> out(FRAMES);
        for (int i = 1; i <= pushes; ++i) {
            queue.push(numbered_block(i).data(), FRAMES);
            if (i == 2) {
                for (int t = 0; t < taken_between; ++t) QVERIFY(queue.take(out.data(), FRAMES));
            }
            QVERIFY(queue.size() <= BlockQueue::CAPACITY);
        }
        QList<int> got;
        while (queue.take(out.data(), out.size())) got << static_cast<int>(out.front());
        QCOMPARE(got, expected);
    }

    void lengths_are_kept_and_cut_data() {
        QTest::addColumn<int>("pushed");
        QTest::addColumn<int>("out_capacity");
        QTest::addColumn<int>("expected");
        QTest::newRow("short block keeps its length") << 10 << 64 << 10;
        QTest::newRow("longer than a slot is cut to the slot") << 100 << 128 << 64;
        QTest::newRow("cut to the reader's room") << 64 << 16 << 16;
        QTest::newRow("empty block") << 0 << 64 << 0;
    }
    void lengths_are_kept_and_cut() {
        QFETCH(int, pushed);
        QFETCH(int, out_capacity);
        QFETCH(int, expected);
        BlockQueue queue(FRAMES);
        const auto block = numbered_block(7, static_cast<std::size_t>(pushed));
        queue.push(block.data(), block.size());
        std::vector<float> out(static_cast<std::size_t>(out_capacity), -1.0f);
        std::size_t frames = 99;
        QVERIFY(queue.take(out.data(), out.size(), &frames));
        QCOMPARE(frames, static_cast<std::size_t>(expected));
        for (std::size_t n = 0; n < frames; ++n) QCOMPARE(out[n], 7.0f);
    }

    // The taker learns how many blocks are queued and when the newest was captured in one read,
    // so the two always describe the same blocks.
    void contents_pair_the_count_with_the_newest_capture_data() {
        QTest::addColumn<int>("pushes");
        QTest::addColumn<int>("takes");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<double>("newest");  // NaN: none
        const double none = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("empty") << 0 << 0 << 0 << none;
        QTest::newRow("two queued") << 2 << 0 << 2 << 2.0;
        QTest::newRow("full, the oldest dropped") << 5 << 0 << 3 << 5.0;
        QTest::newRow("one taken") << 4 << 1 << 2 << 4.0;
        QTest::newRow("all taken") << 2 << 2 << 0 << none;
    }
    void contents_pair_the_count_with_the_newest_capture() {
        QFETCH(int, pushes);
        QFETCH(int, takes);
        QFETCH(int, blocks);
        QFETCH(double, newest);
        BlockQueue queue(FRAMES);
        for (int i = 1; i <= pushes; ++i) queue.push(numbered_block(i).data(), FRAMES, i);
        std::vector<float> out(FRAMES);
        for (int i = 0; i < takes; ++i) QVERIFY(queue.take(out.data(), out.size()));
        const BlockQueue::Contents contents = queue.contents();
        QCOMPARE(contents.blocks, static_cast<std::size_t>(blocks));
        QCOMPARE(std::isnan(contents.newest_captured_at), std::isnan(newest));
        if (!std::isnan(newest)) QCOMPARE(contents.newest_captured_at, newest);
    }

    // A decision taken on what was counted is carried out on those very blocks or not at all.
    void drop_as_counted_only_on_the_blocks_counted_data() {
        QTest::addColumn<int>("pushes");     // before the count
        QTest::addColumn<QString>("since");  // what happened after the count
        QTest::addColumn<int>("dropped");
        QTest::addColumn<bool>("take_next");
        QTest::addColumn<QList<int>>("left");  // blocks left afterwards, oldest first
        QTest::addColumn<int>("taken");        // the block taken (0: none)
        QTest::newRow("unchanged: drop one, take the next")
            << 3 << "nothing" << 1 << true << QList<int>{3} << 2;
        QTest::newRow("unchanged: drop two") << 3 << "nothing" << 2 << false << QList<int>{3} << 0;
        QTest::newRow("unchanged: nothing to do")
            << 2 << "nothing" << 0 << false << QList<int>{1, 2} << 0;
        QTest::newRow("a push since") << 2 << "push" << 0 << true << QList<int>{1, 2, 3} << 0;
        // The push onto the full queue left it as many blocks long, but not the same blocks.
        QTest::newRow("a push onto the full queue since")
            << 3 << "push" << 1 << true << QList<int>{2, 3, 4} << 0;
        QTest::newRow("a clear since") << 3 << "clear" << 1 << false << QList<int>{} << 0;
        QTest::newRow("more than counted") << 2 << "nothing" << 2 << true << QList<int>{1, 2} << 0;
    }
    void drop_as_counted_only_on_the_blocks_counted() {
        QFETCH(int, pushes);
        QFETCH(QString, since);
        QFETCH(int, dropped);
        QFETCH(bool, take_next);
        QFETCH(QList<int>, left);
        QFETCH(int, taken);
        BlockQueue queue(FRAMES);
        for (int i = 1; i <= pushes; ++i) queue.push(numbered_block(i).data(), FRAMES, i);
        const BlockQueue::Contents counted = queue.contents();
        if (since == QLatin1String("push")) queue.push(numbered_block(pushes + 1).data(), FRAMES);
        if (since == QLatin1String("clear")) queue.clear();
        std::vector<float> next(FRAMES, 0.0f);
        std::size_t frames = 0;
        const bool done =
            queue.drop_as_counted(counted, static_cast<std::size_t>(dropped),
                                  take_next ? next.data() : nullptr, next.size(), &frames);
        QCOMPARE(done, since == QLatin1String("nothing") && dropped + int{take_next} <= pushes);
        QCOMPARE(static_cast<int>(next.front()), taken);
        QCOMPARE(frames, taken > 0 ? FRAMES : std::size_t{0});
        QList<int> got;
        std::vector<float> out(FRAMES);
        while (queue.take(out.data(), out.size())) got << static_cast<int>(out.front());
        QCOMPARE(got, left);
    }

    void clear_empties_and_queue_is_reusable() {
        BlockQueue queue(FRAMES);
        for (int i = 1; i <= 5; ++i) queue.push(numbered_block(i).data(), FRAMES);
        queue.clear();
        QCOMPARE(queue.size(), std::size_t{0});
        std::vector<float> out(FRAMES);
        QVERIFY(!queue.take(out.data(), out.size()));
        // All five buffers are back in use: many rounds later blocks are still whole and ordered.
        for (int i = 10; i < 38; ++i) {
            queue.push(numbered_block(i).data(), FRAMES);
            if (i % 3 == 0) queue.clear();
        }
        QVERIFY(queue.take(out.data(), out.size()));
        QCOMPARE(out.front(), 37.0f);
    }

    // Both sides at full speed on their own threads: every taken block is whole (never a mix of
    // two pushes), numbers only ever rise, the queue never holds more than 3, the newest capture
    // time the taker reads belongs to a block still queued (never one already taken), and once
    // the pusher stops the newest block is among those left.
    void two_threads_at_full_speed() {
        BlockQueue queue(FRAMES);
        constexpr int PUSHES = 200000;
        std::atomic<bool> done{false};
        std::atomic<int> torn{0}, out_of_order{0}, oversize{0}, stale_time{0}, taken{0},
            last_taken{0};

        std::thread taker([&] {
            std::vector<float> out(FRAMES);
            float last = 0.0f;
            bool finishing = false;
            for (;;) {
                const BlockQueue::Contents contents = queue.contents();
                if (contents.blocks > BlockQueue::CAPACITY) ++oversize;
                if (contents.blocks > 0 && !(contents.newest_captured_at > last)) ++stale_time;
                std::size_t frames = 0;
                if (queue.take(out.data(), out.size(), &frames)) {
                    ++taken;
                    for (std::size_t n = 1; n < frames; ++n) {
                        if (out[n] != out[0]) {
                            ++torn;
                            break;
                        }
                    }
                    if (out[0] <= last) ++out_of_order;
                    last = out[0];
                } else if (finishing) {
                    last_taken = static_cast<int>(last);
                    break;
                }
                if (done.load(std::memory_order_acquire)) finishing = true;
            }
        });

        std::vector<float> block(FRAMES);
        for (int i = 1; i <= PUSHES; ++i) {
            std::fill(block.begin(), block.end(), static_cast<float>(i));
            queue.push(block.data(), FRAMES, i);
        }
        // The newest push is in the queue right after it, whatever the taker did.
        done.store(true, std::memory_order_release);
        taker.join();

        QCOMPARE(torn.load(), 0);
        QCOMPARE(out_of_order.load(), 0);
        QCOMPARE(oversize.load(), 0);
        QCOMPARE(stale_time.load(), 0);
        QVERIFY(taken.load() > 0);
        QCOMPARE(last_taken.load(), PUSHES);
    }
};

QTEST_APPLESS_MAIN(BlockQueueTest)
#include "block_queue_test.moc"
