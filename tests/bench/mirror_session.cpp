#include "tests/bench/mirror_session.h"

namespace bench {

void instant_phone(e2e::run_dir& dir, int width, int height, const std::string& png_path) {
    dir.phone({{"width", std::to_string(width)}, {"height", std::to_string(height)}, {"screencap_file", png_path}});
}

}  // namespace bench
