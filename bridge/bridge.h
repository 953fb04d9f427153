// The device bridge: every program start that reaches the phone through the
// adb tool, and the screenshot cache on the phone and on this computer.
// Its names are the program's own, kept letter for letter on purpose, odd
// spellings included: don't rename them.
#pragma once

// Starts the program file with the parameter text (which begins with a
// blank), hidden, and returns when it has ended or at once when it could not
// be started. Nothing is reported.
void mySystem(const char* file, const char* parameters);

// The phone writes a screenshot into the device cache file, which is then
// pulled into the local cache file; the pull starts after the screenshot ended.
void updateCache();

// Deletes the device cache file on the phone.
void deletCachePicFromPhone();

// Deletes the local cache file; a missing file is no error.
void deletLocalCachePic();
