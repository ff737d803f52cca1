#include "ui/main_window.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "audio/audio_engine.h"
#include "audio/stream_life.h"
#include "build_settings.h"
#include "shell/centred_label.h"
#include "shell/icon_path.h"
#include "shell/theme.h"
#include "shell/uyghur_font.h"
#include "ui/device_list.h"
#include "ui/level_meter.h"

namespace zavlo {

namespace {

constexpr int WINDOW_WIDTH = 384;
constexpr int WINDOW_HEIGHT = 620;
constexpr int METER_INTERVAL_MS = 40;

const char* const CARD_SHEET =
    "QFrame { background-color: #18181F; border: none; border-radius: 8px; }";
const char* const CARD_TITLE_SHEET =
    "color: #A78BFA; font-size: 12px; font-weight: bold; background: transparent; border: none;";
const QColor CARD_COLOUR(0x18, 0x18, 0x1F);  // the card sheet's background
const MeterFill MIC_METER_FILL{QColor(0x10, 0xB9, 0x81), QColor(0x34, 0xD3, 0x99)};
const MeterFill OUT_METER_FILL{QColor(0x8B, 0x5C, 0xF6), QColor(0xEC, 0x48, 0x99)};

// The status line: small and grey while it only informs, in the amber of the login window's
// outage notice while a device is missing or refuses to open, for a host glancing at the window.
const char* const STATUS_SHEET = "color:#6B6880; font-size:11px; margin-top:4px;";
const char* const WARNING_STATUS_SHEET =
    "color:#F59E0B; font-size:12px; font-weight:bold; margin-top:4px;";

QString percent_text(int value) {
    return QStringLiteral("%1%").arg(value);
}

}  // namespace

MainWindow::MainWindow(const Json& user_data_in)
    : QMainWindow(nullptr),
      engine_(std::make_unique<audio::AudioEngine>()),
      life_(std::make_unique<audio::StreamLife>(*engine_)),
      user_data(user_data_in) {
    // The control thread only hands the news over; it is applied here, on the GUI thread.
    life_->set_notify([this] {
        QMetaObject::invokeMethod(this, &MainWindow::apply_stream_news, Qt::QueuedConnection);
    });
    setWindowTitle(QString::fromUtf8(APP_NAME) + QStringLiteral(" V") +
                   QString::fromUtf8(APP_VERSION));
    setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    setStyleSheet(PREMIUM_THEME);
    set_window_icon_if_present(this);

    init_ui();
    refresh_devices();
    restore_device_selection();
    // Before the window shows, the remembered input's preview runs (or has failed), as the
    // first meter tick expects.
    life_->wait_until_settled();
    apply_stream_news();

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &MainWindow::update_meters);
    timer->start(METER_INTERVAL_MS);
}

MainWindow::~MainWindow() {
    // The lists outlive this object's own part of the destruction: nothing they announce while
    // Qt hides and deletes them may reach it.
    mic_cb->disconnect(this);
    out_cb->disconnect(this);
    // Streams stop before anything they reach (engine state, widgets) goes away: the control
    // thread closes them and ends PortAudio before it is joined.
    release_streams();
    life_.reset();
}

void MainWindow::init_ui() {
    auto* central = new QWidget;
    auto* main = new QVBoxLayout;
    main->setSpacing(14);
    main->setContentsMargins(16, 16, 16, 16);

    build_user_card(main);
    build_title_block(main);
    build_scroll_area(main);
    build_run_button_and_status(main);

    central->setLayout(main);
    setCentralWidget(central);
}

void MainWindow::build_title_block(QVBoxLayout* main) {
    auto* title_box = new QVBoxLayout;
    title_box->setSpacing(2);
    title_box->setContentsMargins(0, 0, 0, 0);
    title_box->addWidget(
        centred_label(QStringLiteral("ZAVLO AUDIO SYSTEM"),
                      QStringLiteral("font-family:'Impact', sans-serif; font-size:18px; "
                                     "color:#5B5B66; letter-spacing: 2px;")));
    title_box->addWidget(
        centred_label(QString::fromUtf8(COMPANY_NAME_UYGHUR),
                      uyghur_sheet(QStringLiteral("font-size:15px; color:#8B8B9A;"))));
    QLabel* website_lbl =
        centred_label(QStringLiteral("官网 / ئورگان تورى ：") + QString::fromUtf8(WEBSITE_ADDRESS),
                      uyghur_sheet(QStringLiteral("font-size:11px; color:#5A5A6A;")));
    website_lbl->setTextFormat(Qt::PlainText);
    title_box->addWidget(website_lbl);
    main->addLayout(title_box);
}

void MainWindow::build_scroll_area(QVBoxLayout* main) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* scroll_widget = new QWidget;
    scroll_widget->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* scroll_layout = new QVBoxLayout(scroll_widget);
    scroll_layout->setSpacing(18);
    scroll_layout->setContentsMargins(0, 0, 8, 0);

    DeviceCard mic{};
    scroll_layout->addWidget(build_device_card(
        QStringLiteral("🎙️ 主麦克风输入 (Input)"), QStringLiteral("增益"),
        MIC_METER_FILL, &MainWindow::on_mic_changed, &MainWindow::on_mic_vol_changed, mic));
    mic_cb = mic.list;
    mic_slider = mic.slider;
    mic_vol_lbl = mic.value_label;
    mic_meter = mic.meter;

    DeviceCard out{};
    scroll_layout->addWidget(build_device_card(
        QStringLiteral("🔊 最终合成输出 (Output)"), QStringLiteral("总音量"), OUT_METER_FILL,
        &MainWindow::on_device_changed, &MainWindow::on_out_vol_changed, out));
    out_cb = out.list;
    out_slider = out.slider;
    out_vol_lbl = out.value_label;
    out_meter = out.meter;

    scroll_layout->addStretch();
    scroll->setWidget(scroll_widget);
    main->addWidget(scroll, 1);
}

QFrame* MainWindow::build_device_card(const QString& title, const QString& slider_caption,
                                      const MeterFill& meter_fill,
                                      void (MainWindow::*list_handler)(int),
                                      void (MainWindow::*slider_handler)(int), DeviceCard& built) {
    auto* box = new QFrame;
    box->setStyleSheet(QString::fromLatin1(CARD_SHEET));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);

    auto* title_label = new QLabel(title);
    title_label->setStyleSheet(QString::fromLatin1(CARD_TITLE_SHEET));
    layout->addWidget(title_label);

    auto* list = new DeviceList;
    connect(list, &DeviceList::opening, this, [this, list] {
        open_list_ = list;
        on_list_opening();
    });
    connect(list, &DeviceList::closed, this, &MainWindow::on_list_closed);
    built.list = list;
    built.list->setFixedHeight(32);
    _apply_combo_style(built.list);
    connect(built.list, &QComboBox::currentIndexChanged, this, list_handler);
    layout->addWidget(built.list);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(slider_caption));
    built.slider = new QSlider(Qt::Horizontal);
    built.slider->setRange(0, 200);
    built.slider->setValue(100);
    connect(built.slider, &QSlider::valueChanged, this, slider_handler);
    row->addWidget(built.slider, 1);
    built.value_label = new QLabel(percent_text(100));
    built.value_label->setFixedWidth(40);
    built.value_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(built.value_label);
    layout->addLayout(row);

    built.meter = new LevelMeter(meter_fill, CARD_COLOUR);
    layout->addWidget(built.meter);
    return box;
}

void MainWindow::build_run_button_and_status(QVBoxLayout* main) {
    const LabelButton run = make_label_button(
        QStringLiteral("▶  启动音频引擎 / سىستېمىنى قوزغىتىش"),
        QStringLiteral("font-size: 14px; color: white; background: transparent; border: none; "
                       "font-weight: bold;"));
    run_btn = run.button;
    run_btn_lbl = run.label;
    run_btn->setObjectName(QStringLiteral("PrimaryBtn"));
    run_btn->setFixedHeight(48);
    run_btn->setCursor(Qt::PointingHandCursor);
    connect(run_btn, &QPushButton::clicked, this, &MainWindow::toggle);
    main->addWidget(run_btn);

    status =
        centred_label(QStringLiteral("系统就绪 - 等待指令"), QString::fromLatin1(STATUS_SHEET));
    // It names a missing device, and device names come from drivers: never read as markup.
    status->setTextFormat(Qt::PlainText);
    main->addWidget(status);
}

void MainWindow::set_status(const QString& text, bool warning) {
    status->setText(text);
    status->setStyleSheet(QString::fromLatin1(warning ? WARNING_STATUS_SHEET : STATUS_SHEET));
}

void MainWindow::on_mic_vol_changed(int value) {
    engine().mic_vol.store(value);
    mic_vol_lbl->setText(percent_text(value));
}

void MainWindow::on_out_vol_changed(int value) {
    engine().out_vol.store(value);
    out_vol_lbl->setText(percent_text(value));
}

}  // namespace zavlo
