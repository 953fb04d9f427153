// The device mode: the simulated phone plays the device side of the ADB
// protocol on a TCP port of 127.0.0.1, so that a real adb server reaches it
// with `adb connect 127.0.0.1:PORT` and treats it as a phone.
#pragma once

#include <filesystem>

// Listens on `port` (0: any free one), prints the port it got on standard
// output once it takes connections, and serves until it is ended. The
// phone's state, settings and call log are in `dir`, as in the tool mode.
// SIGHUP makes it read its settings again at once, as it does anyway at every
// connection and every stream: `plugged=0` then drops every connection, and
// `authorized=1` lets in the hosts that it challenged. Returns an exit status
// when it cannot listen.
int serve_device(int port, const std::filesystem::path& dir);
