// The phone's state file, shared by invocations that run at once.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "phone_state.h"

// Under the lock: loads `<dir>/state`, applies `change`, saves it (temporary
// file and rename). Returns the state as saved, or nothing on failure.
std::optional<phone_state> update_state(const std::filesystem::path& dir,
                                        const std::function<void(phone_state&)>& change);
