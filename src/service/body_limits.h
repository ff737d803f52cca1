#pragma once

#include <QtGlobal>

namespace zavlo {

// Bodies past these sizes are never read whole: the exchange is cut off and fails as a broken
// transfer would. Each is far beyond what the real service sends and far below what would hurt.

// A login reply is a few hundred bytes (a token, an address, a user record); a few hundred KB is
// generous for any reply the service could mean, and small enough to parse on any machine.
inline constexpr qint64 SERVICE_REPLY_MAX_BYTES = 512 * 1024;

// A QR code is a few KB and an avatar a few tens of KB; a large photograph as an avatar is a few
// MB. Decoding is bounded separately, by the readers' own allocation limit.
inline constexpr qint64 PICTURE_MAX_BYTES = 8 * 1024 * 1024;

// Deepest nesting of a service reply's JSON. The login's replies nest three deep; copying or
// writing a value recurses once per level, so a deep one would end the thread's stack.
inline constexpr int SERVICE_REPLY_MAX_DEPTH = 128;

}  // namespace zavlo
