#include <QFontDatabase>
#include <QStringList>
#include <QUrl>

#include "build_settings.h"
#include "service/http_fetch.h"
#include "shell/uyghur_font.h"

namespace zavlo {

void load_uyghur_font(const QUrl& font_url, std::chrono::milliseconds limit) {
    const std::optional<QByteArray> bytes = plain_get(font_url, limit, limit);
    if (!bytes) {
        // The network failed or the fetch ran out of time: fall back to the default family, even
        // if an earlier pass found one.
        UYGHUR_FONT = QString::fromLatin1(DEFAULT_UYGHUR_FONT);
        return;
    }
    const int id = QFontDatabase::addApplicationFontFromData(*bytes);
    if (id < 0) return;  // not a font: keep whatever family we had
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) UYGHUR_FONT = families.first();
}

void load_uyghur_font() {
    load_uyghur_font(QUrl(QString::fromUtf8(FONT_URL)), UYGHUR_FONT_TIMEOUT);
}

}  // namespace zavlo
