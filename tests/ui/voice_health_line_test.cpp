// The run's health line as the host sees it: its words, its tooltip by kind, its amber once the
// voice broke, and its absence while the engine is idle.
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "painted_colours.h"
#include "ui/voice_health_line.h"

using zavlo::VoiceHealthLine;
using zavlo::audio::VoiceHealthCounts;

// Lets a test table carry the counts: addColumn and QFETCH look up a column's type by its
// metatype. The macro belongs at global scope, ahead of the class that uses the type.
Q_DECLARE_METATYPE(VoiceHealthCounts)

class VoiceHealthLineTest : public QObject {
    Q_OBJECT

  private slots:
    // In the row of every kind the eight breaks are one silence, one jump, two input and two
    // output under- and overflows, and two stalls. The 40 silent and 2 dropped blocks measure how
    // long breaks were and add nothing, nor do the 5 outages.
    void line_data() {
        QTest::addColumn<qint64>("run_ms");
        QTest::addColumn<VoiceHealthCounts>("counts");
        QTest::addColumn<QString>("line");
        // 999 ms still reads 0:00:00, so part of a second is cut off, not rounded up.
        QTest::newRow("just started")
            << qint64(999) << VoiceHealthCounts{} << QStringLiteral("本次运行 0:00:00 · 中断 0 次");
        // 3600 + 120 + 13 = 3733 s reads 1:02:13: minutes and seconds are padded to two digits,
        // hours are not.
        QTest::newRow("an hour and more")
            << qint64((3600 + 2 * 60 + 13) * 1000) << VoiceHealthCounts{}
            << QStringLiteral("本次运行 1:02:13 · 中断 0 次");
        // Each kind counts; an outage is told by the status line, not as a break.
        QTest::newRow("breaks of every kind") << qint64(61000)
                                              << VoiceHealthCounts{.silences = 1,
                                                                   .silent_blocks = 40,
                                                                   .jumps = 1,
                                                                   .dropped_blocks = 2,
                                                                   .input_underflows = 1,
                                                                   .input_overflows = 1,
                                                                   .output_underflows = 1,
                                                                   .output_overflows = 1,
                                                                   .input_stalls = 1,
                                                                   .output_stalls = 1,
                                                                   .outages = 5}
                                              << QStringLiteral("本次运行 0:01:01 · 中断 8 次");
        // Hours run on past 24 and may take three digits; there is no field for days.
        QTest::newRow("a long stream") << qint64(100LL * 3600 * 1000) << VoiceHealthCounts{}
                                       << QStringLiteral("本次运行 100:00:00 · 中断 0 次");
    }
    void line() {
        QFETCH(qint64, run_ms);
        QFETCH(VoiceHealthCounts, counts);
        QFETCH(QString, line);
        QCOMPARE(zavlo::voice_health_text(run_ms, counts), line);
    }

    void tooltip_splits_by_kind() {
        // Each field has a number of its own, so two counts swapped in the tooltip would show.
        const VoiceHealthCounts counts{.silences = 2,
                                       .silent_blocks = 7,
                                       .jumps = 3,
                                       .dropped_blocks = 4,
                                       .input_underflows = 5,
                                       .input_overflows = 6,
                                       .output_underflows = 8,
                                       .output_overflows = 9,
                                       .input_stalls = 10,
                                       .output_stalls = 11,
                                       .outages = 12};
        // Comparing the whole list also pins the order of the lines and fails on one too many or
        // too few.
        const QStringList lines = zavlo::voice_health_tooltip(counts).split(QLatin1Char('\n'));
        QCOMPARE(lines, (QStringList{
                            QStringLiteral("无声中断 2 次（共 7 块）"),
                            QStringLiteral("声音跳跃 3 次（丢失 4 块）"),
                            QStringLiteral("输入欠载 5 次 · 输入溢出 6 次"),
                            QStringLiteral("输出欠载 8 次 · 输出溢出 9 次"),
                            QStringLiteral("输入停顿 10 次 · 输出停顿 11 次"),
                            QStringLiteral("设备断开 12 次（不计入中断）"),
                        }));
    }

    // Shown while the engine runs, quiet grey while the voice is whole, amber from the first
    // break; hidden when idle; the next run's clock and look start afresh.
    void follows_the_run() {
        QWidget window;
        window.setStyleSheet(QStringLiteral("background:#0F0F14;"));
        auto* layout = new QVBoxLayout(&window);
        // Made without a parent; adding it to the window's layout hands it to the window, which
        // deletes it at the end of the test.
        auto* line = new VoiceHealthLine;
        layout->addWidget(line);
        window.resize(300, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Showing a window shows its children too, except those hidden explicitly, so the line
        // must have been hidden before any run.
        QVERIFY(line->isHidden());

        line->show_run(true, {});
        QVERIFY(line->isVisible());
        // The prefix stops at the tens of minutes, so the seconds a slow machine may lose here do
        // not matter.
        QVERIFY2(line->text().startsWith(QStringLiteral("本次运行 0:0")), qPrintable(line->text()));
        QVERIFY(line->text().endsWith(QStringLiteral("中断 0 次")));
        // Kept as the reference for the last check, where the next run must look like this one.
        const QColor quiet = zavlo::test::ink(line);
        // The tolerance is wider than the 24 that amber must meet below, so no one colour can pass
        // both checks.
        QVERIFY(!zavlo::test::near_colour(quiet, QColor("#F59E0B"), 40));

        // One stall on each side gives 1 + 1 = 2 breaks; the fields not named stay at zero.
        line->show_run(true, {.input_stalls = 1, .output_stalls = 1});
        QVERIFY(line->text().endsWith(QStringLiteral("中断 2 次")));
        QVERIFY(line->toolTip().contains(QStringLiteral("输入停顿 1 次 · 输出停顿 1 次")));
        QVERIFY(zavlo::test::near_colour(zavlo::test::ink(line), QColor("#F59E0B"), 24));

        // The counts still hold breaks here: being idle alone hides the line, whatever they say.
        line->show_run(false, {.input_stalls = 1, .output_stalls = 1});
        QVERIFY(line->isHidden());

        // Starts from a line that was last amber, so both the count and the colour have to go
        // back.
        line->show_run(true, {});
        QVERIFY(line->isVisible());
        QVERIFY(line->text().endsWith(QStringLiteral("中断 0 次")));
        QVERIFY(zavlo::test::near_colour(zavlo::test::ink(line), quiet, 8));
    }
};

QTEST_MAIN(VoiceHealthLineTest)
#include "voice_health_line_test.moc"
