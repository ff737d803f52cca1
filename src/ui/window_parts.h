/*
 * Looks up widgets and a timer in a window's Qt object tree by object name and type, afresh on
 * each call, with nothing cached. Finders for the parts of a device card build the name with
 * card_part_name from an input/output flag and a suffix, while the others pass a fixed name from
 * part_names. The pointers returned still belong to the window's tree, so they are good only while
 * that part lives.
 */
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "ui/level_meter.h"
#include "ui/user_card.h"

// The object names of the main window's parts, and finders by those names for tests, benches and
// tools: the window keeps its widget pointers to itself.
namespace zavlo {

namespace part_names {
// A lookup compares these strings with objectName() exactly, case included. If the two sides drift
// apart the code still compiles, and the finder just returns null.
inline constexpr char USER_CARD[] = "user_card";
inline constexpr char AVATAR[] = "avatar";
inline constexpr char LOGOUT_BUTTON[] = "logout_button";
inline constexpr char INPUT_CARD[] = "input_card";
inline constexpr char OUTPUT_CARD[] = "output_card";
// A device card's parts are named after the card: "input_list", "output_meter", ...
inline constexpr char LIST_SUFFIX[] = "_list";
inline constexpr char SLIDER_SUFFIX[] = "_slider";
inline constexpr char VOLUME_SUFFIX[] = "_volume";
inline constexpr char METER_SUFFIX[] = "_meter";
// The input card's mute button, and its note that the voice is muted.
inline constexpr char MUTE_SUFFIX[] = "_mute";
inline constexpr char MUTED_SUFFIX[] = "_muted";
// The theme styles the run button by this name.
inline constexpr char RUN_BUTTON[] = "PrimaryBtn";
inline constexpr char RUN_CAPTION[] = "run_caption";
inline constexpr char STATUS[] = "status";
inline constexpr char VOICE_HEALTH[] = "voice_health";
inline constexpr char METER_TIMER[] = "meter_timer";
}  // namespace part_names

// Gives null when no descendant has both this name and this type, so a label asked for as a
// QSlider is not found. The search goes below direct children, so parts nested in cards are
// reached from the window.
template <class Part>
Part* window_part(const QWidget& window, const QString& name) {
    return window.findChild<Part*>(name, Qt::FindChildrenRecursively);
}

// The prefix is spelled out here and not taken from INPUT_CARD or OUTPUT_CARD, so renaming a card
// there does not rename its parts. For example, false with "_slider" gives "output_slider".
inline QString card_part_name(bool input, const char* suffix) {
    return QLatin1String(input ? "input" : "output") + QLatin1String(suffix);
}

inline QComboBox* device_list(const QWidget& window, bool input) {
    return window_part<QComboBox>(window, card_part_name(input, part_names::LIST_SUFFIX));
}
inline QComboBox* input_list(const QWidget& window) {
    return device_list(window, true);
}
inline QComboBox* output_list(const QWidget& window) {
    return device_list(window, false);
}
inline QSlider* volume_slider(const QWidget& window, bool input) {
    return window_part<QSlider>(window, card_part_name(input, part_names::SLIDER_SUFFIX));
}
inline QLabel* volume_label(const QWidget& window, bool input) {
    return window_part<QLabel>(window, card_part_name(input, part_names::VOLUME_SUFFIX));
}
inline LevelMeter* level_meter(const QWidget& window, bool input) {
    return window_part<LevelMeter>(window, card_part_name(input, part_names::METER_SUFFIX));
}
inline LevelMeter* input_meter(const QWidget& window) {
    return level_meter(window, true);
}
inline LevelMeter* output_meter(const QWidget& window) {
    return level_meter(window, false);
}
// The flag is fixed to true, so the name looked up is "input_mute"; there is no output
// counterpart.
inline QToolButton* mute_button(const QWidget& window) {
    return window_part<QToolButton>(window, card_part_name(true, part_names::MUTE_SUFFIX));
}
inline QLabel* muted_note(const QWidget& window) {
    return window_part<QLabel>(window, card_part_name(true, part_names::MUTED_SUFFIX));
}
inline QPushButton* run_button(const QWidget& window) {
    return window_part<QPushButton>(window, QLatin1String(part_names::RUN_BUTTON));
}
inline QLabel* run_caption(const QWidget& window) {
    return window_part<QLabel>(window, QLatin1String(part_names::RUN_CAPTION));
}
inline QLabel* status_label(const QWidget& window) {
    return window_part<QLabel>(window, QLatin1String(part_names::STATUS));
}
inline QLabel* voice_health_line(const QWidget& window) {
    return window_part<QLabel>(window, QLatin1String(part_names::VOICE_HEALTH));
}
inline QLabel* avatar_label(const QWidget& window) {
    return window_part<QLabel>(window, QLatin1String(part_names::AVATAR));
}
inline QPushButton* logout_button(const QWidget& window) {
    return window_part<QPushButton>(window, QLatin1String(part_names::LOGOUT_BUTTON));
}
inline UserCard* user_card(const QWidget& window) {
    return window_part<UserCard>(window, QLatin1String(part_names::USER_CARD));
}
// A QTimer is a QObject but not a widget, so it is found only if it has a parent within the
// window's tree. findChild searches recursively by default, which matches window_part.
inline QTimer* meter_timer(const QWidget& window) {
    return window.findChild<QTimer*>(QLatin1String(part_names::METER_TIMER));
}

}  // namespace zavlo
