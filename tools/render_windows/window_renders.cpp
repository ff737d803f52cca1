#include "window_renders.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QtTest/QTest>

#include "login/wx_login_window.h"
#include "shell/app_palette.h"
#include "shell/uyghur_font.h"
#include "ui/level_meter.h"
#include "ui/main_window.h"
#include "ui/window_parts.h"

namespace zavlo::render {

namespace {

// A picture that shows whether the crop and circle come out right: a violet gradient with a
// light face in the middle.
QImage sample_avatar() {
    // Wider than high on purpose: a square picture would not show whether the crop is right.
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

// Waiting for exposure runs the event loop, so the window is laid out and on screen before it is
// grabbed. If the wait times out, the result is a null image.
QImage grab_shown(QWidget& window) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return {};
    return window.grab().toImage();
}

}  // namespace

bool set_up_pass_look(const QString& uyghur_font_file) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The dark palette is derived from the current one, so the style is set first.
    QApplication::setPalette(dark_application_palette(QApplication::palette()));
    if (uyghur_font_file.isEmpty()) return true;
    const int id = QFontDatabase::addApplicationFont(uyghur_font_file);
    // A file that does not load gives the id -1, which has no families, so the one test below
    // covers that case too.
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return false;
    UYGHUR_FONT = families.first();
    return true;
}

std::vector<WindowRender> render_windows() {
    std::vector<WindowRender> renders;
    WxLoginWindow login;
    renders.push_back({QStringLiteral("login_window"), grab_shown(login)});
    login.hide();
    MainWindow main_window(Json{{"nickname", "主播小王 Zavlo Live"}, {"openid", "sample"}});
    user_card(main_window)->show_avatar(sample_avatar());
    // As the host sees it once the (empty) device lists are filled.
    if (!QTest::qWaitFor([&] { return main_window.streams_settled(); }, 60000)) return {};
    renders.push_back({QStringLiteral("main_window"), grab_shown(main_window)});
    // Levels as a running engine shows them, set between two meter ticks: grab() paints at once.
    const QList<LevelMeter*> meters = main_window.findChildren<LevelMeter*>();
    const int levels[] = {62, 35};
    for (qsizetype i = 0; i < meters.size() && i < 2; ++i) meters[i]->setValue(levels[i]);
    renders.push_back({QStringLiteral("main_window_levels"), main_window.grab().toImage()});
    return renders;
}

}  // namespace zavlo::render
