# shellcheck shell=bash
# The launcher's variables are set there, and those that only messages name
# are used by eval_gettext.
# shellcheck disable=SC2034,SC2154
# Phones over the network, read by the launcher, as Debian's adb offers them:
# --connect HOST[:PORT] has adb connect to a phone whose network debugging is
# on; --tcpip[=PORT] switches the phone on the cable to network debugging
# (adb tcpip), asks the phone for its address on its Wi-Fi and connects to
# that. Either way ANDROID_SERIAL then names the phone on the network, which
# is the one mirrored, so that its cable may be pulled.

port_valid() {
    [[ $1 =~ ^[0-9]{1,5}$ ]] && ((10#$1 >= 1 && 10#$1 <= 65535))
}

# HOST[:PORT], HOST a name or a dotted address: sets connect_host and
# connect_port (5555, adb's, unless given). Nothing else reaches adb.
connect_target_valid() {
    [[ $1 =~ ^([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?)(:([0-9]+))?$ ]] || return 1
    connect_host=${BASH_REMATCH[1]} connect_port=${BASH_REMATCH[4]:-5555}
    port_valid "$connect_port" || return 1
    connect_port=$((10#$connect_port))
}

ipv4_valid() {
    [[ $1 =~ ^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})$ ]] || return 1
    local part
    for part in "${BASH_REMATCH[@]:1}"; do ((10#$part <= 255)) || return 1; done
}

# adb connect TARGET; true once adb lists the phone under that name. adb's
# words stay in connect_answer.
connect_to() {
    local status=0 index
    connect_answer=$(ask connect "$1" 2>&1) || status=$?
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then adb_stuck; fi
    ask_adb || adb_stuck
    index=$(ANDROID_SERIAL=$1 mirrored_index)
    [ -n "$index" ]
}

# What to try when a phone on the network can't be reached.
network_hints() {
    gettext "The phone and this computer must be on the same network, and the phone's network debugging \
must be on: plug the phone in and run 'mirrotap --tcpip' (needed again after each restart of the phone). \
The phone shows its address in Settings, About phone, Status."
}

connect_by_name() {
    local target=$connect_host:$connect_port
    connect_to "$target" && { export ANDROID_SERIAL="$target"; return; }
    local shown_target words
    shown_target=$(shown "$target") words=$(said "$connect_answer")
    fail "$(eval_gettext "could not connect to the phone at \$shown_target; adb said: \$words")
$(network_hints)"
}

# The phone's address on its Wi-Fi: phone_address SERIAL. The source address
# of its route on wlan, or else the address ip gives wlan0.
phone_address() {
    local answer fields i address=
    answer=$(ask -s "$1" shell ip route 2>/dev/null)
    while read -r -a fields; do
        [[ " ${fields[*]} " == *" dev wlan"* ]] || continue
        for i in "${!fields[@]}"; do [ "${fields[i]}" != src ] || address=${fields[i + 1]:-}; done
        ! ipv4_valid "$address" || { echo "$address"; return 0; }
    done <<<"$answer"
    answer=$(ask -s "$1" shell ip addr show wlan0 2>/dev/null)
    while read -r -a fields; do
        [ "${fields[0]:-}" = inet ] || continue
        address=${fields[1]%%/*}
        ! ipv4_valid "$address" || { echo "$address"; return 0; }
    done <<<"$answer"
    return 1
}

switch_to_network() {
    ask_adb || adb_stuck
    [ -n "${ANDROID_SERIAL:-}" ] || [ ${#serials[@]} -lt 2 ] || choose
    local index cable
    index=$(mirrored_index)
    [ -n "$index" ] || fail "$(gettext "there is no phone to switch to the network: plug it in with USB debugging \
on ('mirrotap --check' says more).")"
    cable=${serials[index]}
    local shown_phone state
    shown_phone=$(shown "$cable") state=$(shown "${states[index]}")
    [ "${states[index]}" = device ] || fail "$(eval_gettext "the phone \$shown_phone is '\$state', so it can't be \
switched to the network ('mirrotap --check' says what to do).")"
    local address
    address=$(phone_address "$cable") || fail "$(eval_gettext "the phone \$shown_phone is on no Wi-Fi network.
Switch on its Wi-Fi, on the network of this computer, and try again.")"
    local answer status=0
    answer=$(ask -s "$cable" tcpip "$tcpip_port" 2>&1) || status=$?
    if [ $status -ne 0 ]; then
        local words
        words=$(said "$answer")
        fail "$(eval_gettext "the phone \$shown_phone could not be switched to the network; adb said: \$words")"
    fi
    # The phone restarts its side of adb on the new port: a refusal at first
    # is tried again once adb sees the phone back on its cable.
    local target=$address:$tcpip_port attempt
    for attempt in 1 2 3; do
        if connect_to "$target"; then
            export ANDROID_SERIAL="$target"
            echo "mirrotap: $(eval_gettext "the phone \$shown_phone is on the network at \$target: its cable may be \
pulled now.")" >&2
            return
        fi
        [ $attempt -eq 3 ] || ask -s "$cable" wait-for-device >/dev/null 2>&1
    done
    local words
    words=$(said "$connect_answer")
    fail "$(eval_gettext "could not connect to the phone at \$target; adb said: \$words")
$(network_hints)"
}

reach_over_network() {
    case $network in
        connect) connect_by_name ;;
        tcpip) switch_to_network ;;
    esac
}
