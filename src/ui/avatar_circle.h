#pragma once

class QImage;
class QPixmap;

namespace zavlo {

// Side of the user card's avatar, in pixels.
inline constexpr int AVATAR_SIDE = 36;

// A 36 x 36 pixmap, transparent outside the inscribed circle, filled with the picture scaled to
// cover the square (aspect ratio kept) and cropped to its centre; the circle's edge is
// antialiased. GUI thread only, since it makes a QPixmap.
QPixmap make_circular_avatar(const QImage& picture);

}  // namespace zavlo
