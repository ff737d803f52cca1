#pragma once

#include <QFrame>
#include <QPointer>

#include "service/json.h"

class QImage;
class QLabel;

namespace zavlo {

class ImageDownloadWorker;

// The logged-in user at the top of the main window: the avatar (fetched in the background; a
// placeholder until it arrives, and for good when it fails), the nickname and the logout button.
class UserCard : public QFrame {
    Q_OBJECT

  public:
    explicit UserCard(const Json& user_data, QWidget* parent = nullptr);

    void show_avatar(const QImage& image);
    // The fetch of the avatar while it runs; null without an address or once delivered.
    QPointer<ImageDownloadWorker> avatar_download() const { return avatar_download_; }

  signals:
    void logout_clicked();

  private:
    QLabel* avatar_ = nullptr;
    QPointer<ImageDownloadWorker> avatar_download_;
};

}  // namespace zavlo
