// The floor under the running program's CPU with the least window a program that shows its output
// level pays for: the two streams of bare_streams, and one Qt Widgets window set up as the program
// sets up its own (Qt's Unix event loop, the platform plugin it is given, Fusion and the dark
// palette) that holds one of the program's level bars. Every 40 ms, the program's meter pace, the
// bar is given the output stream's level as the window's output meter is, so under the carrier it
// repaints as that meter does. Against bare_streams this is the price of one repainting bar;
// against the running program, what the program does beyond its streams and that one bar.
//
// Usage: bare_streams_window MICROPHONE SPEAKER   (with the audio rig's environment)
// Prints "running" once both streams run and the window is shown; runs until its standard input
// closes, then prints "ticks N painted M": how many ticks there were and how many repainted the
// bar (a level that stood still on a tick repaints nothing).
#include <unistd.h>

#include <QApplication>
#include <QPaintEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "bare_stream_pair.h"
#include "shell/app_palette.h"
#include "shell/event_loop_choice.h"
#include "ui/level_meter.h"

using namespace zavlo;

namespace {

constexpr int METER_INTERVAL_MS = 40;
// The output meter's colours and the card it sits on.
const MeterFill OUT_METER_FILL{QColor(0x8B, 0x5C, 0xF6), QColor(0xEC, 0x48, 0x99)};
const QColor CARD_COLOUR(0x18, 0x18, 0x1F);

// The program's bar, counting its paints.
class CountedMeter : public LevelMeter {
  public:
    CountedMeter() : LevelMeter(OUT_METER_FILL, CARD_COLOUR) {}
    int painted() const { return painted_; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        LevelMeter::paintEvent(event);
        ++painted_;
    }

  private:
    int painted_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bare_streams_window MICROPHONE SPEAKER\n");
        return 2;
    }
    choose_plain_event_loop();  // as the program does
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(dark_application_palette(QApplication::palette()));
    bench::BareStreamPair streams;
    if (!streams.start(argv[1], argv[2])) return 1;

    QWidget window;
    window.resize(384, 60);
    auto* layout = new QVBoxLayout(&window);
    auto* meter = new CountedMeter;
    layout->addWidget(meter);
    window.show();

    int ticks = 0;
    QTimer meter_timer;
    QObject::connect(&meter_timer, &QTimer::timeout, [&] {
        ++ticks;
        meter->setValue(std::clamp(streams.engine().out_level.load(), 0, 100));
    });
    meter_timer.start(METER_INTERVAL_MS);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    std::puts("running");
    std::fflush(stdout);
    const int code = QApplication::exec();
    const int painted = meter->painted();
    std::printf("ticks %d painted %d\n", ticks, painted);
    return code;
}
