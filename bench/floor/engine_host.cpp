// The program's main window and engine in a process of their own, set up the way a pass sets up
// the program (Fusion style, dark palette, the Uyghur font registered), so that a driver can
// measure its CPU and memory from outside next to other processes. Driven by one command per
// line on standard input; answers one line each on standard output:
//
//   choose in|out NAME      makes the device current in the input or output list -> ok|missing
//   click                   clicks the run button -> held MS longest MS ready MS running 0|1
//                           (the click's own hold, the longest the event loop then went without a
//                           turn until the streams had settled, and the time until they had)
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
#include <algorithm>
#include <cstdio>
#include <memory>

#include "shell/app_palette.h"
#include "shell/event_loop_choice.h"
#include "shell/uyghur_font.h"
#include "ui/device_entry.h"
#include "ui/device_preferences.h"
#include "ui/main_window.h"
#include "ui/window_parts.h"

using namespace zavlo;

namespace {

void answer(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

std::optional<DeviceEntry> find_entry(QComboBox* list, const QString& name, int* row_out) {
    const std::vector<int> rows = rows_named(list, name);
    if (rows.empty()) return std::nullopt;
    if (row_out != nullptr) *row_out = rows.front();
    return entry_at(list, rows.front());
}

double ms_since(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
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
        if (got <= 0) return stop_and_quit();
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
            QComboBox* list = words[1] == QLatin1String("in") ? zavlo::input_list(window_)
                                                              : zavlo::output_list(window_);
            int row = -1;
            const QString name = words.mid(2).join(QLatin1Char(' '));
            if (!find_entry(list, name, &row)) return answer(QStringLiteral("missing"));
            list->setCurrentIndex(row);
            return answer(QStringLiteral("ok"));
        }
        if (command == QLatin1String("click")) return click();
        if (command == QLatin1String("quit")) return stop_and_quit();
        answer(QStringLiteral("unknown"));
    }

    // Qt's quit closes the windows, and the window's close asks first while the engine runs:
    // the engine is stopped before (the window's end releases the rest).
    void stop_and_quit() {
        if (window_.streams().engine_on()) zavlo::run_button(window_)->click();
        QCoreApplication::quit();
    }

    // The streams open and close on the window's control thread: the click itself holds the GUI
    // thread only to give the command. Until the streams have settled the loop is watched every
    // millisecond, and the longest stretch without a turn is what the user could have noticed.
    void click() {
        QElapsedTimer timer;
        timer.start();
        zavlo::run_button(window_)->click();
        const double held = ms_since(timer);
        auto* watch = new QTimer(this);
        watch->setInterval(1);
        auto last_turn = std::make_shared<QElapsedTimer>();
        last_turn->start();
        auto longest = std::make_shared<double>(held);
        connect(watch, &QTimer::timeout, this, [=, this] {
            *longest = std::max(*longest, ms_since(*last_turn));
            last_turn->restart();
            if (!window_.streams_settled()) return;
            watch->deleteLater();
            answer(QStringLiteral("held %1 longest %2 ready %3 running %4")
                       .arg(held, 0, 'f', 1)
                       .arg(*longest, 0, 'f', 1)
                       .arg(ms_since(timer), 0, 'f', 1)
                       .arg(window_.streams().engine_on() ? 1 : 0));
        });
        watch->start();
    }

    MainWindow& window_;
    QSocketNotifier input_;
    QByteArray pending_;
};

}  // namespace

int main(int argc, char** argv) {
    choose_plain_event_loop();  // as the program does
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
    // Ready once the lists are filled.
    while (!window.streams_settled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Host host(window);
    answer(QStringLiteral("ready"));
    return QApplication::exec();
}
