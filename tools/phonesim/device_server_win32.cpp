// The device mode needs POSIX sockets and processes; on Windows the
// simulated phone is the tool mode alone.
#include <iostream>

#include "device_server.h"

int serve_device(int, const std::filesystem::path&) {
    std::cerr << "phonesim: the device mode runs on Linux only\n";
    return 2;
}
