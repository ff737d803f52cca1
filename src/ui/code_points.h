#pragma once

#include <QString>

namespace zavlo {

// Text is cut by Unicode code points, not UTF-16 units, so an emoji counts once and a cut never
// splits a surrogate pair.
qsizetype code_point_count(const QString& text);

// The first `count` code points of `text`, or the whole text when it has no more than that.
QString first_code_points(const QString& text, qsizetype count);

}  // namespace zavlo
