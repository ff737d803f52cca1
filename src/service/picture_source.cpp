#include "service/picture_source.h"

#include "service/service_endpoint.h"

namespace zavlo {

namespace {

bool in_ipv4_block(quint32 address, quint32 block, int prefix) {
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (address & mask) == (block & mask);
}

int default_port(const QUrl& url) {
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

}  // namespace

bool is_local_network_address(const QHostAddress& address) {
    bool is_ipv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&is_ipv4);  // also reads ::ffff:a.b.c.d
    const QHostAddress plain = is_ipv4 ? QHostAddress(ipv4) : address;
    if (plain.isNull() || plain.isLoopback() || plain.isLinkLocal() || plain.isSiteLocal() ||
        plain.isUniqueLocalUnicast() || plain.isMulticast() || plain.isBroadcast() ||
        !plain.isGlobal()) {
        return true;
    }
    if (!is_ipv4) return false;
    // isGlobal() counts the private IPv4 blocks as global.
    return in_ipv4_block(ipv4, 0x0A000000, 8)      // 10.0.0.0/8
           || in_ipv4_block(ipv4, 0xAC100000, 12)  // 172.16.0.0/12
           || in_ipv4_block(ipv4, 0xC0A80000, 16)  // 192.168.0.0/16
           || in_ipv4_block(ipv4, 0x64400000, 10)  // 100.64.0.0/10, carrier-grade NAT
           || in_ipv4_block(ipv4, 0x00000000, 8);  // 0.0.0.0/8, "this network"
}

bool is_service_origin(const QUrl& url) {
    const QUrl service(service_endpoint().api_base_url);
    return service.isValid() && url.scheme() == service.scheme() &&
           url.host().compare(service.host(), Qt::CaseInsensitive) == 0 &&
           url.port(default_port(url)) == service.port(default_port(service));
}

bool may_fetch_picture(PictureSource source, const QUrl& url, const QHostAddress& address) {
    switch (source) {
        case PictureSource::QrCode:
            if (url.scheme() == QLatin1String("https")) return true;
            return url.scheme() == QLatin1String("http") && is_service_origin(url) &&
                   address.isLoopback();
        case PictureSource::Avatar:
            return is_service_origin(url) || !is_local_network_address(address);
    }
    return false;
}

}  // namespace zavlo
