#!/usr/bin/env python3
"""Runs clang-tidy with the repository's .clang-tidy over the program's sources, in parallel.

Reads the build folder's compile_commands.json. Every target's sources under the chosen
folders (src and backend by default) are checked with that target's own flags, a batch of
them at a time: each batch is one translation unit that includes its sources, as the unity
build does. Almost all of a unit's cost is Qt's, QCoro's and the standard library's headers,
which clang-tidy walks in full however little code includes them, so a batch pays for them
once for many sources. Two sources share a unit only when neither declares a name in its
anonymous namespaces that the other declares too: such names are unique within each unity
batch of the build, not within a whole library.

Exit status 1 when clang-tidy reports anything or cannot parse a unit.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

UNITY_INCLUDE = re.compile(r'^#include "(.+)"$', re.M)
COMMENT_OR_LITERAL = re.compile(
    r'"(?:\\.|[^"\\\n])*"\w*|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/', re.S)
ANONYMOUS_NAMESPACE = re.compile(r'\bnamespace\s*\{')
ALIAS = re.compile(r'^\s*using\s+(\w+)\s*=', re.M)
NOISE = re.compile(r'^(?:\d+ (?:warnings?|errors?)( and \d+ errors?)? generated\.|'
                   r'Error while processing .*)\n?', re.M)
FINDING = re.compile(r'\S+:\d+:\d+: (?:warning|error): ')
DECLARED = re.compile(r'(?<![\w:.>])([A-Za-z_]\w*)\s*(?:\(|=|\{|;|\[)')
NOT_NAMES = {'namespace', 'using', 'return', 'sizeof', 'alignof', 'decltype', 'noexcept',
             'static_assert', 'operator', 'bool', 'char', 'int', 'auto', 'void', 'const',
             'constexpr', 'QStringLiteral', 'QLatin1String', 'Q_OBJECT', 'u', 'u8', 'U', 'L'}


def compile_arguments(entry):
    """The entry's compiler arguments without the compiler, the input and the output."""
    words = entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])
    kept, skip = [], False
    for word in words[1:]:
        if skip:
            skip = False
        elif word == '-o':
            skip = True
        elif word == '-c' or word == entry['file'] or word.startswith('-Werror'):
            # Warnings are the compiler's business, and clang's differ from g++'s.
            continue
        else:
            kept.append(word)
    return kept


def sources_by_target(database, folders):
    """{arguments: [source, ...]} for the sources under `folders`, by the flags they build with."""
    targets = {}
    for entry in database:
        path = os.path.join(entry['directory'], entry['file'])
        if '/Unity/' in path:
            with open(path, encoding='utf-8') as unit:
                sources = UNITY_INCLUDE.findall(unit.read())
        else:
            sources = [path]
        sources = [s for s in sources if s.startswith(folders) and s.endswith('.cpp')]
        if sources:
            key = tuple(compile_arguments(entry))
            targets.setdefault(key, []).extend(sources)
    return targets


def anonymous_names(path):
    """Names that a source declares in its anonymous namespaces, or as a file-wide alias.

    Over-generous on purpose: a name too many only makes a unit smaller.
    """
    with open(path, encoding='utf-8') as f:
        text = COMMENT_OR_LITERAL.sub(' ', f.read())
    names = set(ALIAS.findall(text))
    for opening in ANONYMOUS_NAMESPACE.finditer(text):
        depth, index, top = 1, opening.end(), []
        while index < len(text) and depth:
            char = text[index]
            if char == '{':
                depth += 1
            elif char == '}':
                depth -= 1
            if depth == 1 and char not in '{}':
                top.append(char)
            elif depth == 2 and char == '{':
                top.append('{')
            index += 1
        names.update(DECLARED.findall(''.join(top)))
    return names - NOT_NAMES


def units_of(sources, batch):
    """Packs a target's sources into units that never hold two files with one such name."""
    units = []
    for source in sources:
        names = anonymous_names(source)
        for unit in units:
            if len(unit['sources']) < batch and not names & unit['names']:
                unit['sources'].append(source)
                unit['names'] |= names
                break
        else:
            units.append({'sources': [source], 'names': set(names)})
    return [unit['sources'] for unit in units]


def run_unit(binary, unit, arguments, header_filter):
    command = [binary, '--quiet', f'--header-filter={header_filter}', unit, '--',
               *arguments, '-w']
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    return done.returncode, done.stdout + done.stderr


def add_unit_arguments(parser):
    """The options every checker over the units takes; its tool's own option comes beside."""
    parser.add_argument('--build', required=True, help='build folder with compile_commands.json')
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    parser.add_argument('--jobs', type=int, default=os.cpu_count())
    parser.add_argument('--batch', type=int, default=100, help='sources per unit at most')
    parser.add_argument('folders', nargs='*', default=['src', 'backend'])


def write_units(args, name):
    """Writes the units of args.folders into the build folder's `name` folder: the list of
    (unit, compile arguments), and the header filter that keeps findings to those folders."""
    root = os.path.abspath(args.root)
    folders = tuple(os.path.join(root, folder) + '/' for folder in args.folders)
    header_filter = '^' + re.escape(root) + '/(' + '|'.join(args.folders) + ')/'
    with open(os.path.join(args.build, 'compile_commands.json'), encoding='utf-8') as f:
        database = json.load(f)

    unit_folder = os.path.join(os.path.abspath(args.build), name)
    os.makedirs(unit_folder, exist_ok=True)
    units = []
    for arguments, sources in sources_by_target(database, folders).items():
        for batch in units_of(sorted(set(sources)), args.batch):
            unit = os.path.join(unit_folder, f'unit_{len(units)}.cpp')
            with open(unit, 'w', encoding='utf-8') as f:
                f.write(''.join(f'#include "{s}"\n' for s in batch))
            units.append((unit, list(arguments)))
    return units, header_filter


def report_findings(tool, units, jobs, run, clean, keep):
    """Runs `run(unit, arguments)` over the units, the largest first, and prints every finding
    once: `clean` strips an output's noise, `keep(unit, block)` tells a finding to report. The
    exit status: 1 when anything is reported or a unit fails without a finding."""
    failed = False
    seen = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        # The largest units first: the last one to start sets the wall time.
        runs = {pool.submit(run, unit, arguments): unit
                for unit, arguments in sorted(units, key=lambda u: -os.path.getsize(u[0]))}
        for done in concurrent.futures.as_completed(runs):
            status, output = done.result()
            output = clean(output)
            blocks = re.split(r'\n(?=\S+:\d+:\d+: )', output.strip())
            for block in blocks:
                if FINDING.match(block) and keep(runs[done], block) and block not in seen:
                    seen.add(block)
                    print(block)
            if status != 0 and not any(FINDING.match(block) for block in blocks):
                print(f'{runs[done]}: {tool} failed with status {status}:\n{output}')
                failed = True
    print(f'{tool}: {len(units)} units, {len(seen)} findings')
    return 1 if failed or seen else 0


def main():
    parser = argparse.ArgumentParser()
    add_unit_arguments(parser)
    parser.add_argument('--clang-tidy', default='clang-tidy-19')
    args = parser.parse_args()

    units, header_filter = write_units(args, 'clang_tidy')
    return report_findings(
        'clang-tidy', units, args.jobs,
        lambda unit, arguments: run_unit(args.clang_tidy, unit, arguments, header_filter),
        lambda output: NOISE.sub('', output),
        # The unit's own lines include sources, which bugprone-suspicious-include names; and a
        # header's finding comes back from every unit that includes it.
        lambda unit, block: not block.startswith(unit + ':'))


if __name__ == '__main__':
    sys.exit(main())
