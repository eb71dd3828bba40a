#!/usr/bin/env python3
"""Lists every class whose member functions are defined in more than one .cpp file.

A class reads in one sitting from one file pair; a class spread over a second file hides half
of itself. Prints nothing and exits 0 when every class keeps to one file.

usage: check_class_files.py [--root DIR] [folders...]   (src and backend when none are named)
"""
import argparse
import collections
import pathlib
import re
import sys

# A definition starts at the line's start: `Type Class::name(`, `Class::Class(`, `Class::~Class(`.
DEFINITION = re.compile(r'^(?![\s#/]).*?\b(\w+)::(~?\w+|operator\W+)\s*\(')
NAMESPACE = re.compile(r'\bnamespace\s+([\w:]+)\s*\{')


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    return re.sub(r'//[^\n]*', '', text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', default=pathlib.Path(__file__).resolve().parent.parent)
    parser.add_argument('folders', nargs='*', default=['src', 'backend'])
    args = parser.parse_args()
    root = pathlib.Path(args.root)
    files = sorted(f for folder in args.folders for f in (root / folder).rglob('*.cpp'))
    namespaces = set()
    texts = {}
    for path in files:
        texts[path] = strip_comments(path.read_text(encoding='utf-8'))
        for name in NAMESPACE.findall(texts[path]):
            namespaces.update(name.split('::'))
    homes = collections.defaultdict(set)
    for path, text in texts.items():
        for line in text.splitlines():
            match = DEFINITION.match(line)
            if match and match.group(1) not in namespaces:
                homes[match.group(1)].add(path.relative_to(root).as_posix())
    spread = {name: sorted(paths) for name, paths in homes.items() if len(paths) > 1}
    for name in sorted(spread):
        print(f'{name}: {", ".join(spread[name])}')
    return 1 if spread else 0


if __name__ == '__main__':
    sys.exit(main())
