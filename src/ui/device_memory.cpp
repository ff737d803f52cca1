/*
 * Stores the two chosen device names as members of the preference object and reads them back. Both
 * directions go through place(), which settles the file's location on first use. Remembering is a
 * read, change and write of the whole object.
 */
#include "ui/device_memory.h"

namespace zavlo {

namespace {

constexpr const char* INPUT_MEMBER = "last_mic_device";
constexpr const char* OUTPUT_MEMBER = "last_out_device";

std::optional<QString> remembered_name(const Json& config, const char* member) {
    const auto it = config.find(member);
    if (it == config.end() || !it->is_string()) return std::nullopt;
    // The reference points into config, so the name is converted to a QString of its own before
    // config goes away.
    const auto& name = it->get_ref<const std::string&>();
    if (name.empty()) return std::nullopt;
    return QString::fromStdString(name);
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

}  // namespace zavlo
