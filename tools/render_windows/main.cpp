// Builds the login window and a main window with a sample user and avatar, as a pass would
// show them, and saves a picture of each. No network: the login window is grabbed before its
// first request goes out, and the main window's user record names no avatar address (the
// sample avatar is handed to it directly).
//
// Usage: zavlo_render_windows OUTPUT_DIR [UYGHUR_FONT_FILE]
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTextStream>
#include <QtTest/QTest>

#include "login/wx_login_window.h"
#include "shell/app_palette.h"
#include "shell/uyghur_font.h"
#include "ui/main_window.h"
#include "ui/window_parts.h"

namespace {

// A picture that shows whether the crop and circle come out right: a violet gradient with a
// light face in the middle.
QImage sample_avatar() {
    QImage picture(160, 120, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 160, 120);
    gradient.setColorAt(0, QColor(0x8B, 0x5C, 0xF6));
    gradient.setColorAt(1, QColor(0xEC, 0x48, 0x99));
    painter.fillRect(picture.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xFF, 0xE4, 0xC4));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(80, 60), 34, 40);
    painter.setBrush(QColor(0x2E, 0x10, 0x65));
    painter.drawEllipse(QPoint(68, 52), 5, 5);
    painter.drawEllipse(QPoint(92, 52), 5, 5);
    return picture;
}

bool save_grab(QWidget& window, const QString& path) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    return window.grab().save(path);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        err << "usage: zavlo_render_windows OUTPUT_DIR [UYGHUR_FONT_FILE]\n";
        return 2;
    }
    const QDir out(args[1]);
    if (!out.exists() && !QDir().mkpath(out.path())) {
        err << "cannot create " << out.path() << "\n";
        return 1;
    }

    // The look of a pass: Fusion, the dark palette, the Uyghur font registered from a file
    // instead of fetched.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(zavlo::dark_application_palette(QApplication::palette()));
    if (args.size() >= 3) {
        const int id = QFontDatabase::addApplicationFont(args[2]);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            err << "cannot load the font " << args[2] << "\n";
            return 1;
        }
        zavlo::UYGHUR_FONT = families.first();
    }

    zavlo::WxLoginWindow login;
    const QString login_png = out.filePath(QStringLiteral("login_window.png"));
    if (!save_grab(login, login_png)) return 1;
    login.hide();

    zavlo::MainWindow main_window(
        zavlo::Json{{"nickname", "主播小王 Zavlo Live"}, {"openid", "sample"}});
    zavlo::user_card(main_window)->show_avatar(sample_avatar());
    const QString main_png = out.filePath(QStringLiteral("main_window.png"));
    if (!save_grab(main_window, main_png)) return 1;

    QTextStream(stdout) << login_png << "\n" << main_png << "\n";
    return 0;
}
