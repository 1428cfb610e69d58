#!/usr/bin/env python3
"""The include graph of our own files, read from the sources (no build needed).

A unit is a header and the source file of the same name together (Base.h and Base.cpp are one
unit "Com/Layout/kelGuiLayoutBasic/Base"): a circle of units is what makes a change to one file
rebuild and relink the others, even where no header includes itself.

  scripts/include-graph.py edges Com/Layout/kelGuiLayoutBasic/base   # what each unit there includes
  scripts/include-graph.py count Com/Layout/kelGuiLayoutBasic/Base.h # our headers it pulls in, all told
  scripts/include-graph.py circle Com/Layout/kelGuiLayoutBasic/Base  # the circle through a unit, if any
  scripts/include-graph.py circles Com/Layout                        # every circle with a unit there

`--rev COMMIT` reads the files of that commit instead of the working tree. `circle` exits 1 when
the unit stands in a circle; `circles` lists each circle (its units, largest first) and exits 1
when there is one.
"""
import argparse
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc")


def repo_top():
    return subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True, capture_output=True,
                          text=True).stdout.strip()


def read_files(top, rev):
    """Every source file's text, by its path from the top."""
    if rev:
        names = subprocess.run(["git", "-C", top, "ls-tree", "-r", "--name-only", rev], check=True,
                               capture_output=True, text=True).stdout.split("\n")
    else:
        names = subprocess.run(["git", "-C", top, "ls-files", "--cached", "--others", "--exclude-standard"],
                               check=True, capture_output=True, text=True).stdout.split("\n")
    files = {}
    for name in names:
        if not name.endswith(SOURCE_EXT) or name.startswith("build"):
            continue
        if rev:
            files[name] = subprocess.run(["git", "-C", top, "show", f"{rev}:{name}"], capture_output=True,
                                         text=True, errors="replace").stdout
        else:
            path = os.path.join(top, name)
            if os.path.isfile(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    files[name] = f.read()
    return files


def file_includes(files):
    """Each file's includes that name one of our files (spelled from the top)."""
    return {name: [inc for inc in INCLUDE.findall(text) if inc in files] for name, text in files.items()}


def unit(name):
    return os.path.splitext(name)[0]


def unit_graph(includes):
    graph = {}
    for name, incs in includes.items():
        edges = graph.setdefault(unit(name), set())
        for inc in incs:
            if unit(inc) != unit(name):
                edges.add(unit(inc))
    return graph


def reachable(graph, start):
    seen, todo = set(), [start]
    while todo:
        node = todo.pop()
        for nxt in graph.get(node, ()):
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return seen


def circles(graph):
    """The circles of the graph: each set of two or more units that reach one another."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for root in sorted(graph):
        if root in index:
            continue
        # Tarjan's walk without recursion: a unit's edges are taken one at a time.
        work = [(root, iter(sorted(graph.get(root, ()))))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        while work:
            node, edges = work[-1]
            nxt = next(edges, None)
            if nxt is not None:
                if nxt not in index:
                    index[nxt] = low[nxt] = len(index)
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph.get(nxt, ())))))
                elif nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                if len(members) > 1:
                    found.append(sorted(members))
    return sorted(found, key=lambda c: (-len(c), c))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", choices=["edges", "count", "circle", "circles"])
    ap.add_argument("path")
    ap.add_argument("--rev")
    args = ap.parse_args()
    top = repo_top()
    files = read_files(top, args.rev)
    includes = file_includes(files)

    if args.what == "edges":
        graph = unit_graph(includes)
        for node in sorted(n for n in graph if n.startswith(args.path)):
            print(f"{node} -> {', '.join(sorted(os.path.relpath(e, args.path) if e.startswith(args.path) else e for e in graph[node])) or '(none)'}")
        return 0
    if args.what == "count":
        seen, todo = set(), [args.path]
        while todo:
            for inc in includes.get(todo.pop(), ()):
                if inc not in seen:
                    seen.add(inc)
                    todo.append(inc)
        print(f"{args.path}: {len(includes.get(args.path, []))} of our headers directly, {len(seen)} in all")
        return 0
    graph = unit_graph(includes)
    if args.what == "circles":
        listed = [c for c in circles(graph) if any(n.startswith(args.path) for n in c)]
        for c in listed:
            print(f"{len(c)} units: {', '.join(c)}")
        print(f"{len(listed)} circles with a unit under {args.path}")
        return 1 if listed else 0
    start = args.path
    circle = sorted(n for n in reachable(graph, start) if start in reachable(graph, n) or n == start)
    if start not in reachable(graph, start):
        print(f"{start}: in no circle")
        return 0
    print(f"{start}: in a circle of {len(circle)} units:")
    for n in circle:
        print(f"  {n}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
