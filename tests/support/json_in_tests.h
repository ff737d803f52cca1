// Json in Qt Test: comparisons print it as its text, and data-table rows carry it in a
// JsonPayload. Qt's own fallbacks would look for a Qt metatype and a QDebug operator<<, which
// Json cannot have on Windows (see JsonPayload).
#pragma once

#include <QtTest>
#include <cstring>

#include "service/json.h"

namespace QTest {
template <>
inline char* toString(const zavlo::Json& value) {
    return qstrdup(value.dump().c_str());
}
}  // namespace QTest

inline QTestData& operator<<(QTestData& row, const zavlo::Json& value) {
    return row << zavlo::JsonPayload{value};
}
