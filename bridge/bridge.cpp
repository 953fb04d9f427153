#include "bridge/bridge.h"

#include <cstdio>

#include "platform/os.h"

namespace {

const char* const adb_tool = ".\\tool\\adb";
const char* const screenshot_parameters = " shell screencap -p /sdcard/android/1.png";
const char* const pull_parameters = " pull /sdcard/android/1.png .\\res";
const char* const delete_parameters = " shell rm /sdcard/android/1.png";
const char* const local_cache_file = ".\\res\\1.png";

}  // namespace

void mySystem(const char* file, const char* parameters) { os_run_hidden(file, parameters); }

void updateCache() {
    mySystem(adb_tool, screenshot_parameters);
    mySystem(adb_tool, pull_parameters);
}

void deletCachePicFromPhone() { mySystem(adb_tool, delete_parameters); }

void deletLocalCachePic() { std::remove(os_native_path(local_cache_file).c_str()); }
