#pragma once

#include <QString>
#include <QStringList>

namespace zavlo::test {

// The virtual audio rig seen from a Windows test executable under Wine. The rig itself (its JACK
// server, the feed into the microphone, the recorder of the speaker) lives on the Linux side and
// is run by tests/windows/run_under_wine.sh; this asks it for each step through request files in
// the rig's folder (ZAVLO_RIG_DIR) and waits for the answer, keeping the event loop turning
// meanwhile so that the window under test stays alive.
class RigRequests {
  public:
    RigRequests();
    bool ok() const { return !dir_.isEmpty(); }
    const QString& error() const { return error_; }
    // A path inside the rig's folder, as this process names it.
    QString file(const QString& name) const;

    // Plays the file `name` of the rig's folder into the microphone ports, in the background.
    bool start_feed(const QString& name);
    bool stop_feed();
    // Records the speaker ports for `seconds` into the 2-channel float WAV `name`; blocks.
    bool record(const QString& name, double seconds);
    // The same in the background: returns once the recorder listens. finish_recording() waits.
    bool start_recording(const QString& name, double seconds);
    // The microphone's first port and both speaker ports, into the 3-channel float WAV `name`,
    // in the background like start_recording.
    bool start_recording_mic_and_speaker(const QString& name, double seconds);
    bool finish_recording();
    // Stops the rig's JACK server under the open streams, or starts it again.
    bool stop();
    bool restart();
    // How often the rig's JACK server has stalled so far (jack_server_log.h), read from its log
    // in the rig's folder.
    int server_stalls() const;

  private:
    bool ask(const QStringList& words);

    QString dir_;
    QString error_;
    int asked_ = 0;
};

}  // namespace zavlo::test
