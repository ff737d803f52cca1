#pragma once

#include <QMainWindow>
#include <memory>

#include "audio/device_enumeration.h"
#include "audio/stream_state.h"
#include "service/json.h"

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zavlo {

namespace audio {
class AudioEngine;
class StreamControl;
class StreamLife;
struct WantedDevice;
}  // namespace audio
class DeviceCard;
class DeviceLists;
class DeviceMemory;
class Prompter;
class UserCard;
class VoiceHealthLine;
struct DeviceEntry;

// The window the host works in after logging in: a composition of the user card, the two device
// cards, the run button and the status line. Its parts carry object names (ui/window_parts.h).
//
// Every stream lives in an audio::StreamLife, whose own thread makes every PortAudio call; the
// window gives commands through audio::StreamControl and draws the snapshot of the streams that
// comes back with each piece of news, so the GUI thread never waits for PortAudio. The window
// shows at once: its lists say that devices are being looked for until the first catalogue
// arrives, which fills them and chooses the remembered devices.
//
// Its code is split by concern: main_window.cpp (construction), engine_control.cpp (the run
// button), input_preview.cpp, stream_news.cpp (news and what it shows), device_catalogue.cpp
// (looking for devices). A DeviceLists keeps the lists' rows and the remembered devices.
class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // Messages and questions go to `prompter`; message boxes when none is given.
    explicit MainWindow(const Json& user_data);
    MainWindow(const Json& user_data, Prompter& prompter);
    ~MainWindow() override;

    const Json& user_data() const { return user_data_; }
    // Read by tests and benches; the engine's shared state lives here.
    audio::AudioEngine& engine() { return *engine_; }
    // What the window shows of its streams, and the streams themselves.
    const audio::StreamSnapshot& streams() const;
    const audio::StreamLife& stream_life() const;
    // True once every command given to the streams has been carried out and its news applied
    // (the first catalogue included, with the remembered devices' preview it sets off).
    bool streams_settled();

    // The lists' filling from an enumeration (also how tests feed one that failed part-way),
    // and choosing the remembered devices again.
    void fill_catalogue(const audio::DeviceEnumeration& enumeration);
    void restore_device_selection();
    // Where the window's messages and questions go from now on.
    void set_prompter(Prompter& prompter) { prompter_ = &prompter; }

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    void build_title_block(QVBoxLayout* main);
    void build_device_cards(QVBoxLayout* main);
    void build_run_button_and_status(QVBoxLayout* main);

    // Handlers of what the user does.
    void on_run_clicked();
    void on_input_chosen(int row);
    void on_output_chosen(int row);
    void on_input_volume(int percent);
    void on_output_volume(int percent);
    void on_volume_settled(bool input, int percent);
    void on_mute_changed(bool muted);
    void on_list_opening(QComboBox* list);
    void on_logout_clicked();

    void scan_devices();
    void on_first_catalogue(const audio::DeviceEnumeration& enumeration);
    void restore_volumes();
    void start_engine();
    void start_preview();
    void stop_preview();
    void release_streams();  // preview, then input, then output
    audio::WantedDevice wanted(const DeviceEntry& entry) const;

    // Applies what the streams' control thread has reported since the last call.
    void apply_stream_news();
    // The run button, the status line and the meters, from the streams' snapshot.
    void render_streams();
    void on_meter_tick();

    // The engine state outlives the streams: the streams' control thread holds it as well until
    // it has closed them, which may be after this window has gone.
    std::shared_ptr<audio::AudioEngine> engine_;
    std::unique_ptr<audio::StreamControl> streams_;
    const Json user_data_;
    Prompter* prompter_;
    std::unique_ptr<DeviceMemory> memory_;
    std::unique_ptr<DeviceLists> device_lists_;

    UserCard* user_card_ = nullptr;
    DeviceCard* input_card_ = nullptr;
    DeviceCard* output_card_ = nullptr;
    QComboBox* input_list_ = nullptr;
    QComboBox* output_list_ = nullptr;
    QPushButton* run_button_ = nullptr;
    QLabel* run_caption_ = nullptr;
    QLabel* status_ = nullptr;
    VoiceHealthLine* health_line_ = nullptr;

    // A box shown while news is applied runs an event loop of its own; news arriving meanwhile
    // is applied once the box has closed.
    bool applying_news_ = false;
    bool news_waiting_ = false;
};

}  // namespace zavlo
