#!/usr/bin/env python3
"""Sums up one test run case by case: ctest runs a GoogleTest suite as one test, so its count
is of suites; this reads each suite's GoogleTest XML report and ctest's JUnit report (for the
tests that are no suite, and for a suite that died before writing its report), names every
case that failed or was skipped, and ends on the line "cases: N passed, N failed, N skipped".

usage: test_report.py RESULTS_DIR [--ctest-junit FILE] [--list FILE]
  --ctest-junit FILE  ctest's --output-junit report of the same run
  --list FILE         also writes every case as "Name<TAB>result", sorted, one a line
"""
import argparse
import glob
import os
import sys
import xml.etree.ElementTree as ET


def ctest_cases(junit, suites_reported):
    root = ET.parse(junit).getroot()
    for case in root.iter("testcase"):
        name = case.get("name")
        if name in suites_reported:
            continue
        status = case.get("status")
        result = {"run": "passed", "fail": "failed", "disabled": "skipped"}.get(status, "not run")
        yield name, result


def cases(results_dir, suites_reported):
    for path in sorted(glob.glob(os.path.join(results_dir, "*.xml"))):
        try:
            root = ET.parse(path).getroot()
        except ET.ParseError as error:
            # A suite that crashed mid-run leaves a half-written report; ctest already failed it.
            yield os.path.basename(path), "unreadable report: %s" % error
            continue
        for suite in root.iter("testsuite"):
            suites_reported.add(suite.get("name"))
        for case in root.iter("testcase"):
            name = "%s.%s" % (case.get("classname"), case.get("name"))
            if case.find("failure") is not None:
                yield name, "failed"
            elif case.get("result") == "skipped" or case.find("skipped") is not None:
                yield name, "skipped"
            elif case.get("status") == "notrun":
                yield name, "not run"
            else:
                yield name, "passed"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results_dir")
    parser.add_argument("--ctest-junit")
    parser.add_argument("--list")
    args = parser.parse_args()

    suites_reported = set()
    results = list(cases(args.results_dir, suites_reported))
    if args.ctest_junit and os.path.exists(args.ctest_junit):
        results += ctest_cases(args.ctest_junit, suites_reported)
    results.sort()
    if not results:
        print("test_report: no GoogleTest reports in %s" % args.results_dir, file=sys.stderr)
        return 1
    counts = {}
    for _, result in results:
        counts[result] = counts.get(result, 0) + 1
    for name, result in results:
        if result != "passed":
            print("%s: %s" % (result, name))
    others = sum(n for r, n in counts.items() if r not in ("passed", "failed", "skipped"))
    print("cases: %d passed, %d failed, %d skipped" % (
        counts.get("passed", 0), counts.get("failed", 0) + others, counts.get("skipped", 0)))
    if args.list:
        with open(args.list, "w", encoding="utf-8") as out:
            for name, result in results:
                out.write("%s\t%s\n" % (name, result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
