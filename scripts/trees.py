"""Which tree runs which test (scripts/test.sh): each test once per change, in the strictest tree
that can run it. A test with a label of the address-sanitizer set runs in that tree (build-asan),
unless it also carries a label that tree never runs: fuzz (libFuzzer searches, sanitized programs
of their own) or e2e (whole-program scenarios, which need the whole program). Every other test runs
in the plain tree, and so does one the address tree's run does not hold after all. The
thread-sanitizer tree runs its labels again, a different check.

  trees.py plain DIR LABELS [ctest arguments]   the plain run's tests of those the arguments select
  trees.py sanitizer DIR LABELS                 a sanitizer tree DIR's run of those labels
  trees.py rest DIR ASAN_DIR LABELS [ctest arguments]
                                                tests of DIR left to the address tree that its run
                                                (ASAN_DIR; - when it did not build) does not hold:
                                                they run in DIR after all
  trees.py list DIR ASAN_DIR ASAN_LABELS TSAN_DIR TSAN_LABELS
                                                each label's tests per run, and whether every test
                                                of DIR runs exactly once in the plain or address run

A test program the plain tree left to the address tree (scripts/build.sh, TRELO_LEAVE_OUT_LABELS)
stands in its list as one test, <program>_NOT_BUILT, with the program's labels: the address run
holds it when that tree built the program (its own list has no such stand-in).

plain, sanitizer and rest print ctest's -I argument for the tests (their places in the list the same
arguments select), or nothing when there are none. LABELS are ctest label names separated by '|'.
"""
import collections
import sys

import cost  # scripts/cost.py

NEVER_SANITIZED = {"fuzz", "e2e"}


def shown(d, args=()):
    """The tests ctest selects with these arguments, in its order: (name, labels)."""
    return [(n, props.get("LABELS", [])) for n, props in cost.shown(d, args)]


def sanitized(labels, wanted):
    return bool(set(labels) & wanted) and not set(labels) & NEVER_SANITIZED


def index_list(places):
    return "0,0,0," + ",".join(map(str, places)) if places else ""


def names(labels):
    return set(filter(None, labels.split("|")))


def plain(d, labels, args):
    wanted = names(labels)
    return index_list([i for i, (_, ls) in enumerate(shown(d, args), 1) if not sanitized(ls, wanted)])


def sanitizer(d, labels):
    """The run of a sanitizer tree: its tests of those labels."""
    wanted = names(labels)
    return index_list([i for i, (_, ls) in enumerate(shown(d), 1) if sanitized(ls, wanted)])


NOT_BUILT = "_NOT_BUILT"


def held_by(asan, wanted, plain_names):
    """The tests of the plain tree that the address run (of ASAN_DIR) holds: its own, and the
    stand-ins of programs the plain tree left out that it built."""
    if asan == "-":
        return set()  # the address tree did not build, so its run held nothing
    tests = shown(asan)
    held = {n for n, ls in tests if sanitized(ls, wanted)}
    asan_names = {n for n, _ in tests}
    return held | {n for n in plain_names if n.endswith(NOT_BUILT) and n not in asan_names}


def rest(d, asan, labels, args):
    wanted = names(labels)
    if not wanted:
        return ""  # no address tree: the plain run held everything
    held = held_by(asan, wanted, {n for n, _ in shown(d, args)})
    return index_list([i for i, (n, ls) in enumerate(shown(d, args), 1) if sanitized(ls, wanted) and n not in held])


def selected(d, places):
    """What a ctest run given -I places runs."""
    return [n for n, _ in shown(d, ["-I", places])] if places else []


def listing(d, asan, asan_labels, tsan, tsan_labels):
    """Lists the tests each run of scripts/test.sh selects, asked of ctest with the same
    arguments the runs get, and checks every test of the plain tree runs exactly once."""
    everything = shown(d)
    runs = {
        "plain": selected(d, plain(d, asan_labels, [])) + selected(d, rest(d, asan, asan_labels, [])),
        "address": selected(asan, sanitizer(asan, asan_labels)) if asan_labels else [],
        "thread": selected(tsan, sanitizer(tsan, tsan_labels)) if tsan_labels else [],
    }
    labels_of = dict(everything)
    for tree in (asan, tsan):
        for n, ls in shown(tree):
            labels_of.setdefault(n, ls)
    table = collections.defaultdict(collections.Counter)
    for run, tests in runs.items():
        for n in tests:
            for label in labels_of[n] or ["(none)"]:
                table[label][run] += 1
    print(f"{'label':24} {'plain':>6} {'address':>8} {'thread':>7}  (a test counts under each of its labels)")
    for label in sorted(table):
        c = table[label]
        print(f"{label:24} {c['plain']:6d} {c['address']:8d} {c['thread']:7d}")
    once = collections.Counter(runs["plain"] + runs["address"])
    wanted = names(asan_labels)
    if wanted:
        # A program left to the address tree runs there under its own tests' names.
        once.update(n for n in held_by(asan, wanted, {n for n, _ in everything}) if n.endswith(NOT_BUILT))
    wrong = [f"{n} ({once[n]} times)" for n, _ in everything if once[n] != 1]
    stand_ins = sum(n.endswith(NOT_BUILT) for n, _ in everything)
    print(f"\n{len(everything)} tests in the plain tree ({stand_ins} of them stand-ins for programs it left to the "
          f"address tree): {len(runs['plain'])} run in it, {len(runs['address'])} in the address tree; "
          f"{len(runs['thread'])} again in the thread tree")
    if wrong:
        print("not run exactly once in the plain and address runs: " + ", ".join(wrong))
        return 1
    print("every test of the plain tree runs exactly once in the plain or the address run")
    return 0


if __name__ == "__main__":
    mode, a = sys.argv[1], sys.argv[2:]
    if mode == "plain":
        print(plain(a[0], a[1], a[2:]))
    elif mode == "sanitizer":
        print(sanitizer(a[0], a[1]))
    elif mode == "rest":
        print(rest(a[0], a[1], a[2], a[3:]))
    elif mode == "list":
        sys.exit(listing(*a[:5]))
    else:
        sys.exit(__doc__)
