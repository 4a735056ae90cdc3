#!/usr/bin/python3
"""Checks the localization data and turns it into the C++ text table.

The data lives in app/l10n/data:
  keys.json          every key (kind, arguments), the languages in their supported order,
                     the plural forms each language supplies and the rules that tie languages
                     together (texts the same in every language, texts fixed in every language,
                     the entries a language rightly writes as English, ...).
  texts/<code>.json  one file per language: key -> text, or key -> {category: text} for plural
                     keys. "@@locale" names the language; "@@untranslated" lists the keys that
                     still carry the English text and wait for a translator.

Text syntax: "{name}" inserts the argument "name"; "{@value}" inserts a value fixed at build time
(given with --build-value value=text); no other brace may appear.

Usage:
  generate_table.py --data DIR --check-only
  generate_table.py --data DIR --out-header H --out-source CPP [--build-value name=text ...]

Any fault in the data is printed as "error: ..." and the exit status is 1, so the build stops.
That includes an entry still equal to English where no rule allows it (sameEverywhere or the
language's sameAsEnglish list, each entry with its reason, or fixedText) and a key still listed
under "@@untranslated": every language, Russian included, is translated in full. There is no
blanket rule keeping a text English in every language: a user of another language reads each
text in that language unless a reason says why a word stands as it is there.
"""

import argparse
import json
import os
import re
import sys
from collections import OrderedDict

PLURAL_CATEGORIES = ["zero", "one", "two", "few", "many", "other"]
CXX_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept",
    "const", "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await",
    "co_return", "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast",
    "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
    "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
    "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
}
# Names the table class itself uses; a key may not shadow them.
RESERVED_MEMBERS = {"localeName", "languageCode", "of", "text", "format", "plural"}
SECTIONS = {"languages", "pluralForms", "buildValues", "keys", "sameEverywhere", "sameAsEnglish",
            "fixedText", "mustContain", "mustStartWith", "mustEndWith"}
TOKEN = re.compile(r"\{(@?)([A-Za-z_][A-Za-z0-9_]*)\}")
ARG_TYPES = {"String": "const QString&", "int": "qint64"}


class DataError(Exception):
    pass


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=OrderedDict)
    except FileNotFoundError:
        raise DataError(f"{path}: missing")
    except json.JSONDecodeError as e:
        raise DataError(f"{path}: not valid JSON: {e}")


def accessor_name(key):
    return key + "_" if key in CXX_KEYWORDS else key


class Data:
    def __init__(self, data_dir):
        self.errors = []
        self._same_as_english = None
        self._same_everywhere = None
        self.desc = load_json(os.path.join(data_dir, "keys.json"))
        self.languages = [lang["code"] for lang in self.desc["languages"]]
        self.language_names = {lang["code"]: lang["name"] for lang in self.desc["languages"]}
        self.keys = self.desc["keys"]
        self.build_values = set(self.desc.get("buildValues", []))
        self.texts = OrderedDict()
        for code in self.languages:
            self.texts[code] = load_json(os.path.join(data_dir, "texts", code + ".json"))

    def error(self, message):
        self.errors.append(message)

    def plural_forms(self, code):
        forms = self.desc["pluralForms"]
        return forms.get(code, forms["*"])

    def reasoned_keys(self, where, keys):
        """The keys of an allow-list written as key -> one-line reason (a name, an abbreviation,
        the word the language uses...); a bare list or an empty reason is a fault."""
        if not isinstance(keys, dict):
            self.error(f"keys.json: {where} must give each key a reason (key: reason)")
            return list(keys) if isinstance(keys, list) else []
        for key, reason in keys.items():
            if not isinstance(reason, str) or not reason.strip():
                self.error(f"keys.json: {where} gives '{key}' no reason")
            if key not in self.keys:
                self.error(f"keys.json: {where} names unknown key '{key}'")
        return list(keys)

    def same_everywhere(self):
        if self._same_everywhere is None:
            self._same_everywhere = self.reasoned_keys("sameEverywhere", self.desc.get("sameEverywhere", {}))
        return self._same_everywhere

    def same_as_english(self):
        """Language -> keys whose text rightly equals English there, each with its reason."""
        if self._same_as_english is not None:
            return self._same_as_english
        result = self._same_as_english = OrderedDict()
        for code, keys in self.desc.get("sameAsEnglish", {}).items():
            if code not in self.languages or code == "en":
                self.error(f"keys.json: sameAsEnglish names language '{code}' that is not translated")
            result[code] = self.reasoned_keys(f"sameAsEnglish '{code}'", keys)
        return result

    def entries(self, code):
        return OrderedDict((k, v) for k, v in self.texts[code].items() if not k.startswith("@@"))

    # ---- checks ---------------------------------------------------------------------------

    def check(self):
        if "en" not in self.languages:
            self.error("keys.json: the language list lacks English")
            return
        for section in self.desc:
            if section not in SECTIONS:
                self.error(f"keys.json: unknown section '{section}'")
        for key, spec in self.keys.items():
            if key in RESERVED_MEMBERS:
                self.error(f"keys.json: key '{key}' clashes with a member of the table")
            if spec.get("kind") not in ("plain", "formatted", "plural"):
                self.error(f"keys.json: key '{key}' has an unknown kind {spec.get('kind')!r}")
            args = spec.get("args", [])
            if spec.get("kind") == "plain" and args:
                self.error(f"keys.json: plain key '{key}' has arguments")
            if spec.get("kind") != "plain" and not args:
                self.error(f"keys.json: key '{key}' needs arguments")
            for arg in args:
                if arg.get("type") not in ARG_TYPES:
                    self.error(f"keys.json: key '{key}' argument {arg.get('name')!r} has unknown type")
            if spec.get("kind") == "plural" and [a.get("type") for a in args] != ["int"]:
                self.error(f"keys.json: plural key '{key}' must take one int count")
        for code in self.languages:
            self.check_language(code)
        self.check_rules()
        self.check_translated()

    def check_language(self, code):
        texts = self.texts[code]
        where = f"texts/{code}.json"
        if texts.get("@@locale") != code:
            self.error(f"{where}: \"@@locale\" is {texts.get('@@locale')!r}, expected {code!r}")
        entries = self.entries(code)
        for key in self.keys:
            if key not in entries:
                self.error(f"{where}: missing key '{key}'")
        for key in entries:
            if key not in self.keys:
                self.error(f"{where}: unknown key '{key}'")
        for key in texts.get("@@untranslated", []):
            if key not in self.keys:
                self.error(f"{where}: \"@@untranslated\" names unknown key '{key}'")
        for key, spec in self.keys.items():
            if key not in entries:
                continue
            value = entries[key]
            names = {a["name"] for a in spec.get("args", [])}
            if spec["kind"] == "plural":
                if not isinstance(value, dict):
                    self.error(f"{where}: plural key '{key}' needs an object of forms")
                    continue
                want = self.plural_forms(code)
                if sorted(value) != sorted(want):
                    self.error(f"{where}: plural key '{key}' has forms {sorted(value)}, "
                               f"the language needs {sorted(want)}")
                for category, text in value.items():
                    self.check_text(where, f"{key}.{category}", text, names)
            else:
                if not isinstance(value, str):
                    self.error(f"{where}: key '{key}' needs a text")
                    continue
                self.check_text(where, key, value, names)

    def check_text(self, where, label, text, names):
        if not isinstance(text, str):
            self.error(f"{where}: '{label}' is not a text")
            return
        if any(ord(c) < 0x20 and c != "\n" for c in text):
            self.error(f"{where}: '{label}' holds a control character")
        used = set()
        for m in TOKEN.finditer(text):
            if m.group(1):
                if m.group(2) not in self.build_values:
                    self.error(f"{where}: '{label}' uses unknown build value '{m.group(2)}'")
            else:
                used.add(m.group(2))
        stray = TOKEN.sub("", text)
        if "{" in stray or "}" in stray:
            self.error(f"{where}: '{label}' has a stray brace")
        if used != names:
            self.error(f"{where}: '{label}' has placeholders {sorted(used)}, "
                       f"the key takes {sorted(names)}")

    def check_rules(self):
        en = self.entries("en")
        for key in self.same_everywhere():
            for code in self.languages:
                if self.entries(code).get(key) != en.get(key):
                    self.error(f"texts/{code}.json: '{key}' must be the same in every language")
        for code, keys in self.same_as_english().items():
            for key in keys:
                if code in self.texts and self.entries(code).get(key) != en.get(key):
                    self.error(f"texts/{code}.json: '{key}' must equal the English text")
        for key, fixed in self.desc.get("fixedText", {}).items():
            for code in self.languages:
                want = fixed.get(code, fixed["*"])
                if self.entries(code).get(key) != want:
                    self.error(f"texts/{code}.json: '{key}' must read {want!r}")
        rules = [("mustContain", lambda t, p: p in t, "contain"),
                 ("mustStartWith", lambda t, p: t.startswith(p), "start with"),
                 ("mustEndWith", lambda t, p: t.endswith(p), "end with")]
        for rule, test, verb in rules:
            for key, parts in self.desc.get(rule, {}).items():
                parts = parts if isinstance(parts, list) else [parts]
                for code in self.languages:
                    value = self.entries(code).get(key)
                    forms = value.values() if isinstance(value, dict) else [value]
                    for text in forms:
                        if isinstance(text, str) and not all(test(text, p) for p in parts):
                            self.error(f"texts/{code}.json: '{key}' must {verb} {parts!r}")

    # ---- completeness ---------------------------------------------------------------------

    def check_translated(self):
        en = self.entries("en")
        allowed_everywhere = set(self.same_everywhere()) | set(self.desc.get("fixedText", {}))
        for code in self.languages:
            if code == "en":
                continue
            where = f"texts/{code}.json"
            for key in self.texts[code].get("@@untranslated", []):
                if key in self.keys:
                    self.error(f"{where}: \"@@untranslated\" still lists '{key}'")
            allowed = allowed_everywhere | set(self.same_as_english().get(code, []))
            entries = self.entries(code)
            for key in self.keys:
                if key not in allowed and key in entries and entries[key] == en.get(key):
                    self.error(f"{where}: '{key}' is still the English text (translate it, or list it "
                               f"under sameAsEnglish with the reason)")


# ---- code generation ------------------------------------------------------------------------

def utf16_len(text):
    return len(text.encode("utf-16-le")) // 2


def cxx_u16_literal(text):
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif c == "\n":
            out.append("\\n")
        elif ord(c) < 0x20:
            out.append("\\%03o" % ord(c))
        else:
            out.append(c)
    return 'u"' + "".join(out) + '"'


def compile_text(text, arg_names, build_values):
    """Replaces "{arg}" by the marker character (index + 1) and "{@value}" by its value."""
    def repl(m):
        if m.group(1):
            return build_values[m.group(2)]
        return chr(arg_names.index(m.group(2)) + 1)
    return TOKEN.sub(repl, text)


def generate(data, build_values, header_path, source_path):
    keys = list(data.keys.items())
    plural_keys = [k for k, s in keys if s["kind"] == "plural"]
    key_index = {k: i for i, (k, _) in enumerate(keys)}
    slot_count = len(keys) + len(plural_keys) * len(PLURAL_CATEGORIES)
    classes = {code: "AppLocalizations" + code[0].upper() + code[1:] for code in data.languages}

    h = []
    h.append("// Generated from app/l10n/data by app/l10n/tools/generate_table.py. Do not edit.")
    h.append("#pragma once\n")
    h.append('#include "app/l10n/localization_table.h"\n')
    h.append("#include <QList>")
    h.append("#include <QLocale>")
    h.append("#include <QString>")
    h.append("#include <QStringList>")
    h.append("#include <memory>\n")
    h.append("class QWidget;\n")
    h.append("namespace zorva {\n")
    h.append("// The text table of one language: one accessor per text key. Obtain the current table")
    h.append("// with AppLocalizations::of(widget) (see l10n/localization_scope.h); a table is")
    h.append("// immutable, and plain texts return without allocating. Keys that are C++ keywords")
    h.append("// carry a trailing underscore (delete_, register_).")
    h.append("class AppLocalizations : public LocalizationTable {")
    h.append("public:")
    h.append(f"    static constexpr int kKeyCount = {len(keys)};")
    h.append("")
    h.append("    // The table of the localization scope nearest to the widget; null when no scope exists.")
    h.append("    static const AppLocalizations* of(const QWidget* widget);")
    h.append("")
    h.append("    // The text of a key given by its name, for code that holds key names as data (message")
    h.append("    // keys): a plain text, or a text of one argument filled with `argument` as it is. Empty")
    h.append("    // for any other name.")
    h.append("    QString textForKey(QStringView key, const QString& argument = QString()) const;")
    h.append("")
    for key, spec in keys:
        i = key_index[key]
        name = accessor_name(key)
        if spec["kind"] == "plain":
            h.append(f"    QString {name}() const {{ return text({i}); }}")
        elif spec["kind"] == "formatted":
            params = ", ".join(f"{ARG_TYPES[a['type']]} {a['name']}" for a in spec["args"])
            call = ", ".join(f"FormatArg({a['name']})" for a in spec["args"])
            h.append(f"    QString {name}({params}) const {{ return format({i}, {{{call}}}); }}")
        else:
            p = plural_keys.index(key)
            arg = spec["args"][0]["name"]
            h.append(f"    QString {name}(qint64 {arg}) const {{ return plural({p}, {arg}); }}")
    h.append("")
    h.append("protected:")
    h.append("    explicit AppLocalizations(const l10n::LanguageData& data) : LocalizationTable(data) {}")
    h.append("};\n")
    for code in data.languages:
        h.append(f"// {data.language_names[code]}.")
        h.append(f"class {classes[code]} final : public AppLocalizations {{")
        h.append("public:")
        h.append(f"    {classes[code]}();")
        h.append("};\n")
    h.append("// The supported language codes in their order; the first, Russian, is the fallback.")
    h.append("const QStringList& supportedAppLanguageCodes();")
    h.append("// The supported locales (bare language codes) in the same order.")
    h.append("QList<QLocale> supportedAppLocales();")
    h.append("// A new table for a supported bare language code, or null for any other code.")
    h.append("std::unique_ptr<AppLocalizations> createAppLocalizations(QStringView languageCode);\n")
    h.append("}  // namespace zorva")

    s = []
    s.append("// Generated from app/l10n/data by app/l10n/tools/generate_table.py. Do not edit.")
    s.append('#include "app/l10n/app_localizations.h"\n')
    s.append("#include <algorithm>")
    s.append("#include <iterator>\n")
    s.append("namespace zorva {\n")
    s.append("namespace {\n")
    s.append(f"// Slots: one per key in key order, then {len(PLURAL_CATEGORIES)} per plural key")
    s.append("// (zero, one, two, few, many, other). A slot of length -1 holds no text.")
    s.append(f"constexpr int kSlotCount = {slot_count};\n")
    for code in data.languages:
        entries = data.entries(code)
        blob = []
        spans = [(0, -1)] * slot_count
        offset = 0

        def put(slot, text):
            nonlocal offset
            spans[slot] = (offset, utf16_len(text))
            blob.append(text)
            offset += utf16_len(text)

        for key, spec in keys:
            names = [a["name"] for a in spec.get("args", [])]
            value = entries[key]
            if spec["kind"] == "plural":
                base = len(keys) + plural_keys.index(key) * len(PLURAL_CATEGORIES)
                for category, text in value.items():
                    put(base + PLURAL_CATEGORIES.index(category), compile_text(text, names, build_values))
            else:
                put(key_index[key], compile_text(value, names, build_values))
        s.append(f"const char16_t kBlob_{code}[] =")
        for text in blob:
            s.append("    " + cxx_u16_literal(text))
        s.append("    ;")
        s.append(f"const l10n::TextSpan kSpans_{code}[kSlotCount] = {{")
        for i in range(0, slot_count, 8):
            s.append("    " + " ".join(f"{{{o}, {n}}}," for o, n in spans[i:i + 8]))
        s.append("};")
        s.append(f'const l10n::LanguageData kData_{code} = {{u"{code}", kBlob_{code}, kSpans_{code}, {len(keys)}, kSlotCount}};\n')
    s.append("struct KeyEntry {")
    s.append("    const char16_t* name;")
    s.append("    int slot;")
    s.append("    int argCount;  // -1: plural")
    s.append("};\n")
    s.append("// Sorted by name (UTF-16 order) for binary search.")
    s.append("const KeyEntry kKeysByName[] = {")
    for key in sorted(data.keys, key=lambda k: k.encode("utf-16-be")):
        spec = data.keys[key]
        argc = -1 if spec["kind"] == "plural" else len(spec.get("args", []))
        s.append(f'    {{u"{key}", {key_index[key]}, {argc}}},')
    s.append("};\n")
    s.append("}  // namespace\n")
    s.append("QString AppLocalizations::textForKey(QStringView key, const QString& argument) const")
    s.append("{")
    s.append("    const auto end = std::end(kKeysByName);")
    s.append("    const auto it = std::lower_bound(std::begin(kKeysByName), end, key,")
    s.append("        [](const KeyEntry& entry, QStringView name) { return QStringView(entry.name) < name; });")
    s.append("    if (it == end || QStringView(it->name) != key)")
    s.append("        return QString();")
    s.append("    if (it->argCount == 0)")
    s.append("        return text(it->slot);")
    s.append("    if (it->argCount == 1)")
    s.append("        return format(it->slot, {FormatArg(argument)});")
    s.append("    return QString();")
    s.append("}\n")
    for code in data.languages:
        s.append(f"{classes[code]}::{classes[code]}() : AppLocalizations(kData_{code}) {{}}")
    s.append("")
    s.append("const QStringList& supportedAppLanguageCodes()")
    s.append("{")
    codes = ", ".join(f'QStringLiteral("{c}")' for c in data.languages)
    s.append(f"    static const QStringList codes{{{codes}}};")
    s.append("    return codes;")
    s.append("}\n")
    s.append("QList<QLocale> supportedAppLocales()")
    s.append("{")
    s.append("    QList<QLocale> locales;")
    s.append("    for (const QString& code : supportedAppLanguageCodes())")
    s.append("        locales.append(QLocale(code));")
    s.append("    return locales;")
    s.append("}\n")
    s.append("std::unique_ptr<AppLocalizations> createAppLocalizations(QStringView languageCode)")
    s.append("{")
    for code in data.languages:
        s.append(f'    if (languageCode == u"{code}")')
        s.append(f"        return std::make_unique<{classes[code]}>();")
    s.append("    return nullptr;")
    s.append("}\n")
    s.append("}  // namespace zorva")

    write_if_changed(header_path, "\n".join(h) + "\n")
    write_if_changed(source_path, "\n".join(s) + "\n")


def write_if_changed(path, content):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--check-only", action="store_true")
    parser.add_argument("--out-header")
    parser.add_argument("--out-source")
    parser.add_argument("--build-value", action="append", default=[])
    opts = parser.parse_args()

    try:
        data = Data(opts.data)
    except DataError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    except (KeyError, TypeError) as e:
        print(f"error: keys.json is malformed: {e}", file=sys.stderr)
        return 1
    data.check()
    build_values = {}
    for item in opts.build_value:
        name, _, value = item.partition("=")
        build_values[name] = value
    if not opts.check_only:
        for name in sorted(data.build_values - set(build_values)):
            data.error(f"build value '{name}' not given")
    if data.errors:
        for message in data.errors:
            print(f"error: {message}", file=sys.stderr)
        print(f"l10n data check failed with {len(data.errors)} error(s)", file=sys.stderr)
        return 1

    if opts.check_only:
        return 0
    if not opts.out_header or not opts.out_source:
        parser.error("--out-header and --out-source are needed unless --check-only")
    generate(data, build_values, opts.out_header, opts.out_source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
