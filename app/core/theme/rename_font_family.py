#!/usr/bin/env python3
"""Copies a font file with its family renamed in the naming table.

    rename_font_family.py <input> <output> <old family> <new family>

The family, full name and typographic family records (name ids 1, 4 and 16) that start with the old
family are renamed, in the Unicode, Macintosh and Windows encodings. The new name must be as long as
the old one, so that no offset in the file moves. Fails when the file has no naming table or no
family record (id 1) to rename.
"""
import struct
import sys


def rename(font: bytearray, old: str, new: str) -> bool:
    if len(font) < 12:
        return False
    (tables,) = struct.unpack_from(">H", font, 4)
    for t in range(tables):
        record = 12 + t * 16
        if record + 16 > len(font):
            return False
        if font[record:record + 4] != b"name":
            continue
        table, length = struct.unpack_from(">II", font, record + 8)
        end = table + length
        if table + 6 > end or end > len(font):
            return False
        count, strings = struct.unpack_from(">HH", font, table + 2)
        strings += table
        renamed_family = False
        for r in range(count):
            entry = table + 6 + r * 12
            if entry + 12 > end:
                return False
            platform, _, _, name_id, size, at = struct.unpack_from(">HHHHHH", font, entry)
            if name_id not in (1, 4, 16):
                continue
            at += strings
            # Macintosh names are one byte per character; Unicode and Windows names UTF-16BE.
            encoding = "latin-1" if platform == 1 else "utf-16-be"
            old_bytes = old.encode(encoding)
            if size < len(old_bytes) or at + size > end or font[at:at + len(old_bytes)] != old_bytes:
                continue
            font[at:at + len(old_bytes)] = new.encode(encoding)
            renamed_family = renamed_family or name_id == 1
        return renamed_family
    return False


def main() -> int:
    source, target, old, new = sys.argv[1:5]
    if len(old) != len(new):
        print(f"{new!r} must be as long as {old!r}", file=sys.stderr)
        return 1
    with open(source, "rb") as f:
        font = bytearray(f.read())
    if not rename(font, old, new):
        print(f"{source}: no family {old!r} to rename", file=sys.stderr)
        return 1
    with open(target, "wb") as f:
        f.write(font)
    return 0


if __name__ == "__main__":
    sys.exit(main())
