// mirrotap's launcher tells the user why it ends in a dialog of the graphics
// kit when it was started from the desktop's menu, with no terminal to see.
//   notice CAPTION TEXT
#include <cstdio>

#include "platform/graphics.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: notice CAPTION TEXT\n");
        return 2;
    }
    message_box(argv[1], argv[2], false);
    return 0;
}
