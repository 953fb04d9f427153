/*
 * Pairs each step of the screenshot cache with its contract text; no exit code is looked at, so a
 * failed screenshot is still followed by a pull.
 */
#include "bridge/bridge.h"

#include <cstdio>

#include "bridge/adb_contract.h"
#include "platform/os/os.h"

void mySystem(const char* file, const char* parameters) { os_run_hidden(file, parameters); }

void updateCache() {
    mySystem(adb_tool, screenshot_parameters);
    mySystem(adb_tool, pull_parameters);
}

void deletCachePicFromPhone() { mySystem(adb_tool, delete_parameters); }

void deletLocalCachePic() { std::remove(os_native_path(local_cache_file).c_str()); }
