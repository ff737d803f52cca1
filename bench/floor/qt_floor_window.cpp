// The floor of any Qt Widgets program on this machine: one plain window, nothing else.
//
// It reports on its standard output the way the startup probe sees the real program: the login
// window arms a 200 ms timer when it is built and its first request reaches the probe when that
// timer fires, so this window arms the same timer when it is built and writes "timer" when it
// fires. It also writes "painted" after its first paint, for reference. With --text the window
// holds one line of text, so that the font configuration and the fonts are loaded as in any
// window with a caption.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

void report(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class FloorWindow : public QWidget {
  public:
    explicit FloorWindow(bool with_text) {
        resize(384, 620);
        if (with_text) {
            auto* label = new QLabel(QStringLiteral("Zavlo"), this);
            label->move(20, 20);
            label->adjustSize();  // lays the text out, loading the fonts, before the timer
        }
        QTimer::singleShot(200, this, [] { report("timer"); });
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (painted_) return;
        painted_ = true;
        report("painted");
    }

  private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FloorWindow window(QCoreApplication::arguments().contains(QStringLiteral("--text")));
    window.show();
    return QApplication::exec();
}
