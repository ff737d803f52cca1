#!/usr/bin/env bash
# A private Wine prefix for the Windows build, set up to run against the virtual audio rig
# (tools/audio_rig.sh) and to show Chinese and Uyghur text.
#
# Usage:
#   tools/windows/wine_rig.sh PREFIX [RIG_DIR] [--in PCM]... [--out PCM]...
#       Creates the prefix PREFIX (once; later calls only rewrite its settings), sets Windows 10
#       mode (Qt 6 needs it) and font replacements, and writes PREFIX/env. With RIG_DIR (a running
#       rig), Wine's ALSA driver gets the rig's devices: `audio_rig.sh wine RIG_DIR` wraps them in
#       lfloat PCMs, and only the PCMs given (default: --in wine_mic --out wine_speaker) are
#       registered, as each registered device costs a probe at every listing. Wine names them
#       "In: PCM" and "Out: PCM". Without RIG_DIR the prefix has no audio driver at all.
#   source PREFIX/env    # then run the program: /usr/lib/wine/wine64 zavlo.exe
#       PREFIX/env also points ALSA at the rig, so source it after the rig's own env.
set -euo pipefail

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
    exit 2
}

(($# >= 1)) || usage
prefix=$1
shift
rig=''
if (($#)) && [[ $1 != --* ]]; then
    rig=$(cd "$1" && pwd)
    shift
fi
inputs=() outputs=()
while (($#)); do
    case $1 in
        --in) inputs+=("$2"); shift 2 ;;
        --out) outputs+=("$2"); shift 2 ;;
        *) usage ;;
    esac
done
((${#inputs[@]})) || inputs=(wine_mic)
((${#outputs[@]})) || outputs=(wine_speaker)

here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

# Wine adds every font in fontconfig's font folders. The colour emoji font has bitmap glyphs only,
# for which Wine's GDI gives no outline metrics; Qt's Windows font engine then reads past them and
# crashes as soon as text falls back to that font (an emoji in a caption). So Wine gets a
# fontconfig of its own with the system's font folders except the one of colour fonts.
{
    echo '<?xml version="1.0"?>'
    echo '<!DOCTYPE fontconfig SYSTEM "fonts.dtd">'
    echo '<fontconfig>'
    fc-list : file color | sed -n 's/^\(.*\)\/[^/]*: *color=False$/\1/p' | sort -u |
        while read -r dir; do
            fc-list : file color | grep -q "^$dir/[^/]*: *color=True" || echo "  <dir>$dir</dir>"
        done
    echo "  <cachedir>$prefix/fontconfig-cache</cachedir>"
    echo '</fontconfig>'
} >"$prefix/fonts.conf"

# mscoree and mshtml off: no offer to install Mono or Gecko, which the program needs neither of.
{
    echo "export WINEPREFIX='$prefix'"
    echo "export WINEARCH=win64"
    echo "export WINEDLLOVERRIDES='mscoree,mshtml='"
    echo "export WINEDEBUG=\${WINEDEBUG:--all}"
    echo "export FONTCONFIG_FILE='$prefix/fonts.conf'"
    if [ -n "$rig" ]; then
        echo "source '$rig/env'"
    fi
} >"$prefix/env"
# shellcheck disable=SC1091
source "$prefix/env"
wine=/usr/lib/wine/wine64

if [ ! -f "$prefix/system.reg" ]; then
    "$wine" wineboot -i >"$prefix/wineboot.log" 2>&1
fi

reg_multi_sz() {  # strings...: a .reg hex(7) value, UTF-16LE like the file that holds it
    local hex
    hex=$( { for s in "$@"; do printf '%s\0' "$s"; done; printf '\0'; } |
        iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
    echo "hex(7):${hex// /,}"
}

# The families Qt asks Windows for, in its default font and its fallbacks for Han and Arabic
# script, point at the Noto CJK and UKIJ fonts that Linux has.
cjk='Noto Sans CJK SC'
uyghur='UKIJ Tuz Tom'
fc-list : family | grep -qx "$uyghur" || uyghur='UKIJ Basma'
{
    echo 'Windows Registry Editor Version 5.00'
    echo
    echo '[HKEY_CURRENT_USER\Software\Wine]'
    echo '"Version"="win10"'
    echo
    # A crash prints its backtrace and ends the process, rather than waiting on a dialog.
    echo '[HKEY_CURRENT_USER\Software\Wine\WineDbg]'
    echo '"ShowCrashDialog"=dword:00000000'
    echo
    echo '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]'
    for family in 'Microsoft YaHei' 'Microsoft YaHei UI' SimSun NSimSun SimHei 'MS Song' \
        'Arial Unicode MS' 'MS UI Gothic' 'Microsoft JhengHei' PMingLiU; do
        echo "\"$family\"=\"$cjk\""
    done
    for family in 'Segoe UI' 'Microsoft Uighur' 'Arabic Typesetting' 'Times New Roman'; do
        echo "\"$family\"=\"$uyghur\""
    done
    echo
    echo '[HKEY_CURRENT_USER\Software\Wine\Drivers]'
    if [ -n "$rig" ]; then
        echo '"Audio"="alsa"'
    else
        echo '"Audio"=""'
    fi
    echo
    echo '[-HKEY_CURRENT_USER\Software\Wine\Drivers\winealsa.drv]'
    if [ -n "$rig" ]; then
        echo
        echo '[HKEY_CURRENT_USER\Software\Wine\Drivers\winealsa.drv]'
        echo "\"ALSAInputDevices\"=$(reg_multi_sz "${inputs[@]}")"
        echo "\"ALSAOutputDevices\"=$(reg_multi_sz "${outputs[@]}")"
    fi
} | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$prefix/zavlo.reg"
# (A .reg file in UTF-16 keeps every name as it is; one in 8 bits would go through the prefix's
# code page.)

if [ -n "$rig" ]; then
    bash "$here/../audio_rig.sh" wine "$rig"
fi
"$wine" regedit /S "$(winepath_of() { echo "Z:${1//\//\\}"; }; winepath_of "$prefix/zavlo.reg")" \
    >>"$prefix/wineboot.log" 2>&1
# The registry reaches the disk, and the next process sees it, once the server has ended.
/usr/lib/wine/wineserver -w
echo "$prefix/env"
