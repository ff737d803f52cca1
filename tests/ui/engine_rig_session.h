#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QProcess;

namespace zavlo::test {

// One virtual audio rig (tools/audio_rig.sh) for a test: a private JACK server in a temporary
// directory, whose environment is set in this process so that PortAudio, initialised later by
// the main window, lists the rig's devices. Stopped when the session goes.
class RigSession {
  public:
    RigSession() = default;
    ~RigSession();
    RigSession(const RigSession&) = delete;
    RigSession& operator=(const RigSession&) = delete;

    // Starts the rig at `rate` Hz. False with error() on failure.
    bool start(int rate);
    // Stops the JACK server (every device of the rig vanishes) and waits until it has exited.
    bool stop();
    const QString& error() const { return error_; }
    QString dir() const { return dir_ ? dir_->path() : QString(); }
    QString file(const QString& name) const { return dir() + QLatin1Char('/') + name; }

    // Plays a WAV file into the rig's microphone ports; runs until played (or killed).
    std::unique_ptr<QProcess> feed(const QString& wav_path) const;
    // Records the speaker ports for `seconds` into a 2-channel float WAV; returns when done.
    bool record(const QString& wav_path, double seconds, int timeout_ms);

    // Audio ports that clients other than the server's own (system, loopback) hold right now:
    // one per channel of every open PortAudio stream on the rig, e.g. "alsa-jack....:in_000".
    QStringList stream_ports() const;

  private:
    bool run_rig(const QStringList& arguments, int timeout_ms);

    std::unique_ptr<QTemporaryDir> dir_;
    bool running_ = false;
    QString error_;
};

// tools/audio_rig.sh of the source tree the tests were built from.
QString rig_script();

}  // namespace zavlo::test
