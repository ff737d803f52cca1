// What a user sees of each window, against the pictures in golden/: the same fonts (Debian's
// packages, installed by tools/setup.sh), style and palette on the offscreen platform give the
// same pixels, so a change of a colour, a margin, a caption or a meter's look shows as pixels that
// differ. Anti-aliasing may move a little with another drawing path or font library build, hence
// a tolerance per pixel and for the share of pixels that differ beyond it.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include "audio_rig.h"
#include "window_renders.h"

namespace {

const QString UYGHUR_FONT_FILE =
    QStringLiteral("/usr/share/fonts/truetype/fonts-ukij-uyghur/UKIJBasma.ttf");
// A channel may differ by this much before the pixel counts as different: twice what drawing the
// meters by hand instead of through a style sheet moved any pixel.
constexpr int CHANNEL_TOLERANCE = 24;
// At most this share of the pixels may differ, a handful per window: one changed stroke of a
// grey caption already moves about ten.
constexpr double DIFFERING_SHARE = 0.00002;

struct Difference {
    qsizetype differing = 0;
    qsizetype total = 0;
    int worst = 0;
};

Difference compare(const QImage& expected, const QImage& actual) {
    const QImage a = expected.convertToFormat(QImage::Format_RGB32);
    const QImage b = actual.convertToFormat(QImage::Format_RGB32);
    Difference difference;
    difference.total = qsizetype(a.width()) * a.height();
    for (int y = 0; y < a.height(); ++y) {
        const auto* row_a = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* row_b = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int channel = std::max({qAbs(qRed(row_a[x]) - qRed(row_b[x])),
                                          qAbs(qGreen(row_a[x]) - qGreen(row_b[x])),
                                          qAbs(qBlue(row_a[x]) - qBlue(row_b[x]))});
            difference.worst = std::max(difference.worst, channel);
            if (channel > CHANNEL_TOLERANCE) ++difference.differing;
        }
    }
    return difference;
}

}  // namespace

class WindowRendersTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!QFile::exists(UYGHUR_FONT_FILE)) QSKIP("fonts-ukij-uyghur is not installed");
        rig_ =
            std::make_unique<zavlo::test::AudioRig>(zavlo::test::AudioRig::Options{.empty = true});
        QVERIFY2(rig_->ok(), qPrintable(rig_->error()));
        QVERIFY(zavlo::render::set_up_pass_look(UYGHUR_FONT_FILE));
        renders_ = zavlo::render::render_windows();
        QVERIFY(QDir().mkpath(QStringLiteral(ZAVLO_RENDER_OUTPUT_DIR)));
    }
    void cleanupTestCase() { rig_.reset(); }

    void window_looks_as_its_golden_render_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"login_window", "main_window", "main_window_levels"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void window_looks_as_its_golden_render() {
        QFETCH(QString, name);
        const auto found = std::find_if(renders_.begin(), renders_.end(),
                                        [&](const auto& render) { return render.name == name; });
        QVERIFY(found != renders_.end());
        const QImage expected(QDir(QStringLiteral(ZAVLO_GOLDEN_DIR)).filePath(name + ".png"));
        QVERIFY2(!expected.isNull(), qPrintable("no golden picture for " + name));
        // Kept beside the build for a look when the comparison fails.
        const QString actual_path =
            QDir(QStringLiteral(ZAVLO_RENDER_OUTPUT_DIR)).filePath(name + ".png");
        found->image.save(actual_path);
        QCOMPARE(found->image.size(), expected.size());
        const Difference difference = compare(expected, found->image);
        QVERIFY2(double(difference.differing) <= DIFFERING_SHARE * double(difference.total),
                 qPrintable(QStringLiteral("%1 of %2 pixels differ (worst channel %3); see %4")
                                .arg(difference.differing)
                                .arg(difference.total)
                                .arg(difference.worst)
                                .arg(actual_path)));
    }

  private:
    std::unique_ptr<zavlo::test::AudioRig> rig_;
    std::vector<zavlo::render::WindowRender> renders_;
};

QTEST_MAIN(WindowRendersTest)
#include "window_renders_test.moc"
