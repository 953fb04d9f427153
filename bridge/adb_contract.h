// The contract with the adb tool, written once for the whole program: where
// the tool is, every command and parameter text it is given, and the files
// those commands write. Parameter texts begin with one blank, which is passed
// on unchanged; paths use backslashes and are relative to the working folder.
#pragma once

// The program file of every hidden run.
inline constexpr char adb_tool[] = ".\\tool\\adb";

// The phone writes a screenshot into the device cache file.
inline constexpr char screenshot_parameters[] = " shell screencap -p /sdcard/android/1.png";
// The device cache file is copied into the local cache file (it keeps its name).
inline constexpr char pull_parameters[] = " pull /sdcard/android/1.png .\\res";
// The device cache file is deleted.
inline constexpr char delete_parameters[] = " shell rm /sdcard/android/1.png";
// Where the pull puts the screenshot on this computer.
inline constexpr char local_cache_file[] = ".\\res\\1.png";

// The probe's commands, run through the command interpreter, which redirects
// their answer into the probe file.
inline constexpr char size_command[] = ".\\tool\\adb shell wm size >.\\res\\phone.info";
inline constexpr char fallback_command[] =
    ".\\tool\\adb shell \"dumpsys window | grep mUnrestrictedScreen\" >.\\res\\phone.info";
inline constexpr char probe_file[] = ".\\res\\phone.info";

// Every input command starts with this; the gesture's own text follows.
inline constexpr char input_command_prefix[] = ".\\tool\\adb shell input";
