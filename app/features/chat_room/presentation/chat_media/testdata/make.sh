#!/usr/bin/env bash
# Makes the small media files the media tests play: one second each, a red 160x120 picture at 10
# frames a second with a tone, no still of their own. Needs gstreamer1.0-tools beside the plugins
# scripts/install-deps.sh installs; the files are kept in the tree, so the tests do not.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
picture="videotestsrc num-buffers=10 pattern=red ! video/x-raw,width=160,height=120,framerate=10/1"
tone48="audiotestsrc num-buffers=48 samplesperbuffer=1000 ! audio/x-raw,rate=48000,channels=1"
tone44="audiotestsrc num-buffers=44 samplesperbuffer=1000 ! audio/x-raw,rate=44100,channels=1"
gst-launch-1.0 -q -e webmmux name=mux ! filesink location=clip.webm \
  $picture ! vp8enc deadline=1 target-bitrate=64000 ! mux. $tone48 ! opusenc bitrate=6000 ! mux.
gst-launch-1.0 -q -e mp4mux name=mux ! filesink location=clip.mp4 \
  $picture ! openh264enc bitrate=64000 ! h264parse ! mux. $tone44 ! avenc_aac bitrate=16000 ! mux.
gst-launch-1.0 -q -e $tone44 ! avenc_aac bitrate=16000 ! mp4mux ! filesink location=voice.m4a
gst-launch-1.0 -q -e $tone48 ! opusenc bitrate=6000 ! oggmux ! filesink location=voice.ogg
