#pragma once

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>

#include "audio/device_enumeration.h"
#include "service/json.h"
#include "ui/device_preferences.h"
#include "ui/level_meter.h"

class QComboBox;
class QFrame;
class QImage;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QVBoxLayout;

namespace zavlo {

class ImageDownloadWorker;
namespace audio {
class AudioEngine;
class StreamLife;
struct WantedDevice;
}  // namespace audio
struct DeviceEntry;

// The window the host works in after logging in. Its implementation is split by concern:
// main_window.cpp (construction, layout, sliders), user_card.cpp (avatar, nickname, logout),
// combo_style.cpp, device_catalogue.cpp, engine_control.cpp (start/stop/close),
// input_preview.cpp (preview and meters), main_window_preferences.cpp (remembered devices),
// stream_news.cpp (what the streams' control thread reports: losses, returns, new devices).
//
// Every stream lives in an audio::StreamLife, whose own thread makes every PortAudio call; the
// window only gives it commands and applies what it reports, so the GUI thread never waits for
// PortAudio (apart from the first look at the devices while the window is built, before it shows).
class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindow(const Json& user_data);
    ~MainWindow() override;

    void on_avatar_loaded(const QImage& image);
    void init_ui();
    void _apply_combo_style(QComboBox* combo);
    void on_mic_changed(int index);
    void on_device_changed(int index);
    void save_device_selection();
    void restore_device_selection();
    void start_preview();
    void stop_preview();
    void logout();
    void refresh_devices();
    // The catalogue step of refresh_devices on a given enumeration (also how tests feed it
    // an enumeration that failed part-way).
    void fill_catalogue(const audio::DeviceEnumeration& enumeration);
    void update_meters();
    void toggle();
    void stop();
    // Gain and volume handlers: act on every value change, during a drag too.
    void on_mic_vol_changed(int value);
    void on_out_vol_changed(int value);

    // Applies what the streams' control thread has reported since the last call.
    void apply_stream_news();
    // A device list is about to open: look for devices that came or went since.
    void on_list_opening();
    // A device list has closed: devices found while it was open fill the lists now.
    void on_list_closed();

    // Read by tests and by the engine-control code; the engine's shared state lives here.
    audio::AudioEngine& engine() { return *engine_; }
    audio::StreamLife& stream_life() { return *life_; }
    // True once every command given to the streams has been carried out and its news applied.
    bool streams_settled();

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    // The engine state outlives the streams, which go with `life_`.
    std::unique_ptr<audio::AudioEngine> engine_;
    std::unique_ptr<audio::StreamLife> life_;

  public:
    // Fields, in construction order.
    Json user_data;
    bool running = false;
    bool previewing = false;

    // Widgets that later code changes; all others belong to the widget tree alone.
    QLabel* avatar_label = nullptr;
    QPointer<ImageDownloadWorker> avatar_dl;
    QComboBox* mic_cb = nullptr;
    QSlider* mic_slider = nullptr;
    QLabel* mic_vol_lbl = nullptr;
    LevelMeter* mic_meter = nullptr;
    QComboBox* out_cb = nullptr;
    QSlider* out_slider = nullptr;
    QLabel* out_vol_lbl = nullptr;
    LevelMeter* out_meter = nullptr;
    QPushButton* run_btn = nullptr;
    QLabel* run_btn_lbl = nullptr;
    QLabel* status = nullptr;
    QTimer* timer = nullptr;

  private:
    void build_user_card(QVBoxLayout* main);
    void build_title_block(QVBoxLayout* main);
    void build_scroll_area(QVBoxLayout* main);
    void build_run_button_and_status(QVBoxLayout* main);
    struct DeviceCard {
        QComboBox* list;
        QSlider* slider;
        QLabel* value_label;
        LevelMeter* meter;
    };
    QFrame* build_device_card(const QString& title, const QString& slider_caption,
                              const MeterFill& meter_fill, void (MainWindow::*list_handler)(int),
                              void (MainWindow::*slider_handler)(int), DeviceCard& built);
    void release_streams();  // preview, then input, then output
    audio::WantedDevice wanted(const DeviceEntry& entry) const;
    void refill_lists(const audio::DeviceEnumeration& devices);
    void enter_running(int rate);  // caption, button and status of the running state
    void show_running_status();
    // "Disconnected, waiting" for missing devices; "cannot be opened" with `reason` when they are
    // listed but refuse to open. Both in the warning look.
    void show_waiting_status(const QString& device_names, const QString& reason = {});
    void set_status(const QString& text, bool warning = false);
    void end_preview_wait();  // the preview's device is back, or the preview is no longer wanted

    // What the window knows of the streams, from the news applied so far.
    std::uint64_t catalogue_generation_ = 0;
    bool catalogue_built_ = false;
    std::uint64_t engine_command_ = 0;   // the last start or stop given
    std::uint64_t preview_command_ = 0;  // the last preview start or stop given
    bool start_pending_ = false;
    // Running, but a device is missing: the input's (the output plays on without voice), the
    // output's (the input's meter moves on), or both.
    bool capture_lost_ = false;
    bool output_lost_ = false;
    QComboBox* open_list_ = nullptr;  // the device list whose popup is showing
    std::optional<audio::DeviceEnumeration> deferred_catalogue_;  // found while it showed
    bool preview_waiting_ = false;                                // the previewed device is missing
    int running_rate_ = 0;
    QString idle_status_;  // what the status said before a lost preview replaced it
    bool preview_status_shown_ = false;
    bool applying_news_ = false;

    // Where this window keeps its preferences: decided at its first read or save and kept for
    // the window's life, so that every save of one window lands in one file.
    const ConfigPlace& config_place();
    std::optional<ConfigPlace> config_place_;
};

}  // namespace zavlo
