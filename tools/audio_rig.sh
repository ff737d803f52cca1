#!/usr/bin/env bash
# Virtual audio rig: real PortAudio devices on machines without a sound card.
#
# A private JACK server runs on the dummy backend, called exactly rate/1024 times a second, with
# four loopback ports (a client of the server's life, zavlo_rig_ports loopback). An ALSA configuration of `type jack` PCMs, named by
# ALSA_CONFIG_PATH, makes PortAudio list each PCM as a device:
#
#   device (PortAudio name)         in  out  JACK ports
#   zavlo_mic                        2    -  loopback:capture_1/2   (fed by `feed`)
#   zavlo_speaker                    -    2  loopback:playback_3/4  (heard by `record`)
#   zavlo_mic_mono                   1    -  loopback:capture_1
#   zavlo_mic_quad                   4    -  loopback:capture_1/2/1/2
#   zavlo_speaker_mono               -    1  loopback:playback_3
#   zavlo_duplex                     2    2  loopback:capture_1/2, loopback:playback_3/4
#   LONG_NAME (below, 44 code points) 2   -  loopback:capture_1/2
#   system                           1    -  loopback:capture_1 (same name as JACK's "system")
#   default                          -    2  system:playback_1/2 (a sink; PortAudio needs it)
#
# PortAudio's JACK host API also lists the server's own clients, "system" and "loopback".
# Never open "loopback": it connects to every loopback port and feeds back. Pick devices by
# the names above.
#
# Usage:
#   tools/audio_rig.sh start DIR [--rate R] [--clock-ppm P] [--empty] [--owner PID]
#       Writes DIR/asound.conf and DIR/env, starts the server (default rate 48000) and waits
#       until it answers. `source DIR/env` (or set its three variables) before PortAudio is
#       initialised. --empty starts no server and lists no device at all. With --owner the
#       server also stops by itself once process PID has gone (a test that crashed).
#       --clock-ppm gives the server a crystal of its own: it still calls itself R Hz but runs
#       P parts per million fast (P > 0) or slow (P < 0) against the machine's clock, as real
#       devices do, so that its devices and the PulseAudio ones (`pulse start`, on the machine's
#       clock) are two clocks. The server runs under libfaketime with its clock sped up by
#       1 + P/1e6; the dummy driver times its periods by that clock alone, so it delivers
#       R * (1 + P/1e6) frames per real second (+300 measured +301 ppm over 20 s).
#   tools/audio_rig.sh stop DIR
#       Stops the server and waits until it has exited.
#   tools/audio_rig.sh restart DIR
#       Starts the stopped server again under the same name and rate, so that every device comes
#       back as it was (a device plugged in again), and waits until it answers.
#   tools/audio_rig.sh plug DIR NAME [CHANNELS]
#   tools/audio_rig.sh unplug DIR NAME
#       Adds a device NAME with CHANNELS inputs and outputs (default 2; 1 for a device that
#       returns with another channel count) to the ALSA configuration (on the microphone and
#       speaker ports), or removes the device NAME (any of the above). PortAudio sees the change
#       at its next initialisation, as it sees a device plugged in or pulled out.
#   tools/audio_rig.sh stall DIR SECONDS
#       Stops the server (SIGSTOP) for SECONDS and lets it go on (SIGCONT): every stream of the
#       rig stalls and resumes, as on a machine that starves its audio threads for a moment.
#   tools/audio_rig.sh pulse DIR start|stop
#       A second sound server beside JACK: `start` runs a private PulseAudio server with one null
#       sink and adds two devices on it, zavlo_pulse_mic (2 in, the sink's monitor: silence) and
#       zavlo_pulse_speaker (2 out, into the sink); `stop` kills it (as a server that crashed), so
#       that its devices vanish while the JACK devices stay. `stop` of the rig kills it as well.
#       PortAudio gives the PulseAudio devices a default rate of 44100, which the JACK devices
#       refuse, so `start` also adds zavlo_mic_any_rate and zavlo_speaker_any_rate: zavlo_mic and
#       zavlo_speaker behind ALSA's rate converter, to pair with them. zavlo_mic (the server's
#       rate only) beside zavlo_speaker_any_rate or zavlo_pulse_speaker (default 44100) is a
#       microphone fixed at one rate beside an output whose default is another.
#   tools/audio_rig.sh pulse-record DIR FILE SECONDS
#       Records what plays into the PulseAudio sink (its monitor, on the sink's clock) to FILE,
#       as `record` does for the speaker ports.
#   tools/audio_rig.sh wine DIR
#       Makes the devices Wine needs (tools/windows/wine_rig.sh): ALSA PCMs `wine_mic` and
#       `wine_speaker` over zavlo_mic and zavlo_speaker, and LONG_NAME as one too. Wine's audio
#       driver probes each format on the float-only `jack` PCMs, a JACK client each time, and
#       finds no capture channels; an `lfloat` PCM converts integer samples to float and back
#       and keeps the server's rate, so that Wine mixes at the rig's rate and nothing resamples.
#       A `plug` over it converts formats alone (rate and channels unchanged), so that float
#       samples are taken as well, as by every device on Windows: Wine's WASAPI hands the
#       program's float samples through as they are and refuses a device that takes none.
#   tools/audio_rig.sh feed DIR INPUT [SOX_EFFECTS...]
#       Plays a sox input into the microphone ports, e.g. `feed DIR -n synth 2 sine 440`
#       or `feed DIR tone.wav`. Returns when it has been played.
#   tools/audio_rig.sh record DIR FILE SECONDS
#       Records the speaker ports to FILE (2-channel 32-bit float WAV). The recording starts
#       at no fixed point of the signal: find the signal region when analysing it. Prints
#       "recording" once its ports are connected: whatever plays from then on is in the file.
#   tools/audio_rig.sh record-mic-and-speaker DIR FILE SECONDS
#       The same for the microphone's first port and both speaker ports, a 3-channel file, so
#       that the voice going in and coming out share one time line.
#   The feeder and recorder are zavlo_rig_ports (tools/rig_ports, built with the project): JACK
#   clients that play from and record into memory, so that a busy machine, which wakes them
#   late, never loses or repeats a period of what goes in or comes out. sox renders the feed's
#   input. The tool is looked for as $ZAVLO_RIG_PORTS, else in the build/ folder of this
#   repository.
set -euo pipefail

LONG_NAME='🎤 Zavlo 测试麦克风 ئۈنئالغۇ with a very long name'

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
    exit 2
}

jack_pcm() {  # name, capture ports (space-separated or -), playback ports (or -), client name
    local name=$1 capture=$2 playback=$3 client=$4 i port
    if [ "$name" = default ]; then
        printf 'pcm.!default {\n    type jack\n'  # overrides ALSA's own default
    else
        printf 'pcm."%s" {\n    type jack\n' "$name"
    fi
    # JACK names a client's socket after the client alone, whatever the server, in the same
    # folder as the server's own socket: clients of parallel rigs need names of their own, and
    # none may be the server's name. (The default, made from the program's name, is the same
    # in every rig and draws a warning when long.) JACK numbers equal names itself.
    printf '    name "%s"\n' "$client"
    if [ "$capture" != - ]; then
        printf '    capture_ports {'
        i=0
        for port in $capture; do printf ' %d "%s"' "$i" "$port"; i=$((i + 1)); done
        printf ' }\n'
    fi
    if [ "$playback" != - ]; then
        printf '    playback_ports {'
        i=0
        for port in $playback; do printf ' %d "%s"' "$i" "$port"; i=$((i + 1)); done
        printf ' }\n'
    fi
    printf '}\n'
}

write_device_config() {  # dir, client name
    local client=$2 c1=loopback:capture_1 c2=loopback:capture_2
    local p3=loopback:playback_3 p4=loopback:playback_4
    {
        echo '# Written by tools/audio_rig.sh: the devices of the virtual audio rig.'
        jack_pcm zavlo_mic "$c1 $c2" - "$client"
        jack_pcm zavlo_speaker - "$p3 $p4" "$client"
        jack_pcm zavlo_mic_mono "$c1" - "$client"
        jack_pcm zavlo_mic_quad "$c1 $c2 $c1 $c2" - "$client"
        jack_pcm zavlo_speaker_mono - "$p3" "$client"
        jack_pcm zavlo_duplex "$c1 $c2" "$p3 $p4" "$client"
        jack_pcm "$LONG_NAME" "$c1 $c2" - "$client"
        jack_pcm system "$c1" - "$client"
        jack_pcm default - "system:playback_1 system:playback_2" "$client"
    } >"$1/asound.conf"
}

write_empty_config() {  # dir
    # PortAudio needs a default PCM; one on a card that does not exist fails to open and is
    # left out, so nothing at all is listed.
    {
        echo '# Written by tools/audio_rig.sh: no devices at all.'
        echo 'pcm.!default { type hw card 99 }'
    } >"$1/asound.conf"
}

write_tool_config() {  # dir: ALSA's view for the rig's own tools (pulse adds its recorder's PCM)
    {
        echo '# Written by tools/audio_rig.sh: PCMs for the rig tools, hidden from the program.'
        echo 'pcm.!default { type null }'
    } >"$1/tools.conf"
}

server_alive() {  # dir
    local pid
    [ -f "$1/jackd.pid" ] || return 1
    pid=$(cat "$1/jackd.pid")
    kill -0 "$pid" 2>/dev/null
}

stop_rig() {  # dir
    local dir=$1 pid i
    [ -f "$dir/jackd.pid" ] || return 0
    pid=$(cat "$dir/jackd.pid")
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        for ((i = 0; i < 200; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
        while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    fi
    rm -f "$dir/jackd.pid"
}

watch_owner() {  # owner pid, server pid: stops the server once the owner has gone
    local owner=$1 server=$2
    setsid bash -c '
        while kill -0 "$1" 2>/dev/null && kill -0 "$2" 2>/dev/null; do sleep 1; done
        kill -TERM "$2" 2>/dev/null || true' watch_owner "$owner" "$server" \
        </dev/null >/dev/null 2>&1 &
}

# JACK keeps a registry of running servers in /dev/shm with room for eight. A server that ends
# without unregistering (killed, or torn down while a client was being killed) leaves its entry,
# and JACK reclaims a dead entry only for a server of the same name. So rigs take their names
# from a small pool: a leaked entry is reclaimed by the next rig of that name instead of filling
# the registry for good. The server itself holds its name's lock, so a name is free again the
# moment its server has gone, however it went. The locks live beside that registry, in /dev/shm:
# a test sandbox has a /dev/shm of its own, so rigs of different sandboxes never wait for each
# other's names (a restart keeps its name and would otherwise wait on a stranger's rig).
RIG_NAME_POOL=6
RIG_NAME_WAIT_S=60

lock_server_name() {  # [slot]: sets `server` and leaves its name's lock open on fd 9
    local lock_dir="/dev/shm/zavlo-audio-rig-$(id -u)" deadline=$((SECONDS + RIG_NAME_WAIT_S))
    local slot first=0 last=$((RIG_NAME_POOL - 1))
    if [ -n "${1:-}" ]; then first=$1 last=$1; fi  # that name and no other (a restart)
    mkdir -p "$lock_dir"
    while ((SECONDS < deadline)); do
        for ((slot = first; slot <= last; slot++)); do
            exec 9>>"$lock_dir/rig$slot.lock"
            if flock -n 9; then
                # Short, as the name also begins the rig's JACK client names.
                server="zrig$slot"
                return 0
            fi
            exec 9>&-
        done
        sleep 0.1  # every name is in use by a running rig: wait for one to stop
    done
    echo "audio_rig: all $RIG_NAME_POOL rig names stayed in use for ${RIG_NAME_WAIT_S} s" >&2
    return 1
}

start_rig() {  # dir [--rate R] [--clock-ppm P] [--empty]
    local dir=$1 rate=48000 empty=0 owner='' clock_ppm=0 server i
    shift
    while (($#)); do
        case $1 in
            --rate) rate=$2; shift 2 ;;
            --clock-ppm) clock_ppm=$2; shift 2 ;;
            --empty) empty=1; shift ;;
            --owner) owner=$2; shift 2 ;;
            *) usage ;;
        esac
    done
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    stop_rig "$dir"
    if ((empty)); then
        # No server at all: a name no rig ever runs, so nothing is ever found under it.
        server="zrig_none"
    else
        lock_server_name
    fi
    echo "$rate" >"$dir/rate"
    echo "$clock_ppm" >"$dir/clock_ppm"
    write_tool_config "$dir"
    {
        echo "export ALSA_CONFIG_PATH='$dir/asound.conf'"
        echo "export JACK_DEFAULT_SERVER='$server'"
        echo "export JACK_NO_START_SERVER=1"
    } >"$dir/env"
    if ((empty)); then
        write_empty_config "$dir"
        echo "$dir/env"
        return 0
    fi
    write_device_config "$dir" "${server}d"
    echo "$owner" >"$dir/owner"
    launch_server "$dir" "$server" "$rate" "$owner"
}

# The command prefix that runs the server on a clock `ppm` parts per million off the machine's:
# libfaketime speeds up (or slows down) every clock and sleep the server sees, and the dummy
# driver paces its periods by them. Its clients are not touched: they live on the real clock.
off_clock_prefix() {  # ppm
    local ppm=$1 library
    off_clock=()
    [[ $ppm =~ ^[+-]?[0-9]+([.][0-9]+)?$ ]] || { echo "audio_rig: bad --clock-ppm $ppm" >&2; return 1; }
    [ "$(awk -v p="$ppm" 'BEGIN { print (p == 0) }')" = 1 ] && return 0
    library=$(compgen -G '/usr/lib/*/faketime/libfaketime.so.1' | head -n 1 || true)
    [ -n "$library" ] || { echo "audio_rig: --clock-ppm needs libfaketime (tools/setup.sh)" >&2; return 1; }
    # An explicit zero offset, so that only the speed changes; "." is the C locale's point.
    off_clock=(env LD_PRELOAD="$library" FAKETIME="+0 x$(awk -v p="$ppm" 'BEGIN { printf "%.9f", 1 + p / 1e6 }')")
}

launch_server() {  # dir, server name (its lock open on fd 9), rate, owner pid or ''
    local dir=$1 server=$2 rate=$3 owner=$4 i off_clock
    off_clock_prefix "$(cat "$dir/clock_ppm" 2>/dev/null || echo 0)" || { exec 9>&-; return 1; }
    # The server inherits fd 9 and with it the name's lock; nothing else keeps it open.
    local tool
    tool=$(rig_ports_tool) || { exec 9>&-; return 1; }
    # Synchronous (-S): each cycle waits until every client has run, so that a client woken late
    # on a busy machine delays the cycle instead of leaving its port with last cycle's data.
    # Its log gathers every run of the server in DIR (a restart adds to it): the tests count the
    # stalls it lists, cycles that came too late to keep the clock's time.
    JACK_NO_START_SERVER=1 setsid "${off_clock[@]}" jackd -n "$server" -S -d dummy -r "$rate" \
        -p 1024 -C 2 -P 2 </dev/null >>"$dir/jackd.log" 2>&1 &
    echo $! >"$dir/jackd.pid"
    exec 9>&-
    if [ -n "$owner" ]; then
        watch_owner "$owner" "$(cat "$dir/jackd.pid")"
    fi
    local listed loopback_started=0
    for ((i = 0; i < 300; i++)); do
        listed=$(JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1 jack_lsp 2>/dev/null) || listed=''
        if grep -q '^loopback:capture_4$' <<<"$listed"; then
            echo "$dir/env"
            return 0
        fi
        if [ -n "$listed" ] && ((!loopback_started)); then
            # The loopback ports, a client of the server's own life: it ends when the server does.
            JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1 setsid "$tool" loopback 4 \
                </dev/null >"$dir/loopback.log" 2>&1 &
            loopback_started=1
        fi
        server_alive "$dir" || break
        sleep 0.05
    done
    echo "audio_rig: the JACK server did not come up; its log:" >&2
    cat "$dir/jackd.log" "$dir/loopback.log" >&2 || true
    stop_rig "$dir"
    return 1
}

restart_rig() {  # dir
    local dir=$1 server
    server=$(sed -n "s/^export JACK_DEFAULT_SERVER='\(.*\)'$/\1/p" "$dir/env")
    [[ $server == zrig[0-9] ]] || { echo "audio_rig: $dir has no server to restart" >&2; return 1; }
    stop_rig "$dir"
    lock_server_name "${server#zrig}"
    launch_server "$dir" "$server" "$(cat "$dir/rate")" "$(cat "$dir/owner" 2>/dev/null || true)"
}

plug_device() {  # dir, name, channels
    local server
    server=$(sed -n "s/^export JACK_DEFAULT_SERVER='\(.*\)'$/\1/p" "$1/env")
    if [ "$3" = 1 ]; then
        jack_pcm "$2" "loopback:capture_1" "loopback:playback_3" "${server}d" >>"$1/asound.conf"
    else
        jack_pcm "$2" "loopback:capture_1 loopback:capture_2" \
            "loopback:playback_3 loopback:playback_4" "${server}d" >>"$1/asound.conf"
    fi
}

stall_server() {  # dir, seconds
    local pid
    server_alive "$1" || { echo "audio_rig: no server runs in $1" >&2; return 1; }
    pid=$(cat "$1/jackd.pid")
    kill -STOP "$pid"
    sleep "$2"
    kill -CONT "$pid"
}

unplug_device() {  # dir, name: drops the block from its `pcm."NAME" {` line to its closing brace
    awk -v head="pcm.\"$2\" {" '$0 == head { skip = 1; next }
        skip && $0 == "}" { skip = 0; next }
        !skip' "$1/asound.conf" >"$1/asound.conf.new"
    mv "$1/asound.conf.new" "$1/asound.conf"
}

pulse_env() {  # dir: a private runtime directory, so no user's or earlier run's server is met
    export XDG_RUNTIME_DIR="$1/pulse" HOME="$1/pulse" PULSE_SERVER="unix:$1/pulse/native"
}

start_pulse() {  # dir
    local dir=$1 i
    stop_pulse "$dir"
    mkdir -p "$dir/pulse"
    if ! grep -q '^pcm.zavlo_pulse_mic ' "$dir/asound.conf"; then
        printf 'pcm.zavlo_pulse_mic { type pulse server "unix:%s/pulse/native" device "rig_sink.monitor" }\n' \
            "$dir" >>"$dir/asound.conf"
        printf 'pcm.zavlo_pulse_speaker { type pulse server "unix:%s/pulse/native" device "rig_sink" }\n' \
            "$dir" >>"$dir/asound.conf"
        printf 'pcm.zavlo_mic_any_rate { type plug slave.pcm "zavlo_mic" }\n' >>"$dir/asound.conf"
        printf 'pcm.zavlo_speaker_any_rate { type plug slave.pcm "zavlo_speaker" }\n' \
            >>"$dir/asound.conf"
    fi
    if ! grep -q '^pcm.rig_pulse_record ' "$dir/tools.conf"; then
        printf 'pcm.rig_pulse_record { type pulse server "unix:%s/pulse/native" device "rig_sink.monitor" }\n' \
            "$dir" >>"$dir/tools.conf"
    fi
    (
        pulse_env "$dir"
        rm -f "$dir/pulse/native"
        setsid pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
            -L "module-native-protocol-unix socket=$dir/pulse/native auth-anonymous=1" \
            -L "module-null-sink sink_name=rig_sink rate=$(cat "$dir/rate") channels=2" \
            </dev/null >"$dir/pulse.log" 2>&1 &
        echo $! >"$dir/pulse.pid"
    )
    local owner
    owner=$(cat "$dir/owner" 2>/dev/null || true)
    [ -z "$owner" ] || watch_owner "$owner" "$(cat "$dir/pulse.pid")"
    for ((i = 0; i < 300; i++)); do
        if (pulse_env "$dir" && pactl info >/dev/null 2>&1); then return 0; fi
        kill -0 "$(cat "$dir/pulse.pid")" 2>/dev/null || break
        sleep 0.05
    done
    echo "audio_rig: the PulseAudio server did not come up; its log:" >&2
    cat "$dir/pulse.log" >&2 || true
    return 1
}

stop_pulse() {  # dir
    local pid
    [ -f "$1/pulse.pid" ] || return 0
    pid=$(cat "$1/pulse.pid")
    kill -KILL "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    rm -f "$1/pulse.pid"
}

lfloat_pcm() {  # name, slave PCM definition (a name in quotes, or a block)
    printf 'pcm."%s" {\n    type lfloat\n    slave { pcm %s format FLOAT_LE }\n}\n' "$1" "$2"
}

wine_pcm() {  # name, slave PCM definition: an lfloat PCM behind a converter of formats alone
    lfloat_pcm "$1 (integer)" "$2"
    printf 'pcm."%s" {\n    type plug\n    slave { pcm "%s" rate unchanged channels unchanged }\n}\n' \
        "$1" "$1 (integer)"
}

wine_devices() {  # dir
    local dir=$1 server client block
    server=$(sed -n "s/^export JACK_DEFAULT_SERVER='\(.*\)'$/\1/p" "$dir/env")
    client="${server}w"
    grep -q '^pcm."wine_mic" {$' "$dir/asound.conf" && return 0
    unplug_device "$dir" "$LONG_NAME"
    block="{ type jack name \"$client\" capture_ports { 0 \"loopback:capture_1\" 1 \"loopback:capture_2\" } }"
    {
        wine_pcm wine_mic '"zavlo_mic"'
        wine_pcm wine_speaker '"zavlo_speaker"'
        wine_pcm "$LONG_NAME" "$block"
    } >>"$dir/asound.conf"
}

rig_server() {  # dir: the name of the rig's JACK server
    sed -n "s/^export JACK_DEFAULT_SERVER='\(.*\)'$/\1/p" "$1/env"
}

rig_ports_tool() {  # the rig's feeder and recorder (tools/rig_ports)
    local tool=${ZAVLO_RIG_PORTS:-$(dirname "$0")/../build/tools/rig_ports/zavlo_rig_ports}
    if [ ! -x "$tool" ]; then
        echo "audio_rig: no feeder and recorder at $tool; build it with" \
            "cmake --build build --target zavlo_rig_ports, or name it in ZAVLO_RIG_PORTS" >&2
        return 1
    fi
    echo "$tool"
}

exec_with_rig_env() {  # dir, command...: becomes the command, so ending this process ends it
    local dir=$1
    shift
    # shellcheck disable=SC1091
    source "$dir/env"
    export ALSA_CONFIG_PATH="$dir/tools.conf"
    exec "$@"
}

# The rig's feeder and recorder stand for hardware, which never starves: where this user may,
# they run under the real-time FIFO policy, so that a busy machine breaks neither the signal fed
# into the microphone nor the recording.
ahead_of_others=()
if chrt -f 1 true 2>/dev/null; then ahead_of_others=(chrt -f 1); fi

(($# >= 2)) || usage
command=$1
dir=$2
shift 2
case $command in
    start) start_rig "$dir" "$@" ;;
    stop)
        stop_pulse "$dir"
        stop_rig "$dir"
        ;;
    pulse)
        (($# == 1)) || usage
        case $1 in
            start) start_pulse "$dir" ;;
            stop) stop_pulse "$dir" ;;
            *) usage ;;
        esac
        ;;
    restart) restart_rig "$dir" ;;
    plug)
        (($# == 1 || $# == 2)) || usage
        plug_device "$dir" "$1" "${2:-2}"
        ;;
    stall)
        (($# == 1)) || usage
        stall_server "$dir" "$1"
        ;;
    unplug)
        (($# == 1)) || usage
        unplug_device "$dir" "$1"
        ;;
    wine) wine_devices "$dir" ;;
    feed)
        (($# >= 1)) || usage
        tool=$(rig_ports_tool) || exit 1
        input=$1
        shift
        # The client's name begins with the server's, as every client of the rig does.
        exec_with_rig_env "$dir" "${ahead_of_others[@]}" "$tool" play "$(rig_server "$dir")f" \
            loopback:playback_1 loopback:playback_2 \
            < <(sox -V1 -q "$input" -r "$(cat "$dir/rate")" -c 2 -e floating-point -b 32 -t raw - "$@")
        ;;
    record | record-mic-and-speaker)
        (($# == 2)) || usage
        tool=$(rig_ports_tool) || exit 1
        ports=(loopback:capture_3 loopback:capture_4) client=r
        [ "$command" = record ] || ports=(loopback:capture_1 "${ports[@]}") client=m
        exec_with_rig_env "$dir" "${ahead_of_others[@]}" "$tool" record "$(rig_server "$dir")$client" \
            "$2" "$1" "${ports[@]}"
        ;;
    pulse-record)
        (($# == 2)) || usage
        exec_with_rig_env "$dir" "${ahead_of_others[@]}" sox -V1 -q -t alsa -r "$(cat "$dir/rate")" -c 2 -e signed-integer \
            -b 32 rig_pulse_record -e floating-point -b 32 -t wav "$1" trim 0 "$2"
        ;;
    *) usage ;;
esac
