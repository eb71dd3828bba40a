#!/usr/bin/env python3
"""Runs clazy's Qt checks over the program's sources, in parallel, as clang_tidy.py runs clang-tidy.

The same units as clang_tidy.py: every target's sources under the chosen folders (src and
backend by default), with that target's own flags from the build folder's
compile_commands.json, a batch of them per translation unit, so that Qt's headers are parsed
once for many sources. The checks are clazy's level 0 and level 1 and connect-3arg-lambda (a
connect to a lambda without a context object runs after its receiver is gone), less those that
CHECKS_OFF lists with the reason they do not fit this code.

Exit status 1 when clazy reports anything, cannot parse a unit, or is not installed: a missing
tool fails the test rather than letting it pass having checked nothing.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from clang_tidy import FINDING, NOISE, sources_by_target, units_of  # noqa: E402

# Which unit a header's finding came through: the same finding comes through many.
INCLUDED_FROM = re.compile(r'^(?:In file included from|\s+from) \S+:\d+[:,]\n', re.M)

CHECKS = ['level1', 'connect-3arg-lambda']
# Checks of those levels that are wrong for this code, and why.
CHECKS_OFF = [
    # Keeps constructors from running as a library loads, which Qt's own libraries want. This
    # is one program: its file-scope objects (texts, dates, times, the stand-in printer) are
    # built before main, used only after it, and none reads another file's. The check sees
    # only some of them (QStringLiteral, not u""_s): obeying it would change a spelling.
    'non-pod-global-static',
]


def run_unit(binary, unit, arguments, header_filter):
    checks = ','.join(CHECKS + [f'no-{check}' for check in CHECKS_OFF])
    # -w silences the compiler's own warnings (clang's differ from g++'s), not clazy's.
    command = [binary, f'--checks={checks}', f'--header-filter={header_filter}', unit, '--',
               *arguments, '-w']
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    return done.returncode, done.stdout + done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True, help='build folder with compile_commands.json')
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    parser.add_argument('--clazy', default='clazy-standalone')
    parser.add_argument('--jobs', type=int, default=os.cpu_count())
    parser.add_argument('--batch', type=int, default=100, help='sources per unit at most')
    parser.add_argument('folders', nargs='*', default=['src', 'backend'])
    args = parser.parse_args()

    binary = shutil.which(args.clazy)
    if not binary:
        print(f'{args.clazy} is not installed: scripts/setup.sh installs it (Debian\'s clazy)')
        return 1
    root = os.path.abspath(args.root)
    folders = tuple(os.path.join(root, folder) + '/' for folder in args.folders)
    header_filter = '^' + re.escape(root) + '/(' + '|'.join(args.folders) + ')/'
    with open(os.path.join(args.build, 'compile_commands.json'), encoding='utf-8') as f:
        database = json.load(f)

    unit_folder = os.path.join(os.path.abspath(args.build), 'clazy')
    os.makedirs(unit_folder, exist_ok=True)
    units = []
    for arguments, sources in sources_by_target(database, folders).items():
        for batch in units_of(sorted(set(sources)), args.batch):
            unit = os.path.join(unit_folder, f'unit_{len(units)}.cpp')
            with open(unit, 'w', encoding='utf-8') as f:
                f.write(''.join(f'#include "{s}"\n' for s in batch))
            units.append((unit, list(arguments)))

    failed = False
    seen = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        # The largest units first: the last one to start sets the wall time.
        runs = {pool.submit(run_unit, binary, unit, arguments, header_filter): unit
                for unit, arguments in sorted(units, key=lambda u: -os.path.getsize(u[0]))}
        for run in concurrent.futures.as_completed(runs):
            status, output = run.result()
            output = INCLUDED_FROM.sub('', NOISE.sub('', output))
            blocks = re.split(r'\n(?=\S+:\d+:\d+: )', output.strip())
            report = [block for block in blocks if FINDING.match(block)]
            for block in report:
                if block not in seen:
                    seen.add(block)
                    print(block)
            if status != 0 and not report:
                print(f'{runs[run]}: clazy failed with status {status}:\n{output}')
                failed = True
    print(f'clazy: {len(units)} units, {len(seen)} findings')
    return 1 if failed or seen else 0


if __name__ == '__main__':
    sys.exit(main())
