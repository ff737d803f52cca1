/*
 * Decides which addresses an exchange may use and whether a redirect is followed. redirect_target
 * puts the resolved target through is_usable_address, so a redirect meets the same conditions as a
 * first address.
 */
#include "service/http_address.h"

namespace zavlo {

bool is_usable_address(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

std::optional<QUrl> redirect_target(const QUrl& from, int status, const QByteArray& location,
                                    bool post) {
    const bool keeps_method = status == 307 || status == 308;
    const bool becomes_get = status == 301 || status == 302 || status == 303;
    if (!keeps_method && !(becomes_get && !post)) return std::nullopt;
    // An empty Location would resolve to the address that just answered and repeat the request
    // there.
    if (location.trimmed().isEmpty()) return std::nullopt;
    // A relative Location is read against the address that answered.
    const QUrl target = from.resolved(QUrl::fromEncoded(location.trimmed()));
    if (!is_usable_address(target)) return std::nullopt;
    if (from.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https"))
        return std::nullopt;
    return target;
}

}  // namespace zavlo
