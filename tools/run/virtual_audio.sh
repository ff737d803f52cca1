# Sourced by tools/run.sh. On a machine with no audio device at all (no ALSA PCM device and no
# running sound server), starts the virtual audio rig (tools/audio_rig.sh) so that the program
# lists devices, and plays a test voice into its microphone "zavlo_mic": a tone with a syllable
# rhythm. Pick "zavlo_mic" as input and "zavlo_speaker" as output, press start, and both meters
# move. Expects $build and the `started` array of run.sh; exports the rig's environment.

has_audio_device() {
  compgen -G '/dev/snd/pcmC*' >/dev/null && return 0
  local runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
  [ -S "$runtime/pulse/native" ] || [ -S "$runtime/pipewire-0" ] && return 0
  JACK_NO_START_SERVER=1 jack_lsp >/dev/null 2>&1 && return 0
  return 1
}

if ! has_audio_device; then
  rig_dir="$PWD/$build/audio-rig"
  export ZAVLO_RIG_PORTS="$PWD/$build/tools/rig_ports/zavlo_rig_ports"
  # The rig's server stops by itself once this script has gone, however it ends.
  bash tools/audio_rig.sh start "$rig_dir" --owner $$ >/dev/null
  # shellcheck disable=SC1091
  source "$rig_dir/env"
  # An hour of test voice, looped until the program ends.
  (while bash tools/audio_rig.sh feed "$rig_dir" -n synth 3600 sine 220 sine 330 \
      tremolo 4 70 vol 0.4 >/dev/null 2>&1; do :; done) &
  started+=("$!")
  echo "run: no audio device found; started the virtual audio rig ($rig_dir)."
  echo "run: choose input \"zavlo_mic\" (it plays a test tone) and output \"zavlo_speaker\","
  echo "run: then press start: both meters move."
fi
