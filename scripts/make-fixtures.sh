#!/usr/bin/env bash
# Makes the test fixtures: ALAC files written by real encoders (ffmpeg's and
# libsndfile's) from real music and synthetic signals, each with the exact
# PCM its encoder was fed.
#
#   scripts/make-fixtures.sh [OUTDIR]      (default: build/fixtures)
#
# For every fixture NAME it writes the encoded file OUTDIR/NAME.m4a (or
# NAME.mov for QuickTime files, NAME.caf for CAF ones) and OUTDIR/NAME.s32 (interleaved
# little-endian int32, each sample the signed integer of the fixture's bit
# depth, in the channel order fed to the encoder) and a line of
# OUTDIR/manifest.tsv, whose last column names the encoded file. Every fixture is decoded again with ffmpeg and
# compared with its source; any difference fails the script, since it means
# the source is not what the encoder really encoded.
#
# It also makes fixtures/sample.m4a (committed, for `make run`) when that
# file is missing.
#
# Each run makes every fixture anew. The native build runs it when the
# fixtures are missing or this script or its helper changed (they are that
# build's outputs, cmake/Fixtures.cmake); make test and make bench build
# them there first (cmake --build --preset fixtures).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build/fixtures}
helper=$root/scripts/fixture_pcm.py
sample=$root/fixtures/sample.m4a

# name            encoder    bits layout     rate   frames  signal  encoder options
FIXTURES=(
  "music16-mono        ffmpeg     16 mono       44100  88200 music  -"
  "music16-stereo      ffmpeg     16 stereo     44100  88200 music  -"
  "music16-3.0         ffmpeg     16 3.0        44100  33075 music  -"
  "music16-4.0         ffmpeg     16 4.0        44100  33075 music  -"
  "music16-5.0         ffmpeg     16 5.0        44100  33075 music  -"
  "music16-5.1         ffmpeg     16 5.1        44100  33075 music  -"
  "music16-6.1         ffmpeg     16 6.1(back)  44100  33075 music  -"
  "music16-7.1         ffmpeg     16 7.1(wide)  44100  33075 music  -"
  "music24-mono        ffmpeg     24 mono       44100  88200 music  -"
  "music24-stereo      ffmpeg     24 stereo     44100  88200 music  -"
  "music24-4.0         ffmpeg     24 4.0        44100  33075 music  -"
  "music24-5.1         ffmpeg     24 5.1        44100  33075 music  -"
  "music24-7.1         ffmpeg     24 7.1(wide)  44100  33075 music  -"
  "music16-stereo-48k  ffmpeg     16 stereo     48000  48000 music  -"
  "music24-stereo-96k  ffmpeg     24 stereo     96000  48000 music  -"
  "music16-short       ffmpeg     16 stereo     44100   1000 music  -"
  "music16-exact       ffmpeg     16 stereo     44100  32768 music  -"
  "music16-order1      ffmpeg     16 stereo     44100  44100 music  -min_prediction_order,1,-max_prediction_order,1"
  "music16-order8      ffmpeg     16 stereo     44100  44100 music  -min_prediction_order,8,-max_prediction_order,8"
  "music16-order30     ffmpeg     16 stereo     44100  44100 music  -min_prediction_order,30,-max_prediction_order,30"
  "music16-level0      ffmpeg     16 stereo     44100  44100 music  -compression_level,0"
  "silence16-stereo    ffmpeg     16 stereo     44100  22050 silence -"
  "silence24-5.1       ffmpeg     24 5.1        44100  22050 silence -"
  "noise16-stereo      ffmpeg     16 stereo     44100  44100 noise  -"
  "noise16-mono        ffmpeg     16 mono       44100  22050 noise  -"
  "noise24-stereo      ffmpeg     24 stereo     44100  22050 noise  -"
  "noise24-equal       ffmpeg     24 stereo     44100  40960 noise  -"
  "tones16-stereo      ffmpeg     16 stereo     44100  44100 tones  -"
  "tones24-5.1         ffmpeg     24 5.1        44100  22050 tones  -"
  "sndfile16-stereo    libsndfile 16 stereo     44100  88200 music  -"
  "sndfile20-stereo    libsndfile 20 stereo     44100  88200 music  -"
  "sndfile24-stereo    libsndfile 24 stereo     44100  88200 music  -"
  "sndfile32-stereo    libsndfile 32 stereo     44100  88200 music  -"
)
# Copies of ffmpeg fixtures remuxed so that 'moov' precedes 'mdat'.
FASTSTART=(music16-stereo music24-5.1)
# Copies remuxed into movie fragments by ffmpeg's own muxer options:
# source, name suffix, options (comma-separated). The ismv one times its
# packets in a 10 MHz media timescale, not in sample frames.
FRAGMENTED=(
  "music16-stereo     frag-keyframe    -movflags,frag_keyframe+empty_moov"
  "music16-mono       frag-1s          -movflags,empty_moov,-frag_duration,1000000"
  "music24-5.1        frag-base-moof   -movflags,empty_moov+default_base_moof,-frag_duration,300000"
  "music16-3.0        frag-every-frame -movflags,frag_every_frame"
  "music24-stereo     frag-moov-first  -frag_duration,1000000"
  "music24-stereo-96k frag-1s          -movflags,empty_moov,-frag_duration,1000000"
  "music16-7.1        frag-keyframe    -movflags,frag_keyframe+empty_moov"
  "music16-stereo     frag-ismv        -f,ismv,-frag_duration,500000"
)

# ---- Edited files ----
# Cuts of a fixture whose track's edit list ('elst') says which of its
# sample frames are presented: ffmpeg's own cuts without re-encoding (-ss
# keeps the whole packet that holds the cut and writes a media time that
# skips into it; -t and -itsoffset), and real files whose edit list is
# replaced (fixture_pcm.py set-edits) where ffmpeg writes none of the kind:
# an end cut, several pieces, a rate of 2, the edit of a fragmented file.
# The expected PCM is the source's stretch that the edit states
# (fixture_pcm.py edit-expect); ffmpeg's decode is checked against it as
# the last column says: equal; prefix (ffmpeg cuts no packet at the end,
# it drops only the packets after the edit's end); unedited (ffmpeg plays
# the media as stored: it ignores a fragmented file's edit list, and an
# edit of zero duration); none (ffmpeg plays several pieces in order, any
# rate as 1, and nothing of an edit that starts beyond the media's end,
# where this plug-in plays the track unedited). A last column remuxes the
# result once more with ffmpeg (-c copy and the options given): remuxing a
# file that ends by its edit, ffmpeg keeps the packets through the edit's
# end and gives the last a duration that ends there (the media then ends
# with the edit, inside the packet). Listed in edit-manifest.tsv, as the
# MP4 suites expect every file of the main one to play its whole source.
# name              base               ext  input options   output options                                     edits                check    remux
EDITED=(
  "edit-ss1.03        music16-stereo     m4a  -ss,1.03        -                                                  -                    equal"
  "edit-ss0.005       music16-stereo     m4a  -ss,0.005       -                                                  -                    equal"
  "edit-ss-boundary   music16-stereo     m4a  -ss,0.092880    -                                                  -                    equal"
  "edit-t1.5          music16-stereo     m4a  -               -t,1.5                                             -                    equal"
  "edit-ss-t          music16-stereo     m4a  -ss,0.5,-t,1.2  -                                                  -                    equal"
  "edit-itsoffset     music16-stereo     m4a  -itsoffset,0.5  -                                                  -                    equal"
  "edit-mov           music16-stereo     mov  -ss,1.03        -f,mov                                             -                    equal"
  "edit-mov-96k       music24-stereo-96k mov  -ss,0.3         -f,mov                                             -                    equal"
  "edit-end           music16-stereo     m4a  -ss,1.03        -                                                  500:367              prefix"
  "edit-empty-end     music16-stereo     m4a  -ss,1.03        -                                                  250:-1,500:367       prefix"
  "edit-mov-end       music16-stereo     mov  -ss,1.03        -f,mov                                             750:367              prefix"
  "edit-later-packet  music16-stereo     m4a  -               -                                                  500:10000            prefix"
  "edit-beyond-end    music16-stereo     m4a  -               -                                                  500:200000           none"
  "edit-two-pieces    music16-stereo     m4a  -               -                                                  250:0,250:22050      none"
  "edit-rate2         music16-stereo     m4a  -ss,1.03        -                                                  500:367:131072       none"
  "edit-frag-end      music16-stereo     m4a  -ss,1.03        -movflags,frag_keyframe+empty_moov+default_base_moof 500:367          unedited"
  "edit-frag-300ms    music16-stereo     m4a  -ss,0.005       -movflags,empty_moov+default_base_moof,-frag_duration,300000 1000:221 unedited"
  "edit-frag-rounding music16-stereo     m4a  -ss,1.03        -movflags,empty_moov+default_base_moof,-frag_duration,300000 969:367  unedited"
  "edit-frag-beyond   music16-stereo     m4a  -ss,1.03        -movflags,empty_moov+default_base_moof,-frag_duration,300000 500:50000 unedited"
  "edit-frag-zero     music16-stereo     m4a  -ss,1.03        -movflags,frag_keyframe+empty_moov+delay_moov      -                    unedited"
  "edit-faststart     music16-stereo     m4a  -ss,1.03        -movflags,+faststart                               -                    equal"
  "edit-end-remuxed   music16-stereo     m4a  -ss,1.03        -                                                  500:367              prefix   -movflags,+faststart"
)
# ---- end of edited files ----

# ---- QuickTime files ----
# ffmpeg's QuickTime muxer (-f mov): sound sample entries of version 1 (up
# to 48 kHz) and version 2 (96 kHz, the rate as a 64-bit float), the codec
# configuration inside 'wave' after 'frma', and a 'chan' box; the last two
# with their 'moov' first, so that they also play while they arrive.
QUICKTIME_FIXTURES=(
  "mov16-stereo        ffmpeg-mov 16 stereo     44100  44100 music  -"
  "mov16-4.0           ffmpeg-mov 16 4.0        44100  22050 music  -"
  "mov16-mono-48k      ffmpeg-mov 16 mono       48000  24000 music  -"
  "mov24-5.1-48k       ffmpeg-mov 24 5.1        48000  24000 music  -"
  "mov24-stereo-96k    ffmpeg-mov 24 stereo     96000  48000 music  -"
  "mov16-7.1-96k       ffmpeg-mov 16 7.1(wide)  96000  24000 music  -"
  "mov16-5.1-moovfirst ffmpeg-mov 16 5.1        44100  22050 music  -movflags,+faststart"
  "mov24-mono-96k-moovfirst ffmpeg-mov 24 mono  96000  24000 music  -movflags,+faststart"
)
# ---- end of QuickTime files ----

# ---- Files with more tracks than the ALAC one ----
# The plug-in plays the first ALAC track; the other tracks hold other
# signals, so a wrong choice shows. Their chunks interleave with the ALAC
# track's in the media data; in the -moovfirst ones, played while they
# arrive, the ALAC track's first chunk may come after another track's; in
# the -frag one, fragmented, its first packet follows the other track's
# data in the first fragment. (Fragmented beside AAC, ffmpeg gives the
# ALAC track's first packet the AAC priming's 1024 frames more than it
# holds, so its timing is not the source's.)
MULTITRACK_FIXTURES=(
  "video-first         ffmpeg-video-first 16 stereo 44100 44100 music -"
  "video-first-mov     ffmpeg-video-first 24 5.1    48000 24000 music -f,mov"
  "aac-first           ffmpeg-aac-first   16 stereo 44100 44100 music -"
  "alac-then-alac      ffmpeg-alac-first  16 stereo 44100 44100 music -"
  "alac-then-alac-mov  ffmpeg-alac-first  24 stereo 96000 24000 music -f,mov"
  "video-first-moovfirst ffmpeg-video-first 16 stereo 44100 44100 music -movflags,+faststart"
  "alac-then-alac-moovfirst ffmpeg-alac-first 16 5.1 48000 24000 music -f,mov,-movflags,+faststart"
  "video-first-frag    ffmpeg-video-first 16 stereo 44100 44100 music -movflags,frag_keyframe+empty_moov"
)
# ---- end of files with more tracks ----

# ---- CAF files ----
# ALAC in the Core Audio Format as the two encoders write it: libsndfile
# puts the packet table before the audio and pads the last packet, recording
# the padding as remainder frames; ffmpeg puts the table after the audio and
# ends with a short packet. Files of more than 2 channels come from ffmpeg:
# libsndfile 1.2.0 aborts on some of them at 24 bits, and it stores the
# channels in the order it is given them rather than in ALAC's, so that
# ALAC decoders (ffmpeg's and this one) deliver them permuted. Listed in a manifest of
# their own (caf-manifest.tsv), as the MP4 suites read every file of the
# main one as MP4.
CAF_FIXTURES=(
  "caf-sndfile16-stereo caf-sndfile 16 stereo    44100  88200 music  -"
  "caf-sndfile20-stereo caf-sndfile 20 stereo    44100  44100 music  -"
  "caf-sndfile24-stereo caf-sndfile 24 stereo    44100  88200 music  -"
  "caf-sndfile32-stereo caf-sndfile 32 stereo    44100  44100 music  -"
  "caf-sndfile16-mono   caf-sndfile 16 mono      44100  44100 music  -"
  "caf-sndfile24-mono-96k caf-sndfile 24 mono    96000  48000 music  -"
  "caf-sndfile16-short  caf-sndfile 16 stereo    44100   1000 music  -"
  "caf-ffmpeg16-stereo  caf-ffmpeg  16 stereo    44100  88200 music  -"
  "caf-ffmpeg16-mono    caf-ffmpeg  16 mono      44100  44100 music  -"
  "caf-ffmpeg16-3.0     caf-ffmpeg  16 3.0       44100  33075 music  -"
  "caf-ffmpeg24-4.0     caf-ffmpeg  24 4.0       44100  33075 music  -"
  "caf-ffmpeg16-5.0     caf-ffmpeg  16 5.0       44100  33075 music  -"
  "caf-ffmpeg24-5.1     caf-ffmpeg  24 5.1       44100  33075 music  -"
  "caf-ffmpeg16-6.1     caf-ffmpeg  16 6.1(back) 44100  33075 music  -"
  "caf-ffmpeg24-7.1     caf-ffmpeg  24 7.1(wide) 48000  24000 music  -"
  "caf-ffmpeg24-stereo-96k caf-ffmpeg 24 stereo  96000  48000 music  -"
  "caf-ffmpeg16-short   caf-ffmpeg  16 stereo    44100   1000 music  -"
  "caf-ffmpeg16-exact   caf-ffmpeg  16 stereo    44100  32768 music  -"
)
# ---- end of CAF files ----

# ---- Matroska files ----
# ALAC in Matroska as the writers make it: ffmpeg's muxer (-f matroska) puts
# one frame in each SimpleBlock, with its Cues after the clusters, or with
# `-live 1` a Segment of unknown size and no Cues; mkvmerge, fed ffmpeg's
# M4A, laces eight frames to a block (the lacing seen in the wild; mkvmerge
# 74 laces ALAC only when told to with `--engage lacing_ebml`, and only from
# an MP4 source; `lacing_xiph` laces nothing), in SimpleBlocks or in
# BlockGroups, and picks a timestamp scale of about one sample; it laces
# equal frames (silence) the same way, never with fixed-size lacing.
# ffmpeg's encoder writes 16 and 24 bits only; the 20- and 32-bit files are
# libsndfile's CAF remuxed by ffmpeg. Listed in a manifest of their own
# (mkv-manifest.tsv).
MKV_FIXTURES=(
  "mkv-ffmpeg16-stereo  mkv-ffmpeg  16 stereo    44100  88200 music  -"
  "mkv-ffmpeg16-mono    mkv-ffmpeg  16 mono      44100  44100 music  -"
  "mkv-ffmpeg16-5.1     mkv-ffmpeg  16 5.1       44100  33075 music  -"
  "mkv-ffmpeg24-7.1     mkv-ffmpeg  24 7.1(wide) 48000  24000 music  -"
  "mkv-ffmpeg24-4.0     mkv-ffmpeg  24 4.0       44100  33075 music  -"
  "mkv-ffmpeg24-stereo-96k mkv-ffmpeg 24 stereo  96000  48000 music  -"
  "mkv-ffmpeg24-stereo-192k mkv-ffmpeg 24 stereo 192000 48000 music  -"
  "mkv-ffmpeg16-short   mkv-ffmpeg  16 stereo    44100   1000 music  -"
  "mkv-ffmpeg16-exact   mkv-ffmpeg  16 stereo    44100  32768 music  -"
  "mkv-ffmpeg16-live    mkv-ffmpeg  16 stereo    44100  44100 music  -live,1"
  "mkv-sndfile20-stereo mkv-sndfile 20 stereo    44100  44100 music  -"
  "mkv-sndfile32-stereo mkv-sndfile 32 stereo    44100  44100 music  -"
  "mkv-mkvmerge16-stereo mkv-mkvmerge 16 stereo  44100  88200 music  lacing_ebml"
  "mkv-mkvmerge24-5.1   mkv-mkvmerge 24 5.1      48000  33075 music  lacing_ebml"
  "mkv-mkvmerge16-41k   mkv-mkvmerge 16 stereo   41000  41000 music  lacing_ebml"
  "mkv-mkvmerge16-groups mkv-mkvmerge 16 stereo  44100  44100 music  lacing_ebml,no_simpleblocks"
  "mkv-mkvmerge16-silence mkv-mkvmerge 16 stereo 44100  44100 silence lacing_ebml"
)
# ---- end of Matroska files ----
# Listed in the manifest after the others, so that tests picking the first
# fixture of a kind keep the one they had.
LATER_FIXTURES=("${QUICKTIME_FIXTURES[@]}" "${MULTITRACK_FIXTURES[@]}")
ALL_FIXTURES=("${FIXTURES[@]}" "${LATER_FIXTURES[@]}" "${CAF_FIXTURES[@]}" "${MKV_FIXTURES[@]}")

# The music: one excerpt per track, each channel's signal picked from a
# different track or side, so a mixed-up channel order shows in the output.
music_dir=$(dpkg -L wesnoth-1.16-music 2>/dev/null | grep '\.ogg$' | head -1 | xargs -r dirname)
[ -n "$music_dir" ] || { echo "make-fixtures: wesnoth-1.16-music is not installed" >&2; exit 1; }
TRACKS=(battle.ogg elvish-theme.ogg knolls.ogg loyalists.ogg northerners.ogg wanderer.ogg)
for i in "${!TRACKS[@]}"; do
  [ -f "$music_dir/${TRACKS[$i]}" ] || { echo "make-fixtures: missing $music_dir/${TRACKS[$i]}" >&2; exit 1; }
done

# Source channel plan per layout: "track:pan expression:ffmpeg channel".
# Pairs that the codec stores together take both sides of one stereo track,
# so the stereo decorrelation of those pairs is exercised too.
channel_plan() {
  local mix="0.5*c0+0.5*c1"
  case $1 in
    mono)      echo "0:$mix:FC" ;;
    stereo)    echo "0:c0:FL 0:c1:FR" ;;
    3.0)       echo "0:c0:FL 0:c1:FR 1:$mix:FC" ;;
    4.0)       echo "0:c0:FL 0:c1:FR 1:$mix:FC 2:$mix:BC" ;;
    5.0)       echo "0:c0:FL 0:c1:FR 1:$mix:FC 2:c0:BL 2:c1:BR" ;;
    5.1)       echo "0:c0:FL 0:c1:FR 1:$mix:FC 3:$mix:LFE 2:c0:BL 2:c1:BR" ;;
    "6.1(back)") echo "0:c0:FL 0:c1:FR 1:$mix:FC 3:$mix:LFE 2:c0:BL 2:c1:BR 4:$mix:BC" ;;
    "7.1(wide)") echo "0:c0:FL 0:c1:FR 1:$mix:FC 3:$mix:LFE 2:c0:BL 2:c1:BR 4:c0:FLC 4:c1:FRC" ;;
    *) echo "make-fixtures: no channel plan for $1" >&2; return 1 ;;
  esac
}

pcm_codec() { case $1 in s16) echo pcm_s16le ;; s24) echo pcm_s24le ;; s32) echo pcm_s32le ;; esac; }
container_for() { case $1 in 16) echo s16 ;; 20|24) echo s24 ;; 32) echo s32 ;; esac; }
width_of() { case $1 in s16) echo 2 ;; s24) echo 3 ;; s32) echo 4 ;; esac; }

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# make_music_pcm LAYOUT RATE FRAMES FORMAT OUT: the mixed music as raw PCM.
make_music_pcm() {
  local layout=$1 rate=$2 frames=$3 fmt=$4 dst=$5
  local -a inputs=() plan
  local graph="" pads="" map="" i=0 entry track expr name seconds
  read -r -a plan <<<"$(channel_plan "$layout")"
  seconds=$(( frames / rate + 2 ))
  for entry in "${plan[@]}"; do
    IFS=: read -r track expr name <<<"$entry"
    inputs+=(-ss $(( 25 + 11 * track )) -t "$seconds" -i "$music_dir/${TRACKS[$track]}")
    local extra=""
    [ "$name" = LFE ] && extra=",lowpass=f=150"
    graph+="[$i:a]aresample=$rate,pan=mono|c0=$expr$extra[c$i];"
    pads+="[c$i]"
    map+="$i.0-$name|"
    i=$((i + 1))
  done
  graph+="${pads}join=inputs=$i:channel_layout=$layout:map=${map%|},atrim=end_sample=$frames[out]"
  ff "${inputs[@]}" -filter_complex "$graph" -map "[out]" -c:a "$(pcm_codec "$fmt")" -f "${fmt}le" "$dst"
}

make_tones_pcm() {
  local layout=$1 rate=$2 frames=$3 fmt=$4 dst=$5 channels=$6
  local exprs="" k
  for ((k = 0; k < channels; k++)); do
    exprs+="0.7*sin(2*PI*$(( 220 * (k + 1) + 37 * k ))*t)|"
  done
  ff -f lavfi -i "aevalsrc=${exprs%|}:s=$rate:c=$layout" -af "atrim=end_sample=$frames" \
     -c:a "$(pcm_codec "$fmt")" -f "${fmt}le" "$dst"
}

channel_count() { local -a plan; read -r -a plan <<<"$(channel_plan "$1")"; echo ${#plan[@]}; }

# The index of the file's first ALAC stream (a file may hold other tracks).
alac_stream() {
  ffprobe -v error -show_entries stream=index,codec_name -of csv=p=0 "$1" | awk -F, '$2 == "alac" { print $1; exit }'
}

probe() {  # probe FILE FIELD: of the first ALAC stream
  ffprobe -v error -select_streams "$(alac_stream "$1")" -show_entries "stream=$2" -of default=nw=1:nk=1 "$1"
}

# check_fixture NAME.m4a SOURCE FORMAT CHANNELS BITS RATE: the file must
# declare what was meant, and ffmpeg's decode must equal the source.
check_fixture() {
  local file=$1 src=$2 fmt=$3 channels=$4 bits=$5 rate=$6 work=$7
  local got
  [ -n "$(alac_stream "$file")" ] || { echo "$file: no ALAC track" >&2; return 1; }
  got=$(probe "$file" channels)
  [ "$got" = "$channels" ] || { echo "$file: $got channels, meant $channels" >&2; return 1; }
  got=$(probe "$file" bits_per_raw_sample)
  [ "$got" = "$bits" ] || { echo "$file: declares $got bits, meant $bits" >&2; return 1; }
  got=$(probe "$file" sample_rate)
  [ "$got" = "$rate" ] || { echo "$file: $got Hz, meant $rate" >&2; return 1; }
  ff -i "$file" -map "0:$(alac_stream "$file")" -c:a "$(pcm_codec "$fmt")" -f "${fmt}le" "$work/decoded.raw"
  cmp -s "$work/decoded.raw" "$src" || {
    echo "$file: ffmpeg's decode differs from the encoder's source" \
         "($(stat -c %s "$work/decoded.raw") vs $(stat -c %s "$src") bytes)" >&2
    return 1
  }
}

# make_multitrack KIND SOURCE FORMAT RATE FRAMES LAYOUT SAMPLE_FMT OUT [OPTIONS]:
# the source as an ALAC track beside another track of the same length: a
# small MPEG-4 video before it, an AAC track of tones before it, or a second
# ALAC track of tones after it.
make_multitrack() {
  local kind=$1 src=$2 fmt=$3 rate=$4 frames=$5 layout=$6 sample_fmt=$7 dst=$8
  shift 8
  local seconds tones="aevalsrc=0.5*sin(2*PI*330*t)|0.5*sin(2*PI*495*t):s=$rate:c=stereo"
  seconds=$(awk -v f="$frames" -v r="$rate" 'BEGIN { printf "%.6f", f / r }')
  local -a ours=(-f "${fmt}le" -ar "$rate" -ch_layout "$layout" -i "$src")
  local -a alac=(-c:a:0 alac -sample_fmt:a:0 "$sample_fmt" -ch_layout:a:0 "$layout")
  case $kind in
    ffmpeg-video-first)
      ff -f lavfi -i "testsrc=size=64x48:rate=10:duration=$seconds" "${ours[@]}" -map 0:v -map 1:a \
         -c:v mpeg4 "${alac[@]}" "$@" "$dst" ;;
    ffmpeg-aac-first)
      ff -f lavfi -i "$tones" "${ours[@]}" -map 0:a -map 1:a -af:a:0 "atrim=end_sample=$frames" \
         -c:a:0 aac -c:a:1 alac -sample_fmt:a:1 "$sample_fmt" -ch_layout:a:1 "$layout" "$@" "$dst" ;;
    ffmpeg-alac-first)
      ff "${ours[@]}" -f lavfi -i "$tones" -map 0:a -map 1:a -af:a:1 "atrim=end_sample=$frames" \
         "${alac[@]}" -c:a:1 alac -sample_fmt:a:1 s16p "$@" "$dst" ;;
  esac
}

# make_fixture LINE: writes NAME.m4a, NAME.s32 and NAME.line into $stage.
make_fixture() {
  local name encoder bits layout rate frames signal opts
  read -r name encoder bits layout rate frames signal opts <<<"$1"
  local work=$stage/work-$name fmt channels src file=$name.m4a
  case $encoder in
    ffmpeg-mov) file=$name.mov ;; ffmpeg-*-first) file=$name.mp4 ;; caf-*) file=$name.caf ;; mkv-*) file=$name.mka ;;
  esac
  [[ $encoder == ffmpeg-*-first && $opts == *-f,mov* ]] && file=$name.mov
  mkdir -p "$work"
  fmt=$(container_for "$bits")
  channels=$(channel_count "$layout")
  src=$work/source.raw
  case $signal in
    music)   make_music_pcm "$layout" "$rate" "$frames" "$fmt" "$src" ;;
    tones)   make_tones_pcm "$layout" "$rate" "$frames" "$fmt" "$src" "$channels" ;;
    noise)   python3 "$helper" noise "$fmt" "$frames" "$channels" "$(cksum <<<"$name" | cut -d' ' -f1)" "$src" ;;
    silence) python3 "$helper" silence "$fmt" "$frames" "$channels" "$src" ;;
  esac
  case $bits in
    20) python3 "$helper" clear-low "$src" "$fmt" 4 "$work/exact.raw" && mv "$work/exact.raw" "$src" ;;
    32) python3 "$helper" dither-low "$src" "$fmt" 8 "$frames" "$work/exact.raw" && mv "$work/exact.raw" "$src" ;;
  esac
  local bytes
  bytes=$(stat -c %s "$src")
  [ "$bytes" -eq $(( frames * channels * $(width_of "$fmt") )) ] || {
    echo "make-fixtures: $name: source has $bytes bytes, meant $frames frames" >&2; return 1; }

  local -a encoder_opts=() engage=()
  [ "$opts" = - ] || IFS=, read -r -a encoder_opts <<<"$opts"
  if [ "$encoder" = mkv-mkvmerge ]; then
    for hack in "${encoder_opts[@]}"; do engage+=(--engage "$hack"); done
    encoder_opts=()
  fi
  local sample_fmt=s16p
  [ "$bits" = 16 ] || sample_fmt=s32p
  case $encoder in
    ffmpeg)
      ff -f "${fmt}le" -ar "$rate" -ch_layout "$layout" -i "$src" \
         -c:a alac -sample_fmt "$sample_fmt" -ch_layout "$layout" "${encoder_opts[@]}" "$stage/$file"
      ;;
    ffmpeg-mov)
      ff -f "${fmt}le" -ar "$rate" -ch_layout "$layout" -i "$src" \
         -c:a alac -sample_fmt "$sample_fmt" -ch_layout "$layout" "${encoder_opts[@]}" -f mov "$stage/$file"
      ;;
    ffmpeg-*-first)
      make_multitrack "$encoder" "$src" "$fmt" "$rate" "$frames" "$layout" "$sample_fmt" "$stage/$file" \
        "${encoder_opts[@]}"
      ;;
    libsndfile)
      ff -f "${fmt}le" -ar "$rate" -ch_layout "$layout" -i "$src" -c:a "$(pcm_codec "$fmt")" "$work/source.wav"
      sndfile-convert "-alac$bits" "$work/source.wav" "$work/encoded.caf" >/dev/null
      ff -i "$work/encoded.caf" -c copy "$stage/$file"
      ;;
    caf-sndfile)
      ff -f "${fmt}le" -ar "$rate" -ch_layout "$layout" -i "$src" -c:a "$(pcm_codec "$fmt")" "$work/source.wav"
      sndfile-convert "-alac$bits" "$work/source.wav" "$stage/$file" >/dev/null
      ;;
    caf-ffmpeg)
      ff -f "${fmt}le" -ar "$rate" -ch_layout "$layout" -i "$src" \
         -c:a alac -sample_fmt "$sample_fmt" -ch_layout "$layout" "${encoder_opts[@]}" -f caf "$stage/$file"
      ;;
    mkv-ffmpeg)
      ff -f "${fmt}le" -ar "$rate" -ch_layout "$layout" -i "$src" \
         -c:a alac -sample_fmt "$sample_fmt" -ch_layout "$layout" "${encoder_opts[@]}" -f matroska "$stage/$file"
      ;;
    mkv-sndfile)
      ff -f "${fmt}le" -ar "$rate" -ch_layout "$layout" -i "$src" -c:a "$(pcm_codec "$fmt")" "$work/source.wav"
      sndfile-convert "-alac$bits" "$work/source.wav" "$work/encoded.caf" >/dev/null
      ff -i "$work/encoded.caf" -c copy -f matroska "$stage/$file"
      ;;
    mkv-mkvmerge)
      ff -f "${fmt}le" -ar "$rate" -ch_layout "$layout" -i "$src" \
         -c:a alac -sample_fmt "$sample_fmt" -ch_layout "$layout" "$work/encoded.m4a"
      mkvmerge -q "${engage[@]}" -o "$stage/$file" "$work/encoded.m4a"
      # The point of these files: blocks of several frames.
      mkvinfo -v "$stage/$file" | grep -Eq 'track number 1, ([2-9]|[1-9][0-9]+) frame' || {
        echo "$file: mkvmerge laced no block" >&2; return 1; }
      ;;
  esac
  check_fixture "$stage/$file" "$src" "$fmt" "$channels" "$bits" "$rate" "$work"
  python3 "$helper" s32 "$src" "$fmt" "$bits" "$stage/$name.s32"
  mv "$src" "$stage/$name.raw"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$encoder" "$bits" "$channels" "$rate" "$frames" "$layout" \
    "$file" >"$stage/$name.line"
  rm -rf "$work"
}

# The committed sample: a short stereo music excerpt, kept under 100 KB.
make_sample() {
  local work=$stage/work-sample
  mkdir -p "$work"
  make_music_pcm stereo 22050 30000 s16 "$work/source.raw"
  ff -f s16le -ar 22050 -ch_layout stereo -i "$work/source.raw" \
     -c:a alac -sample_fmt s16p -ch_layout stereo "$work/sample.m4a"
  check_fixture "$work/sample.m4a" "$work/source.raw" s16 2 16 22050 "$work"
  local size
  size=$(stat -c %s "$work/sample.m4a")
  [ "$size" -lt 100000 ] || { echo "make-fixtures: sample is $size bytes, keep it under 100000" >&2; return 1; }
  mkdir -p "$(dirname "$sample")"
  mv "$work/sample.m4a" "$sample"
  rm -rf "$work"
  echo "make-fixtures: wrote $sample ($size bytes); commit it"
}

echo "make-fixtures: making ${#ALL_FIXTURES[@]} fixtures in $out"
mkdir -p "$out"
stage=$(mktemp -d "$out/.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# One job per fixture, as many at once as there are cores; a job leaves
# NAME.line behind only when its fixture passed every check.
jobs_max=$(nproc)
for line in "${ALL_FIXTURES[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  name=$(awk '{print $1}' <<<"$line")
  make_fixture "$line" >"$stage/$name.log" 2>&1 &
done
[ -f "$sample" ] || make_sample >"$stage/sample.log" 2>&1 &
wait
failed=0
for line in "${ALL_FIXTURES[@]}"; do
  name=$(awk '{print $1}' <<<"$line")
  [ -f "$stage/$name.line" ] || { failed=1; echo "--- $name"; cat "$stage/$name.log"; } >&2
done
if [ ! -f "$sample" ]; then failed=1; { echo "--- sample"; cat "$stage/sample.log"; } >&2; fi
[ "$failed" -eq 0 ] || { echo "make-fixtures: FAILED" >&2; exit 1; }
[ -s "$stage/sample.log" ] && cat "$stage/sample.log"

# add_remuxed_copy NAME COPY: $stage/COPY.m4a, a remux of fixture NAME, must
# decode to NAME's source; it shares NAME's source PCM and manifest fields.
add_remuxed_copy() {
  local name=$1 copy=$2 encoder bits channels rate frames layout
  IFS=$'\t' read -r _ encoder bits channels rate frames layout _ <"$stage/$name.line"
  check_fixture "$stage/$copy.m4a" "$stage/$name.raw" "$(container_for "$bits")" \
    "$channels" "$bits" "$rate" "$stage"
  ln "$stage/$name.s32" "$stage/$copy.s32"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$copy" "$encoder" "$bits" "$channels" "$rate" \
    "$frames" "$layout" "$copy.m4a" >"$stage/$copy.line"
}

for name in "${FASTSTART[@]}"; do
  ff -i "$stage/$name.m4a" -c copy -movflags +faststart "$stage/$name-faststart.m4a"
  python3 "$helper" moov-first "$stage/$name-faststart.m4a" || {
    echo "make-fixtures: $name-faststart: moov does not precede mdat" >&2; exit 1; }
  add_remuxed_copy "$name" "$name-faststart"
done

fragmented_names=()
for entry in "${FRAGMENTED[@]}"; do
  read -r name suffix opts <<<"$entry"
  IFS=, read -r -a frag_opts <<<"$opts"
  copy=$name-$suffix
  ff -i "$stage/$name.m4a" -c copy "${frag_opts[@]}" "$stage/$copy.m4a"
  python3 "$helper" has-fragments "$stage/$copy.m4a" || {
    echo "make-fixtures: $copy: no movie fragment" >&2; exit 1; }
  add_remuxed_copy "$name" "$copy"
  fragmented_names+=("$copy")
done

{
  printf '#name\tencoder\tbitDepth\tchannels\tsampleRate\tframes\tlayout\tfile\n'
  for line in "${FIXTURES[@]}"; do cat "$stage/$(awk '{print $1}' <<<"$line").line"; done
  for name in "${FASTSTART[@]}"; do cat "$stage/$name-faststart.line"; done
  for name in "${fragmented_names[@]}"; do cat "$stage/$name.line"; done
  for line in "${LATER_FIXTURES[@]}"; do cat "$stage/$(awk '{print $1}' <<<"$line").line"; done
} >"$stage/manifest.tsv"
{
  printf '#name\tencoder\tbitDepth\tchannels\tsampleRate\tframes\tlayout\tfile\n'
  for line in "${CAF_FIXTURES[@]}"; do cat "$stage/$(awk '{print $1}' <<<"$line").line"; done
} >"$stage/caf-manifest.tsv"
{
  printf '#name\tencoder\tbitDepth\tchannels\tsampleRate\tframes\tlayout\tfile\n'
  for line in "${MKV_FIXTURES[@]}"; do cat "$stage/$(awk '{print $1}' <<<"$line").line"; done
} >"$stage/mkv-manifest.tsv"

# make_edited LINE: an edited cut of a fixture made above, its expected PCM
# cut from that fixture's source, and its manifest line (frames: those
# the edit presents).
make_edited() {
  local name base ext in_opts out_opts edits check remux
  read -r name base ext in_opts out_opts edits check remux <<<"$1"
  local encoder bits channels rate frames layout fmt played
  IFS=$'\t' read -r _ encoder bits channels rate frames layout _ <"$stage/$base.line"
  fmt=$(container_for "$bits")
  local -a before=() after=()
  [ "$in_opts" = - ] || IFS=, read -r -a before <<<"$in_opts"
  [ "$out_opts" = - ] || IFS=, read -r -a after <<<"$out_opts"
  local file=$name.$ext cut=$stage/$name.cut.$ext
  # Called where a failure does not end the script: each step says so itself.
  ff "${before[@]}" -i "$stage/$base.m4a" -c copy "${after[@]}" "$cut" || return 1
  if [ "$edits" = - ]; then
    mv "$cut" "$stage/$file" || return 1
  else
    python3 "$helper" set-edits "$cut" "$stage/$file" "$edits" && rm "$cut" || return 1
  fi
  if [ -n "$remux" ]; then
    local -a again
    IFS=, read -r -a again <<<"$remux"
    mv "$stage/$file" "$cut" && ff -i "$cut" -c copy "${again[@]}" "$stage/$file" && rm "$cut" || return 1
  fi
  ff -ignore_editlist 1 -i "$stage/$file" -c:a "$(pcm_codec "$fmt")" -f "${fmt}le" "$stage/$name.media.raw" &&
    ff -i "$stage/$file" -c:a "$(pcm_codec "$fmt")" -f "${fmt}le" "$stage/$name.ffmpeg.raw" || return 1
  python3 "$helper" edit-expect "$stage/$file" "$stage/$base.raw" "$fmt" "$channels" "$rate" \
    "$stage/$name.media.raw" "$stage/$name.ffmpeg.raw" "$check" "$stage/$name.raw" >"$stage/$name.edit" || return 1
  head -1 "$stage/$name.edit" >&2
  played=$(tail -1 "$stage/$name.edit")
  python3 "$helper" s32 "$stage/$name.raw" "$fmt" "$bits" "$stage/$name.s32" || return 1
  rm "$stage/$name.media.raw" "$stage/$name.ffmpeg.raw" "$stage/$name.raw" "$stage/$name.edit"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$encoder" "$bits" "$channels" "$rate" "$played" \
    "$layout" "$file"
}
{
  printf '#name\tencoder\tbitDepth\tchannels\tsampleRate\tframes\tlayout\tfile\n'
  for line in "${EDITED[@]}"; do make_edited "$line" || exit 1; done
} >"$stage/edit-manifest.tsv"

# The manifests move last: a run cut short leaves none, and the build makes
# the fixtures again.
rm -f "$out"/manifest.tsv "$out"/caf-manifest.tsv "$out"/mkv-manifest.tsv "$out"/edit-manifest.tsv "$out"/*.m4a \
  "$out"/*.mov "$out"/*.mp4 "$out"/*.caf "$out"/*.mka "$out"/*.s32
mv "$stage"/*.m4a "$stage"/*.mov "$stage"/*.mp4 "$stage"/*.caf "$stage"/*.mka "$stage"/*.s32 "$out/"
mv "$stage/manifest.tsv" "$stage/caf-manifest.tsv" "$stage/mkv-manifest.tsv" "$stage/edit-manifest.tsv" "$out/"
echo "make-fixtures: $(($(wc -l <"$out/manifest.tsv") + $(wc -l <"$out/caf-manifest.tsv") + $(wc -l <"$out/mkv-manifest.tsv") + $(wc -l <"$out/edit-manifest.tsv") - 4)) fixtures, $(du -ch "$out"/*.m4a "$out"/*.mov "$out"/*.mp4 "$out"/*.caf "$out"/*.mka "$out"/*.s32 | tail -1 | cut -f1) in $out"
