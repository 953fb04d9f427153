// The program's two globals, for the unit tests that link its functions.
double screen_pi = 2.0;
int win_height = 1000;
