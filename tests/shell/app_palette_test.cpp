// The application palette: nine dark roles in every colour group, the rest from Fusion.
#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QTest>

#include "shell/app_palette.h"

// Registers the enum with the meta-type system, which a test column needs to store it and QFETCH
// to read it back.
Q_DECLARE_METATYPE(QPalette::ColorRole)

class AppPaletteTest : public QObject {
    Q_OBJECT

  private slots:
    void dark_roles_in_every_group_data();
    void dark_roles_in_every_group();
    void other_roles_keep_the_style_values();
};

// The colours are written in lowercase because QColor::name() returns #rrggbb that way and the
// comparison is by text.
void AppPaletteTest::dark_roles_in_every_group_data() {
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::addColumn<QString>("colour");
    QTest::newRow("Window") << QPalette::Window << QStringLiteral("#0f0e13");
    QTest::newRow("WindowText") << QPalette::WindowText << QStringLiteral("#e0e0e0");
    QTest::newRow("Base") << QPalette::Base << QStringLiteral("#1e1d26");
    QTest::newRow("AlternateBase") << QPalette::AlternateBase << QStringLiteral("#23212e");
    QTest::newRow("Text") << QPalette::Text << QStringLiteral("#ffffff");
    QTest::newRow("Button") << QPalette::Button << QStringLiteral("#2d2b36");
    QTest::newRow("ButtonText") << QPalette::ButtonText << QStringLiteral("#e0e0e0");
    QTest::newRow("Highlight") << QPalette::Highlight << QStringLiteral("#7c3aed");
    QTest::newRow("HighlightedText") << QPalette::HighlightedText << QStringLiteral("#ffffff");
}

// Each row checks one role in three groups, 27 comparisons for the nine rows.
void AppPaletteTest::dark_roles_in_every_group() {
    QFETCH(QPalette::ColorRole, role);
    QFETCH(QString, colour);
    // The style is set before the palette is read, so the starting colours do not depend on the
    // platform's default style.
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QPalette palette = zavlo::dark_application_palette(QApplication::palette());
    // Styles usually give disabled widgets colours of their own; here the nine roles must be the
    // same there too.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(palette.color(group, role).name(), colour);
    }
}

// The unmodified Fusion palette is both the input and the reference, so no colour values are
// written down here.
void AppPaletteTest::other_roles_keep_the_style_values() {
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QPalette fusion = QApplication::palette();
    const QPalette palette = zavlo::dark_application_palette(fusion);
    // The list is kept by hand: a role that joins the dark ones must leave it and get a row above.
    for (const auto role :
         {QPalette::Light, QPalette::Midlight, QPalette::Dark, QPalette::Mid, QPalette::Shadow,
          QPalette::BrightText, QPalette::Link, QPalette::ToolTipBase, QPalette::PlaceholderText}) {
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QCOMPARE(palette.color(group, role), fusion.color(group, role));
        }
    }
}

// Styles and palettes need a full QApplication, which this macro creates.
QTEST_MAIN(AppPaletteTest)
#include "app_palette_test.moc"
