// The program's main window and engine in a process of their own, set up the way a pass sets up
// the program (Fusion style, dark palette, the Uyghur font registered), so that a driver can
// measure its CPU and memory from outside next to other processes. Driven by one command per
// line on standard input; answers one line each on standard output:
//
//   choose in|out NAME      makes the device current in the input or output list -> ok|missing
//   click                   clicks the run button -> held MS settled MS running 0|1
//   steps IN OUT            times the PortAudio steps of a start and a stop on these devices,
//                           outside the window -> steps NAME MS ...
//   quit
//
// Usage: engine_host [UYGHUR_FONT_FILE]   (with the audio rig's environment)
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "audio/audio_engine.h"
#include "audio/audio_stream.h"
#include "audio/device_enumeration.h"
#include "shell/app_palette.h"
#include "shell/uyghur_font.h"
#include "ui/device_entry.h"
#include "ui/device_preferences.h"
#include "ui/main_window.h"

using namespace zavlo;

namespace {

void answer(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

std::optional<DeviceEntry> find_entry(QComboBox* list, const QString& name, int* row_out) {
    for (int row = 1; row < list->count(); ++row) {
        const QVariant data = list->itemData(row);
        if (data.canConvert<DeviceEntry>() && data.value<DeviceEntry>().name == name) {
            if (row_out != nullptr) *row_out = row;
            return data.value<DeviceEntry>();
        }
    }
    return std::nullopt;
}

double ms_since(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// The PortAudio calls of a start (open and start the input, then the output) and of a stop
// (release the input, then the output), each timed alone, on an engine of their own.
QString time_stream_steps(MainWindow& window, const QString& in_name, const QString& out_name) {
    const auto in = find_entry(window.mic_cb, in_name, nullptr);
    const auto out = find_entry(window.out_cb, out_name, nullptr);
    if (!in || !out) return QStringLiteral("steps missing");
    audio::AudioEngine engine;
    const int rate = int(std::min({in->sr, out->sr, 48000.0}));
    QStringList parts{QStringLiteral("steps")};
    const auto step = [&parts](const char* name, const QElapsedTimer& timer) {
        parts << QString::fromLatin1(name) << QString::number(ms_since(timer), 'f', 1);
    };
    QElapsedTimer timer;
    timer.start();
    auto mic = audio::AudioStream::open(engine, audio::StreamRole::capture, {in->id, in->ch, rate});
    step("open_in", timer);
    timer.restart();
    auto speaker = audio::AudioStream::open(engine, audio::StreamRole::output, {out->id, 2, rate});
    step("open_out", timer);
    if (!mic.stream || !speaker.stream) return QStringLiteral("steps failed");
    timer.restart();
    mic.stream->start();
    step("start_in", timer);
    timer.restart();
    speaker.stream->start();
    step("start_out", timer);
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    timer.restart();
    mic.stream->release();
    step("release_in", timer);
    timer.restart();
    speaker.stream->release();
    step("release_out", timer);
    return parts.join(QLatin1Char(' '));
}

class Host : public QObject {
  public:
    explicit Host(MainWindow& window)
        : window_(window), input_(STDIN_FILENO, QSocketNotifier::Read) {
        connect(&input_, &QSocketNotifier::activated, this, &Host::read_input);
    }

  private:
    void read_input() {
        char chunk[512];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending_.append(chunk, got);
        for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
            pending_.remove(0, end + 1);
            run(line);
        }
    }

    void run(const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) return;
        const QString& command = words.front();
        if (command == QLatin1String("choose") && words.size() >= 3) {
            QComboBox* list = words[1] == QLatin1String("in") ? window_.mic_cb : window_.out_cb;
            int row = -1;
            const QString name = words.mid(2).join(QLatin1Char(' '));
            if (!find_entry(list, name, &row)) return answer(QStringLiteral("missing"));
            list->setCurrentIndex(row);
            return answer(QStringLiteral("ok"));
        }
        if (command == QLatin1String("click")) return click();
        if (command == QLatin1String("steps") && words.size() == 3)
            return answer(time_stream_steps(window_, words[1], words[2]));
        if (command == QLatin1String("quit")) {
            window_.close();
            return QCoreApplication::quit();
        }
        answer(QStringLiteral("unknown"));
    }

    // The hold of the click itself, and until the event loop has also done the repaints and
    // style work the click left behind (the next turn of the loop).
    void click() {
        QElapsedTimer timer;
        timer.start();
        window_.run_btn->click();
        const double held = ms_since(timer);
        QTimer::singleShot(0, this, [this, timer, held] {
            answer(QStringLiteral("held %1 settled %2 running %3")
                       .arg(held, 0, 'f', 1)
                       .arg(ms_since(timer), 0, 'f', 1)
                       .arg(window_.running ? 1 : 0));
        });
    }

    MainWindow& window_;
    QSocketNotifier input_;
    QByteArray pending_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(dark_application_palette(QApplication::palette()));
    if (argc > 1) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) UYGHUR_FONT = families.first();
    }
    QFile::remove(get_config_path());  // no remembered devices: the driver chooses them
    MainWindow window(Json::object());
    window.show();
    Host host(window);
    answer(QStringLiteral("ready"));
    return QApplication::exec();
}
