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

# Folder (or one file, or a file's stem for its .h and .cpp) -> the folders its files may include,
# besides their own. A folder not listed here is not checked (features, start-up and the
# composition root sit on top and may include what they use).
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
    # The realtime session reads its token and base URL from the REST client's layer.
    "app/core/realtime": ["app/core/utils", "app/core/api"],
    "app/l10n": ["app/core/utils"],
    # The UI kit: the theme, and the desktop kit built on it.
    "app/core/theme": ["app/core/utils"],
    "app/core/desktop": ["app/core/utils", "app/core/theme", "engine"],
    # The main window's set-up and its saved place; the signed-in frame on the kit; the desktop
    # parts start-up brings up first (window, tray, notifications) and the frame's link to the router.
    "app/core/desktop/window": ["app/core/utils", "app/core/storage", "engine"],
    "app/core/desktop/shell": ["app/core/utils", "app/core/theme", "app/core/desktop", "app/core/keyboard_shortcuts"],
    "app/core/desktop/services": ["app/core/utils", "app/core/theme", "app/core/desktop", "app/core/desktop/window",
                                  "app/core/desktop/shell", "app/core/desktop_tray", "app/core/notifications",
                                  "app/core/router", "engine"],
    "app/core/services": ["app/core/utils", "app/core/api", "app/core/storage", "app/core/theme", "engine"],
    "app/core/files": ["app/core/utils"],
    "app/core/keyboard_shortcuts": [],
    "app/core/desktop_tray": ["engine"],
    # The locator, and the adapter that keeps the REST client's tokens in secure storage. The
    # feature module interface beside them (feature_module.h) is what the features implement and is
    # not listed; the composition root that installs the modules lives in app/startup.
    "app/core/di/service_locator": [],
    "app/core/di/secure_auth_token_store": ["app/core/api", "app/core/storage"],
    "app/core/router": ["app/core/utils", "app/core/theme", "app/core/desktop", "app/core/storage",
                        "app/core/di/service_locator", "engine"],
    "app/core/url_scheme": ["app/core/utils", "app/core/router", "engine"],
    "app/core/notifications": ["app/core/utils", "app/core/platform"],
    # The platform's stand-ins; the mesh keeps its transport interface, which a stand-in implements.
    "app/core/platform": ["app/core/router", "app/features/mesh/domain", "engine"],
    "app/core/widgets": ["app/core/utils", "app/core/theme"],
    # Links in text open app locations through the router.
    "app/core/widgets/linkified_text": ["app/core/utils", "app/core/theme", "app/core/router", "engine"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The listed folder a source-root-relative path belongs to, the longest match."""
    best = None
    for folder in LAYERS:
        if path == folder or path.startswith(folder + "/") or path in (folder + ".h", folder + ".cpp"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def allowed(layer, header):
    """A header of a listed layer is allowed when that layer is the file's own or one it names (a
    deeper listed folder is a layer of its own, so naming "app/core/desktop" does not admit
    "app/core/desktop/shell"); any other header when it lies in a folder the layer names."""
    own = layer_of(header)
    if own is not None:
        return own == layer or own in LAYERS[layer]
    return any(header.startswith(folder + "/") for folder in LAYERS[layer])


def sources(root):
    """Every .h and .cpp file a listed entry (a folder, or one file) holds, each once."""
    seen = set()
    for entry in LAYERS:
        top = os.path.join(root, entry)
        if os.path.isfile(top):
            seen.add(entry)
            continue
        stem_files = [entry + ext for ext in (".h", ".cpp") if os.path.isfile(top + ext)]
        if stem_files:
            seen.update(stem_files)
            continue
        for dirpath, _, files in os.walk(top):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    seen.add(os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/"))
    return sorted(seen)


def check(root):
    faults = []
    for rel in sources(root):
        # A test is its own executable beside the code it tests, not part of the layer.
        if rel.endswith("_test.cpp"):
            continue
        layer = layer_of(rel)
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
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
