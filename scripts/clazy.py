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
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from clang_tidy import (NOISE, add_unit_arguments, report_findings,  # noqa: E402
                        write_units)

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
    add_unit_arguments(parser)
    parser.add_argument('--clazy', default='clazy-standalone')
    args = parser.parse_args()

    binary = shutil.which(args.clazy)
    if not binary:
        print(f'{args.clazy} is not installed: scripts/setup.sh installs it (Debian\'s clazy)')
        return 1
    units, header_filter = write_units(args, 'clazy')
    return report_findings(
        'clazy', units, args.jobs,
        lambda unit, arguments: run_unit(binary, unit, arguments, header_filter),
        lambda output: INCLUDED_FROM.sub('', NOISE.sub('', output)),
        lambda unit, block: True)


if __name__ == '__main__':
    sys.exit(main())
