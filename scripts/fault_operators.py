"""Operator faults for one line of C or C++: the candidates plant-faults.py draws from in its
random mode.

Each operator looks only at the code of a line (string and character literals and comments are
masked) and proposes whole-line replacements. They are the faults a careless edit makes: a
comparison flipped or its bound moved, a constant off by one, `&&` for `||`, one operand of an
`&&`/`||` chain dropped (a flag that was used, one field of an equality, one bound of a range), a
condition negated, a statement dropped, a boolean or enumerator replaced by another of its type,
two arguments swapped, one flag of a mask dropped (`a | B` to `a`, `x & ~F` to `x`), a modulo
dropped or its divisor moved, a shift turned the other way, dropped or its count moved. Nothing here knows types: a candidate that does not compile is thrown away by
the planter, which is how "of the same type" is kept.
"""
import re

_COMPARISONS = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
_CMP = re.compile(r"(?<= )(<=|>=|==|!=|<|>)(?= )")
_LOGIC = re.compile(r"(?<= )(&&|\|\|)(?= )")
_INT = re.compile(r"(?<![\w.'])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.'])")
_BOOL = re.compile(r"\b(true|false)\b")
_WORD = re.compile(r"\b[A-Za-z_]\w*\b")
_SIMPLE_ARG = re.compile(r"^[\w.:\[\]>-]+$")
_ENUM = re.compile(r"\benum\b(?:\s+class|\s+struct)?\s*\w*\s*(?::\s*[\w:]+\s*)?\{([^{}]*)\}", re.S)
_SKIP_START = ("#", "//", "/*", "*", "static_assert", "case ", "default:", "template", "using ",
               "namespace", "extern ", "typedef", "public:", "private:", "protected:")


def code_mask(line):
    """The line with every character of a literal or comment replaced by a blank."""
    out, i, n = [], 0, len(line)
    while i < n:
        c = line[i]
        if line.startswith("//", i):
            out.append(" " * (n - i))
            break
        if c in "\"'":
            j = i + 1
            while j < n and line[j] != c:
                j += 2 if line[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + (c if j - i >= 2 else ""))
            i = j
            continue
        out.append(c)
        i += 1
    return "".join(out)[:n]


def enumerators(texts):
    """Each enumerator of the enums in the texts, mapped to its neighbours in declaration order."""
    neighbours = {}
    for text in texts:
        for body in _ENUM.findall(text):
            body = re.sub(r"//[^\n]*|/\*.*?\*/", "", body, flags=re.S)
            names = [re.match(r"\s*([A-Za-z_]\w*)", part).group(1) for part in body.split(",")
                     if re.match(r"\s*([A-Za-z_]\w*)", part)]
            for k, name in enumerate(names):
                near = [names[j] for j in (k - 1, k + 1) if 0 <= j < len(names)]
                if near:
                    neighbours.setdefault(name, set()).update(near)
    return {name: sorted(near - {name}) for name, near in neighbours.items() if near - {name}}


def _replace(line, start, end, new):
    return line[:start] + new + line[end:]


def _matching_paren(code, open_at):
    depth = 0
    for k in range(open_at, len(code)):
        if code[k] == "(":
            depth += 1
        elif code[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


# Where an operand of a binary operator ends, scanning away from the operator at depth 0: the
# operators of lower precedence than the operator's own. `&&`/`||` chains stop at the other
# logical operator too, so that one operand of `a || b && c` is one of a, b, c.
_LOGIC_STOPS = ("&&", "||")
_BITWISE_STOPS = ("&&", "||", "==", "!=", "<=", ">=", " < ", " > ", " | ", " & ", " ^ ")
_SHIFT_STOPS = _BITWISE_STOPS + (" << ", " >> ")
_PRODUCT_STOPS = _SHIFT_STOPS + (" + ", " - ", " * ", " / ", " % ")


def _assignment_at(code, k):
    """Whether code[k] is the `=` of an assignment (not of ==, !=, <=, >=)."""
    return code[k] == "=" and code[k + 1:k + 2] != "=" and code[k - 1:k] not in ("=", "!", "<", ">")


def _operand(code, at, step, stops):
    """The span of the operand that begins next to code[at] going `step` (-1: leftwards), blanks
    around it left out; None when there is none."""
    depth, k, n = 0, at, len(code)
    while 0 <= k < n:
        c = code[k]
        if c in "([{" if step < 0 else c in ")]}":
            if depth == 0:
                break
            depth -= 1
        elif c in ")]}" if step < 0 else c in "([{":
            depth += 1
        elif depth == 0:
            if c in ",;?{}" or (c == ":" and code[k - 1:k + 2].count(":") == 1) or _assignment_at(code, k):
                break
            window = code[k - 3:k + 1] if step < 0 else code[k:k + 4]
            if any((window.endswith(s) if step < 0 else window.startswith(s)) for s in stops):
                break
            if step < 0 and re.search(r"\breturn $", code[:k + 1]):
                break
        k += step
    span = (k + 1, at + 1) if step < 0 else (at, k)
    text = code[span[0]:span[1]]
    if not text.strip():
        return None
    lead, trail = len(text) - len(text.lstrip()), len(text) - len(text.rstrip())
    return span[0] + lead, span[1] - trail


def _dropped_operands(line, code, m, stops):
    """The line without the operand left of the operator matched by m (and the operator), and
    without the operand right of it."""
    left = _operand(code, m.start() - 1, -1, stops)
    right = _operand(code, m.end(), 1, stops)
    if left is None or right is None:
        return
    yield line[:left[0]] + line[right[0]:]
    yield line[:left[1]] + line[right[1]:]


def _operands(line, code):
    for m in _LOGIC.finditer(code):
        for new in _dropped_operands(line, code, m, _LOGIC_STOPS):
            yield new, "operand"


_BITWISE = re.compile(r"(?<=[\w)\]] )([|&^])(?= [\w(~!:])")


def _masks(line, code):
    for m in _BITWISE.finditer(code):
        for new in _dropped_operands(line, code, m, _BITWISE_STOPS):
            yield new, "mask"
    for m in re.finditer(r"(?<=\w )([|&^])= ", code):  # x |= F; -> x = F; loses the flags before
        yield _replace(line, m.start(), m.end() - 1, "="), "mask"


_MODULO = re.compile(r"(?<=[\w)\]] )%(?= [\w(])")
_SHIFT = re.compile(r"(?<=[\w)\]] )(<<|>>)(=?)(?= [\w(])")


def _moved(line, span):
    """The operand at `span` one more and one less (a literal is the constant operator's)."""
    text = line[span[0]:span[1]]
    if _INT.fullmatch(text):
        return
    wrapped = text if _SIMPLE_ARG.match(text) else "(" + text + ")"
    for sign in ("+", "-"):
        yield _replace(line, span[0], span[1], "(" + wrapped + " " + sign + " 1)")


def _modulos(line, code):
    for m in _MODULO.finditer(code):
        right = _operand(code, m.end(), 1, _PRODUCT_STOPS)
        if right is None:
            continue
        yield line[:m.start() - 1] + line[right[1]:], "modulo"
        for new in _moved(line, right):
            yield new, "modulo"


def _shifts(line, code):
    for m in _SHIFT.finditer(code):
        other = ">>" if m.group(1) == "<<" else "<<"
        yield _replace(line, m.start(), m.start() + 2, other), "shift"
        right = _operand(code, m.end(), 1, _SHIFT_STOPS)
        if right is None:
            continue
        if not m.group(2):
            yield line[:m.start() - 1] + line[right[1]:], "shift"
        for new in _moved(line, right):
            yield new, "shift"


def _comparisons(line, code):
    for m in _CMP.finditer(code):
        yield _replace(line, m.start(), m.end(), _COMPARISONS[m.group(1)]), "comparison"


def _logic(line, code):
    for m in _LOGIC.finditer(code):
        yield _replace(line, m.start(), m.end(), "||" if m.group(1) == "&&" else "&&"), "logic"


def _constants(line, code):
    for m in _INT.finditer(code):
        text, suffix = m.group(1), m.group(2)
        value = int(text, 0) if not (len(text) > 1 and text[0] == "0" and text[1] not in "xX") else int(text, 8)
        for v in (value + 1, value - 1):
            if v < 0:
                continue
            new = hex(v) if text[:2] in ("0x", "0X") else str(v)
            yield _replace(line, m.start(), m.end(), new + suffix), "constant"


def _negations(line, code):
    for m in re.finditer(r"\b(if|while) \(", code):
        open_at = m.end() - 1
        close = _matching_paren(code, open_at)
        if close > open_at + 1:
            inner = line[open_at + 1:close]
            yield _replace(line, open_at + 1, close, "!(" + inner + ")"), "negation"


def _drops(line, code, statement_start):
    stripped = code.strip()
    if not statement_start or not stripped.endswith(";") or stripped.startswith(("return", "break", "continue", "}")) \
            or stripped.endswith(("= delete;", "= default;")):
        return
    # An expression statement (a call, an assignment, a one-line if or loop): what comes before its
    # first parenthesis or assignment is one word. A declaration has two there, and dropping it
    # would only break the build.
    head = re.split(r"\(|(?<![=!<>])=(?!=)|\+\+|--", stripped, maxsplit=1)
    if len(head) < 2 or re.search(r"\s", head[0].strip()):
        return
    indent = line[:len(line) - len(line.lstrip())]
    yield indent + ";", "drop"


def _booleans(line, code):
    for m in _BOOL.finditer(code):
        yield _replace(line, m.start(), m.end(), "false" if m.group(1) == "true" else "true"), "boolean"


def _enumerators(line, code, neighbours):
    for m in _WORD.finditer(code):
        for other in neighbours.get(m.group(0), ()):
            yield _replace(line, m.start(), m.end(), other), "enumerator"


def _split_args(code, start, end):
    """Top-level argument spans between start and end (exclusive), or [] when nested."""
    spans, depth, begin = [], 0, start
    for k in range(start, end):
        c = code[k]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            spans.append((begin, k))
            begin = k + 1
    spans.append((begin, end))
    return spans


def _swaps(line, code):
    for m in re.finditer(r"\w\(", code):
        open_at = m.end() - 1
        close = _matching_paren(code, open_at)
        if close < 0:
            continue
        spans = _split_args(code, open_at + 1, close)
        for (a0, a1), (b0, b1) in zip(spans, spans[1:]):
            a, b = line[a0:a1].strip(), line[b0:b1].strip()
            if a != b and _SIMPLE_ARG.match(code[a0:a1].strip() or "-") and _SIMPLE_ARG.match(code[b0:b1].strip() or "-"):
                lead_a = line[a0:a1][:len(line[a0:a1]) - len(line[a0:a1].lstrip())]
                lead_b = line[b0:b1][:len(line[b0:b1]) - len(line[b0:b1].lstrip())]
                yield line[:a0] + lead_a + b + "," + lead_b + a + line[b1:], "swap"


def candidates(lines, neighbours):
    """Every (line index, new line, operator) of a file's lines."""
    out, in_block_comment, previous = [], False, ";"
    for i, line in enumerate(lines):
        stripped = line.strip()
        if in_block_comment:
            in_block_comment = "*/" not in stripped
            continue
        if stripped.startswith("/*") and "*/" not in stripped:
            in_block_comment = True
            continue
        if not stripped or stripped.startswith(_SKIP_START):
            if stripped:
                previous = ";"
            continue
        code = code_mask(line)
        statement_start = previous[-1:] in (";", "{", "}", ":")
        found = []
        for gen in (_comparisons(line, code), _logic(line, code), _operands(line, code), _constants(line, code),
                    _negations(line, code), _drops(line, code, statement_start), _booleans(line, code),
                    _enumerators(line, code, neighbours), _swaps(line, code), _masks(line, code),
                    _modulos(line, code), _shifts(line, code)):
            found.extend(gen)
        seen = set()
        for new, op in found:
            if new != line and new not in seen:
                seen.add(new)
                out.append((i, new, op))
        previous = code.strip() or previous
    return out
