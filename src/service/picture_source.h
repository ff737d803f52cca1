#pragma once

#include <QHostAddress>
#include <QUrl>

namespace zavlo {

// Where a fetched picture comes from decides which addresses it may be fetched from.
enum class PictureSource {
    // The login's QR code: https only, since a code swapped on the way would confirm someone
    // else's login with the host's scan. Plain http only from the configured service origin
    // itself on loopback (the local service and the tests).
    QrCode,
    // The user's avatar, from wherever the user record says: http or https to any host, but never
    // to this machine or its local network (the record must not make the program probe them),
    // except to the configured service origin.
    Avatar,
};

// Loopback, link-local, private (RFC 1918, unique local, shared address space), unspecified,
// multicast and broadcast addresses, IPv4 ones written as IPv6 included.
bool is_local_network_address(const QHostAddress& address);

// Whether `url` has the scheme, host and port of the configured service root.
bool is_service_origin(const QUrl& url);

// Whether a picture of `source` may be fetched from `url` on a connection to `address`; asked for
// the first address and for every redirect.
bool may_fetch_picture(PictureSource source, const QUrl& url, const QHostAddress& address);

}  // namespace zavlo
