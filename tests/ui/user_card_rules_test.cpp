// The user card's pure rules: which avatar address is fetched, which name is shown, and how a
// picture becomes the 36 x 36 circle (checked on pixels).
#include <QImage>
#include <QPixmap>
#include <QtTest>

#include "ui/avatar_circle.h"
#include "ui/user_record_fields.h"

using zavlo::Json;

// addColumn and QFETCH look a column's type up in Qt's metatype system, which does not know
// std::optional<QString> without this line.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A pixmap's image may come in another format, so the tests convert it to one with plain 8-bit
// alpha and colours not multiplied by it.
QImage argb(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Colour of a pixel that the circle covers (almost) fully, without its alpha.
QColor opaque_colour(const QImage& image, int x, int y) {
    QColor c = image.pixelColor(x, y);
    c.setAlpha(255);
    return c;
}

// Alpha is not compared. The default tolerance of 12 per channel leaves room for blending while
// scaling and for rounding where the circle's edge is partly transparent.
bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Vertical bands: `first` columns in red, then green, the last `last` columns in blue.
QImage banded(int width, int height, int first, int last) {
    // banded(100, 50, 25, 25) has columns 0 to 24 red, 25 to 74 green and 75 to 99 blue. Red wins
    // where the two outer bands would overlap.
    QImage image(width, height, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x) {
        const QColor colour = x < first ? Qt::red : (x >= width - last ? Qt::blue : Qt::green);
        for (int y = 0; y < height; ++y) image.setPixelColor(x, y, colour);
    }
    return image;
}

// A different colour in each quadrant.
QImage quadrants(int side) {
    // With side 10 the halves meet between 4 and 5: red is top left, green top right, blue bottom
    // left and yellow bottom right. Four different colours also reveal a mirrored or turned
    // result.
    QImage image(side, side, QImage::Format_RGB32);
    for (int x = 0; x < side; ++x) {
        for (int y = 0; y < side; ++y) {
            const bool right = x >= side / 2, bottom = y >= side / 2;
            image.setPixelColor(
                x, y, right ? (bottom ? Qt::yellow : Qt::green) : (bottom ? Qt::blue : Qt::red));
        }
    }
    return image;
}

// Neighbouring columns differ by 6 in red and in green, so a shift by one column can be measured.
// x must stay within 0 to 42 to keep both channels in range; column 36 gives (216, 39, 128).
QColor column_colour(int x) {
    return QColor(x * 6, 255 - x * 6, 128);
}

}  // namespace

// QTest pairs slots by name: a slot ending in `_data` fills the table, and the slot without that
// ending runs once per row. Rename both together, or the test loses its rows.
class UserCardRulesTest : public QObject {
    Q_OBJECT

  private slots:
    // The limit is 8 code points: a longer name keeps its first 8 and gains "..", so the shown
    // text can reach 10 characters. A missing or non-text nickname becomes 用户, while an empty one
    // is text and stays empty.
    void nickname_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("shown");
        QTest::newRow("8 code points whole") << R"({"nickname":"abcdefgh"})"
                                             << "abcdefgh";
        QTest::newRow("9 code points cut") << R"({"nickname":"abcdefghi"})"
                                           << "abcdefgh..";
        QTest::newRow("9 Chinese cut") << R"({"nickname":"一二三四五六七八九"})"
                                       << "一二三四五六七八..";
        QTest::newRow("5 emoji, 10 UTF-16 units, whole") << R"({"nickname":"😀😁😂🤣😃"})"
                                                         << "😀😁😂🤣😃";
        // Nine emoji are 18 UTF-16 units. The cut has to fall after unit 16; cutting after 8 units
        // would leave four emoji, and an odd position would split a surrogate pair.
        QTest::newRow("9 emoji cut between pairs")
            << R"({"nickname":"😀😁😂🤣😃😄😅😆😇"})"
            << "😀😁😂🤣😃😄😅😆..";
        QTest::newRow("empty stays empty") << R"({"nickname":""})"
                                           << "";
        QTest::newRow("absent") << R"({"headimgurl":"http://127.0.0.1/a.png"})"
                                << "用户";
        QTest::newRow("number") << R"({"nickname":42})"
                                << "用户";
        QTest::newRow("null") << R"({"nickname":null})"
                              << "用户";
        QTest::newRow("object") << R"({"nickname":{"a":1}})"
                                << "用户";
    }
    void nickname() {
        QFETCH(QString, record);
        QFETCH(QString, shown);
        QCOMPARE(zavlo::shown_nickname(Json::parse(record.toStdString())), shown);
    }

    void avatar_choice_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<std::optional<QString>>("url");
        // No address is an empty optional, which QCOMPARE tells apart from an optional holding an
        // empty string.
        const std::optional<QString> none;
        QTest::newRow("first choice wins")
            << R"({"headimgurl":"h","avatar":"a","head_img_url":"i"})"
            << std::optional<QString>("h");
        QTest::newRow("empty first falls to avatar")
            << R"({"headimgurl":"","avatar":"a"})" << std::optional<QString>("a");
        // The order is headimgurl, avatar, head_img_url. A number or null is passed over like an
        // empty text, so one bad member does not hide a usable one after it.
        QTest::newRow("non-text members count as missing")
            << R"({"headimgurl":7,"avatar":null,"head_img_url":"i"})"
            << std::optional<QString>("i");
        QTest::newRow("all three empty")
            << R"({"headimgurl":"","avatar":"","head_img_url":""})" << none;
        QTest::newRow("none of the three") << R"({"nickname":"x","url":"u"})" << none;
        // An array that contains the member's name as an element: the lookup must neither match it
        // nor fail on a record without members.
        QTest::newRow("record not an object") << R"(["headimgurl"])" << none;
    }
    void avatar_choice() {
        QFETCH(QString, record);
        QFETCH(std::optional<QString>, url);
        QCOMPARE(zavlo::avatar_url(Json::parse(record.toStdString())), url);
    }

    // Every result is a 36 x 36 circle: transparent corners, opaque centre, soft edge.
    void circle_shape_data() {
        QTest::addColumn<QImage>("picture");
        QTest::newRow("square 200") << quadrants(200);
        QTest::newRow("square 36") << quadrants(36);
        QTest::newRow("smaller than 36") << quadrants(10);
        QTest::newRow("100 x 50") << banded(100, 50, 25, 25);
        // A quarter turn makes the picture 50 wide and 100 high, with the bands now running across
        // it.
        QTest::newRow("50 x 100") << banded(100, 50, 25, 25).transformed(QTransform().rotate(90));
        QTest::newRow("37 x 36") << banded(37, 36, 1, 1);
    }
    void circle_shape() {
        QFETCH(QImage, picture);
        const QImage circle = argb(zavlo::make_circular_avatar(picture));
        QCOMPARE(circle.size(), QSize(36, 36));
        // The centre of a corner pixel is 17.5 from the middle along both axes, about 24.7 away,
        // well outside a radius of 18.
        for (const QPoint corner : {QPoint(0, 0), QPoint(35, 0), QPoint(0, 35), QPoint(35, 35)})
            QCOMPARE(qAlpha(circle.pixel(corner)), 0);
        QCOMPARE(qAlpha(circle.pixel(18, 18)), 255);
        int partial = 0;
        for (int x = 0; x < 36; ++x) {
            // A circle of radius 18 crosses row 6 near x = 4 and x = 32 at a slant, so smoothing
            // leaves partly covered pixels there. A hard mask would give nothing but 0 and 255.
            const int alpha = qAlpha(circle.pixel(x, 6));
            if (alpha > 0 && alpha < 255) ++partial;
        }
        QVERIFY2(partial > 0, "the circle's edge is not antialiased");
    }

    // A square picture is scaled whole, small pictures are scaled up: every quadrant shows.
    void square_is_not_cropped_data() {
        QTest::addColumn<int>("side");
        QTest::newRow("200") << 200;
        QTest::newRow("10") << 10;
    }
    void square_is_not_cropped() {
        QFETCH(int, side);
        const QImage circle = argb(zavlo::make_circular_avatar(quadrants(side)));
        // Pixels 8 and 27 lie 9.5 from the middle on each axis, about 13.4 diagonally: inside the
        // circle, yet far enough from the quadrant borders not to pick up colours blended by
        // scaling.
        QVERIFY(near(opaque_colour(circle, 8, 8), Qt::red));
        QVERIFY(near(opaque_colour(circle, 27, 8), Qt::green));
        QVERIFY(near(opaque_colour(circle, 8, 27), Qt::blue));
        QVERIFY(near(opaque_colour(circle, 27, 27), Qt::yellow));
    }

    // 100 x 50 scales to 72 x 36; its outer quarters are exactly the 18 columns on each side that
    // the centre crop drops, so any other offset brings red or blue into the circle.
    void wide_picture_is_cropped_at_its_centre() {
        const QImage circle = argb(zavlo::make_circular_avatar(banded(100, 50, 25, 25)));
        // Row 18 passes through the middle, where the circle is widest, so even columns 0 and 35
        // are covered enough for their colour to be read.
        for (int x = 0; x < 36; ++x)
            QVERIFY2(near(opaque_colour(circle, x, 18), Qt::green), qPrintable(QString::number(x)));
    }
    void tall_picture_is_cropped_at_its_centre() {
        // Turned, the red band is rows 0 to 24 and the blue one rows 75 to 99. Scaled to 36 x 72,
        // they fill the 18 rows that the crop drops at the top and at the bottom.
        const QImage tall = banded(100, 50, 25, 25).transformed(QTransform().rotate(90));
        const QImage circle = argb(zavlo::make_circular_avatar(tall));
        for (int y = 0; y < 36; ++y)
            QVERIFY2(near(opaque_colour(circle, 18, y), Qt::green), qPrintable(QString::number(y)));
    }

    // 37 x 36 needs no scaling; the crop starts at x = 0 and drops the last column.
    void one_column_too_wide_drops_the_right_column() {
        QImage picture(37, 36, QImage::Format_RGB32);
        for (int x = 0; x < 37; ++x)
            for (int y = 0; y < 36; ++y) picture.setPixelColor(x, y, column_colour(x));
        const QImage circle = argb(zavlo::make_circular_avatar(picture));
        for (int x = 0; x < 36; ++x) {
            // Tolerance 2 is below the step of 6 between columns. Column 10 must be (60, 195,
            // 128); a crop starting at x = 1 would show (66, 189, 128) there and fail.
            QVERIFY2(near(opaque_colour(circle, x, 18), column_colour(x), 2),
                     qPrintable(QString::number(x)));
        }
    }
};

// QPixmap needs a running GUI application, which this main creates before the first test.
QTEST_MAIN(UserCardRulesTest)
#include "user_card_rules_test.moc"
