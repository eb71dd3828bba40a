#!/usr/bin/env python3
"""Fails when a source file breaks the layering of the tree.

Checks, over src/, backend/ and tests/:
- a quoted include names a layer that the including layer may not use;
- a Qt Widgets or PrintSupport header is included outside src/ui and src/app;
- two files share one basename;
- a folder of src/ui, src/models or src/services includes a feature folder of its layer that
  the layer's feature order does not let it use, or an order itself has a circle;
- a feature-free folder (ui/widgets, ui/theme, models/printing, …) includes a feature;
- a store path is written by hand outside src/models (a literal that names a collection);
- the store is listened to outside src/platform and the live kit (addSnapshotListener);
- a folder holds more than 25 source files;
- a `catch (...)` in src/ui has no comment on the line directly above it;
- a QLabel in src/ui is made from text that is not a literal of ours and its text format is
  not set in the statements that follow;
- a QRegularExpression in src/ or backend/ is written "^…$" rather than through
  QRegularExpression::anchoredPattern.

--probe FILE --as PATH checks FILE as if it lived at PATH, so that each rule can be shown to
fail on a planted include; --plant-order LAYER FOLDER USED adds one use to a feature order, so
that the circle rule can be shown to fail on a planted table entry.
"""
import argparse
import os
import re
import sys

# Which layers each layer may include, by the first folder of the include path.
MAY_USE = {
    'src/platform': {'platform'},
    'src/models': {'platform', 'models'},
    'src/services': {'platform', 'models', 'services'},
    'src/ui': {'platform', 'models', 'services', 'ui'},
    'src/app': {'platform', 'models', 'services', 'ui', 'app', 'backend'},
    'backend': {'platform', 'models', 'backend'},
}
WIDGETS_ALLOWED = ('src/ui/', 'src/app/')
WIDGET_MODULES = ('QtWidgets', 'QtPrintSupport', 'QtMultimediaWidgets', 'QtPdfWidgets',
                  'QtOpenGLWidgets')
SOURCE_SUFFIXES = ('.h', '.cpp')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def widget_headers(qt_root):
    """Header names that only the widget modules provide (<QWidget>, <QPrinter>, …)."""
    if not qt_root or not os.path.isdir(qt_root):
        return set()
    widget, other = set(), set()
    for module in os.listdir(qt_root):
        folder = os.path.join(qt_root, module)
        if not os.path.isdir(folder):
            continue
        names = set(os.listdir(folder))
        (widget if module in WIDGET_MODULES else other).update(names)
    return widget - other


def layer_of(path):
    for layer in MAY_USE:
        if path.startswith(layer + '/'):
            return layer
    return None


def check_file(path, text, widget_names):
    problems = []
    layer = layer_of(path)
    in_tests = path.startswith('tests/')
    for match in INCLUDE.finditer(text):
        kind, name = match.groups()
        line = text.count('\n', 0, match.start(2)) + 1
        where = f'{path}:{line}'
        if kind == '<':
            module = name.split('/')[0]
            if not in_tests and not path.startswith(WIDGETS_ALLOWED) and (
                    module in WIDGET_MODULES or name in widget_names):
                problems.append(f'{where}: <{name}> is a widget header; only src/ui and '
                                'src/app may include it')
            continue
        if layer is None or name.endswith('.moc'):
            continue
        first = name.split('/')[0]
        if first not in {'platform', 'models', 'services', 'ui', 'app', 'backend'}:
            problems.append(f'{where}: "{name}" must be written from src/ or the project root')
        elif first not in MAY_USE[layer]:
            problems.append(f'{where}: {layer} may not include "{name}"')
    return problems


# ------------------------------------------------- the feature order of src/ui, models, services

# Which feature folders of a layer each one may include; any of them may include the layer's
# feature-free building blocks (its base). A folder is named by its path under the layer, and
# a file belongs to the longest name that starts its path, so ui/business/access is a part of
# its own: the session hand-off that the other features may include, while the rest of
# ui/business stays out of their reach. A folder missing here may include no other feature and
# be included by none. The orders hold between the folders of one layer; which layers a layer
# may use is MAY_USE's.
UI_FEATURE_ORDER = {
    'accounts': set(),
    'business/access': {'accounts'},
    'printing': {'business/access'},
    'payments': {'business/access', 'printing'},
    'reports': {'business/access', 'shell'},
    'drafts': {'business/access'},
    'booking': {'business/access', 'drafts', 'payments', 'printing', 'shell'},
    'consultation': {'business/access', 'booking', 'drafts', 'printing', 'shell'},
    'queue': {'business/access', 'booking', 'shell'},
    'business': {'business/access', 'accounts', 'shell'},
    'shell': {'business/access', 'accounts'},
    'staff': set(),
    'diagnostics': {'business/access', 'booking', 'printing'},
    # The connected-care shell hosts the lab home through a builder of the module's; a medical
    # store's bills print and save as every other slip does.
    'pharmacy': {'printing'},
    # The customer's home: the booking form's patient fields, the account's sign-in summary and
    # the shell's pages. Only the program's modules build it.
    'customer': {'accounts', 'booking', 'shell'},
    # The visitor office's register, case editor, reminder banner and token slip, which prints
    # as every other slip does. Only the program's modules build them.
    'visitors': {'business/access', 'drafts', 'printing'},
}
# Feature-free building blocks under every feature: they include no feature themselves.
UI_BASE_ORDER = {
    'widgets': {'theme'},
    'theme': set(),
}

# The rules and documents: the business (its clock and day key, category, access) and the
# bill sit under the queue, the queue under what is written about a token (payments, tests,
# consultations, reports), and a document that prints a feature's data lives with that feature.
MODELS_FEATURE_ORDER = {
    'accounts': set(),
    'staff': set(),
    'business': {'accounts', 'staff'},
    'drafts': set(),
    'billing': {'business'},
    'queue': {'accounts', 'billing', 'business'},
    'booking': {'accounts', 'billing', 'business'},
    'consultation': {'accounts', 'billing', 'booking', 'business', 'queue'},
    'diagnostics': {'accounts', 'billing', 'business', 'queue', 'staff'},
    # A medical bill is collected in the store's own ledger, so the ledger reads the store's bills.
    'payments': {'accounts', 'billing', 'booking', 'business', 'diagnostics', 'pharmacy', 'queue',
                 'staff'},
    # A store's link and a lab's link are one rule, kept with the labs.
    'pharmacy': {'business', 'diagnostics', 'staff'},
    'reports': {'billing', 'business', 'payments', 'queue'},
    # What one page asks of another: the screens' scope and their typed arguments (the
    # visitor form's token kind among them).
    'shell': {'booking', 'business', 'queue'},
    # The customer reads the queue's public copy and their own copies of its tokens, and a
    # booking's payment as the clinic's ledger reads it, in the bill's money form.
    'customer': {'accounts', 'billing', 'business', 'payments', 'queue'},
    # An office's visitor cases live in its visitor workspace and are kept by its owner; its
    # visitor slips print tokens of its day queue.
    'visitors': {'accounts', 'business', 'queue', 'staff'},
}
# The wire's integers and error codes, and the print building blocks (paragraphs, results, the
# roll's text) that every feature's documents are made of.
MODELS_BASE_ORDER = {
    'api': set(),
    'printing': set(),
}

# The client services: booking issues tokens through the queue, and the queue reaches the
# patient register only through its own part, services/booking/patient.
SERVICES_FEATURE_ORDER = {
    'accounts': set(),
    'drafts': set(),
    'staff': set(),
    'printing': set(),
    'pharmacy': {'printing'},
    'booking/patient': set(),
    'queue': {'booking/patient'},
    'booking': {'booking/patient', 'queue'},
    'business': {'queue'},
    'consultation': {'pharmacy'},
    # A lab's links are kept as a medical store's are: one link service.
    'diagnostics': {'consultation', 'pharmacy', 'printing', 'queue'},
    'payments': {'printing'},
    'reports': {'printing'},
    'customer': set(),
    # A visitor slip prints a token the queue issued, through the print building blocks.
    'visitors': {'printing', 'queue'},
}
# The secure action call that every feature sends its requests through, and the shell: the
# session every page works with and the one kit that follows the store.
SERVICES_BASE_ORDER = {
    'api': set(),
    'shell': {'api'},
}

# Each layer's source folder, its feature order and its feature-free base.
FEATURE_ORDERS = {
    'ui': (UI_FEATURE_ORDER, UI_BASE_ORDER),
    'models': (MODELS_FEATURE_ORDER, MODELS_BASE_ORDER),
    'services': (SERVICES_FEATURE_ORDER, SERVICES_BASE_ORDER),
}


def folder_of(layer, layer_path):
    """The feature order's name for a path under a layer ("ui/queue/x.h" -> "queue")."""
    features, base = FEATURE_ORDERS[layer]
    rest = layer_path[len(layer) + 1:]
    names = sorted(list(features) + list(base), key=len, reverse=True)
    for name in names:
        if rest.startswith(name + '/'):
            return name
    return rest.split('/')[0] if '/' in rest else None


def order_circles():
    """Problems with the tables themselves: a circle would let two features grow into one."""
    problems = []
    for layer, (features, base) in FEATURE_ORDERS.items():
        order = {**features, **base}
        for name, uses in order.items():
            for used in sorted(uses):
                if used not in order:
                    problems.append(f'scripts/check_layers.py: {layer}/{name} may use '
                                    f'{layer}/{used}, which is not in the feature order')

        def walk(name, trail, order=order, layer=layer):
            if name in trail:
                circle = trail[trail.index(name):] + [name]
                return ' -> '.join(f'{layer}/{step}' for step in circle)
            for used in sorted(order.get(name, ())):
                found = walk(used, trail + [name])
                if found:
                    return found
            return None

        circles = {walk(name, []) for name in order} - {None}
        problems += [f'scripts/check_layers.py: the feature order of src/{layer} has a circle: '
                     f'{circle}' for circle in sorted(circles)]
    return problems


def check_feature_includes(path, text):
    """The feature order between the folders of a layer, and no feature under its base."""
    layer = path.split('/')[1] if path.startswith('src/') and path.count('/') > 1 else None
    if layer not in FEATURE_ORDERS:
        return []
    features, base = FEATURE_ORDERS[layer]
    own = folder_of(layer, path[len('src/'):])
    if own is None:
        return []
    problems = []
    for match in INCLUDE.finditer(text):
        kind, name = match.groups()
        if kind != '"' or not name.startswith(layer + '/'):
            continue
        used = folder_of(layer, name)
        if used is None or used == own or used in base.get(own, ()):
            continue
        where = f'{path}:{text.count(chr(10), 0, match.start(2)) + 1}'
        if own in base and used not in base:
            problems.append(f'{where}: {layer}/{own} holds feature-free parts and may include '
                            f'no feature: "{name}"')
            continue
        if used in features.get(own, ()) or (own in features and used in base):
            continue
        allowed = sorted({**features, **base}.get(own, ()))
        allowed_text = (', '.join(f'{layer}/{a}' for a in allowed) if allowed
                        else 'no other folder')
        problems.append(f'{where}: the feature order lets {layer}/{own} include {allowed_text}, '
                        f'not "{name}"')
    return problems


# -------------------------------------------------------------- store paths written by hand

# The client and the back end must address a document by one spelling: its schema in
# src/models. A literal that names a collection outside src/models is a second spelling.
COLLECTION_CONSTANT = re.compile(
    r'\b\w*[cC]ollection\w*\s*=\s*(?:u|QStringLiteral\(|QLatin1String\()?"([a-z][a-z0-9_]*)"')
COMMENT_OR_LITERAL = re.compile(
    r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/', re.S)
STRING_LITERAL = re.compile(r'"((?:\\.|[^"\\\n])*)"')
# "users/" + id, "users/%1": a collection prefix, whatever its name.
PATH_PREFIX = re.compile(r'^[a-z][a-z0-9_]*/(%\d+)?$')
# doc(u"users/"_s + id), collection(u"ledgers"): a store call whose path starts as a literal.
STORE_CALL = re.compile(r'\b(?:doc|collection|collectionGroup)\s*\(\s*'
                        r'(?:u8?|QStringLiteral\(|QLatin1String\()?"((?:\\.|[^"\\\n])*)"')


def store_collections(texts):
    """The collection names that src/models declares."""
    names = set()
    for path, text in texts.items():
        if path.startswith('src/models/'):
            names.update(COLLECTION_CONSTANT.findall(text))
    return names


def code_only(text):
    """The text with comments blanked and preprocessor lines dropped; lines keep their place."""
    def blank(match):
        token = match.group(0)
        if token.startswith(('//', '/*')):
            return re.sub(r'[^\n]', ' ', token)
        return token
    code = COMMENT_OR_LITERAL.sub(blank, text)
    return re.sub(r'^[ \t]*#[^\n]*', '', code, flags=re.M)



def check_store_paths(path, text, collections):
    if not path.startswith(('src/', 'backend/')) or path.startswith('src/models/'):
        return []
    code = code_only(text)
    found = {}
    for match in STRING_LITERAL.finditer(code):
        literal = match.group(1)
        first = literal.split('/')[0]
        if '/' in literal and (first in collections or PATH_PREFIX.match(literal)):
            found.setdefault(match.start(), literal)
    for call in STORE_CALL.finditer(code):
        found.setdefault(call.start(1) - 1, call.group(1))
    return [f'{path}:{code.count(chr(10), 0, at) + 1}: "{literal}" builds a store path by hand; '
            'take it from the collection\'s schema in src/models'
            for at, literal in sorted(found.items())]


# --------------------------------------------------------------- catch-all blocks in src/ui

# A screen that catches everything may hide a fault that should have reached the log or the
# user as it is; each one says, on the line directly above, why nothing of it is lost.
CATCH_ALL = re.compile(r'\bcatch\s*\(\s*\.\.\.\s*\)')


def check_catch_all(path, text):
    if not path.startswith('src/ui/'):
        return []
    code = code_only(text)
    lines, code_lines = text.split('\n'), code.split('\n')

    def comment_only(index):
        """A line that holds a comment and nothing else (code_only keeps lines in place)."""
        return (index >= 0 and lines[index].strip() and not code_lines[index].strip()
                and not lines[index].lstrip().startswith('#'))

    problems = []
    for match in CATCH_ALL.finditer(code):
        line = code.count('\n', 0, match.start())
        if not comment_only(line - 1):
            problems.append(f'{path}:{line + 1}: catch (...) in src/ui needs a comment on the '
                            'line directly above that says why it catches everything')
    return problems


# ------------------------------------------------------------ labels made from data in src/ui

# A QLabel left at Qt::AutoText shows "<b>x</b>" bold and asks for the file of "<img src=x>":
# a label made from anything but our own literal text says how its text is read, in the run
# of statements that makes it (up to the first blank line or the end of its block).
NEW_LABEL = re.compile(r'\bnew\s+QLabel\s*\(')
BLANK_LINE = re.compile(r'\n[ \t]*\n')
# What our own text is made of: literals, their markers, constants named kName, ternaries
# between them.
OWN_TEXT = re.compile(r'"(?:\\.|[^"\\\n])*"|\bQStringLiteral\b|\btr\b|\b_s\b|\bu(?=")|'
                      r'\bk[A-Z]\w*\b|[\s()+?:\x01]')
TEXT_FORMAT = re.compile(r'setTextFormat\s*\(')


def first_argument(code, start):
    """The text of the first argument of the call whose '(' is just before `start`."""
    depth = 0
    for at in range(start, len(code)):
        char = code[at]
        if char in '([{':
            depth += 1
        elif char in ')]}':
            if depth == 0:
                return code[start:at]
            depth -= 1
        elif char == ',' and depth == 0:
            return code[start:at]
    return code[start:]


def statement_group(code, start):
    """From `start` to the first blank line or the close of the block that holds it."""
    blank = BLANK_LINE.search(code, start)
    end = blank.start() if blank else len(code)
    depth = 0
    for at in range(start, end):
        if code[at] == '{':
            depth += 1
        elif code[at] == '}':
            if depth == 0:
                return code[start:at]
            depth -= 1
    return code[start:end]


def check_rich_labels(path, text):
    if not path.startswith('src/ui/') or path.startswith('src/ui/theme/'):
        return []
    # Comments are blanked with a mark, not spaces, so that a comment line still joins the
    # statements around it.
    code = COMMENT_OR_LITERAL.sub(
        lambda m: re.sub(r'[^\n]', '\x01', m.group(0)) if m.group(0).startswith(('//', '/*'))
        else m.group(0), text)
    problems = []
    for match in NEW_LABEL.finditer(code):
        argument = first_argument(code, match.end())
        if '?' in argument:
            argument = argument[argument.index('?'):]
        # No text, or only a parent, as in new QLabel(this).
        if argument.strip() in ('', 'this', 'parent', 'QString()', '{}'):
            continue
        if not OWN_TEXT.sub('', argument).strip():
            continue
        group = statement_group(code, match.start())
        if TEXT_FORMAT.search(group):
            continue
        problems.append(f'{path}:{code.count(chr(10), 0, match.start()) + 1}: a QLabel made '
                        'from text that is not a literal is left at Qt::AutoText; set '
                        'Qt::PlainText (or wrappedLine) in the statements that make it')
    return problems


# ---------------------------------------------------------- whole-text regular expressions

# "$" also matches before a final line break, so "^…$" lets "+919812300601\n" through a check
# meant for the whole text; QRegularExpression::anchoredPattern (\A…\z) takes the text exactly.
# A multiline pattern means its "^" and "$" per line and is left alone.
REGEX_CONSTRUCTION = re.compile(r'\bQRegularExpression\b(?!\s*::)\s*(?:[A-Za-z_]\w*\s*)?[({]'
                                r'|\.setPattern\s*\(')
# A literal's text: plain (u"…"_s, QStringLiteral("…"), "…") or raw (R"delim(…)delim").
REGEX_LITERAL = re.compile(r'R"([^(\s]*)\((.*?)\)\1"|"((?:\\.|[^"\\\n])*)"', re.S)
WHOLE_TEXT_ANCHORS = re.compile(r'^\^.*(?<!\\)(?:\\\\)*\$$', re.S)


def call_arguments(text, start):
    """The text from `start` (just past an opening bracket) to its matching close."""
    depth, at = 1, start
    while at < len(text) and depth:
        literal = REGEX_LITERAL.match(text, at)
        if literal:
            at = literal.end()
            continue
        depth += {'(': 1, '{': 1, ')': -1, '}': -1}.get(text[at], 0)
        at += 1
    return text[start:at - 1]


def check_regex_anchors(path, text):
    if not path.startswith(('src/', 'backend/')):
        return []
    code = code_only(text)
    problems = []
    for construction in REGEX_CONSTRUCTION.finditer(code):
        arguments = call_arguments(code, construction.end())
        if 'anchoredPattern' in arguments or 'MultilineOption' in arguments:
            continue
        pattern = ''
        for literal in REGEX_LITERAL.finditer(arguments):
            # A plain literal's "\\" is one backslash of the pattern.
            pattern += (literal.group(2) if literal.group(3) is None
                        else literal.group(3).replace('\\\\', '\\'))
        if WHOLE_TEXT_ANCHORS.match(pattern):
            line = code.count('\n', 0, construction.start()) + 1
            problems.append(f'{path}:{line}: QRegularExpression "{pattern}" ends in "$", which '
                            'also takes a final line break; wrap the pattern without ^ and $ in '
                            'QRegularExpression::anchoredPattern')
    return problems


# ------------------------------------------------------------ listening to the store

# Above the platform the store is followed through one kit (services/shell/live_stream.h over
# live_source), which holds the rules of late answers, confirmation and account changes once; a
# listener of its own grows a second copy of them. The platform's and the back end's tests, and
# the store's contract suite, test the listener itself.
LISTENER_CALL = re.compile(r'\baddSnapshotListener\s*\(')
LISTENER_ALLOWED = ('src/platform/', 'src/services/shell/live_source.cpp', 'tests/platform/',
                    'tests/backend/', 'tests/support/fixtures/store_contract.h')


def check_store_listeners(path, text):
    if path.startswith(LISTENER_ALLOWED):
        return []
    code = code_only(text)
    return [f'{path}:{code.count(chr(10), 0, call.start()) + 1}: addSnapshotListener outside '
            'the live kit; follow the store through LiveDocument or LiveQuery '
            '(services/shell/live_stream.h)'
            for call in LISTENER_CALL.finditer(code)]


# ------------------------------------------------------------------------- folder sizes

FOLDER_LIMIT = 25
# Folders that were past the limit before they were split by sub-feature: each may shrink but
# not grow. Drop an entry when its folder is split.
FOLDERS_PAST_LIMIT_TODAY = {}


def check_folder_sizes(files, limit=FOLDER_LIMIT):
    """A folder past about 25 files is one that nobody reads whole any more."""
    counts = {}
    for path in files:
        if path.endswith(SOURCE_SUFFIXES):
            folder = os.path.dirname(path)
            counts[folder] = counts.get(folder, 0) + 1
    return [f'{folder} holds {count} source file{"s" if count > 1 else ""}, past {limit}: '
            'split it by sub-feature'
            for folder, count in sorted(counts.items())
            if count > max(limit, FOLDERS_PAST_LIMIT_TODAY.get(folder, 0))]


def tree_files(root):
    for top in ('src', 'backend', 'tests'):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = [d for d in dirs if d != 'probes']
            for name in files:
                yield os.path.relpath(os.path.join(folder, name), root)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', required=True)
    parser.add_argument('--qt-include-root', default='')
    parser.add_argument('--probe')
    parser.add_argument('--as', dest='as_path')
    # Lets a probe show the folder rule on one planted file, whatever the tree's folders hold.
    parser.add_argument('--folder-limit', type=int, default=FOLDER_LIMIT)
    parser.add_argument('--plant-order', nargs=3, metavar=('LAYER', 'FOLDER', 'USED'))
    args = parser.parse_args()
    if args.plant_order:
        layer, folder, used = args.plant_order
        FEATURE_ORDERS[layer][0].setdefault(folder, set()).add(used)
    widget_names = widget_headers(args.qt_include_root)

    files = sorted(tree_files(args.root))
    texts = {}
    for path in files:
        if path.endswith(SOURCE_SUFFIXES):
            with open(os.path.join(args.root, path), encoding='utf-8') as f:
                texts[path] = f.read()
    if args.probe:
        with open(args.probe, encoding='utf-8') as f:
            texts[args.as_path] = f.read()
        files.append(args.as_path)

    problems = order_circles()
    collections = store_collections(texts)
    for path, text in texts.items():
        problems += check_file(path, text, widget_names)
        problems += check_feature_includes(path, text)
        problems += check_store_paths(path, text, collections)
        problems += check_catch_all(path, text)
        problems += check_rich_labels(path, text)
        problems += check_store_listeners(path, text)
        problems += check_regex_anchors(path, text)
    problems += check_folder_sizes(files, args.folder_limit)

    seen = {}
    for path in files:
        base = os.path.basename(path)
        if base == 'CMakeLists.txt' or not base.endswith(SOURCE_SUFFIXES + ('.sh', '.py')):
            continue
        if base in seen:
            problems.append(f'{path}: the file name {base} is taken by {seen[base]}')
        else:
            seen[base] = path

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
