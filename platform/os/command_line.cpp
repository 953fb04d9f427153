/*
 * Builds the arguments in one pass: `quoted` lets white space into the current argument, and
 * `in_argument` tells an empty argument from none at all.
 */
#include "platform/os/command_line.h"

std::vector<std::string> split_command_line(const std::string& text) {
    std::vector<std::string> args;
    std::string current;
    bool in_argument = false;
    bool quoted = false;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (in_argument) args.push_back(current);
            current.clear();
            in_argument = false;
            ++i;
            continue;
        }
        // Set before quotes are handled, so `a "" b` gives three arguments, the second empty.
        in_argument = true;
        if (c == '\\') {
            size_t run = 0;
            while (i < text.size() && text[i] == '\\') ++run, ++i;
            // Three backslashes and a quote give one backslash and a literal quote; after an even
            // run the quote stays unread for the next turn.
            if (i < text.size() && text[i] == '"') {
                current.append(run / 2, '\\');
                if (run % 2 == 1) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(run, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                current += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    // An unclosed quote still yields its argument.
    if (in_argument) args.push_back(current);
    return args;
}
