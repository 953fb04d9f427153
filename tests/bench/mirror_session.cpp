#include "tests/bench/mirror_session.h"

#include "tests/bench/screenshots.h"

namespace bench {

void instant_phone(e2e::run_dir& dir, int width, int height, const std::string& png_path) {
    dir.phone({{"width", std::to_string(width)}, {"height", std::to_string(height)}, {"screencap_file", png_path}});
}

bool instant_phone_with_screenshot(e2e::run_dir& dir, int width, int height) {
    const std::string png = dir.file("screenshot.png");
    if (!write_phone_screenshot(png, width, height)) return false;
    instant_phone(dir, width, height, png);
    return true;
}

}  // namespace bench
