// A level meter on its own: what it shows at a level never depends on what it showed before, at
// whatever size and scale it is painted.
#include <QPainter>
#include <QtTest>
#include <vector>

#include "ui/level_meter.h"

namespace {

const zavlo::MeterFill FILL{QColor(0x8B, 0x5C, 0xF6), QColor(0xEC, 0x48, 0x99)};
const QColor CARD(0x18, 0x18, 0x1F);

// One painting of the meter: its width, the scale it is painted at and the level it shows.
struct Look {
    int width = 0;
    qreal scale = 1;
    int level = 0;
};

// The meter at `look.width` and `look.level`, painted at `look.scale` a few pixels into a
// picture, as a window's backing store holds it.
QImage painting(zavlo::LevelMeter& meter, const Look& look) {
    meter.resize(look.width, zavlo::LevelMeter::HEIGHT);
    meter.setValue(look.level);
    QImage picture(QSize(look.width + 6, zavlo::LevelMeter::HEIGHT + 4) * look.scale,
                   QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.scale(look.scale, look.scale);
    meter.render(&painter, QPoint(3, 2));
    return picture;
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<Look>)

class LevelMeterTest : public QObject {
    Q_OBJECT

  private slots:
    // Each look in turn on one meter, each against a meter that has shown nothing else.
    void a_level_looks_as_on_a_fresh_meter_data() {
        QTest::addColumn<std::vector<Look>>("looks");
        QTest::newRow("levels met again") << std::vector<Look>{
            {300, 1, 37}, {300, 1, 80}, {300, 1, 0}, {300, 1, 37}, {300, 1, 100}, {300, 1, 80}};
        QTest::newRow("narrower, then wider again")
            << std::vector<Look>{{300, 1, 100}, {120, 1, 100}, {300, 1, 100}, {300, 1, 3}};
        QTest::newRow("twice the scale, then back")
            << std::vector<Look>{{300, 1, 60}, {300, 2, 60}, {300, 1, 60}, {300, 2, 61}};
        QTest::newRow("fractional scale between whole ones")
            << std::vector<Look>{{300, 1, 60}, {300, 1.5, 60}, {300, 1, 60}, {300, 1.25, 60}};
    }
    void a_level_looks_as_on_a_fresh_meter() {
        QFETCH(std::vector<Look>, looks);
        zavlo::LevelMeter meter(FILL, CARD);
        for (std::size_t i = 0; i < looks.size(); ++i) {
            zavlo::LevelMeter fresh(FILL, CARD);
            QVERIFY2(painting(meter, looks[i]) == painting(fresh, looks[i]),
                     qPrintable(QStringLiteral("look %1 differs").arg(i)));
        }
    }

    // Half a level fills the left half of the trough, at a whole scale as at none.
    void half_a_level_fills_half_the_trough() {
        for (const qreal scale : {1.0, 2.0}) {
            zavlo::LevelMeter meter(FILL, CARD);
            const QImage empty = painting(meter, {200, scale, 0});
            const QImage half = painting(meter, {200, scale, 50});
            const int middle = int((2 + zavlo::LevelMeter::HEIGHT / 2) * scale);
            const auto x = [scale](int along) { return int((3 + along) * scale); };
            QVERIFY(half.pixel(x(50), middle) != empty.pixel(x(50), middle));
            QCOMPARE(half.pixel(x(150), middle), empty.pixel(x(150), middle));
        }
    }
};

QTEST_MAIN(LevelMeterTest)
#include "level_meter_test.moc"
