#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Zorva Desk needs.
# Safe to run again; works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git clang-format lld
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev qt6-multimedia-dev
  qt6-translations-l10n libqt6svg6
  # Pictures phones send: WebP (and TIFF, ICNS...) through Qt's own image-format plugins, HEIC
  # through libheif in the engine's image-format plugin (which also encodes HEIC for its tests).
  qt6-image-formats-plugins libheif-dev
  qcoro-qt6-dev qtkeychain-qt6-dev
  libssl-dev libsqlite3-dev libicu-dev libmd4c-dev libqrencode-dev libopus0
  # The camera code scanner's QR decoder (loaded with the media library, not at start).
  libzxing-dev
  # Qt Multimedia's GStreamer back end: the camera source (v4l2) and MP4 muxing, and the AAC
  # encoder and decoders for voice notes, video notes and videos.
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  # Its sound input and output go through the sound server (pulsesrc, pulsesink).
  gstreamer1.0-pulseaudio
  # The media tests run players and the recorder against a private sound server of their own.
  pulseaudio
  fonts-inter fonts-material-design-icons-iconfont
  # Scripts Inter lacks (Arabic, Devanagari, Bengali, Gurmukhi, Tamil, Telugu, CJK, Hangul...):
  # Inter stays the first family and Qt falls back to these per character.
  fonts-noto-core fonts-noto-cjk
  # Emoji in messages, reactions and previews are drawn in colour rather than as empty boxes.
  fonts-noto-color-emoji
  python3-aiohttp python3-socketio
  # The dev server's media room server: WebRTC (aiortc, with PyAV), the LiveKit protocol's
  # protobuf modules (and protoc with the well-known types, to regenerate them; the app's room
  # client generates its C++ messages from the same files with them), and the network namespace its
  # SDK peer test runs in.
  python3-aiortc python3-av python3-protobuf protobuf-compiler libprotobuf-dev iproute2
  # The app's call rooms: WebRTC through GStreamer (webrtcbin, with libnice for ICE, whose agent the
  # room limits to loopback for a media server on the same computer), the voice processor
  # (webrtcdsp) and Opus.
  gstreamer1.0-nice gstreamer1.0-plugins-base libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  libgstreamer-plugins-bad1.0-dev libnice-dev
  # The dev server's scripted voice peer speaks its replies (a tone without it), and its room
  # translator speaks each language's track with it.
  espeak-ng
  # A TURN server the room test starts on loopback, to carry a call that may use relays only.
  coturn
  # The dev server signs and checks mesh device certificates (Ed25519).
  python3-cryptography
  # The mesh's interop test runs an independent Noise implementation as the other peer.
  python3-dissononce
  xvfb xauth dbus-daemon
  # The secure store's keyring reader is tested against a real keyring daemon on a private bus.
  gnome-keyring
  # The host's desktop entries are checked against the freedesktop rules (desktop-file-validate).
  desktop-file-utils
  g++-mingw-w64-x86-64 mingw-w64-tools
  # The fuzz targets (fuzz/, scripts/fuzz.sh): clang, and libFuzzer with the sanitizer runtimes.
  clang libclang-rt-14-dev
)

# The room server's SDK peer test runs the official LiveKit Node SDK (Node 18 or newer, with npm);
# a Node that already brings its own npm is kept.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "[install-deps] installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "[install-deps] all packages present"
fi
