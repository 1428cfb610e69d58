#!/usr/bin/env python3
"""The names of the tests, listed one a line and sorted, to compare two states of the tree.

  scripts/test-names.py build build/              # what ctest knows in a configured, built tree
  scripts/test-names.py source --rev 778084a      # read from the sources of a commit (no build)
  scripts/test-names.py diff 778084a main         # the source lists of two commits, compared

`build` asks `ctest -N` (gtest programs are listed by their own --gtest_list_tests when they
are built, so a program a tree left out stands as <program>_NOT_BUILT). `source` needs no
build: it reads TEST, TEST_F, TEST_P and TYPED_TEST from the C++ sources (Suite.Name; a
parameterised test as Suite.Name/*, whatever its instantiations) and the names given to
add_test and trelo_e2e in the CMake files, so two commits compare alike even where only one
is built. `diff` prints what went, what came and, for each suite, a name that went beside
one that came in the same file (a rename, to be explained).
"""
import argparse
import json
import os
import re
import subprocess
import sys

GTEST = re.compile(r'^\s*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)', re.M)
CMAKE_TEST = re.compile(r'\b(?:add_test\s*\(\s*(?:NAME\s+)?|trelo_e2e\s*\(\s*)([A-Za-z0-9_.\-]+)')


def top():
    return subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True, capture_output=True,
                          text=True).stdout.strip()


def git_files(repo, rev):
    out = subprocess.run(["git", "-C", repo, "ls-tree", "-r", "--name-only", rev], check=True,
                         capture_output=True, text=True).stdout
    return [n for n in out.split("\n") if n]


def show(repo, rev, name):
    return subprocess.run(["git", "-C", repo, "show", f"{rev}:{name}"], capture_output=True, text=True,
                          errors="replace").stdout


def from_source(repo, rev):
    """{name: file} of the tests the sources of `rev` define."""
    names = {}
    files = git_files(repo, rev)
    wanted = [n for n in files if n.endswith((".cpp", ".cc")) or n.endswith(("CMakeLists.txt", ".cmake"))]
    # One `git cat-file --batch` instead of a process a file.
    proc = subprocess.run(["git", "-C", repo, "cat-file", "--batch"], input="".join(f"{rev}:{n}\n" for n in wanted).encode(),
                          capture_output=True, text=False, check=True)
    data, pos = proc.stdout, 0
    for n in wanted:
        header_end = data.index(b"\n", pos)
        size = int(data[pos:header_end].split()[2])
        text = data[header_end + 1:header_end + 1 + size].decode("utf-8", "replace")
        pos = header_end + 1 + size + 1
        if n.endswith((".cpp", ".cc")):
            for kind, suite, test in GTEST.findall(text):
                names[f"{suite}.{test}" + ("/*" if kind.endswith("_P") else "")] = n
        else:
            for t in CMAKE_TEST.findall(text):
                if "${" not in t:
                    names[t] = n
    return names


def from_build(build):
    out = subprocess.run(["ctest", "-N", "--show-only=json-v1"], cwd=build, check=True, capture_output=True,
                         text=True).stdout
    return {t["name"]: "" for t in json.loads(out)["tests"]}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="what", required=True)
    b = sub.add_parser("build")
    b.add_argument("dir")
    s = sub.add_parser("source")
    s.add_argument("--rev", default="HEAD")
    d = sub.add_parser("diff")
    d.add_argument("before")
    d.add_argument("after")
    args = ap.parse_args()
    repo = top()
    if args.what == "build":
        print("\n".join(sorted(from_build(args.dir))))
        return 0
    if args.what == "source":
        print("\n".join(sorted(from_source(repo, args.rev))))
        return 0
    before, after = from_source(repo, args.before), from_source(repo, args.after)
    went = sorted(set(before) - set(after))
    came = sorted(set(after) - set(before))
    print(f"{args.before}: {len(before)} tests; {args.after}: {len(after)}; went {len(went)}, came {len(came)}")
    # A name that went beside one that came in the same file: likely a rename.
    came_by_file = {}
    for n in came:
        came_by_file.setdefault(after[n], []).append(n)
    for n in went:
        beside = came_by_file.get(before[n]) or came_by_file.get(after.get(n, ""), [])
        moved = [m for m in came if m.split(".")[-1] == n.split(".")[-1]]
        note = f"   (same file now has: {', '.join(beside)})" if beside else ""
        if moved:
            note += f"   (the same test name now in: {', '.join(moved)})"
        print(f"- {n}   [{before[n]}]{note}")
    for n in came:
        print(f"+ {n}   [{after[n]}]")
    return 0


if __name__ == "__main__":
    sys.exit(main())
