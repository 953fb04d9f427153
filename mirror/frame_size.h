// Window and frame sides from phone sides: the one computation both use, so
// that a frame of a screenshot of the probed size fills the window exactly.
#pragma once

// phone_side / pi in double precision, truncated toward zero; a side that
// comes to less than 1 is made 1.
int shrunk_side(int phone_side, double pi);
