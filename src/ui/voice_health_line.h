#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QString>

#include "audio/voice_health.h"

namespace zavlo {

// "本次运行 1:02:13 · 中断 0 次": how long this run has gone on and how often the voice broke.
QString voice_health_text(qint64 run_ms, const audio::VoiceHealthCounts& counts);
// The breaks split by kind, one kind a line, and the outages apart (they are no break).
QString voice_health_tooltip(const audio::VoiceHealthCounts& counts);

// The quiet line under the status while the engine runs: the run's time and its breaks, amber
// once any is counted, with the kinds in its tooltip. Hidden while the engine is idle; its
// clock starts again at each start.
class VoiceHealthLine : public QLabel {
  public:
    explicit VoiceHealthLine(QWidget* parent = nullptr);

    // The engine's state and this run's counts, as often as the window likes (its meter tick);
    // the text changes only when the second or a count does.
    void show_run(bool engine_on, const audio::VoiceHealthCounts& counts);

  private:
    QElapsedTimer run_clock_;
    bool on_ = false;
    bool warning_ = false;
    // What the line shows: the run's second (-1: nothing of this run yet) and its counts.
    qint64 shown_second_ = -1;
    audio::VoiceHealthCounts shown_counts_;
};

}  // namespace zavlo
