#!/usr/bin/env python3
"""Fails when a source file breaks the layering of the tree.

Checks, over src/, backend/ and tests/:
- a quoted include names a layer that the including layer may not use;
- a Qt Widgets or PrintSupport header is included outside src/ui and src/app;
- two files share one basename.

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

    problems = []
    for path, text in texts.items():
        problems += check_file(path, text, widget_names)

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
