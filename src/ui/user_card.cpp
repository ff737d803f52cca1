/*
 * Builds the card's row from left to right: avatar label, nickname, stretch, logout button. The
 * constructor does everything at once with a placeholder in the avatar label, and starts a
 * download only when the user record yields an address. The picture comes back later through
 * show_avatar, which swaps it into the same label. A click on the logout button leaves the card as
 * its own signal; nothing here ends the session.
 */
#include "ui/user_card.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "service/workers.h"
#include "ui/avatar_circle.h"
#include "ui/user_record_fields.h"
#include "ui/window_captions.h"
#include "ui/window_parts.h"

namespace zavlo {

namespace {

const char* const USER_CARD_SHEET =
    "QFrame { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4C1D95, stop:1 "
    "#2E1065); border: 1px solid #6D28D9; border-radius: 10px; }";
const char* const AVATAR_SHEET =
    "border-radius: 18px; border: 2px solid #6D28D9; background: #2E1065; color: white; "
    "font-size: 16px;";
// The card's QFrame rule also matches QLabel, which derives from QFrame, so without its own border
// and background the nickname would be drawn in a second gradient box.
const char* const NICKNAME_SHEET =
    "color:white;font-size:13px;font-weight:bold;border:none;background:transparent;";
const char* const LOGOUT_SHEET =
    "QPushButton { background: rgba(255,255,255,0.15); border-radius: 16px; color: #F87171; "
    "border: none; font-size: 20px; font-weight: bold; line-height: 1; padding: 0; } "
    "QPushButton:hover { background: rgba(239,68,68,0.4); color: white; }";

}  // namespace

UserCard::UserCard(const Json& user_data, QWidget* parent) : QFrame(parent) {
    setObjectName(QLatin1String(part_names::USER_CARD));
    setStyleSheet(QString::fromLatin1(USER_CARD_SHEET));
    setFixedHeight(54);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);

    // Created without a parent: addWidget on the card's layout hands the label to the card, which
    // then deletes it.
    avatar_ = new QLabel(QStringLiteral("👤"));
    avatar_->setObjectName(QLatin1String(part_names::AVATAR));
    avatar_->setFixedSize(AVATAR_SIDE, AVATAR_SIDE);
    avatar_->setAlignment(Qt::AlignCenter);
    avatar_->setStyleSheet(QString::fromLatin1(AVATAR_SHEET));
    layout->addWidget(avatar_);

    if (const auto url = avatar_url(user_data)) {
        // Parentless and self-deleting after delivery: a card destroyed mid-fetch loses the
        // connection with it and never sees the result.
        avatar_download_ = new ImageDownloadWorker(*url, PictureSource::Avatar);
        // Connected before start, so that even a very quick result finds its receiver.
        connect(avatar_download_, &ImageDownloadWorker::finished, this, &UserCard::show_avatar);
        avatar_download_->start();
    }

    auto* info = new QLabel(shown_nickname(user_data));
    // The nickname is the user's own text: shown as it is, never read as markup.
    info->setTextFormat(Qt::PlainText);
    info->setStyleSheet(QString::fromLatin1(NICKNAME_SHEET));
    layout->addWidget(info);
    layout->addStretch();

    auto* logout = new QPushButton(QStringLiteral("×"));
    logout->setObjectName(QLatin1String(part_names::LOGOUT_BUTTON));
    // The sheet's 16px radius is half of this side, which makes the button round; change both
    // together.
    logout->setFixedSize(32, 32);
    logout->setToolTip(LOGOUT_TOOLTIP);
    logout->setStyleSheet(QString::fromLatin1(LOGOUT_SHEET));
    connect(logout, &QPushButton::clicked, this, &UserCard::logout_clicked);
    layout->addWidget(logout);
}

// The null test comes before the label is touched, since clearing the text first would leave an
// empty circle.
void UserCard::show_avatar(const QImage& image) {
    if (image.isNull()) return;  // the placeholder stays
    avatar_->setText(QString());
    avatar_->setPixmap(make_circular_avatar(image));
}

}  // namespace zavlo
