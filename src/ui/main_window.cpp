#include "ui/main_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "audio/audio_engine.h"
#include "audio/stream_control.h"
#include "build_settings.h"
#include "shell/centred_label.h"
#include "shell/icon_path.h"
#include "shell/theme.h"
#include "shell/uyghur_font.h"
#include "ui/device_card.h"
#include "ui/device_list.h"
#include "ui/device_lists.h"
#include "ui/device_memory.h"
#include "ui/prompter.h"
#include "ui/stream_captions.h"
#include "ui/user_card.h"
#include "ui/voice_health_line.h"
#include "ui/window_captions.h"
#include "ui/window_parts.h"

namespace zavlo {

namespace {

constexpr int WINDOW_WIDTH = 384;
constexpr int WINDOW_HEIGHT = 620;
// 1000 / 40 gives at most 25 meter readings a second.
constexpr int METER_INTERVAL_MS = 40;

const MeterFill MIC_METER_FILL{QColor(0x10, 0xB9, 0x81), QColor(0x34, 0xD3, 0x99)};
const MeterFill OUT_METER_FILL{QColor(0x8B, 0x5C, 0xF6), QColor(0xEC, 0x48, 0x99)};

}  // namespace

MainWindow::MainWindow(const Json& user_data) : MainWindow(user_data, message_boxes()) {}

MainWindow::MainWindow(const Json& user_data, Prompter& prompter)
    : QMainWindow(nullptr),
      engine_(std::make_shared<audio::AudioEngine>()),
      streams_(std::make_unique<audio::StreamControl>(engine_)),
      user_data_(user_data),
      prompter_(&prompter),
      memory_(std::make_unique<DeviceMemory>()) {
    // The control thread only hands the news over; it is applied here, on the GUI thread.
    streams_->set_notify([this] {
        QMetaObject::invokeMethod(this, &MainWindow::apply_stream_news, Qt::QueuedConnection);
    });
    setWindowTitle(QString::fromUtf8(APP_NAME) + QStringLiteral(" V") +
                   QString::fromUtf8(APP_VERSION));
    setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    setStyleSheet(PREMIUM_THEME);
    set_window_icon_if_present(this);

    auto* central = new QWidget;
    auto* main = new QVBoxLayout;
    main->setSpacing(14);
    main->setContentsMargins(16, 16, 16, 16);
    user_card_ = new UserCard(user_data_);
    connect(user_card_, &UserCard::logout_clicked, this, &MainWindow::on_logout_clicked);
    main->addWidget(user_card_);
    build_title_block(main);
    build_device_cards(main);
    build_run_button_and_status(main);
    central->setLayout(main);
    setCentralWidget(central);

    restore_volumes();
    // The host's quick mute, wherever the focus is in the window.
    auto* mute_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
    connect(mute_key, &QShortcut::activated, input_card_, &DeviceCard::toggle_mute);
    scan_devices();
    render_streams();

    auto* meter_timer = new QTimer(this);
    meter_timer->setObjectName(QLatin1String(part_names::METER_TIMER));
    connect(meter_timer, &QTimer::timeout, this, &MainWindow::on_meter_tick);
    meter_timer->start(METER_INTERVAL_MS);
}

MainWindow::~MainWindow() {
    // A key pressed on a slider just before the end is remembered all the same.
    input_card_->settle_volume_now();
    output_card_->settle_volume_now();
    // The cards outlive this object's own part of the destruction: nothing their lists announce
    // while Qt hides and deletes them may reach it.
    input_card_->disconnect(this);
    output_card_->disconnect(this);
    // Nothing of the streams reaches the widgets, and the engine state they reach lives on with
    // their control thread, which closes them and ends PortAudio on its own: the window goes at
    // once, without waiting for PortAudio.
    release_streams();
    streams_.reset();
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
    // Without a fixed format the label would guess from the text whether it is markup.
    website_lbl->setTextFormat(Qt::PlainText);
    title_box->addWidget(website_lbl);
    main->addLayout(title_box);
}

void MainWindow::build_device_cards(QVBoxLayout* main) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* scroll_widget = new QWidget;
    scroll_widget->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* scroll_layout = new QVBoxLayout(scroll_widget);
    scroll_layout->setSpacing(18);
    scroll_layout->setContentsMargins(0, 0, 8, 0);

    input_card_ = new DeviceCard({INPUT_CARD_TITLE, GAIN_CAPTION, MIC_METER_FILL, true});
    output_card_ = new DeviceCard({OUTPUT_CARD_TITLE, VOLUME_CAPTION, OUT_METER_FILL, false});
    input_list_ = input_card_->list();
    output_list_ = output_card_->list();
    device_lists_ = std::make_unique<DeviceLists>(input_list_, output_list_, *memory_);
    for (DeviceCard* card : {input_card_, output_card_}) {
        QComboBox* list = card->list();
        connect(card, &DeviceCard::list_opening, this, [this, list] { on_list_opening(list); });
        connect(card, &DeviceCard::list_closed, this, [this] { device_lists_->popup_closed(); });
        scroll_layout->addWidget(card);
    }
    connect(input_card_, &DeviceCard::device_chosen, this, &MainWindow::on_input_chosen);
    connect(output_card_, &DeviceCard::device_chosen, this, &MainWindow::on_output_chosen);
    connect(input_card_, &DeviceCard::volume_changed, this, &MainWindow::on_input_volume);
    connect(output_card_, &DeviceCard::volume_changed, this, &MainWindow::on_output_volume);
    connect(input_card_, &DeviceCard::volume_settled, this,
            [this](int percent) { on_volume_settled(true, percent); });
    connect(output_card_, &DeviceCard::volume_settled, this,
            [this](int percent) { on_volume_settled(false, percent); });
    connect(input_card_, &DeviceCard::mute_changed, this, &MainWindow::on_mute_changed);

    scroll_layout->addStretch();
    scroll->setWidget(scroll_widget);
    main->addWidget(scroll, 1);
}

void MainWindow::build_run_button_and_status(QVBoxLayout* main) {
    const LabelButton run = make_label_button(
        RUN_CAPTION_IDLE,
        QStringLiteral("font-size: 14px; color: white; background: transparent; border: none; "
                       "font-weight: bold;"));
    run_button_ = run.button;
    run_caption_ = run.label;
    run_button_->setObjectName(QLatin1String(part_names::RUN_BUTTON));
    run_caption_->setObjectName(QLatin1String(part_names::RUN_CAPTION));
    run_button_->setFixedHeight(48);
    run_button_->setCursor(Qt::PointingHandCursor);
    // Nothing to start until the devices are listed.
    run_button_->setEnabled(false);
    connect(run_button_, &QPushButton::clicked, this, &MainWindow::on_run_clicked);
    main->addWidget(run_button_);

    // The text and look follow the streams' snapshot (render_streams).
    status_ = centred_label(QString(), QString());
    status_->setObjectName(QLatin1String(part_names::STATUS));
    // It names a missing device, and device names come from drivers: never read as markup.
    status_->setTextFormat(Qt::PlainText);
    main->addWidget(status_);
    health_line_ = new VoiceHealthLine;
    main->addWidget(health_line_);
}

void MainWindow::restore_device_selection() {
    device_lists_->choose_remembered();
    render_streams();
}

void MainWindow::restore_volumes() {
    const DeviceMemory::Volumes volumes = memory_->recall_volumes();
    if (volumes.input) input_card_->restore_volume(*volumes.input);
    if (volumes.output) output_card_->restore_volume(*volumes.output);
}

// The row is not needed, as DeviceLists holds both lists. No stream is opened here: start_engine
// reads the current output row at the next start.
void MainWindow::on_output_chosen(int) {
    device_lists_->remember_choice();
}

// Stored as the plain percentage, 50 for 50 %, straight into the shared state, with no command to
// the control thread.
void MainWindow::on_input_volume(int percent) {
    engine().mic_vol.store(percent);
}

void MainWindow::on_output_volume(int percent) {
    engine().out_vol.store(percent);
}

void MainWindow::on_volume_settled(bool input, int percent) {
    memory_->remember_volume(input, percent);
}

void MainWindow::on_mute_changed(bool muted) {
    // Not remembered: a host must never start muted without knowing.
    engine().voice_muted.store(muted);
}

// exit only makes the event loop return with this code, so the window still exists when the
// handler ends. Answering no changes nothing.
void MainWindow::on_logout_clicked() {
    // The pass loop destroys this window (and with it every stream) and starts a new login.
    if (prompter_->confirm(this, LOGOUT_TITLE, LOGOUT_QUESTION))
        QCoreApplication::exit(RESTART_EXIT_CODE);
}

}  // namespace zavlo
