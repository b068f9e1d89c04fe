# Sourced by scripts and tests: runs the application window driven by a script of user actions
# (tests/e2e/ui_driver) inside a network namespace, under a virtual X server of its own.

# ui_driver_run DRIVER NAMESPACE HOME SCRIPT LOG [LANGUAGE THEME]: HOME holds the instance's home and
# XDG folders (made here, with the settings' language and theme when given); the driver's output goes
# to LOG. Returns the driver's exit status.
ui_driver_run() {
    local program=$1 ns=$2 home=$3 script=$4 log=$5 language=${6:-en} theme=${7:-light}
    mkdir -p "$home/home" "$home/data/Vantrel" "$home/config" "$home/cache" "$home/runtime"
    chmod 700 "$home/runtime"
    printf '{"languageCode":"%s","themeMode":"%s"}' "$language" "$theme" >"$home/data/Vantrel/settings.json"
    # On the virtual X server even when a test suite chose the offscreen platform: the runs close
    # windows through the window manager's protocol and photograph what X shows.
    ip netns exec "$ns" env -u QT_QPA_PLATFORM HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
        xvfb-run -a -s "-screen 0 1600x1000x24" "$program" "$script" >"$log" 2>&1
}

# ui_driver_run_pair DRIVER NS_A HOME_A NS_B HOME_B [LANGUAGE THEME]: two windows at once, each running
# HOME/script.json with its output in HOME.log; the end of a failed window's output is printed.
# Returns non-zero when either window failed.
ui_driver_run_pair() {
    local program=$1 first_ns=$2 first_home=$3 second_ns=$4 second_home=$5 language=${6:-en} theme=${7:-light}
    local first_pid second_pid outcome=0
    ui_driver_run "$program" "$first_ns" "$first_home" "$first_home/script.json" "$first_home.log" \
        "$language" "$theme" &
    first_pid=$!
    ui_driver_run "$program" "$second_ns" "$second_home" "$second_home/script.json" "$second_home.log" \
        "$language" "$theme" &
    second_pid=$!
    wait "$first_pid" || { outcome=1; echo "--- $first_home failed"; tail -n 30 "$first_home.log"; }
    wait "$second_pid" || { outcome=1; echo "--- $second_home failed"; tail -n 30 "$second_home.log"; }
    return $outcome
}
