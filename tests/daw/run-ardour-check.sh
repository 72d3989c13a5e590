#!/usr/bin/env bash
# Checks DQM359's programs inside Ardour 7 (Debian's `ardour` package), VST 3 and VST 2, headless:
#   tests/daw/run-ardour-check.sh [build-dir]        (default: build/release)
# Uses the plug-ins built in <build-dir>/plugin/DQM359_artefacts/Release, copied into a scratch
# directory that also serves as Ardour's home, so nothing lands in the user's plug-in folders or
# Ardour settings. Every Ardour run is bounded by DQM359_DAW_TIMEOUT seconds (default 60): a step
# that never returns is reported as a hang. Exits 0 when every step passes, 1 otherwise, 77 when
# Ardour is not installed. DQM359_DAW_KEEP=1 keeps the scratch directory (it is kept on failure).
set -uo pipefail
build="${1:-build/release}"
case "$build" in
    /*) ;;
    *) [ -n "${1:-}" ] && build="$PWD/$build" ;;
esac
cd "$(dirname "$0")/../.."

timeout_s="${DQM359_DAW_TIMEOUT:-60}"
lua="${ARDOUR_LUA:-ardour7-lua}"
ardour_lib="${ARDOUR_LIBDIR:-/usr/lib/ardour7}"
artefacts="$build/plugin/DQM359_artefacts/Release"
script="$PWD/tests/daw/ardour-programs.lua"

if ! command -v "$lua" > /dev/null || [ ! -x "$ardour_lib/ardour-vst3-scanner" ]; then
    echo "SKIP: $lua or $ardour_lib/ardour-vst3-scanner not found (apt-get install ardour)"
    exit 77
fi
for f in "$artefacts/VST3/DQM359.vst3" "$artefacts/VST/DQM359.so"; do
    if [ ! -e "$f" ]; then
        echo "FAIL: no $f (build $build first)"
        exit 1
    fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/dqm359-ardour.XXXXXX")"
mkdir -p "$work/home" "$work/vst3" "$work/vst"
cp -R "$artefacts/VST3/DQM359.vst3" "$work/vst3/"
cp "$artefacts/VST/DQM359.so" "$work/vst/"
# Ardour drops a cache entry whose plug-in looks newer than it; the scanner stamps whole seconds.
find "$work/vst3" "$work/vst" -exec touch -h -d "10 seconds ago" {} +

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export VST3_PATH="$work/vst3" LXVST_PATH="$work/vst"
unset VST_PATH VST_PLUGINS LXVST_PLUGINS LADSPA_PATH LV2_PATH
# Nothing here opens a window. Without a display the plug-in's toolkit tries :0, and an X server
# that comes and goes there (another job's) ends the whole Ardour process when it goes.
export DISPLAY=":4711"

passed=0
failed=0
report() { # kind step detail
    case "$1" in
        PASS) passed=$((passed + 1)) ;;
        *) failed=$((failed + 1)) ;;
    esac
    printf '%-4s  %s%s\n' "$1" "$2" "${3:+  -- $3}"
}

# Runs a command for at most $timeout_s seconds; status 124 when it had to be killed. Before killing
# a hung run it writes every thread's stack to $1 when gdb is at hand.
bounded() { # stacks-file command...
    local stacks="$1" tenths=0
    shift
    "$@" &
    local pid=$!
    while kill -0 "$pid" 2> /dev/null; do
        if [ $tenths -ge $((timeout_s * 10)) ]; then
            if [ -n "$stacks" ] && command -v gdb > /dev/null; then
                timeout 60 gdb -p "$pid" -batch -ex "thread apply all bt" > "$stacks" 2>&1 < /dev/null
            fi
            kill -TERM "$pid" 2> /dev/null
            sleep 5
            kill -KILL "$pid" 2> /dev/null
            wait "$pid" 2> /dev/null
            return 124
        fi
        sleep 0.1
        tenths=$((tenths + 1))
    done
    wait "$pid"
}

# Ardour only reads its plug-in cache when run headless; its scanners fill it.
scan() { # label scanner file
    local log="$work/scan-$1.log"
    LD_LIBRARY_PATH="$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        bounded "" "$ardour_lib/$2" -f "$3" > "$log" 2>&1 < /dev/null
    local rc=$?
    if [ $rc -eq 124 ]; then
        report FAIL "$1: scan" "hang: the scanner did not return within ${timeout_s}s (log: $log)"
    elif [ $rc -ne 0 ] || ! grep -q "Found Plugin" "$log"; then
        report FAIL "$1: scan" "the scanner found no plug-in, rc=$rc (log: $log)"
    else
        report PASS "$1: scan" "$3"
    fi
}

# One Ardour process per phase; its results file names each step as it starts and ends.
phase() { # format phase
    local results="$work/$1-$2.results" log="$work/$1-$2.log"
    : > "$results"
    bounded "$work/$1-$2.stacks" "$lua" "$script" "$2" "$1" "$work/session-$1" "$results" > "$log" 2>&1 < /dev/null
    local rc=$?
    local hung=""
    if [ $rc -eq 124 ]; then
        hung="hang: Ardour did not return within ${timeout_s}s, killed"
        [ -s "$work/$1-$2.stacks" ] && hung="$hung (its threads: $work/$1-$2.stacks)"
    elif [ $rc -ne 0 ]; then
        hung="Ardour ended with status $rc (log: $log)"
    fi
    local planned=0 stopped=0 name kind detail
    while IFS=$'\t' read -r kind name detail; do
        [ "$kind" = PLAN ] || continue
        planned=1
        local last
        last="$(awk -F'\t' -v n="$name" '$2 == n && $1 != "PLAN" { k = $1; d = $3 } END { print k "\t" d }' "$results")"
        case "${last%%$'\t'*}" in
            PASS | FAIL) report "${last%%$'\t'*}" "$name" "${last#*$'\t'}" ;;
            BEGIN)
                stopped=1
                report FAIL "$name" "${hung:-did not finish}"
                ;;
            *) report FAIL "$name" "not run: Ardour stopped at an earlier step" ;;
        esac
    done < "$results"
    if [ $planned -eq 0 ]; then
        report FAIL "$1: $2" "${hung:-Ardour ran no step} (log: $log)"
    elif [ -n "$hung" ] && [ $stopped -eq 0 ]; then
        # Every step returned: what failed is Ardour letting go of the plug-in on the way out.
        report FAIL "$1: $2, Ardour ending" "$hung"
    fi
    if [ -n "$hung" ]; then
        echo "      last lines of $log:"
        tail -n 5 "$log" | sed 's/^/        /'
    fi
}

start=$(date +%s)
scan VST3 ardour-vst3-scanner "$work/vst3/DQM359.vst3"
scan VST2 ardour-vst-scanner "$work/vst/DQM359.so"
for format in VST3 VST2; do
    phase "$format" create
    phase "$format" reopen
done

echo "Ardour check took $(($(date +%s) - start))s"
echo "$passed passed, $failed failed"
if [ $failed -eq 0 ] && [ "${DQM359_DAW_KEEP:-0}" != 1 ]; then
    rm -rf "$work"
else
    echo "Logs and sessions: $work"
fi
[ $failed -eq 0 ]
