#!/usr/bin/env bash
# Regenerates the Python modules of the LiveKit protocol (pb/) from protos/.
# Usage: gen_pb.sh [output folder]   (default: the pb/ folder beside this script)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/pb}"
mkdir -p "$out/logger"
(cd "$here/protos" && protoc -I. -I/usr/include --python_out="$out" \
  livekit_rtc.proto livekit_models.proto livekit_metrics.proto logger/options.proto)
# protoc writes top-level imports; the modules live in a package.
sed -i -E 's/^import (livekit_[a-z]+_pb2) as/from . import \1 as/; s/^from logger import/from .logger import/' "$out"/*.py
sed -i -E 's/^import (livekit_[a-z]+_pb2) as/from .. import \1 as/' "$out"/logger/*.py
touch "$out/__init__.py" "$out/logger/__init__.py"
