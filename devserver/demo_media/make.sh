#!/usr/bin/env bash
# Makes the demo chat's media files (pictures in JPEG, WebP and HEIC, a voice note, a video note, a
# call recording and a PDF) into files/, which the dev server serves at /__files__/demo/. The files
# are small and kept in the tree, so a dev server needs none of these tools; run this again after
# changing it. Needs espeak-ng, heif-enc (libheif-examples) and /usr/bin/python3 with PyAV and numpy.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/files"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

espeak-ng -v en-us -s 150 -w "$work/voice.wav" "Hi! This is a voice note from the Zorva demo chat."
espeak-ng -v en-us -s 150 -w "$work/call.wav" "Call recording. We agreed to meet tomorrow at ten."
/usr/bin/python3 "$here/encode.py" "$work" "$out"
# HEIC the way a phone's camera writes it: HEVC-coded, from the same picture.
heif-enc --quality 40 -o "$out/photo.heic" "$work/photo_heic.png" >/dev/null
ls -l "$out"
