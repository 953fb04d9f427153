// `screencap -p FILE`: the screen as it is when the command starts, written
// after the configured delay.
#include <chrono>
#include <iostream>
#include <thread>

#include "commands.h"
#include "files.h"
#include "png_encode.h"
#include "screen.h"
#include "state_store.h"

namespace fs = std::filesystem;

namespace {

// The configured stand-in file, or else the drawn screen.
bool screenshot_bytes(const phone& device, const phone_state& state, std::vector<uint8_t>& bytes) {
    const settings& s = device.config;
    if (!s.screencap_file.empty()) {
        fs::path file(s.screencap_file);
        // A relative name is looked up in the phone's own directory, not in the caller's working
        // directory.
        return read_bytes(file.is_absolute() ? file : device.dir / file, bytes);
    }
    canvas screen = draw_screen(s.width, s.height, state, s.show_counter);
    return encode_png(screen, s.compression, bytes);
}

}  // namespace

int screencap(const std::string& remote, const phone& device) {
    // Counting comes first, so the picture shows a number that includes this shot. The returned
    // copy is what gets drawn: inputs that arrive during the delay change the file but not this
    // picture. The count stays raised even if a later step fails.
    std::optional<phone_state> state = update_state(device.dir, [](phone_state& st) { ++st.shots; });
    if (!state) {
        std::cerr << "Error: cannot read the display state\n";
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(device.config.screencap_delay_ms));
    std::vector<uint8_t> bytes;
    if (device.config.screencap_fail || !screenshot_bytes(device, *state, bytes)) {
        std::cerr << "Error: failed to capture the screen\n";
        return 1;
    }
    std::optional<fs::path> dest = device_path(device, remote);
    // The message for a path that device_path refuses; replace_file puts its own reason here when
    // writing fails.
    std::string error = "No such file or directory";
    if (!dest || !replace_file(*dest, bytes, error)) {
        std::cerr << "Error opening file: " << remote << " (" << error << ")\n";
        return 1;
    }
    return 0;
}
