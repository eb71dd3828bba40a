#!/usr/bin/env python3
"""Fails when a coroutine uses a co_await form that g++ 12 miscompiles, a named task
that outlives a temporary it was given by reference, or a co_return that empties a member.

Forms (g++ 12.2 with QCoro 0.8, at -O0 and -O2; tests/build_checks/coawait_regress.cpp
reproduces the first four):
  cond       co_await in an if/while/for/switch/do-while condition that is not a
             declaration: in a coroutine with no local variable the frame leaks when the
             task finishes at once and is used after free when it suspends.
  aggregate  an aggregate temporary (`Agg{...}`, or a bare `{...}` argument) in a
             full-expression that contains co_await: its members are destroyed twice.
  lambda     a closure with by-copy captures in a full-expression that contains co_await:
             the captures are destroyed twice.
  ternary    a `?:` in a full-expression that contains co_await: a class-type result is
             destroyed twice.
  dangling   `auto task = f(temporary);` where f is a coroutine of the same file taking that
             parameter as `const T &`: the temporary dies at the `;`, before a suspended
             task reads it. Not a compiler fault; the named-task habit invites it.
  moved      `co_return _name;`, `co_return this->name;`, `co_return self->name;` or
             `co_return d->name;` (a member chain, maybe dereferenced, without a call): QCoro
             0.8's return_value takes a non-const lvalue as a forwarding reference and moves
             from it, so the member is left empty for the next reader. Locals and by-value
             parameters are fine and are not looked at.

The text checks err on the side of flagging (any `?:`, any brace initialiser of a type not
known to have constructors); the fix is always cheap. They read text, not types, so the
dangling check sees only callees defined in the same file.

Usage: check_coawait.py [--root DIR] [PATH...]
Without PATH, walks src, backend, tests and bench under the root (default: this script's
repository). Folder walks skip probes/ folders and the file that reproduces the forms on
purpose; a file given by name is always checked. Exit status 1 when anything is flagged.
"""
import argparse
import os
import re
import sys

TREE = ('src', 'backend', 'tests', 'bench')
SUFFIXES = ('.cpp', '.cc', '.cxx', '.h', '.hpp')
SKIPPED_FOLDERS = {'probes'}
# Holds the miscompiled forms on purpose: its test shows the day a compiler gets them right.
SKIPPED_FILES = {'tests/build_checks/coawait_regress.cpp'}

# Types with user-provided constructors: `T{...}` of these is not aggregate initialisation.
NOT_AGGREGATES = {
    'QString', 'QByteArray', 'QUrl', 'QVariant', 'QDateTime', 'QDate', 'QTime', 'QColor',
    'QSize', 'QPoint', 'QRect', 'QSizeF', 'QPointF', 'QRectF', 'QJsonObject', 'QJsonArray',
    'QJsonValue', 'QJsonDocument', 'QLatin1String', 'QLatin1StringView', 'QStringView',
    'std::string', 'std::string_view', 'std::chrono::milliseconds', 'std::chrono::seconds',
    'std::chrono::microseconds', 'std::chrono::nanoseconds', 'std::chrono::minutes',
}
# Words that may stand before a block's `{` and are not a type being brace-initialised.
NOT_TYPES = {'return', 'co_return', 'co_yield', 'else', 'do', 'try', 'const', 'noexcept',
             'override', 'final', 'mutable', 'requires'}

WHY = {
    'cond': 'g++ 12 leaks or frees the coroutine frame when the coroutine has no local '
            'variable; declare the result: `if (const bool ok = co_await f())`, or await it '
            'into a local on the line before',
    'aggregate': 'g++ 12 destroys its members twice; build it in a named local first and '
                 'pass that',
    'lambda': 'g++ 12 destroys the captures twice; name the lambda on the line before, or '
              'pass what it needs as parameters (lambda coroutines must not capture anyway)',
    'ternary': 'g++ 12 destroys a class-type result twice; choose the value into a local '
               'with if/else first',
    'moved': 'QCoro 0.8 moves from a non-const lvalue given to co_return, leaving the member '
             'empty; return a copy: `co_return T(member);`, or copy it into a local first',
    'dangling': 'the temporary is destroyed at the end of this statement while the task may '
                'still be suspended; take the parameter by value (coroutine parameters are '
                'by value in this project)',
}

AWAIT = re.compile(r'\bco_await\b')
COROUTINE_KEYWORD = re.compile(r'\bco_(?:await|return|yield)\b')


# ---------------------------------------------------------------------------------- text


def blank(text):
    """The same text with everything but newlines turned into spaces."""
    return re.sub(r'[^\n]', ' ', text)


def strip_code(src):
    """Blanks comments, string and character literals and preprocessor lines, keeping every
    offset and newline so that positions still give line numbers."""
    out, i, n = [], 0, len(src)
    at_line_start = True
    while i < n:
        c = src[i]
        if src.startswith('//', i):
            j = src.find('\n', i)
            j = n if j < 0 else j
        elif src.startswith('/*', i):
            j = src.find('*/', i + 2)
            j = n if j < 0 else j + 2
        elif src.startswith('R"', i) and not re.match(r'\w', src[i - 1:i]):
            m = re.match(r'R"([^(\s]*)\(', src[i:])
            delimiter = m.group(1) if m else ''
            end = src.find(')' + delimiter + '"', i)
            j = n if end < 0 else end + len(delimiter) + 2
            out.append('R"' + blank(src[i + 2:j - 1]) + '"')
            i = j
            at_line_start = False
            continue
        elif c in '"\'':
            if c == "'" and i > 0 and src[i - 1].isalnum() and src[i + 1:i + 2].isdigit():
                out.append(c)  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and src[j] != c and src[j] != '\n':
                j += 2 if src[j] == '\\' else 1
            out.append(c + blank(src[i + 1:j]) + c)
            i = j + 1
            at_line_start = False
            continue
        elif c == '#' and at_line_start:
            j = i
            while True:  # the directive, with its continuation lines
                k = src.find('\n', j)
                if k < 0:
                    k = n
                    break
                if src[k - 1] != '\\':
                    break
                j = k + 1
            j = k
        else:
            out.append(c)
            if c == '\n':
                at_line_start = True
            elif not c.isspace():
                at_line_start = False
            i += 1
            continue
        out.append(blank(src[i:j]))
        i = j
    return ''.join(out)


CLOSER = {'(': ')', '[': ']', '{': '}'}
OPENER = {v: k for k, v in CLOSER.items()}


def match_right(code, i):
    """code[i] opens a bracket; the index of its partner, or -1."""
    stack = []
    for j in range(i, len(code)):
        if code[j] in CLOSER:
            stack.append(CLOSER[code[j]])
        elif code[j] in OPENER:
            if not stack or stack.pop() != code[j]:
                return -1
            if not stack:
                return j
    return -1


def match_left(code, i):
    """code[i] closes a bracket; the index of its partner, or -1."""
    stack = []
    for j in range(i, -1, -1):
        if code[j] in OPENER:
            stack.append(OPENER[code[j]])
        elif code[j] in CLOSER:
            if not stack or stack.pop() != code[j]:
                return -1
            if not stack:
                return j
    return -1


def split_top(text, separator):
    """Splits text at separators that are outside every bracket."""
    parts, depth, start = [], 0, 0
    for k, ch in enumerate(text):
        if ch in CLOSER:
            depth += 1
        elif ch in OPENER:
            depth -= 1
        elif ch == separator and depth == 0:
            parts.append(text[start:k])
            start = k + 1
    parts.append(text[start:])
    return parts


# A `{` after one of these opens a block or a body, not a brace initialiser.
BLOCK_BEFORE = re.compile(
    r'(?:\b(?:else|do|try|const|noexcept|override|final|mutable|return|co_return)'
    r'|->\s*[\w:<>,\s*&]+'
    r'|\b(?:struct|class|union|enum|namespace)\b[^;{}()]*)$')


def is_brace_initialiser(code, i):
    """code[i] is `{`: True for a brace initialiser, False for a block or a body."""
    before = code[max(0, i - 300):i].rstrip()
    if not before or before[-1] in ';{}):]':
        return False
    if BLOCK_BEFORE.search(before):
        return False
    return before[-1] in '=(,?_>' or before[-1].isalnum()


CONDITION_START = re.compile(r'\b(?:if|while|switch|for)\s*(?:constexpr\s*)?$')


def full_expression(code, at):
    """Bounds (lo, hi) of the full-expression around the co_await at offset `at`."""
    i, opened = at - 1, 0
    while i >= 0:
        ch = code[i]
        if ch == ';':
            break
        if ch in OPENER:
            j = match_left(code, i)
            if j < 0 or (ch == '}' and not is_brace_initialiser(code, j)):
                break  # unbalanced, or the end of an earlier block
            i = j - 1
            continue
        if ch in CLOSER:
            if ch == '{' and not is_brace_initialiser(code, i):
                break
            if ch == '(' and CONDITION_START.search(code[max(0, i - 30):i]):
                break  # a condition is a full-expression of its own
            opened += 1
        i -= 1
    lo = i + 1
    depth, j = 0, at
    while j < len(code):
        ch = code[j]
        if ch in CLOSER:
            depth += 1
        elif ch in OPENER:
            depth -= 1
            if depth < -opened:
                break
        elif ch == ';' and depth <= -opened:
            break
        j += 1
    return lo, j


def expressions_with_await(code):
    """(offset, text) of each full-expression that contains co_await, with the bodies of
    lambdas inside it blanked: what a body does is its own statements' business."""
    seen = set()
    for m in AWAIT.finditer(code):
        bounds = full_expression(code, m.start())
        if bounds in seen:
            continue
        seen.add(bounds)
        lo, hi = bounds
        text = code[lo:hi]
        k = 0
        while k < len(text):
            if text[k] == '{' and not is_brace_initialiser(text, k):
                end = match_right(text, k)
                if end < 0:
                    break
                text = text[:k + 1] + blank(text[k + 1:end]) + text[end:]
                k = end
            k += 1
        if AWAIT.search(text):
            yield lo, text


# ---------------------------------------------------------------------------------- forms


# A declaration: `T name =`, `T name{`, `auto name =`, `auto [a, b] =`.
DECLARATION = re.compile(
    r'^\s*(?:const\s+|constexpr\s+|static\s+)*[\w:]+(?:<.*>)?[\s&*]+\w+\s*(?:=|\{)'
    r'|^\s*(?:const\s+)?auto\s*[&*]*\s*(?:\[[^\]]*\]|\w+)\s*(?:=|\{)', re.S)
CONDITION = re.compile(r'\b(if|while|switch|for)\s*(?:constexpr\s*)?\(')


def check_conditions(code, report):
    for m in CONDITION.finditer(code):
        keyword, open_at = m.group(1), m.end() - 1
        close_at = match_right(code, open_at)
        if close_at < 0:
            continue
        inside = code[open_at + 1:close_at]
        if not AWAIT.search(inside):
            continue
        parts = split_top(inside, ';')
        if keyword == 'for':
            if len(parts) < 3:
                continue  # a range-for declares its loop variable
            condition = parts[1]
        elif keyword in ('if', 'switch') and len(parts) == 2:
            if DECLARATION.match(parts[0]):
                continue  # the init-statement declares a local
            condition = parts[1]
        else:
            condition = parts[-1]
        if AWAIT.search(condition) and not DECLARATION.match(condition):
            report(open_at, 'cond', f'co_await in the `{keyword}` condition')


LAMBDA = re.compile(r'(?:^|(?<=[\s(,=!&|?:{+\-*/<>]))\[([^\[\]]*)\]\s*(?=[({]|mutable|->|<)')
TYPE_BRACE = re.compile(r'([A-Za-z_][\w:]*(?:<[^;{}()]*>)?)\s*\{')
BARE_BRACE = re.compile(r'(?:^|(?<=[(,=?:]))\s*\{')


def captures_by_copy(captures):
    for capture in (c.strip() for c in captures.split(',')):
        if capture in ('', '&', 'this'):
            continue
        if re.fullmatch(r'&\s*\w+', capture):
            continue  # by reference
        return True  # `=`, `name`, `name = init`, `&name = init` copies or owns
    return False


def check_expressions(code, report):
    for start, text in expressions_with_await(code):
        for m in LAMBDA.finditer(text):
            if captures_by_copy(m.group(1)):
                report(start + m.start(), 'lambda',
                       'a lambda with by-copy captures in a full-expression with co_await')
        for m in TYPE_BRACE.finditer(text):
            end = match_right(text, m.end() - 1)
            inside = text[m.end():end] if end > 0 else ''
            name = re.sub(r'<.*', '', m.group(1))
            if text[:m.start()].rstrip().endswith('->'):
                continue  # a lambda's return type, then its (blanked) body
            if not inside.strip() or name in NOT_AGGREGATES or name in NOT_TYPES:
                continue
            report(start + m.start(), 'aggregate',
                   f'`{name}{{...}}` in a full-expression with co_await')
        for m in BARE_BRACE.finditer(text):
            end = match_right(text, m.end() - 1)
            if end > 0 and text[m.end():end].strip():
                report(start + m.start(), 'aggregate',
                       'a braced list `{...}` in a full-expression with co_await')
        no_scopes = text.replace('::', '  ')
        question = no_scopes.find('?')
        if question >= 0 and ':' in no_scopes[question + 1:]:
            report(start + question, 'ternary',
                   'a conditional operator in a full-expression with co_await')


# A function or lambda head: `name(params)` up to its body's `{`.
FUNCTION_HEAD = re.compile(r'\b(\w+)\s*\(')
NAMED_TASK = re.compile(r'\b(?:auto|(?:QCoro::)?Task<[^;=]*>)\s+(\w+)\s*=\s*'
                        r'(?:[\w:]+\s*(?:\.|->)\s*)*(\w+)\s*\(')
# An argument that names an object that outlives the statement (a literal does not).
LVALUE = re.compile(r'^\s*(?!\d|(?:true|false|nullptr)\b)[*&]?\s*[A-Za-z_][\w:]*'
                    r'(?:\s*(?:\.|->)\s*\w+|\s*\[[^\]]*\])*\s*$')
CONST_REF = re.compile(r'^\s*const\s+[^&=]+&\s*\w*\s*(?:=.*)?$', re.S)


def coroutines_with_const_refs(code):
    """{name: {arity: [parameter positions taken as `const T &`]}} for the coroutines
    defined in this text."""
    found = {}
    for m in FUNCTION_HEAD.finditer(code):
        open_at = m.end() - 1
        close_at = match_right(code, open_at)
        if close_at < 0:
            continue
        after = re.match(r'[^;{}()]*\{', code[close_at + 1:close_at + 200])
        if not after:
            continue  # a call or a declaration, not a definition
        body_at = close_at + after.end() - 1
        body_end = match_right(code, body_at)
        if body_end < 0 or not COROUTINE_KEYWORD.search(code[body_at:body_end]):
            continue
        params = [p for p in split_top(code[open_at + 1:close_at], ',') if p.strip()]
        refs = [k for k, p in enumerate(params) if CONST_REF.match(p)]
        if refs and m.group(1) not in ('if', 'while', 'for', 'switch', 'catch'):
            found.setdefault(m.group(1), {})[len(params)] = refs
    return found


def check_named_tasks(code, report):
    coroutines = coroutines_with_const_refs(code)
    if not coroutines:
        return
    for m in NAMED_TASK.finditer(code):
        task, callee = m.group(1), m.group(2)
        by_arity = coroutines.get(callee)
        if not by_arity:
            continue
        close_at = match_right(code, m.end() - 1)
        if close_at < 0:
            continue
        args = [a for a in split_top(code[m.end():close_at], ',') if a.strip()]
        for k in by_arity.get(len(args), []):
            if not LVALUE.match(args[k]):
                report(m.start(), 'dangling',
                       f'task `{task}` holds a temporary passed to `{callee}` as a const reference')
                break


# A member reached from the object, named alone (no call, no index): `_name`, `this->name`,
# `self->name`, `d->name`, and chains of those, maybe dereferenced.
MOVED_MEMBER = re.compile(r'\bco_return\s+(?:\*\s*)?(?:(?:this|self|d)\s*->\s*\w+|_\w+)'
                          r'(?:\s*(?:\.|->)\s*\w+)*\s*;')


def check_moved_members(code, report):
    for m in MOVED_MEMBER.finditer(code):
        report(m.start(), 'moved', 'co_return of a member')


# ---------------------------------------------------------------------------------- files


def check_file(path, shown_as):
    with open(path, encoding='utf-8', errors='replace') as f:
        src = f.read()
    if 'co_await' not in src and 'co_return' not in src:
        return 0
    code = strip_code(src)
    found = set()

    def report(offset, form, what):
        found.add((code.count('\n', 0, offset) + 1, form, what))

    check_conditions(code, report)
    check_expressions(code, report)
    check_named_tasks(code, report)
    check_moved_members(code, report)
    for line, form, what in sorted(found):
        print(f'{shown_as}:{line}: {form}: {what}: {WHY[form]}')
    return len(found)


def walk(folder, root):
    """(path, path as shown) of the C++ files under folder, less the skipped ones."""
    for here, dirs, names in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_FOLDERS)
        for name in sorted(names):
            path = os.path.join(here, name)
            relative = os.path.relpath(path, root).replace(os.sep, '/')
            if name.endswith(SUFFIXES) and relative not in SKIPPED_FILES:
                yield path, relative


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    repository = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument('--root', default=repository)
    parser.add_argument('paths', nargs='*', help='files or folders; default: the tree')
    args = parser.parse_args(argv)
    files = []
    for path in args.paths or [os.path.join(args.root, top) for top in TREE]:
        if os.path.isdir(path):
            files += walk(path, args.root)
        else:
            files.append((path, path))
    flagged = sum(check_file(path, shown_as) for path, shown_as in files)
    if flagged:
        print(f'{flagged} coroutine form(s) to rewrite; see scripts/check_coawait.py',
              file=sys.stderr)
    return 1 if flagged else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
