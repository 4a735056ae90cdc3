#!/usr/bin/python3
"""Refuses string literals that hold Cyrillic or Arabic letters outside the localization table.

Every text a user sees comes from the table (app/l10n/data), in the reader's language; a literal in
Russian or Arabic is a text that an English reader meets untranslated, and log lines stay English.
The build runs this check before it compiles the app; each such literal stops the build with the
file, the line and the text:

- literal text: a string or character literal (any prefix, raw strings too, \\u escapes decoded)
  with a Cyrillic or Arabic letter, in a .h or .cpp file below app/, engine/ or host/.

Not checked: app/l10n/ (the table itself), test code (a *_test.cpp, a *_test_support.h, a testing/
folder), comments.

Words no user sees (a prompt for the AI model, a word of the server's protocol recognised in its
data) may stay where the domain or data layer keeps them: each such file is listed, with its
reason, in cmake/literal_allow_list.txt, one "path: reason" per line. A screen's text still waiting
for the table is listed with a reason that begins with "pending". An entry without a reason, an
entry for a file under presentation/ that is not pending, and an entry whose file no longer holds
such a literal fail the check, so the list only shrinks.

    check_literals.py [--no-allow-list | --allow-list <file>] <source root>
        exit 0: no literal is refused; 1: at least one is (each printed on stderr). The probes of
        cmake/literal_probe run without the list, or with a list of their own.
"""

import os
import re
import sys

SCANNED = ("app", "engine", "host")
SKIPPED = ("app/l10n/",)
ALLOW_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "literal_allow_list.txt")

# Letters of the scripts refused in literals: Cyrillic (with its supplement and extensions) and
# Arabic (with its supplement, extended blocks and presentation forms).
SCRIPT = re.compile("[\u0400-\u052F\u1C80-\u1C8F\u2DE0-\u2DFF\uA640-\uA69F"
                    "\u0600-\u06FF\u0750-\u077F\u0870-\u08FF\uFB50-\uFDFF\uFE70-\uFEFF]")

# Comments and literals, in the order the compiler meets them. A number with digit separators is
# matched first so that its 1'000 opens no character literal.
TOKEN = re.compile(
    r"""(?P<number>(?<![\w.])\d\w*(?:'\w+)+)
      | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s"]{0,16})\((?P<rawbody>.*?)\)(?P=delim)")
      | (?P<string>(?:u8|u|U|L)?"(?P<body>(?:\\.|[^"\\\n])*)")
      | (?P<char>(?:u8|u|U|L)?'(?P<charbody>(?:\\.|[^'\\\n])+)')
      | (?P<comment>//[^\n]*|/\*.*?\*/)
    """,
    re.X | re.S,
)
ESCAPE = re.compile(r"\\u([0-9A-Fa-f]{4})|\\U([0-9A-Fa-f]{8})")


def is_test(path):
    stem = os.path.splitext(os.path.basename(path))[0]
    return stem.endswith(("_test", "_test_support")) or "/testing/" in "/" + path


def sources(root):
    """Every checked .h and .cpp file below the scanned folders, relative to the root, sorted."""
    found = []
    for top in SCANNED:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                if not rel.startswith(SKIPPED) and not is_test(rel):
                    found.append(rel)
    return sorted(found)


def decoded(body):
    """The literal's text with its universal character names written out."""
    def name(m):
        try:
            return chr(int(m.group(1) or m.group(2), 16))
        except ValueError:
            return ""
    return ESCAPE.sub(name, body)


def literals(text):
    """(line, text) of every string and character literal holding a refused letter."""
    found = []
    # Most files hold no such letter at all, written out or escaped.
    if not SCRIPT.search(text) and "\\u" not in text and "\\U" not in text:
        return found
    for m in TOKEN.finditer(text):
        if m.group("raw") is not None:
            body = m.group("rawbody")
        elif m.group("string") is not None:
            body = decoded(m.group("body"))
        elif m.group("char") is not None:
            body = decoded(m.group("charbody"))
        else:
            continue
        if SCRIPT.search(body):
            line = text.count("\n", 0, m.start()) + 1
            found.append((line, m.group(0)))
    return found


def read_allow_list(path):
    """(path -> reason, faults of the list itself)."""
    entries, faults = {}, []
    if not os.path.exists(path):
        return entries, faults
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            rel, _, reason = line.partition(":")
            rel, reason = rel.strip(), reason.strip()
            where = f"{os.path.basename(path)}:{number}"
            if not reason:
                faults.append(f"allow-list entry without a reason: {where}: {rel}")
            elif "/presentation/" in "/" + rel and not reason.startswith("pending"):
                faults.append(f"allow-list entry in presentation: {where}: {rel} (words no user sees belong in "
                              f"the domain or data layer)")
            entries[rel] = reason
    return entries, faults


def main():
    args = sys.argv[1:]
    allow_list = ALLOW_LIST
    if args[:1] == ["--no-allow-list"]:
        allow_list = None
        args = args[1:]
    elif args[:1] == ["--allow-list"] and len(args) > 1:
        allow_list = args[1]
        args = args[2:]
    if len(args) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = args[0]
    allowed, faults = read_allow_list(allow_list) if allow_list else ({}, [])
    status = 1 if faults else 0
    for fault in faults:
        print(fault, file=sys.stderr)
    seen = set()
    for rel in sources(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            found = literals(f.read())
        if not found:
            continue
        if rel in allowed:
            seen.add(rel)
            continue
        for line, literal in found:
            shown = literal if len(literal) <= 60 else literal[:57] + "..."
            print(f"literal text: {rel}:{line}: {shown}: a text users see comes from the localization table "
                  f"(app/l10n/data); a word no user sees goes to the domain or data layer and "
                  f"cmake/literal_allow_list.txt with its reason", file=sys.stderr)
            status = 1
    for rel in sorted(set(allowed) - seen):
        print(f"allow-list entry no longer needed: {rel}; remove it from {os.path.basename(allow_list)}",
              file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
