#!/usr/bin/env python3
"""Fails when a source file breaks the layering of the tree.

Checks, over src/, backend/ and tests/:
- a quoted include names a layer that the including layer may not use;
- a Qt Widgets or PrintSupport header is included outside src/ui and src/app;
- two files share one basename;
- a folder of src/ui includes a feature folder that the feature order does not let it use, or
  the order itself has a circle;
- ui/widgets or ui/theme includes a feature;
- a store path is written by hand outside src/models (a literal that names a collection);
- the store is listened to outside src/platform and the live kit (addSnapshotListener);
- a folder holds more than 25 source files.

--probe FILE --as PATH checks FILE as if it lived at PATH, so that each rule can be shown to
fail on a planted include.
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
        line = text.count('\n', 0, match.start()) + 1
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


# ------------------------------------------------------------------ the feature order of src/ui

# Which feature folders of src/ui each one may include; any of them may include ui/widgets
# and ui/theme. A folder is named by its path under src/ui, and a file belongs to the longest
# name that starts its path, so ui/business/access is a part of its own: the session hand-off
# that the other features may include, while the rest of ui/business stays out of their reach.
# A folder missing here may include no other feature and be included by none.
UI_FEATURE_ORDER = {
    'accounts': set(),
    'business/access': {'accounts'},
    'printing': {'business/access'},
    'payments': {'business/access', 'printing'},
    'reports': {'business/access', 'shell'},
    'drafts': {'business/access'},
    'booking': {'business/access', 'drafts', 'payments', 'printing', 'shell'},
    'consultation': {'business/access', 'booking', 'drafts'},
    'queue': {'business/access', 'booking', 'consultation', 'printing', 'shell'},
    'business': {'business/access', 'accounts', 'shell'},
    'shell': {'business/access', 'accounts'},
    'staff': {'business'},
    'diagnostics': {'business/access', 'booking', 'printing'},
}
# Feature-free building blocks under every feature: they include no feature themselves.
UI_BASE_ORDER = {
    'widgets': {'theme'},
    'theme': set(),
}

def ui_folder_of(ui_path):
    """The feature order's name for a path under ui/ ("ui/queue/x.h" -> "queue")."""
    rest = ui_path[len('ui/'):]
    names = sorted(list(UI_FEATURE_ORDER) + list(UI_BASE_ORDER), key=len, reverse=True)
    for name in names:
        if rest.startswith(name + '/'):
            return name
    return rest.split('/')[0] if '/' in rest else None


def ui_order_circles():
    """Problems with the tables themselves: a circle would let two features grow into one."""
    order = {**UI_FEATURE_ORDER, **UI_BASE_ORDER}
    problems = []
    for name, uses in order.items():
        for used in sorted(uses):
            if used not in order:
                problems.append(f'scripts/check_layers.py: ui/{name} may use ui/{used}, which '
                                'is not in the feature order')

    def walk(name, trail):
        if name in trail:
            circle = trail[trail.index(name):] + [name]
            return ' -> '.join('ui/' + step for step in circle)
        for used in sorted(order.get(name, ())):
            found = walk(used, trail + [name])
            if found:
                return found
        return None

    circles = {walk(name, []) for name in order} - {None}
    problems += [f'scripts/check_layers.py: the feature order of src/ui has a circle: {circle}'
                 for circle in sorted(circles)]
    return problems


def check_ui_includes(path, text):
    """The feature order between the folders of src/ui, and no feature under widgets or theme."""
    if not path.startswith('src/ui/'):
        return []
    own = ui_folder_of(path[len('src/'):])
    if own is None:
        return []
    problems = []
    for match in INCLUDE.finditer(text):
        kind, name = match.groups()
        if kind != '"' or not name.startswith('ui/'):
            continue
        used = ui_folder_of(name)
        if used is None or used == own or used in UI_BASE_ORDER.get(own, ()):
            continue
        where = f'{path}:{text.count(chr(10), 0, match.start()) + 1}'
        if own in UI_BASE_ORDER and used not in UI_BASE_ORDER:
            problems.append(f'{where}: ui/{own} holds feature-free parts and may include no '
                            f'feature: "{name}"')
            continue
        if used in UI_FEATURE_ORDER.get(own, ()) or (own in UI_FEATURE_ORDER
                                                    and used in UI_BASE_ORDER):
            continue
        allowed = sorted({**UI_FEATURE_ORDER, **UI_BASE_ORDER}.get(own, ()))
        allowed_text = ', '.join('ui/' + a for a in allowed) if allowed else 'no other folder'
        problems.append(f'{where}: the feature order lets ui/{own} include {allowed_text}, '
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
    args = parser.parse_args()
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

    problems = ui_order_circles()
    collections = store_collections(texts)
    for path, text in texts.items():
        problems += check_file(path, text, widget_names)
        problems += check_ui_includes(path, text)
        problems += check_store_paths(path, text, collections)
        problems += check_store_listeners(path, text)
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
