#include "ui/voice_health_line.h"

#include <QStringList>
#include <algorithm>

#include "ui/window_parts.h"

namespace zavlo {

namespace {

// The status line's quiet grey, and the amber of its warnings, at the status's own size.
const QString QUIET_SHEET = QStringLiteral("color:#6B6880; font-size:11px;");
const QString WARNING_SHEET = QStringLiteral("color:#F59E0B; font-size:11px;");

QString count(std::uint64_t n) {
    return QString::number(static_cast<qulonglong>(n));
}

}  // namespace

QString voice_health_text(qint64 run_ms, const audio::VoiceHealthCounts& counts) {
    const qint64 seconds = std::max<qint64>(run_ms, 0) / 1000;
    const QString run = QStringLiteral("%1:%2:%3")
                            .arg(seconds / 3600)
                            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("本次运行 %1 · 中断 %2 次").arg(run, count(counts.breaks()));
}

QString voice_health_tooltip(const audio::VoiceHealthCounts& counts) {
    return QStringList{
        QStringLiteral("无声中断 %1 次（共 %2 块）")
            .arg(count(counts.silences), count(counts.silent_blocks)),
        QStringLiteral("声音跳跃 %1 次（丢失 %2 块）")
            .arg(count(counts.jumps), count(counts.dropped_blocks)),
        QStringLiteral("输入欠载 %1 次 · 输入溢出 %2 次")
            .arg(count(counts.input_underflows), count(counts.input_overflows)),
        QStringLiteral("输出欠载 %1 次 · 输出溢出 %2 次")
            .arg(count(counts.output_underflows), count(counts.output_overflows)),
        QStringLiteral("输入停顿 %1 次 · 输出停顿 %2 次")
            .arg(count(counts.input_stalls), count(counts.output_stalls)),
        QStringLiteral("设备断开 %1 次（不计入中断）").arg(count(counts.outages)),
    }
        .join(QLatin1Char('\n'));
}

VoiceHealthLine::VoiceHealthLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QLatin1String(part_names::VOICE_HEALTH));
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setStyleSheet(QUIET_SHEET);
    hide();
}

void VoiceHealthLine::show_run(bool engine_on, const audio::VoiceHealthCounts& counts) {
    if (engine_on != on_) {
        on_ = engine_on;
        if (on_) {
            run_clock_.start();
            shown_second_ = -1;  // the last run's words are not this one's
        }
        setVisible(on_);
    }
    if (!on_) return;
    // Called on every meter tick: the words are written anew only when the second or a count
    // changed, the tooltip only when a count did (a QLabel's new text is laid out and shaped).
    const qint64 second = run_clock_.elapsed() / 1000;
    const bool counts_changed = shown_second_ < 0 || counts != shown_counts_;
    if (second == shown_second_ && !counts_changed) return;
    shown_second_ = second;
    shown_counts_ = counts;
    setText(voice_health_text(second * 1000, counts));
    if (counts_changed) setToolTip(voice_health_tooltip(counts));
    const bool warning = counts.breaks() > 0;
    if (warning != warning_) {
        warning_ = warning;
        setStyleSheet(warning ? WARNING_SHEET : QUIET_SHEET);
    }
}

}  // namespace zavlo
