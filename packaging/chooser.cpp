// mirrotap's launcher asks the user, in a dialog of the graphics kit, which
// of several attached phones to use:
//   chooser SERIAL MODEL STATE ATTACHED [SERIAL MODEL STATE ATTACHED]...
// It shows them as a list, a row for each with its serial, model, state and
// how it is attached (USB, the network, an emulator), in the launcher's words;
// it prints the chosen serial on standard output and ends with 0; Cancel,
// Escape or closing the window end it with 1; no display (or a bad call) with 2.
// Its words come from the launcher's catalogue (gettext's domain mirrotap, in
// TEXTDOMAINDIR when the launcher sets it), in the user's language.
#include <libintl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kit/drawn_dialog.h"
#include "platform/os/os.h"

int main(int argc, char** argv) {
    os_prepare_signals();
    if (argc < 5 || (argc - 1) % 4 != 0) {
        std::fprintf(stderr, "usage: chooser SERIAL MODEL STATE ATTACHED [SERIAL MODEL STATE ATTACHED]...\n");
        return 2;
    }
    dialog_choice phones;
    for (int i = 1; i + 3 < argc; i += 4) phones.rows.push_back({argv[i], argv[i + 1], argv[i + 2], argv[i + 3]});

    std::setlocale(LC_ALL, "");
    if (const char* dir = std::getenv("TEXTDOMAINDIR")) bindtextdomain("mirrotap", dir);
    bind_textdomain_codeset("mirrotap", "UTF-8");  // the drawn dialog's texts
    textdomain("mirrotap");
    switch (drawn_choice_box(gettext("Mirrotap: choose a phone"),
                             gettext("Several phones are attached. Which one should Mirrotap use?"), phones)) {
        case dialog_answer::ok: std::printf("%s\n", phones.rows[phones.chosen][0].c_str()); return 0;
        case dialog_answer::cancel: return 1;
        case dialog_answer::no_display: return 2;
    }
    return 2;
}
