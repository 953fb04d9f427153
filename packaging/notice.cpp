// mirrotap's launcher tells the user why it ends, or what it waits for, in a
// dialog of the graphics kit when it was started from the desktop's menu,
// with no terminal to see. Texts are UTF-8.
//   notice [--cancel] CAPTION TEXT
// With --cancel the dialog has OK and Cancel; the exit code is 0 for OK and
// 1 for Cancel (2 for no display, or a bad call).
#include <cstdio>
#include <cstring>

#include "platform/kit/drawn_dialog.h"
#include "platform/os/os.h"

int main(int argc, char** argv) {
    os_prepare_signals();
    const bool with_cancel = argc == 4 && std::strcmp(argv[1], "--cancel") == 0;
    if (argc != 3 && !with_cancel) {
        std::fprintf(stderr, "usage: notice [--cancel] CAPTION TEXT\n");
        return 2;
    }
    switch (drawn_message_box(argv[argc - 2], argv[argc - 1], with_cancel)) {
        case dialog_answer::ok: return 0;
        case dialog_answer::cancel: return 1;
        case dialog_answer::no_display: return 2;
    }
    return 2;
}
