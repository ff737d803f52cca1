#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "build_settings.h"
#include "service/workers.h"
#include "ui/avatar_circle.h"
#include "ui/main_window.h"
#include "ui/user_record_fields.h"

namespace zavlo {

namespace {

const char* const USER_CARD_SHEET =
    "QFrame { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4C1D95, stop:1 "
    "#2E1065); border: 1px solid #6D28D9; border-radius: 10px; }";
const char* const AVATAR_SHEET =
    "border-radius: 18px; border: 2px solid #6D28D9; background: #2E1065; color: white; "
    "font-size: 16px;";
const char* const NICKNAME_SHEET =
    "color:white;font-size:13px;font-weight:bold;border:none;background:transparent;";
const char* const LOGOUT_SHEET =
    "QPushButton { background: rgba(255,255,255,0.15); border-radius: 16px; color: #F87171; "
    "border: none; font-size: 20px; font-weight: bold; line-height: 1; padding: 0; } "
    "QPushButton:hover { background: rgba(239,68,68,0.4); color: white; }";

}  // namespace

void MainWindow::build_user_card(QVBoxLayout* main) {
    auto* user_card = new QFrame;
    user_card->setStyleSheet(QString::fromLatin1(USER_CARD_SHEET));
    user_card->setFixedHeight(54);
    auto* layout = new QHBoxLayout(user_card);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);

    avatar_label = new QLabel(QStringLiteral("👤"));
    avatar_label->setFixedSize(AVATAR_SIDE, AVATAR_SIDE);
    avatar_label->setAlignment(Qt::AlignCenter);
    avatar_label->setStyleSheet(QString::fromLatin1(AVATAR_SHEET));
    layout->addWidget(avatar_label);

    if (const auto url = avatar_url(user_data)) {
        // Parentless and self-deleting after delivery: a window destroyed mid-fetch loses the
        // connection with it and never sees the result.
        avatar_dl = new ImageDownloadWorker(*url);
        connect(avatar_dl, &ImageDownloadWorker::finished, this, &MainWindow::on_avatar_loaded);
        avatar_dl->start();
    }

    auto* info = new QLabel(shown_nickname(user_data));
    // The nickname is the user's own text: shown as it is, never read as markup.
    info->setTextFormat(Qt::PlainText);
    info->setStyleSheet(QString::fromLatin1(NICKNAME_SHEET));
    layout->addWidget(info);
    layout->addStretch();

    auto* logout_btn = new QPushButton(QStringLiteral("×"));
    logout_btn->setFixedSize(32, 32);
    logout_btn->setToolTip(QStringLiteral("退出登录"));
    logout_btn->setStyleSheet(QString::fromLatin1(LOGOUT_SHEET));
    connect(logout_btn, &QPushButton::clicked, this, &MainWindow::logout);
    layout->addWidget(logout_btn);

    main->addWidget(user_card);
}

void MainWindow::on_avatar_loaded(const QImage& image) {
    if (image.isNull()) return;  // the placeholder stays
    avatar_label->setText(QString());
    avatar_label->setPixmap(make_circular_avatar(image));
}

void MainWindow::logout() {
    const auto answer =
        QMessageBox::question(this, QStringLiteral("确认"), QStringLiteral("确定要退出登录吗？"),
                              QMessageBox::Yes | QMessageBox::No);
    // The pass loop destroys this window (and with it every stream) and starts a new login.
    if (answer == QMessageBox::Yes) QCoreApplication::exit(RESTART_EXIT_CODE);
}

}  // namespace zavlo
