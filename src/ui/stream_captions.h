#pragma once

#include <QString>
#include <QStringList>

#include "audio/stream_state.h"

// What the run button and the status line say for a state of the streams. Tests take their
// expectations from here rather than copying the words.
namespace zavlo {

inline const QString RUN_CAPTION_IDLE = QStringLiteral("▶  启动音频引擎 / سىستېمىنى قوزغىتىش");
inline const QString RUN_CAPTION_RUNNING = QStringLiteral("运行中 / سىستېما ئىشلەۋاتىدۇ");
inline const QString STATUS_FIRST_READY = QStringLiteral("系统就绪 - 等待指令");
inline const QString STATUS_READY = QStringLiteral("就绪");

QString running_status(int rate);
// "Disconnected, waiting" for missing devices; "cannot be opened" with the audio library's
// reason when they are listed but refuse to open.
QString waiting_status(const audio::StreamSnapshot::Wait& wait);

// Remembered devices that the lists do not hold, named by their full names; the one found is
// chosen by itself when it comes.
QString missing_devices_status(const QStringList& names);

struct StatusLine {
    QString text;
    bool warning = false;  // a device is missing or refuses to open
};
// What the device lists add to the streams' state.
struct ListsState {
    bool searching = false;  // the first look at the devices is under way
    QStringList missing;     // remembered devices not listed
};
StatusLine status_line(const audio::StreamSnapshot& snapshot, const ListsState& lists = {});

}  // namespace zavlo
