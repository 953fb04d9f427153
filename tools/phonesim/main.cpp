// A stand-in for adb with a phone behind it. Its state lives in phone/ beside
// the executable, so that every copy of it is a phone of its own.
#include <exception>
#include <iostream>

#include "call_log.h"
#include "commands.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    try {
        const std::string inherited = inherited_state();  // before this process opens anything
        args_t args(argv + (argc > 0 ? 1 : 0), argv + argc);
        // argv[0] as given (./tool/adb), not the symlink's target: a copied
        // or linked binary gets its own phone.
        phone device;
        device.dir = fs::absolute(fs::path(argc > 0 ? argv[0] : "adb")).parent_path() / "phone";
        std::error_code ec;
        fs::create_directories(device.dir / "sdcard" / "android", ec);
        append_call(device.dir / "calls.log", args);
        device.config = load_settings(device.dir / "settings");
        if (device.config.process_log) append_inherited(device.dir / "processes.log", inherited, args);
        if (!device.config.plugged) {
            std::cerr << "error: no devices/emulators found\n";
            return 1;
        }
        return run_command(args, device);
    } catch (const std::exception& e) {
        std::cerr << "adb: error: " << e.what() << "\n";
        return 1;
    }
}
