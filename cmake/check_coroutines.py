#!/usr/bin/python3
"""Refuses the coroutine shapes GCC 12 compiles wrongly.

GCC 12 mishandles a co_await that only some paths of an expression reach, and some objects an
awaited expression builds before it suspends: with a co_await in each arm of a `?:`, a tap on one
bot tile asked the server for both bot chats and the answer was destroyed twice (a use after free
far from the line); `&&` and `||` make a wait conditional in the same way; and a lambda's captures,
the members of a braced aggregate (`T{a}`, even `T{}`) and a `?:`'s value built inside an awaited
expression are destroyed twice. The build runs this check before it compiles the app; each shape
stops the build with the file, the line and the rule:

- co_await in a condition: a co_await in an operand of `?:`, `&&` or `||`;
- lambda in a co_await: a lambda inside the operand of a co_await;
- braced temporary in a co_await: a braced list (`T{...}`, `{...}`) inside the operand of a
  co_await;
- conditional in a co_await: a `?:` inside the operand of a co_await;
- co_await among arguments: a co_await as one of several arguments of a call or items of a
  braced list.

Plain statements with named locals are the safe form: the lambda, the braced value or the
conditional's result first, then the wait into a local of its own.

    const auto decode = [](const QJsonValue& body) { return Item::fromJson(body); };
    const Item item = co_await dio.get<Item>(path, QueryParams(), decode);
    const QString id = analyst ? co_await openAnalyst() : co_await openInformer();   // refused

Comments, string and character literals and preprocessor lines are not code here, so a `?:` on a
line that mentions co_await in a comment or a string, or a `case X: co_await f();`, is no fault.

    check_coroutines.py <source root>
        exit 0: no shape is found; 1: at least one is (each printed on stderr).
"""

import os
import re
import sys

SCANNED = ("app", "engine", "host", "bench", "tools")

# Literals, comments and preprocessor lines, which are not code here: each becomes a "0" (an
# operand) or nothing, keeping its line breaks. Outside a literal or a comment a # only opens a
# directive. A number with digit separators is matched first so that its 1'000 opens no
# character literal. The look-ahead lets every other character through at once.
BLANK = re.compile(
    r"""(?=[\d"'/\#uULR])
    (?: (?P<number>(?<![\w.])\d\w*(?:'\w+)+)
      | (?P<literal>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s"]{0,16})\(.*?\)(?P=delim)"
          | (?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"
          | (?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
      | (?P<comment>//[^\n]*|/\*.*?\*/)
      | (?P<directive>\#(?:[^\n]*\\\n)*[^\n]*) )
    """,
    re.X | re.S,
)
TOKEN = re.compile(r"[A-Za-z_]\w*|\.?\d(?:[eEpP][+-]|[\w.'])*|\.\.\.|<=>|<<=|>>=|->\*|::|->|\+\+|--|&&|\|\||==|!="
                   r"|<=|>=|\+=|-=|\*=|/=|%=|&=|\|=|\^=|<<|\.\*|\S")
OPENERS = {"(": ")", "[": "]", "{": "}"}
CLOSERS = {")", "]", "}"}
ASSIGN = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
# Words after which an expression starts (never a callee or an operand's end).
STARTERS = {"return", "co_return", "co_yield", "co_await", "throw", "case", "else", "do"}
CONTROL = {"if", "while", "for", "switch", "catch"}
# What comes right before the `{` of a body or a compound statement (a braced list follows a name,
# an operator or a word such as return).
BLOCK_AFTER = {")", ":", "else", "do", "try", "mutable", "noexcept", "override", "final", "const", "{", "}", ";"}


def blank(m):
    kind = m.lastgroup if m.lastgroup != "delim" else "literal"
    piece = m.group(0)
    if kind == "number":
        return piece
    return ("0" if kind == "literal" else " ") + "\n" * piece.count("\n")


def tokens_of(text):
    """The code tokens of a C++ file, each with its line: no comments, no preprocessor lines, a
    literal is the token "0"."""
    texts, lines = [], []
    for number, line in enumerate(BLANK.sub(blank, text).split("\n"), 1):
        found = TOKEN.findall(line)
        if found:
            texts += found
            lines += [number] * len(found)
    return texts, lines


def is_word(text):
    return text[:1].isalpha() or text[:1] == "_"


class Tree:
    """Tokens with their brackets matched: `match[i]` for an opener or a closer, `parent[i]` the
    opener of the innermost group around token i (-1 at the top)."""

    def __init__(self, texts, lines):
        self.x, self.lines = texts, lines
        n = len(texts)
        self.match, self.parent = [-1] * n, [-1] * n
        stack = []
        for i, text in enumerate(texts):
            self.parent[i] = stack[-1] if stack else -1
            if text in OPENERS:
                stack.append(i)
            elif text in CLOSERS and stack and OPENERS[texts[stack[-1]]] == text:
                opener = stack.pop()
                self.match[opener], self.match[i] = i, opener
                self.parent[i] = stack[-1] if stack else -1
        self._blocks = {}

    def text(self, i):
        return self.x[i] if 0 <= i < len(self.x) else ""

    def skip(self, j):
        """The token after the group opened at j (or after token j)."""
        return self.match[j] + 1 if self.x[j] in OPENERS and self.match[j] > 0 else j + 1

    def is_block(self, opener):
        """Whether the `{` at opener opens statements (a body, a compound statement), not a list."""
        if opener < 0:
            return True
        if self.x[opener] != "{":
            return False
        if opener not in self._blocks:
            block = opener == 0 or self.x[opener - 1] in BLOCK_AFTER
            close = self.match[opener]
            j = opener + 1
            while not block and j < close:
                block = self.x[j] == ";"
                j = self.skip(j)
            self._blocks[opener] = block
        return self._blocks[opener]

    def is_lambda(self, j):
        """Whether the `[` at j opens a lambda (not a subscript, not an attribute)."""
        if self.x[j] != "[" or self.text(j + 1) == "[" or self.text(j - 1) == "[":
            return False
        before = self.text(j - 1)
        if is_word(before):
            return before in STARTERS
        return before not in (")", "]", ">") and not before[:1].isdigit()

    def template_end(self, j, limit):
        """For a `<` at j that opens template arguments, the index of its `>`; else -1."""
        depth, k = 0, j
        while k < limit:
            text = self.x[k]
            if text == "<":
                depth += 1
            elif text == ">":
                depth -= 1
                if depth == 0:
                    return k
            elif text in (";", "{", "}", "&&", "||", ")", "]"):
                return -1
            elif text in ("(", "["):
                k = self.skip(k)
                continue
            k += 1
        return -1

    def name_end(self, j, limit):
        """The token after a qualified name with its template arguments, starting at j."""
        while j < limit:
            if self.x[j] == "template":
                j += 1
            if j < limit and self.x[j] == "::":
                j += 1
                continue
            if j < limit and is_word(self.x[j]):
                j += 1
                if self.text(j) == "<":
                    close = self.template_end(j, limit)
                    if close > 0 and self.text(close + 1) in ("(", "{", "::"):
                        j = close + 1
                if self.text(j) == "::":
                    j += 1
                    continue
            return j
        return j

    def operand_end(self, j):
        """The token after the unary expression that starts at j (a co_await's operand)."""
        limit = len(self.x)
        while j < limit and self.x[j] in ("*", "&", "!", "-", "+", "~", "++", "--", "co_await", "typename"):
            j += 1
        if j >= limit:
            return limit
        if self.is_lambda(j):
            # Its introducer, parameters and specifiers, then its body.
            j = self.skip(j)
            while j < limit and self.x[j] not in ("{", ";", ",", ")", "]", "}"):
                j = self.skip(j)
            j = self.skip(j) if self.text(j) == "{" else j
        elif self.x[j] in ("(", "{"):
            j = self.skip(j)
        elif is_word(self.x[j]) or self.x[j] == "::":
            j = self.name_end(j, limit)
        else:
            j += 1
        while j < limit:
            if self.x[j] in OPENERS:
                j = self.skip(j)
            elif self.x[j] in (".", "->"):
                j = self.name_end(j + 1, limit)
            elif self.x[j] in ("++", "--"):
                j += 1
            else:
                break
        return j


def segment(tree, opener, pos):
    """The tokens at the level of the group opened at `opener` (nested groups stand as their
    brackets) of the expression that holds pos: what lies before pos, and what lies after it."""
    x, match = tree.x, tree.match
    lo = opener + 1
    hi = match[opener] if opener >= 0 and match[opener] > 0 else len(x)
    left = []
    k = pos - 1
    while k >= lo:
        text = x[k]
        if text in CLOSERS and match[k] >= 0:
            if text == "}" and tree.is_block(match[k]):
                break
            left.append(k)
            k = match[k] - 1
            continue
        if text in (";", ",", "{") or text in STARTERS and text != "co_await":
            break
        left.append(k)
        k -= 1
    left.reverse()
    # An assignment, or a colon of no `?:` (a label, a range-for, an initializer list) ends what
    # came before: `auto&& x = co_await f()` and `case 2: co_await f()` are no operands of theirs.
    cut, questions = 0, 0
    for index, k in enumerate(left):
        text = x[k]
        if text == "?":
            questions += 1
        elif text == ":":
            if questions:
                questions -= 1
            else:
                cut = index + 1
        elif text in ASSIGN:
            cut, questions = index + 1, 0
    right = []
    k = pos + 1
    while k < hi:
        text = x[k]
        if text in OPENERS and match[k] > 0:
            if text == "{" and tree.is_block(k):
                break
            right.append(k)
            k = match[k] + 1
            continue
        if text in (";", ",", "}"):
            break
        right.append(k)
        k += 1
    return left[cut:], right


def logical_operator(tree, k):
    """The `?:`, `&&` or `||` that token k is, between two operands (not the `&&` of a type)."""
    text = tree.x[k]
    if text == "?":
        return "?:"
    if text == "||":
        return text
    if text != "&&" or tree.text(k + 1) in (">", ")", ",", "...", "=") or tree.text(k - 1) in ("auto", "const"):
        return None
    return text


def condition_fault(tree, i):
    """The operator of the full expression that has the co_await at i in one of its operands."""
    pos, opener = i, tree.parent[i]
    while True:
        left, right = segment(tree, opener, pos)
        for k in left + right:
            operator = logical_operator(tree, k)
            if operator:
                return operator
        if opener < 0 or tree.is_block(opener) or tree.text(opener - 1) in CONTROL or tree.is_lambda(opener):
            return None
        pos, opener = opener, tree.parent[opener]


def operand_faults(tree, i):
    """The rule the operand of the co_await at i breaks, as [(rule, explanation)]."""
    for k in range(i + 1, tree.operand_end(i + 1)):
        text = tree.x[k]
        if text == "[" and tree.is_lambda(k):
            return [("lambda in a co_await", "a lambda inside an awaited expression is destroyed twice; "
                                             "make it a named local first")]
        if text == "{" and not tree.is_block(k):
            return [("braced temporary in a co_await", "a braced value inside an awaited expression is "
                                                       "destroyed twice; make it a named local first")]
        if text == "?":
            return [("conditional in a co_await", "a ?: inside an awaited expression is destroyed twice; "
                                                  "make its value a named local first")]
    return []


def is_call(tree, opener):
    """Whether the `(` at opener holds the arguments of a call (not a grouping, not a condition)."""
    before = tree.text(opener - 1)
    if is_word(before):
        return before not in CONTROL and before not in STARTERS
    return before in (")", "]", ">")


def argument_fault(tree, i):
    """Whether the co_await at i is one of several arguments of a call or items of a braced list."""
    opener = tree.parent[i]
    while opener >= 0 and tree.x[opener] == "(" and not is_call(tree, opener) and tree.text(opener - 1) not in CONTROL:
        opener = tree.parent[opener]
    if opener < 0 or not (tree.x[opener] == "(" and is_call(tree, opener)
                          or tree.x[opener] == "{" and not tree.is_block(opener)):
        return False
    k = opener + 1
    while k < tree.match[opener]:
        if tree.x[k] == ",":
            return True
        k = tree.skip(k)
    return False


def check_text(text):
    """(line, rule, explanation) for each shape in one file's text."""
    tree = Tree(*tokens_of(text))
    faults = []
    for i, word in enumerate(tree.x):
        if word != "co_await":
            continue
        line = tree.lines[i]
        operator = condition_fault(tree, i)
        if operator:
            faults.append((line, "co_await in a condition",
                           f"a co_await in an operand of {operator}; wait into a named local first"))
        faults += [(line, rule, why) for rule, why in operand_faults(tree, i)]
        if argument_fault(tree, i):
            faults.append((line, "co_await among arguments",
                           "a co_await beside other arguments; wait into a named local first"))
    return faults


def sources(root):
    """Every .h and .cpp file below the scanned folders, relative to the root, sorted."""
    found = []
    for top in SCANNED:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            found += [os.path.join(dirpath, name) for name in files if name.endswith((".h", ".cpp"))]
    return sorted(os.path.relpath(path, root).replace(os.sep, "/") for path in found)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = sys.argv[1]
    status = 0
    for rel in sources(root):
        with open(os.path.join(root, rel), "rb") as f:
            data = f.read()
        if b"co_await" not in data:
            continue
        for line, rule, why in check_text(data.decode("utf-8", errors="replace")):
            print(f"{rule}: {rel}:{line}: {why}", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
