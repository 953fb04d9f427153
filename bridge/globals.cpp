/*
 * Defines both globals with constant initial values, in place before main runs.
 */
#include "bridge/globals.h"

double screen_pi = 2.0;
int win_height = 0;
