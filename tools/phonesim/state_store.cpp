/*
 * Makes every state change one read-modify-write under a directory lock, held until update_state
 * returns, so that calls running at once do not overwrite each other's changes.
 */
#include "state_store.h"

#include "dir_lock.h"
#include "files.h"

std::optional<phone_state> update_state(const std::filesystem::path& dir,
                                        const std::function<void(phone_state&)>& change) {
    dir_lock lock(dir / "lock.d");
    if (!lock.held()) return std::nullopt;
    std::string text;
    // Unchecked, since empty text parses to a fresh phone.
    read_text(dir / "state", text);
    phone_state state = parse_state(text);
    change(state);
    std::string saved = format_state(state);
    std::string error;
    if (!replace_file(dir / "state", std::vector<uint8_t>(saved.begin(), saved.end()), error)) {
        return std::nullopt;
    }
    return state;
}
