/*
 * Hands the simulated phone its settings as key and value texts; the variant with a screenshot
 * encodes the PNG into the run directory first, so a failed write returns before the phone is
 * pointed at the file.
 */
#include "tests/bench/mirror_session.h"

#include "tests/bench/screenshots.h"

namespace bench {

void instant_phone(e2e::run_dir& dir, int width, int height, const std::string& png_path, int screencap_delay_ms) {
    dir.phone({{"width", std::to_string(width)},
               {"height", std::to_string(height)},
               {"screencap_file", png_path},
               {"screencap_delay_ms", std::to_string(screencap_delay_ms)}});
}

bool instant_phone_with_screenshot(e2e::run_dir& dir, int width, int height, int screencap_delay_ms) {
    const std::string png = dir.file("screenshot.png");
    if (!write_phone_screenshot(png, width, height)) return false;
    instant_phone(dir, width, height, png, screencap_delay_ms);
    return true;
}

}  // namespace bench
