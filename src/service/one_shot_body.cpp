#include "service/one_shot_body.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zavlo {

OneShotBody::OneShotBody(QByteArray bytes, QObject* parent)
    : QIODevice(parent), bytes_(std::move(bytes)) {
    open(QIODevice::ReadOnly);
}

bool OneShotBody::reset() {
    if (read_started_) return false;
    return QIODevice::reset();
}

qint64 OneShotBody::readData(char* out, qint64 max_length) {
    // The position of QIODevice may run ahead of what was handed out; the own offset counts.
    const qint64 count = std::min<qint64>(max_length, bytes_.size() - offset_);
    if (count <= 0) return 0;
    read_started_ = true;
    std::memcpy(out, bytes_.constData() + offset_, static_cast<std::size_t>(count));
    offset_ += count;
    return count;
}

}  // namespace zavlo
