/*
 * Keeps two device names and two percentages as members of one JSON object on disk. Each recall or
 * save loads that object afresh, so only the file's place is held between calls. Members are
 * checked one by one, so a bad one reads as none without spoiling its neighbour.
 */
#include "ui/device_memory.h"

#include <cstdint>

namespace zavlo {

namespace {

constexpr const char* INPUT_MEMBER = "last_mic_device";
constexpr const char* OUTPUT_MEMBER = "last_out_device";
constexpr const char* GAIN_MEMBER = "mic_gain_percent";
constexpr const char* VOLUME_MEMBER = "out_volume_percent";
// The sliders' range.
constexpr int MIN_PERCENT = 0;
constexpr int MAX_PERCENT = 200;

std::optional<QString> remembered_name(const Json& config, const char* member) {
    const auto it = config.find(member);
    // The type test comes first because get_ref throws on a member that is not a string.
    if (it == config.end() || !it->is_string()) return std::nullopt;
    const auto& name = it->get_ref<const std::string&>();
    if (name.empty()) return std::nullopt;
    return QString::fromStdString(name);
}

std::optional<int> remembered_percent(const Json& config, const char* member) {
    const auto it = config.find(member);
    // A number written as 150.0 parses as floating point and so counts as none.
    if (it == config.end() || !it->is_number_integer()) return std::nullopt;
    // Taken as 64 bits so the range check sees the full number: 4294967396 cut to 32 bits would
    // pass as 100.
    const auto percent = it->get<std::int64_t>();
    if (percent < MIN_PERCENT || percent > MAX_PERCENT) return std::nullopt;
    return static_cast<int>(percent);
}

}  // namespace

const ConfigPlace& DeviceMemory::place() {
    if (!place_) place_ = choose_config_place();
    return *place_;
}

DeviceMemory::Names DeviceMemory::recall() {
    const Json config = load_config(place());
    return {remembered_name(config, INPUT_MEMBER), remembered_name(config, OUTPUT_MEMBER)};
}

void DeviceMemory::remember(const std::optional<QString>& input,
                            const std::optional<QString>& output) {
    // Read first, so that members of the file's own survive.
    Json config = load_config(place());
    if (input) config[INPUT_MEMBER] = input->toStdString();
    if (output) config[OUTPUT_MEMBER] = output->toStdString();
    save_config(config, place());
}

DeviceMemory::Volumes DeviceMemory::recall_volumes() {
    const Json config = load_config(place());
    return {remembered_percent(config, GAIN_MEMBER), remembered_percent(config, VOLUME_MEMBER)};
}

void DeviceMemory::remember_volume(bool input, int percent) {
    Json config = load_config(place());
    // Stored unchecked: a percent outside 0 to 200 would be recalled as none.
    config[input ? GAIN_MEMBER : VOLUME_MEMBER] = percent;
    save_config(config, place());
}

}  // namespace zavlo
