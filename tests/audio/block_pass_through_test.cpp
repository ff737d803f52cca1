// The floor bench's pass-through: at each phase of the takes against the captures, the block a
// take plays keeps the margin asked for late captures and not a block more, the voice passes
// whole and in order, and a capture later than the hold breaks the voice once without moving it.
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "block_pass_through.h"

using zavlo::bench::BlockPassThrough;

namespace {

constexpr std::size_t BLOCK = 1024;
constexpr double RATE = 48000.0;
constexpr double PERIOD = double(BLOCK) / RATE;
constexpr int CYCLES = 400;

// How far into cycle `cycle` a callback comes, in blocks.
using Offset = std::function<double(int cycle)>;

struct Played {
    std::vector<int> block_of_take;  // -1: silence
    BlockPassThrough::Report report;
};

// Both streams called once a cycle on one clock, each callback after the one before it (a late
// capture delays the next one too); at equal times the capture comes first.
Played run(double margin_blocks, const Offset& capture_offset, const Offset& take_offset) {
    BlockPassThrough pass(BLOCK, RATE, margin_blocks);
    std::vector<float> input(2 * BLOCK), output(2 * BLOCK);
    Played played;
    double capture_at = -1.0, take_at = -1.0;
    int captures = 0, takes = 0;
    const auto next_capture = [&] {
        return std::max(capture_at, (captures + capture_offset(captures)) * PERIOD);
    };
    const auto next_take = [&] { return std::max(take_at, (takes + take_offset(takes)) * PERIOD); };
    while (takes < CYCLES) {
        if (captures < CYCLES + 4 && next_capture() <= next_take()) {
            capture_at = next_capture();
            // Two channels whose mean is the block's number plus one.
            for (std::size_t frame = 0; frame < BLOCK; ++frame) {
                input[2 * frame] = float(captures) + 0.5f;
                input[2 * frame + 1] = float(captures) + 1.5f;
            }
            pass.capture(input.data(), 2, capture_at);
            ++captures;
            continue;
        }
        take_at = next_take();
        pass.take(output.data(), take_at);
        const float first = output.front();
        const bool whole = std::all_of(output.begin(), output.end(),
                                       [&](float sample) { return sample == first; });
        played.block_of_take.push_back(whole && first > 0.0f ? int(first) - 1 : -1);
        ++takes;
    }
    played.report = pass.report();
    return played;
}

Offset at(double blocks) {
    return [blocks](int) { return blocks; };
}

}  // namespace

class BlockPassThroughTest : public QObject {
    Q_OBJECT

  private slots:
    void keeps_the_margin_at_each_phase_data();
    void keeps_the_margin_at_each_phase();
    void a_capture_later_than_the_hold_breaks_once_and_moves_nothing();
};

void BlockPassThroughTest::keeps_the_margin_at_each_phase_data() {
    QTest::addColumn<double>("margin");
    QTest::addColumn<Offset>("capture");
    QTest::addColumn<Offset>("take");
    // Cycles from a capture to the take that plays it, and the hold from the capture due.
    QTest::addColumn<int>("lag");
    QTest::addColumn<double>("hold");
    // Whether the takes after every late capture break (and those alone).
    QTest::addColumn<bool>("breaks_when_late");

    const Offset every_fourth_late = [](int cycle) { return cycle % 4 == 3 ? 0.45 : 0.001; };
    // One sound server's cycle drives both: its captures cannot be counted on by its own take.
    QTest::newRow("captures just before takes")
        << 0.5 << at(0.001) << at(0.002) << 1 << 1.001 << false;
    QTest::newRow("takes just before captures")
        << 0.5 << at(0.002) << at(0.001) << 1 << 0.999 << false;
    QTest::newRow("every fourth capture 0.45 block late")
        << 0.5 << every_fourth_late << at(0.01) << 1 << 1.009 << false;
    // Without a margin a take plays its own cycle's capture, and every late one breaks it.
    QTest::newRow("no margin, captures just before takes")
        << 0.0 << at(0.001) << at(0.002) << 0 << 0.001 << false;
    QTest::newRow("no margin, every fourth capture 0.45 block late")
        << 0.0 << every_fourth_late << at(0.01) << 0 << 0.009 << true;
    // Takes half a block and more after the captures may count on their own cycle's.
    QTest::newRow("takes 0.6 block after captures")
        << 0.5 << at(0.0) << at(0.6) << 0 << 0.6 << false;
    QTest::newRow("takes 0.4 block after captures")
        << 0.5 << at(0.0) << at(0.4) << 1 << 1.4 << false;
}

void BlockPassThroughTest::keeps_the_margin_at_each_phase() {
    QFETCH(double, margin);
    QFETCH(Offset, capture);
    QFETCH(Offset, take);
    QFETCH(int, lag);
    QFETCH(double, hold);
    QFETCH(bool, breaks_when_late);

    const Played played = run(margin, capture, take);
    QVERIFY(played.report.playing);
    QCOMPARE_LT(std::abs(played.report.hold_blocks - hold), 1e-6);
    QVERIFY(played.report.hold_blocks >= margin);
    const auto first =
        std::size_t(std::find_if(played.block_of_take.begin(), played.block_of_take.end(),
                                 [](int block) { return block >= 0; }) -
                    played.block_of_take.begin());
    QCOMPARE(first, BlockPassThrough::STARTING_CALLBACKS + BlockPassThrough::WATCHED_TAKES);
    std::uint64_t dry = 0;
    for (std::size_t take_index = first; take_index < played.block_of_take.size(); ++take_index) {
        const int block = played.block_of_take[take_index];
        const int wanted = int(take_index) - lag;
        // The capture that take wants came after it only where it was late.
        const bool late = capture(wanted) > 0.1;
        if (breaks_when_late && late) {
            QCOMPARE(block, -1);
            ++dry;
        } else {
            QCOMPARE(block, wanted);
        }
    }
    QCOMPARE(played.report.dry_takes, dry);
    QCOMPARE(played.report.played_takes + dry, played.block_of_take.size() - first);
}

void BlockPassThroughTest::a_capture_later_than_the_hold_breaks_once_and_moves_nothing() {
    // Capture 200 comes 1.1 blocks late, after take 201 (which wants it); 201 follows at once.
    const Played played = run(
        0.5, [](int cycle) { return cycle == 200 ? 1.1 : 0.001; }, at(0.002));
    QCOMPARE(played.report.dry_takes, 1u);
    QCOMPARE(played.block_of_take[201], -1);
    QCOMPARE(played.block_of_take[200], 199);
    QCOMPARE(played.block_of_take[202], 201);
    QCOMPARE(played.block_of_take.back(), CYCLES - 2);
    QCOMPARE_GT(played.report.capture_late_peak_blocks, 1.0);
}

QTEST_GUILESS_MAIN(BlockPassThroughTest)
#include "block_pass_through_test.moc"
