#!/usr/bin/python3
"""Refuses an include that runs from a lower layer up to a higher one.

Every app library builds with one include root, so the compiler alone would accept any include.
The build runs this check before it compiles the app; a file of a layer below that includes a
header of a layer above stops the build with the file, the line and the rule it broke.

    check_layers.py <source root>      exit 0: every include keeps the direction; 1: it does not
"""

import os
import re
import sys

# Folder -> the folders its files may include, besides their own. A folder not listed here is not
# checked (features, start-up and the composition root sit on top and may include what they use).
# A port (an interface a lower layer declares and a higher one implements) is how a lower layer
# reaches up; never an include.
LAYERS = {
    "app/core/utils": [],
    # The share helper sits with the utilities but anchors the engine's share sheet at a widget; it
    # builds into the platform library, which links Widgets and the engine.
    "app/core/utils/share_helper.cpp": ["app/core/utils", "engine"],
    "app/core/bloc": ["app/core/utils"],
    "app/core/api": ["app/core/utils"],
    "app/core/storage": ["app/core/utils", "engine"],
    "app/core/realtime": ["app/core/utils"],
    "app/l10n": ["app/core/utils"],
    "app/core/services": ["app/core/utils", "app/core/api", "app/core/storage", "app/core/theme", "engine"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The listed folder a source-root-relative path belongs to, the longest match."""
    best = None
    for folder in LAYERS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def allowed(layer, header):
    if header.startswith(layer + "/"):
        return True
    return any(header.startswith(folder + "/") for folder in LAYERS[layer])


def walk(top):
    """(folder, file names) under a listed folder, or the one listed file."""
    if os.path.isfile(top):
        return [(os.path.dirname(top), [os.path.basename(top)])]
    return ((dirpath, files) for dirpath, _, files in os.walk(top))


def check(root):
    faults = []
    for folder in LAYERS:
        top = os.path.join(root, folder)
        for dirpath, files in walk(top):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                layer = layer_of(rel)
                if layer != folder:
                    continue  # a deeper listed folder checks it
                # A test is its own executable beside the code it tests, not part of the layer.
                if name.endswith("_test.cpp"):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        header = m.group(1)
                        if not header.startswith(("app/", "engine/")):
                            continue
                        if not allowed(layer, header):
                            faults.append(f"{rel}:{number}: {layer} may not include \"{header}\" "
                                          f"(it may include {', '.join(LAYERS[layer]) or 'nothing outside itself'})")
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print("upward include: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
