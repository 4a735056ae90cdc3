#!/usr/bin/python3
"""Refuses an include that breaks the direction of the layers, and a loop of includes.

Every app library builds with one include root, so the compiler alone would accept any include.
The build runs this check before it compiles the app; an include that breaks a rule stops the
build with the file, the line and the rule it broke:

- upward include: a core layer includes a layer above it (the table LAYERS);
- core reaches a feature: a file of app/core or app/l10n includes a feature or start-up;
- start-up included: a file below start-up includes app/startup;
- data includes presentation: a feature's data/ includes that feature's presentation/;
- feature reach: a feature includes another feature's file other than its domain/ or its
  module header (app/features/<f>/<f>_module.h); a feature's own module, which wires it into the
  app beside the composition root, may name what it connects; a feature grown out of another (the
  table PARTS) reaches all of the one it grew from, and a data layer builds on another feature's
  data only through the headers of SHARED_DATA;
- feature circle: a feature includes a feature that includes it back, directly or around a longer
  loop, so that neither can be built, changed or understood without the other (test code aside);
- locator outside start-up: code outside app/startup and the tests calls sl();
- REST client in presentation: a feature's presentation/ includes the REST client
  (app/core/api/dio_client.h); a screen reaches the server through its feature's data layer;
- hidden accessor: a file of app/ declares a static instance() or current() without arguments, a
  process-wide object any code can reach; the one who needs it is handed it by its owner;
- include cycle: file A includes B includes ... A.

Test code (a *_test.cpp, a *_test_support.h, a testing/ folder) stands beside the layers and
may include what it tests; it still takes part in the cycle check.

    check_layers.py [--no-allow-list] <source root>
        exit 0: every include keeps the rules; 1: it does not. --no-allow-list applies none of
        ALLOWED (for a tree other than the app's own, such as the probes in cmake/layer_probe).
"""

import os
import re
import sys

# Folder (or one file, or a file's stem for its .h and .cpp) -> the folders its files may include,
# besides their own. A folder not listed here is checked only by the rules below the table.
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
    # The voice session takes its token from its owner and its audio through small interfaces;
    # the engine's audio plugins stand behind those in one adapter.
    "app/core/voice": ["app/core/utils"],
    "app/core/voice/plugin_voice_audio": ["app/core/utils", "app/core/voice", "engine"],
    # A voice note that hears the running call's microphone records through the engine's recorder.
    "app/core/voice/call_aware_recording": ["app/core/utils", "app/core/voice", "app/core/voice/plugin_voice_audio",
                                            "engine"],
    # The media-room client: rooms, their participants and events, over the dev server's hub.
    "app/core/media_room": ["app/core/utils"],
    # The client that loads the LiveKit client's library from beside the engine at the first room.
    "app/core/media_room/room_client_library": ["app/core/utils", "app/core/media_room", "engine"],
    "app/l10n": ["app/core/utils"],
    # The UI kit: the theme, and the desktop kit built on it.
    "app/core/theme": ["app/core/utils"],
    "app/core/desktop": ["app/core/utils", "app/core/theme", "engine"],
    # The main window's set-up and its saved place; the signed-in frame on the kit; the desktop
    # parts start-up brings up first (window, tray, notifications) and the frame's link to the router.
    "app/core/desktop/window": ["app/core/utils", "app/core/storage", "engine"],
    # The frame's section names and title follow the window's language.
    "app/core/desktop/shell": ["app/core/utils", "app/core/theme", "app/core/desktop", "app/core/keyboard_shortcuts",
                               "app/l10n"],
    "app/core/desktop/services": ["app/core/utils", "app/core/theme", "app/core/desktop", "app/core/desktop/window",
                                  "app/core/desktop/shell", "app/core/desktop_tray", "app/core/notifications",
                                  "app/core/router", "engine"],
    "app/core/services": ["app/core/utils", "app/core/api", "app/core/storage", "app/core/theme", "engine"],
    "app/core/files": ["app/core/utils"],
    # Why a file from outside was not taken, in the window's language.
    "app/core/files/incoming_file_refusal": ["app/core/utils", "app/core/files", "app/l10n"],
    "app/core/keyboard_shortcuts": [],
    "app/core/desktop_tray": ["engine"],
    # The locator, and the adapter that keeps the REST client's tokens in secure storage. The
    # feature module interface beside them (feature_module.h) is what the features implement and is
    # not listed; the composition root that installs the modules lives in app/startup.
    "app/core/di/service_locator": [],
    "app/core/di/secure_auth_token_store": ["app/core/api", "app/core/storage"],
    # The router's own pages (placeholders, the error page) speak the window's language.
    "app/core/router": ["app/core/utils", "app/core/theme", "app/core/desktop", "app/core/storage",
                        "app/core/di/service_locator", "app/l10n", "engine"],
    "app/core/url_scheme": ["app/core/utils", "app/core/router", "engine"],
    "app/core/notifications": ["app/core/utils", "app/core/platform"],
    # The platform's facilities (call kit, biometrics, the mesh's radio link...) and their desktop
    # stand-ins.
    "app/core/platform": ["app/core/utils", "app/core/router", "app/core/files", "engine"],
    "app/core/widgets": ["app/core/utils", "app/core/theme"],
    # Another user's presence in the words of the window's language, which sits below the kit.
    "app/core/widgets/presence_label": ["app/core/utils", "app/core/theme", "app/l10n"],
    # A device's name and icon from its description, in the window's language.
    "app/core/widgets/device_name": ["app/core/utils", "app/l10n"],
    # Links in text open app locations through the router; an outside address that may not be what
    # it shows is opened only after the kit's question, in the window's language.
    # Sharing the desktop's way: the clipboard, the save dialog and a bar in the window's language.
    "app/core/widgets/desktop_share": ["app/core/utils", "app/core/theme", "app/l10n", "engine"],
    "app/core/widgets/linkified_text": ["app/core/utils", "app/core/theme", "app/core/router", "app/core/widgets",
                                        "app/l10n", "engine"],
}

# The folders below every feature, which never include a feature or start-up.
CORE = ("app/core", "app/l10n")
FEATURES = "app/features"
STARTUP = "app/startup"
# Besides start-up itself, what may include start-up: the library's entry point, and the developer
# galleries and benchmarks that start the whole app.
STARTUP_USERS = ("app/main.h", "app/main.cpp", "tools/", "bench/")
# The locator's own files declare and define sl().
LOCATOR_HOME = ("app/core/di/service_locator.h", "app/core/di/service_locator.cpp")
# The REST client, which a screen reaches only through a repository or another data-layer class.
REST_CLIENT = "app/core/api/dio_client.h"

# A feature grown out of another -> the feature it grew from: the chat room and the conversation
# list are the messenger's screens, built on its state holder, data and chat kit.
PARTS = {"chat_room": "messenger", "conversations": "messenger"}
# Data-layer headers another feature's data layer may build on: the messenger's calls to the server,
# over which the groups and the contact requests make theirs.
SHARED_DATA = ("app/features/messenger/data/messenger_remote_data_source.h",)

# Breaches of the rules that are still in the tree and are being taken out; each entry is
# (rule, file, the header it includes, "sl()", or "*" for every header of that rule). The check
# fails on a breach that is not listed, and on an entry that no longer matches, so the list only
# shrinks. It is empty: every include of the app keeps the rules.
ALLOWED = set()

SCANNED = ("app", "engine", "host", "bench", "tools")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LOCATOR_CALL = re.compile(r"(?<![\w.>:])sl\s*\(\s*\)")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
# A static member function instance() or current() without arguments, its declaration possibly
# over several lines; not a call (QCoreApplication::instance()) nor a static local set from one.
HIDDEN_ACCESSOR = re.compile(r"\bstatic\b[^;{}()=]*?(?<!::)\b(instance|current)\s*\(\s*(?:void\s*)?\)")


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


def under(path, folder):
    return path.startswith(folder + "/")


def is_test(path):
    stem = os.path.splitext(os.path.basename(path))[0]
    return stem.endswith(("_test", "_test_support")) or "/testing/" in "/" + path


def feature_of(path):
    """(feature, the path inside the feature) for a file below app/features, else None."""
    if not under(path, FEATURES):
        return None
    parts = path[len(FEATURES) + 1:].split("/", 1)
    return (parts[0], parts[1]) if len(parts) == 2 else None


def sources(root):
    """Every .h and .cpp file below the scanned folders, relative to the root, sorted."""
    found = []
    for top in SCANNED:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    found.append(os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/"))
    return sorted(found)


def include_faults(rel, header):
    """(rule, explanation) for each rule the include of `header` from `rel` breaks."""
    faults = []
    if under(rel, CORE[0]) or under(rel, CORE[1]):
        if under(header, FEATURES) or under(header, STARTUP):
            return [("core reaches a feature", "core may not include a feature or start-up")]
    layer = layer_of(rel)
    if layer is not None and not allowed(layer, header):
        faults.append(("upward include", f"{layer} may not include \"{header}\" "
                                         f"(it may include {', '.join(LAYERS[layer]) or 'nothing outside itself'})"))
    if under(header, STARTUP) and not under(rel, STARTUP) and not rel.startswith(STARTUP_USERS):
        faults.append(("start-up included", "only start-up, the entry point and the galleries include app/startup"))
    own, target = feature_of(rel), feature_of(header)
    if own and own[1].startswith("presentation/") and header == REST_CLIENT:
        faults.append(("REST client in presentation", f"the presentation of {own[0]} reaches the server "
                                                      f"through a data-layer class of {own[0]}, never the REST "
                                                      f"client"))
    if own and target:
        if own[0] == target[0]:
            if own[1].startswith("data/") and target[1].startswith("presentation/"):
                faults.append(("data includes presentation", f"the data of {own[0]} may not include its presentation"))
        elif own[1] in (f"{own[0]}_module.cpp", f"{own[0]}_module.h"):
            # A module wires its feature into the app: like the composition root that installs it,
            # it names the services and screens of the features it connects.
            pass
        elif PARTS.get(own[0]) == target[0] and target[1] != f"{target[0]}_module.cpp":
            pass
        elif own[1].startswith("data/") and header in SHARED_DATA:
            pass
        elif not (target[1].startswith("domain/") or target[1] == f"{target[0]}_module.h"):
            faults.append(("feature reach", f"{own[0]} reaches {target[0]} only through "
                                            f"app/features/{target[0]}/domain/ or {target[0]}_module.h"))
    return faults


def cycles(graph):
    """The include loops of the graph (file -> the files it includes), each as the path of one
    loop through a strongly connected group of files (Tarjan's algorithm, without recursion)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1 or node in graph[node]:
                    groups.append(sorted(group))
    loops = []
    for group in sorted(groups):
        # The shortest way from the group's first file back to itself, inside the group.
        first, members = group[0], set(group)
        previous, frontier = {first: None}, [first]
        end = None
        while frontier and end is None:
            following = []
            for node in frontier:
                for child in sorted(graph[node]):
                    if child == first:
                        end = node
                        break
                    if child in members and child not in previous:
                        previous[child] = node
                        following.append(child)
                if end is not None:
                    break
            frontier = following
        path = [first]
        node = end
        while node is not None and node != first:
            path.append(node)
            node = previous[node]
        loops.append([first] + list(reversed(path[1:])) + [first])
    return loops


def check(root):
    """The faults as (rule, file, what it includes or "sl()", the line to print)."""
    faults = []
    files = sources(root)
    present = set(files)
    graph = {rel: set() for rel in files}
    for rel in files:
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            if header in present:
                graph[rel].add(header)
            if is_test(rel) or not header.startswith(("app/", "engine/")):
                continue
            for rule, why in include_faults(rel, header):
                faults.append((rule, rel, header, f"{rule}: {rel}:{number}: {why} (\"{header}\")"
                               if rule != "upward include" else f"{rule}: {rel}:{number}: {why}"))
        code = COMMENT.sub(lambda c: "\n" * c.group(0).count("\n"), text)
        if not is_test(rel) and under(rel, "app"):
            for m in HIDDEN_ACCESSOR.finditer(code):
                number = code.count("\n", 0, m.start(1)) + 1
                faults.append(("hidden accessor", rel, f"{m.group(1)}()",
                               f"hidden accessor: {rel}:{number}: a static {m.group(1)}() is a process-wide "
                               f"object anyone can reach; let its owner hand it to those who need it"))
        if not is_test(rel) and not under(rel, STARTUP) and rel not in LOCATOR_HOME:
            for number, line in enumerate(code.splitlines(), 1):
                if LOCATOR_CALL.search(line):
                    faults.append(("locator outside start-up", rel, "sl()",
                                   f"locator outside start-up: {rel}:{number}: only app/startup and the tests "
                                   f"call sl(); take the services as arguments"))
    for loop in cycles(graph):
        faults.append(("include cycle", loop[0], loop[1], "include cycle: " + " -> ".join(loop)))
    faults.extend(feature_circles(graph))
    return faults


def feature_circles(graph):
    """A fault for each loop between features, from the includes of code that is not a test: the
    features must form a order in which each is built on those below it only."""
    features = {}
    witness = {}
    for rel, headers in graph.items():
        own = feature_of(rel)
        if own is None or is_test(rel):
            continue
        for header in headers:
            target = feature_of(header)
            if target is None or target[0] == own[0]:
                continue
            features.setdefault(own[0], set()).add(target[0])
            witness.setdefault((own[0], target[0]), (rel, header))
    nodes = {name: set(edges) for name, edges in features.items()}
    for edges in list(nodes.values()):
        for name in edges:
            nodes.setdefault(name, set())
    faults = []
    for loop in cycles(nodes):
        steps = []
        for a, b in zip(loop, loop[1:]):
            rel, header = witness[(a, b)]
            steps.append(f"{a} -> {b} ({rel} includes \"{header}\")")
        faults.append(("feature circle", loop[0], loop[1],
                       "feature circle: " + "; ".join(steps) + "; move what they share to the lower one "
                       "or to app/core, and the wiring to the higher one's module"))
    return faults


def main():
    args = sys.argv[1:]
    allow = ALLOWED
    if args[:1] == ["--no-allow-list"]:
        allow = set()
        args = args[1:]
    if len(args) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    faults = check(args[0])
    status = 0
    seen = set()
    for rule, rel, target, text in faults:
        listed = {key for key in ((rule, rel, target), (rule, rel, "*")) if key in allow}
        seen |= listed
        if not listed:
            print(text, file=sys.stderr)
            status = 1
    for rule, rel, target in sorted(allow - seen):
        print(f"allow-list entry no longer needed: ({rule!r}, {rel!r}, {target!r}); remove it from "
              f"cmake/check_layers.py", file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
