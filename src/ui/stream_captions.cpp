#include "ui/stream_captions.h"

#include "ui/window_captions.h"

namespace zavlo {

QString running_status(int rate) {
    return QStringLiteral("🔴 运行中 · %1Hz").arg(rate);
}

QString waiting_status(const audio::StreamSnapshot::Wait& wait) {
    const QString devices = QString::fromStdString(wait.devices);
    if (wait.reason.empty())
        return QStringLiteral("⚠️ 设备已断开 · %1 · 等待重新连接").arg(devices);
    // Listed, but it does not open (busy, another channel count, a rate it refuses): the audio
    // library says why, and the tries go on.
    return QStringLiteral("⚠️ 设备无法打开 · %1 · %2 · 正在重试")
        .arg(devices, QString::fromStdString(wait.reason));
}

QString missing_devices_status(const QStringList& names) {
    return QStringLiteral("⚠️ 未找到上次使用的设备 · %1 · 接入后自动选择")
        .arg(names.join(QStringLiteral("、")));
}

StatusLine status_line(const audio::StreamSnapshot& snapshot, const ListsState& lists) {
    if (const auto wait = snapshot.told_wait()) return {waiting_status(*wait), true};
    if (snapshot.engine_on()) return {running_status(snapshot.rate), false};
    if (lists.searching) return {SEARCHING_STATUS, false};
    if (!lists.missing.isEmpty()) return {missing_devices_status(lists.missing), true};
    return {snapshot.stopped_after_run ? STATUS_READY : STATUS_FIRST_READY, false};
}

}  // namespace zavlo
