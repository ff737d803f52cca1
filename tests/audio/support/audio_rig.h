#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <string>

namespace zavlo::test {

// The virtual audio rig (tools/audio_rig.sh) for one test process: a private JACK server whose
// ALSA devices PortAudio lists (zavlo_mic, zavlo_speaker, zavlo_mic_mono, zavlo_mic_quad,
// zavlo_speaker_mono, zavlo_duplex, ...; see the script's header).
//
// Construct it before PortAudio is initialised (before the first PortAudioSession or main
// window): it points this process's environment at the rig. Destroy it after the last
// PortAudio session has ended. Usage:
//
//     zavlo::test::AudioRig rig;            // 48000 Hz; AudioRig({.rate = 44100}) for others
//     QVERIFY2(rig.ok(), qPrintable(rig.error()));
//     auto mic = zavlo::test::AudioRig::device_index("zavlo_mic");  // needs a live session
//     rig.start_feed({"-n", "synth", "5", "sine", "440"});   // into the microphone ports
//     rig.record(path, 0.5);                                 // from the speaker ports
class AudioRig {
  public:
    struct Options {
        int rate = 48000;
        bool empty = false;  // no server, no device at all
        // The JACK server's crystal: it calls itself `rate` but delivers rate * (1 + ppm / 1e6)
        // frames per real second, so that its devices and the PulseAudio ones (pulse(true), on
        // the machine's clock) are two clocks.
        double clock_ppm = 0.0;
    };

    AudioRig();
    explicit AudioRig(Options options);
    ~AudioRig();
    AudioRig(const AudioRig&) = delete;
    AudioRig& operator=(const AudioRig&) = delete;

    bool ok() const { return ok_; }
    const QString& error() const { return error_; }
    QString dir() const { return dir_.path(); }
    QString file(const QString& name) const;  // a path inside the rig's directory

    // Stops the JACK server now, so that every device of the rig vanishes under whatever streams
    // are open, and waits until it has exited. True when it stopped.
    bool stop();
    // Starts the stopped server again under the same name, so that every device returns as it
    // was, and waits until it answers. True when it came up.
    bool restart();
    // Adds a device `name` of `channels` inputs and outputs to the rig's ALSA configuration (on
    // the microphone and speaker ports), or removes the device
    // `name`; PortAudio sees the change at its next initialisation.
    bool plug(const QString& name, int channels = 2);
    bool unplug(const QString& name);
    // Starts (or kills) the rig's second sound server, a private PulseAudio server whose devices
    // zavlo_pulse_mic and zavlo_pulse_speaker vanish alone when it goes (tools/audio_rig.sh).
    bool pulse(bool up);
    // Stops the server for `seconds` and lets it go on: every stream stalls and resumes.
    bool stall(double seconds);

    // How often the JACK server has stalled since the rig started, a restart included
    // (jack_server_log.h): a stall that breaks the voice is the rig's fault, not the voice's.
    int server_stalls() const;

    // Starts playing a sox input (and effects) into the microphone ports, in the background.
    bool start_feed(const QStringList& sox_input_and_effects);
    // Waits for the background feed to end (or ends it). True when it played to its end.
    bool finish_feed(int timeout_ms = 60000);
    void stop_feed();
    // Records the speaker ports for `seconds` into a 2-channel 32-bit float WAV (read it with
    // read_float_wav of float_wav.h); blocks.
    bool record(const QString& wav_path, double seconds);
    // The same for what plays into the PulseAudio sink (zavlo_pulse_speaker), on its clock.
    bool pulse_record(const QString& wav_path, double seconds);
    // The same in the background: returns once the recorder's ports are connected, so that
    // whatever plays from then on is in the file. finish_recording() waits for its end.
    bool start_recording(const QString& wav_path, double seconds);
    bool finish_recording();
    // Records the microphone's first port and both speaker ports together into a 3-channel
    // 32-bit float WAV, so that the voice going in and coming out share one time line; blocks.
    bool record_mic_and_speaker(const QString& wav_path, double seconds) const;
    // The same in the background on `recorder`, which the caller waits for (or kills); returns
    // once the recording has begun.
    void start_recording_mic_and_speaker(QProcess& recorder, const QString& wav_path,
                                         double seconds) const;

    // The first PortAudio device with this name (the rig's ALSA devices come before the JACK
    // host API's own). Needs a live PortAudioSession.
    static std::optional<int> device_index(const std::string& name);

    // Ports that clients other than the server's own (system, loopback) hold on the rig's
    // server right now: one per channel of every open PortAudio stream, such as
    // "alsa-jack....:in_000".
    static QStringList stream_ports();
    // Waits until stream_ports() lists `count` ports, reading the list once a try (QTRY reads
    // it again after it matched). Before it opens an ALSA stream the program asks PortAudio
    // whether the device takes its format, which opens the device and closes it again: the count
    // passes through the awaited value and away again within a tenth of a second. True once seen.
    static bool await_stream_ports(qsizetype count, int timeout_ms);

    static QString script_path();

  private:
    bool run_script(const QStringList& arguments, int timeout_ms);
    // Waits until a recorder started by the script has its ports connected. True once so.
    static bool await_recording(QProcess& recorder);

    QTemporaryDir dir_;
    int rate_;
    QProcess feed_;
    QProcess recorder_;
    bool ok_ = false;
    QString error_;
};

}  // namespace zavlo::test
