#include "ui/code_points.h"

namespace zavlo {

namespace {

// UTF-16 units taken by the code point at `at`; a lone surrogate counts as a code point of its own.
qsizetype units_at(const QString& text, qsizetype at) {
    const bool pair =
        text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
    return pair ? 2 : 1;
}

}  // namespace

qsizetype code_point_count(const QString& text) {
    qsizetype count = 0;
    for (qsizetype at = 0; at < text.size(); at += units_at(text, at)) ++count;
    return count;
}

QString first_code_points(const QString& text, qsizetype count) {
    qsizetype at = 0;
    for (qsizetype taken = 0; taken < count && at < text.size(); ++taken) at += units_at(text, at);
    return text.left(at);
}

}  // namespace zavlo
