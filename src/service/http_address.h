#pragma once

#include <QByteArray>
#include <QUrl>
#include <optional>

namespace zavlo {

// An address an exchange may go to: a valid http or https address with a host.
bool is_usable_address(const QUrl& url);

// Redirects one exchange follows at most; the reply that would lead further stands as it is.
inline constexpr int MAX_REDIRECTS = 20;

// Where an exchange goes after a reply with `status` and the Location header `location`, or
// nothing when that reply is the final answer.
//
// A GET follows 301, 302, 303, 307 and 308. A POST follows only 307 and 308, which keep the
// method and the body: the server that answers so has not acted on the request, so the same body
// may go once to the new address. On 301, 302 and 303 a client would repeat a POST as a GET
// without its body, which the service cannot answer; the redirect is then the final reply.
// A redirect never leads from https to http, nor to anything but a usable address.
std::optional<QUrl> redirect_target(const QUrl& from, int status, const QByteArray& location,
                                    bool post);

}  // namespace zavlo
