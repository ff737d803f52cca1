#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <optional>

#include "service/json.h"
#include "ui/device_preferences.h"

class QComboBox;
class QFrame;
class QImage;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QVBoxLayout;

namespace zavlo {

class ImageDownloadWorker;
namespace audio {
class AudioEngine;
class AudioStream;
class PortAudioSession;
struct DeviceEnumeration;
}  // namespace audio

// The window the host works in after logging in. Its implementation is split by concern:
// main_window.cpp (construction, layout, sliders), user_card.cpp (avatar, nickname, logout),
// combo_style.cpp, device_catalogue.cpp, engine_control.cpp (start/stop/close),
// input_preview.cpp (preview and meters), main_window_preferences.cpp (remembered devices).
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

    // Read by tests and by the engine-control code; the engine's shared state lives here.
    audio::AudioEngine& engine() { return *engine_; }

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    // Declared before the streams so that PortAudio and the engine state outlive every stream
    // even if a stream were still open when the members are destroyed.
    std::shared_ptr<audio::PortAudioSession> portaudio_;
    std::unique_ptr<audio::AudioEngine> engine_;

  public:
    // Fields, in construction order.
    Json user_data;
    bool running = false;
    bool previewing = false;
    std::unique_ptr<audio::AudioStream> mic_stream;
    std::unique_ptr<audio::AudioStream> preview_stream;
    std::unique_ptr<audio::AudioStream> out_stream;

    // Widgets that later code changes; all others belong to the widget tree alone.
    QLabel* avatar_label = nullptr;
    QPointer<ImageDownloadWorker> avatar_dl;
    QComboBox* mic_cb = nullptr;
    QSlider* mic_slider = nullptr;
    QLabel* mic_vol_lbl = nullptr;
    QProgressBar* mic_meter = nullptr;
    QComboBox* out_cb = nullptr;
    QSlider* out_slider = nullptr;
    QLabel* out_vol_lbl = nullptr;
    QProgressBar* out_meter = nullptr;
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
        QProgressBar* meter;
    };
    QFrame* build_device_card(const QString& title, const QString& slider_caption,
                              const QString& meter_sheet, void (MainWindow::*list_handler)(int),
                              void (MainWindow::*slider_handler)(int), DeviceCard& built);
    void release_streams();  // preview, then input, then output

    // Where this window keeps its preferences: decided at its first read or save and kept for
    // the window's life, so that every save of one window lands in one file.
    const ConfigPlace& config_place();
    std::optional<ConfigPlace> config_place_;
};

}  // namespace zavlo
