# shellcheck shell=bash
# The launcher's variables are set there, and those that only messages name
# are used by eval_gettext.
# shellcheck disable=SC2034,SC2154
# mirrotap --check, read by the launcher: one diagnosis of the way to the
# phone. It says which adb is used and whether its server runs, lists the
# phones adb sees with their state and how each is attached, and for the phone
# that would be mirrored measures what a frame costs: a screenshot into a file
# of the check's own on the phone, and its pull into a folder of its own on
# this computer, both removed after. Each problem comes with what to do.
# The report goes to standard output, and into a dialog when standard error
# reaches no terminal (a start from the menu). Exit status: 0 when a phone is
# ready to mirror, 1 when not. Every adb call has the launcher's patience.

# Where the check's screenshot goes on the phone: the program's folder, which
# must exist there, under a name of the check's own.
check_device_file=/sdcard/android/mirrotap-check.png
# The program's pause between the pull and the load of every frame, in ms.
frame_pause_ms=15
# Rounds of screenshot and pull that are measured.
check_rounds=2

report=()
ready=no
note() { report+=("$1"); }
# A problem: what is wrong, and what to do.
problem() {
    note "$(gettext "Problem:") $1"
    note "  $(gettext "What to do:") $2"
}

# Milliseconds since an EPOCHREALTIME: elapsed_ms START.
elapsed_ms() {
    local now=${EPOCHREALTIME/[.,]/} then=${1/[.,]/}
    echo $(((now - then) / 1000))
}

# adb on the phone being checked.
ask_phone() {
    ask -s "$phone" "$@"
}

check_adb() {
    local version
    version=$(ask version 2>/dev/null | head -n 2)
    version=${version//$'\n'/, }
    note "$(gettext "adb:") $(shown "$adb")${version:+ ($(shown "$version"))}"
}

# Whether adb's server takes connections on its port, before adb starts one.
server_runs() {
    local port=${ANDROID_ADB_SERVER_PORT:-5037}
    [[ $port =~ ^[0-9]{1,5}$ ]] || port=5037
    (: <>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

# The phones adb lists, one line each.
list_phones() {
    local i
    if [ ${#serials[@]} -eq 0 ]; then
        note "$(gettext "Phones adb lists: none")"
        return
    fi
    note "$(gettext "Phones adb lists:")"
    for i in "${!serials[@]}"; do
        note "$(printf '  %-22s %-12s %-14s %s' "$(shown "${serials[i]}")" "$(shown "${models[i]:--}")" \
            "$(shown "${states[i]}")" "$(attached "${attachments[i]}")")"
    done
}

# What is wrong with a phone that isn't in the state "device": phone_problem STATE.
phone_problem() {
    local shown_phone state
    shown_phone=$(shown "$phone") state=$(shown "$1")
    case $1 in
        unauthorized)
            problem "$(eval_gettext "the phone \$shown_phone has not allowed this computer yet.")" \
                "$(gettext "Unlock the phone: it asks whether to allow USB debugging. Tick 'Always allow \
from this computer' and tap Allow. If it asks nothing, unplug it and plug it in again.")" ;;
        "no permissions")
            problem "$(eval_gettext "you may not use the phone \$shown_phone's USB device on this computer.")" \
                "$(gettext "Install Debian's rules for phones (sudo apt install android-sdk-platform-tools-common), \
add yourself to the group plugdev (sudo usermod -aG plugdev \$USER), log out and in again, \
then unplug the phone and plug it in again.")" ;;
        offline)
            problem "$(eval_gettext "the phone \$shown_phone is offline: adb sees it, but it does not answer.")" \
                "$(gettext "Unlock the phone, unplug it and plug it in again; if it stays offline, run \
'adb kill-server', or restart the phone.")" ;;
        *)
            problem "$(eval_gettext "the phone \$shown_phone is in the state '\$state', not running Android for adb.")" \
                "$(gettext "Start the phone normally (not into its bootloader or recovery), then check again.")" ;;
    esac
}

# The screen size as the program reads it: its size command, then, when that
# gives a zero, its window dump, each answer read by the program's own pass.
check_size() {
    local answer status=0 width height
    answer=$(ask_phone shell wm size 2>&1) || status=$?
    if [ $status -eq 0 ]; then
        read -r width height < <("$lib/screen-size" <<<"$answer")
        if [ "${width:-0}" -eq 0 ] || [ "${height:-0}" -eq 0 ]; then
            answer=$(ask_phone shell "dumpsys window | grep mUnrestrictedScreen" 2>&1) || status=$?
            [ $status -ne 0 ] || read -r width height < <("$lib/screen-size" --fallback <<<"$answer")
        fi
    fi
    if [ $status -ne 0 ]; then
        local words
        words=$(said "$answer")
        problem "$(eval_gettext "the phone did not tell its screen size; adb said: \$words")" \
            "$(gettext "Unlock the phone and check again; if it still fails, restart the phone.")"
        return 1
    fi
    local size=${width}x$height
    note "  $(eval_gettext "Screen size, as Mirrotap reads it: \$size")"
    if [ "$width" -eq 0 ] || [ "$height" -eq 0 ]; then
        problem "$(gettext "Mirrotap can't read the phone's screen size from its answer.")" \
            "$(gettext "Restart the phone; if the size still can't be read, Mirrotap can't mirror this phone.")"
        return 1
    fi
    screen_bytes=$((width * height * 4))
}

# Room for a screenshot in the program's folder on the phone (toybox's df,
# in 1K blocks; an older phone's df, which gives no such column, is trusted).
check_room() {
    local answer status=0 header column i fields free=
    answer=$(ask_phone shell df "${check_device_file%/*}" 2>&1) || status=$?
    if [ $status -ne 0 ]; then
        local folder=${check_device_file%/*} words
        words=$(said "$answer")
        problem "$(eval_gettext "the folder \$folder, where Mirrotap keeps its screenshot, can't be found \
on the phone; adb said: \$words")" \
            "$(eval_gettext "Make it, in a terminal: adb shell mkdir \$folder")"
        return 1
    fi
    { read -r -a header; read -r -a fields; } <<<"$answer"
    for i in "${!header[@]}"; do [ "${header[i]}" != Available ] || column=$i; done
    [ -n "${column:-}" ] && [[ ${fields[column]:-} =~ ^[0-9]+$ ]] && free=${fields[column]}
    if [ -n "$free" ] && ((free * 1024 < screen_bytes)); then
        local free_kb=$free need_kb=$((screen_bytes / 1024))
        problem "$(eval_gettext "the phone's storage has \$free_kb KB free, and a screenshot may take \$need_kb KB.")" \
            "$(gettext "Free some room on the phone (delete photos, videos or apps you don't need), then check again.")"
        return 1
    fi
}

# The time of a screenshot and of its pull, over a few rounds; the files go.
check_speed() {
    local round start status shot_ms=0 pull_ms=0 answer
    local pulled=$check_folder/${check_device_file##*/}
    for ((round = 0; round < check_rounds; round++)); do
        rm -f -- "$pulled"
        start=$EPOCHREALTIME status=0
        on_phone=yes
        answer=$(ask_phone shell screencap -p "$check_device_file" 2>&1) || status=$?
        shot_ms=$((shot_ms + $(elapsed_ms "$start")))
        if [ $status -eq 0 ]; then
            start=$EPOCHREALTIME
            answer=$(ask_phone pull "$check_device_file" "$check_folder" 2>&1) || status=$?
            pull_ms=$((pull_ms + $(elapsed_ms "$start")))
        fi
        if [ $status -ne 0 ] || [ ! -s "$pulled" ]; then
            local words
            words=$(said "$answer")
            problem "$(eval_gettext "the phone's screenshot did not reach this computer; adb said: \$words")" \
                "$(gettext "Unlock the phone, check that its storage has room, and check again.")"
            return 1
        fi
    done
    shot_ms=$((shot_ms / check_rounds)) pull_ms=$((pull_ms / check_rounds))
    note "  $(eval_gettext "One screenshot on the phone: \$shot_ms ms; its pull to this computer: \$pull_ms ms")"
    # A frame is a screenshot, a pull and the program's pause; the tenths rounded.
    local frame_ms=$((shot_ms + pull_ms + frame_pause_ms)) fps
    fps=$(((10000 + frame_ms / 2) / frame_ms))
    fps=$((fps / 10)).$((fps % 10))
    note "  $(eval_gettext "Frames per second to expect: about \$fps")"
}

# The files of the check go, whatever ended it.
check_cleanup() {
    [ -z "${check_folder:-}" ] || rm -rf -- "$check_folder"
    [ "${on_phone:-no}" = no ] || ask_phone shell rm "$check_device_file" >/dev/null 2>&1
}

# The phone that would be mirrored, once adb has listed its phones.
check_mirrored_phone() {
    local index
    index=$(mirrored_index)
    if [ -z "$index" ]; then
        if [ ${#serials[@]} -eq 0 ]; then
            problem "$(gettext "adb lists no phone.")" \
                "$(gettext "On the phone, switch on USB debugging (Settings, About phone: tap Build number seven \
times; then Developer options: USB debugging), and plug it in with a cable that carries data, not one \
for charging only. A phone on the network is reached with mirrotap --connect HOST.")"
        elif [ -n "${ANDROID_SERIAL:-}" ]; then
            local named
            named=$(shown "$ANDROID_SERIAL")
            problem "$(eval_gettext "the phone \$named, named by --serial or ANDROID_SERIAL, is not on adb's list.")" \
                "$(gettext "Name one of the phones listed above, or plug that phone in.")"
        else
            local example
            example=$(LC_ALL=C; printf 'mirrotap --check --serial %q' "${serials[0]}")
            problem "$(gettext "several phones are attached, and none is named.")" \
                "$(eval_gettext "Name the one to mirror with --serial SERIAL (or ANDROID_SERIAL), as in: \$example")"
        fi
        return
    fi
    phone=${serials[index]}
    note "$(gettext "The phone to mirror:") $(shown "$phone")"
    if [ "${states[index]}" != device ]; then
        phone_problem "${states[index]}"
        return
    fi
    local android status=0
    android=$(ask_phone shell getprop ro.build.version.release 2>/dev/null) || status=$?
    [ $status -eq 0 ] && [ -n "$android" ] || android=$(gettext "unknown")
    note "  $(gettext "Android version:") $(shown "$android")"
    check_size && check_room || return
    check_folder=$(mktemp -d "${TMPDIR:-/tmp}/mirrotap-check.XXXXXX") || {
        problem "$(gettext "there is no room for a screenshot in the temporary folder of this computer.")" \
            "$(gettext "Free some room in /tmp (or in TMPDIR), then check again.")"
        return
    }
    trap check_cleanup EXIT
    trap 'exit 1' INT TERM HUP
    check_speed || return
    ready=yes
}

check_phone() {
    # Refused while the program mirrors here: the check would compete for the phone.
    if [ -f "$run/lock" ] && { ! { command exec 9<"$run/lock"; } 2>/dev/null || ! flock -n 9; }; then
        fail "$(eval_gettext "Mirrotap is mirroring (in \$run): close its window before the check.")"
    fi
    if [ -z "$adb" ]; then
        problem "$(gettext "adb was not found on PATH.")" \
            "$(gettext "Install Debian's adb with 'sudo apt install adb' (or put another adb on PATH).")"
    else
        check_adb
        local running=no
        ! server_runs || running=yes
        [ -z "$network" ] || reach_over_network
        if ! ask_adb; then
            problem "$(eval_gettext "adb did not answer within \$adb_patience s: its server may be stuck.")" \
                "$(gettext "Run 'adb kill-server', then check again.")"
        else
            if [ $running = yes ]; then
                note "$(gettext "adb's server: running")"
            else
                note "$(gettext "adb's server: not running; adb started it for this check")"
            fi
            list_phones
            check_mirrored_phone
        fi
    fi
    [ $ready = no ] || note "$(gettext "Ready: Mirrotap can mirror this phone.")"
    local text
    printf -v text '%s\n' "${report[@]}"
    printf '%s' "$text"
    [ -t 2 ] || dialog "$lib/notice" Mirrotap "${text%$'\n'}" >/dev/null 2>&1 || true
    [ $ready = yes ]
}
