// A stand-in for adb with a phone behind it. Its state lives in phone/ beside
// the executable, so that every copy of it is a phone of its own.
//   phonesim ARGS...                        answers one adb command line
//   phonesim --device PORT [--phone DIR]    the same phone as a device on
//                                           127.0.0.1:PORT, for a real adb
#include <charconv>
#include <exception>
#include <iostream>

#include "call_log.h"
#include "commands.h"
#include "device_server.h"

namespace fs = std::filesystem;

namespace {

int device_mode(const args_t& args, const fs::path& own_phone) {
    int port = -1;
    const std::string& text = args.size() > 1 ? args[1] : std::string();
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    const bool phone_given = args.size() == 4 && args[2] == "--phone";
    if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535 ||
        (args.size() != 2 && !phone_given)) {
        std::cerr << "usage: phonesim --device PORT [--phone DIR]   (PORT 0: any free port)\n";
        return 2;
    }
    return serve_device(port, phone_given ? fs::absolute(args[3]) : own_phone);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string inherited = inherited_state();  // before this process opens anything
        args_t args(argv + (argc > 0 ? 1 : 0), argv + argc);
        // argv[0] as given (./tool/adb), not the symlink's target: a copied
        // or linked binary gets its own phone.
        phone device;
        device.dir = fs::absolute(fs::path(argc > 0 ? argv[0] : "adb")).parent_path() / "phone";
        if (!args.empty() && args[0] == "--device") return device_mode(args, device.dir);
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
