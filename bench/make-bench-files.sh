#!/bin/sh
# Makes the benchmark's music files from the game music that Debian ships
# (wesnoth-1.16-music), with ffmpeg's and libsndfile's ALAC encoders.
# Files that already exist are kept; each is written under a temporary name
# and renamed, so an interrupted run leaves no half-written file behind.
#
# usage: make-bench-files.sh OUTPUT_DIR
set -eu

out=${1:?usage: make-bench-files.sh OUTPUT_DIR}
music=/usr/share/games/wesnoth/1.16/data/core/music
for tool in ffmpeg sndfile-convert; do
    command -v "$tool" >/dev/null || { echo "make-bench-files: $tool is missing" >&2; exit 1; }
done
[ -d "$music" ] || { echo "make-bench-files: $music is missing (wesnoth-1.16-music)" >&2; exit 1; }

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -hide_banner -v error -y "$@"; }

# Five minutes of stereo music: one track and the start of a second.
music_wav() {
    [ -f "$work/music.wav" ] && return
    ff -i "$music/the_city_falls.ogg" -i "$music/battle-epic.ogg" \
       -filter_complex "[0:a][1:a]concat=n=2:v=0:a=1,atrim=0:300" \
       -ac 2 -ar 44100 -c:a pcm_s16le "$work/music.wav"
}

produce() {  # produce NAME FUNCTION: FUNCTION writes the file it is given
    name=$1
    [ -f "$out/$name.m4a" ] && return
    echo "making $out/$name.m4a"
    "$2" "$work/$name.m4a"
    mv "$work/$name.m4a" "$out/$name.m4a"
}

music16() { music_wav; ff -i "$work/music.wav" -c:a alac "$1"; }

music24() {
    music_wav
    ff -i "$work/music.wav" -af aresample=96000 -sample_fmt s32p -bits_per_raw_sample 24 \
       -c:a alac "$1"
}

# The usual 96 kHz release of music mastered at 44.1 kHz: another pair of
# tracks, nothing above 20 kHz, upsampled by the SoX resampler (libsoxr) to
# 96 kHz and written as 24 bits, three minutes. Nearly all of its spectrum
# above 20 kHz is empty, so the predictor removes more than on music-24-96k.
upsampled24() {
    ff -i "$music/loyalists.ogg" -i "$music/knalgan_theme.ogg" \
       -filter_complex "[0:a][1:a]concat=n=2:v=0:a=1,atrim=0:180,aresample=44100,lowpass=f=20000,aresample=96000:resampler=soxr:precision=28" \
       -ac 2 -sample_fmt s32p -bits_per_raw_sample 24 -c:a alac "$1"
}

# Six channels, each the left channel of a different track, three minutes.
music51() {
    inputs="" graph="" labels=""
    i=0
    for track in heroes_rite the_city_falls wanderer northerners elvish-theme loyalists; do
        inputs="$inputs -i $music/$track.ogg"
        graph="$graph[$i:a]pan=mono|c0=c0,atrim=0:180,aresample=44100[c$i];"
        labels="$labels[c$i]"
        i=$((i + 1))
    done
    # shellcheck disable=SC2086
    ff $inputs -filter_complex "${graph}${labels}join=inputs=6:channel_layout=5.1[a]" \
       -map "[a]" -ch_layout 5.1 -sample_fmt s16p -c:a alac "$1"
}

# libsndfile's encoder picks other predictors and stereo mixing than ffmpeg's.
sndfile16() {
    music_wav
    sndfile-convert -alac16 "$work/music.wav" "$work/sndfile.caf"
    ff -i "$work/sndfile.caf" -c copy "$1"
}

silence16() {
    ff -f lavfi -i anullsrc=channel_layout=stereo:sample_rate=44100 -t 60 \
       -sample_fmt s16p -c:a alac "$1"
}

noise16() {
    ff -f lavfi -i anoisesrc=color=white:amplitude=1:sample_rate=44100:seed=7 -t 60 \
       -ac 2 -sample_fmt s16p -c:a alac "$1"
}

# Short excerpts coded with one fixed predictor order each, for the
# predictor micro-benchmarks.
fixed_order() {
    music_wav
    ff -t 20 -i "$work/music.wav" -min_prediction_order "$order" \
       -max_prediction_order "$order" -c:a alac "$1"
}

produce music-16-44k music16
produce music-24-96k music24
produce upsampled-24-96k upsampled24
produce music-5.1-16-44k music51
produce sndfile-16-44k sndfile16
produce silence-16-44k silence16
produce noise-16-44k noise16
for order in 2 4 8 16 30; do
    produce "order-$order" fixed_order
done
