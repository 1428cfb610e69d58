#!/usr/bin/env python3
"""Tables for scripts/cost.sh: a timed build's CPU by compile and link, target and unit; a ctest
run's time by label and its longest tests; the tests' CPU by label set."""
import collections
import ctypes
import json
import multiprocessing
import os
import re
import resource
import subprocess
import sys
import time


def minutes(s):
    return f"{s / 60:7.1f}"


def build(d):
    compile_cpu, link_cpu = collections.Counter(), collections.Counter()
    units = []
    for line in open(os.path.join(d, "cost.log")):
        parts = line.split(None, 3)
        if len(parts) < 4 or not re.match(r"^[0-9.]+$", parts[0]):
            continue  # a command that failed to start leaves time's message instead
        cpu = float(parts[0]) + float(parts[1])
        out = parts[3].strip()
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", out)
        if out.endswith(".o") and m:
            compile_cpu[m.group(1)] += cpu
            units.append((cpu, out))
        else:  # lib/libX.so, bin/X.so, tests/X: the target X
            link_cpu[re.sub(r"^lib(.*)\.(so|a)$|^(.*)\.so$", r"\1\3", os.path.basename(out))] += cpu
    total = open(os.path.join(d, "cost.total")).read().split() if os.path.exists(os.path.join(d, "cost.total")) else []
    c, l = sum(compile_cpu.values()), sum(link_cpu.values())
    print(f"compiles {len(units)}: {minutes(c)} CPU-min; links {len(link_cpu)}: {minutes(l)} CPU-min")
    if len(total) >= 3:
        print(f"whole build (generators, archives, ninja included): {minutes(float(total[0]) + float(total[1]))} "
              f"CPU-min, {float(total[2]) / 60:.1f} min wall")
    print("\n  CPU-s  compile     link  units  target (the 20 costliest)")
    names = set(compile_cpu) | set(link_cpu)
    count = collections.Counter(re.search(r"CMakeFiles/([^/]+)\.dir/", out).group(1) for _, out in units)
    for n in sorted(names, key=lambda n: -(compile_cpu[n] + link_cpu[n]))[:20]:
        print(f"{compile_cpu[n] + link_cpu[n]:7.1f} {compile_cpu[n]:8.1f} {link_cpu[n]:8.1f} {count[n]:6d}  {n}")
    print("\nCPU-s  unit (the 20 costliest compiles)")
    for cpu, out in sorted(units, reverse=True)[:20]:
        print(f"{cpu:6.1f}  {out}")


def shown(d, args=()):
    """The tests ctest would run with these arguments, in its order: (name, {property: value})."""
    # ctest -N writes a LastTest.log of its own: the last run's log is put back.
    log = os.path.join(d, "Testing/Temporary/LastTest.log")
    kept = open(log, "rb").read() if os.path.exists(log) else None
    try:
        out = subprocess.run(["ctest", "-N", "--show-only=json-v1", *args], cwd=d, capture_output=True, text=True,
                             check=True).stdout
    finally:
        if kept is not None:
            with open(log, "wb") as f:
                f.write(kept)
    return [(t["name"], {x["name"]: x["value"] for x in t.get("properties", [])}) for t in json.loads(out)["tests"]]


def tests(d):
    lines = open(os.path.join(d, "Testing/Temporary/LastTest.log"), errors="replace").read()
    props = {n: (p.get("LABELS", []), bool(p.get("RUN_SERIAL"))) for n, p in shown(d)}
    times, name = {}, None
    for line in lines.splitlines():
        m = re.match(r"^\d+/\d+ Testing: (.*)$", line)
        if m:
            name = m.group(1).strip()
        m = re.match(r"^Test time =\s*([0-9.]+) sec", line)
        if m and name:
            times[name] = float(m.group(1))
    by_label = collections.defaultdict(list)
    for n, s in times.items():
        for label in props.get(n, ([], False))[0] or ["(none)"]:
            by_label[label].append(s)
    total = sum(times.values())
    serial = sum(s for n, s in times.items() if props.get(n, ([], False))[1])
    print(f"{len(times)} tests, {total:.0f} s summed ({serial:.0f} s of it RUN_SERIAL)")
    print("\n  summed s  tests  longest s  label (a test counts under each of its labels)")
    for label, ss in sorted(by_label.items(), key=lambda kv: -sum(kv[1])):
        print(f"{sum(ss):10.0f} {len(ss):6d} {max(ss):10.1f}  {label}")
    print("\n     s  serial  test (the 30 longest)")
    for n, s in sorted(times.items(), key=lambda kv: -kv[1])[:30]:
        labels, ser = props.get(n, ([], False))
        print(f"{s:6.1f}  {'yes' if ser else '   '}     {n}  [{','.join(labels)}]")


def cpu(d, ctest_args):
    """Runs the tests of each label set (the tests carrying exactly those labels) by a ctest run
    of their own and prints the CPU each set took: a whole run's CPU says nothing of where it
    went. What a ctest run waits for is counted, its tests' children included; a process that
    outlives its parent (a server a scenario left to its own end) is not."""
    number = {name: i for i, (name, _) in enumerate(shown(d), 1)}
    sets = collections.defaultdict(list)
    for name, props in shown(d, ctest_args):
        sets[",".join(sorted(props.get("LABELS", []))) or "(none)"].append(number[name])
    jobs = os.environ.get("TRELO_TEST_JOBS") or os.environ.get("TRELO_JOBS") or str(os.cpu_count())
    rows, failed = [], []
    for labels, numbers in sorted(sets.items()):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        # The arguments chose the tests; the run names them by number (in the whole list, which
        # -I reads only when nothing else filters).
        run = subprocess.run(["ctest", "-j", jobs, "-I", "0,0,0," + ",".join(map(str, numbers))],
                             cwd=d, capture_output=True, text=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        user, system = after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime
        rows.append((user + system, user, system, len(numbers), labels))
        print(f"{user + system:8.1f} {len(numbers):6d}  {labels}", file=sys.stderr, flush=True)
        if run.returncode:
            failed.append(labels)
    total = sum(r[0] for r in rows)
    print(f"\n{sum(r[3] for r in rows)} tests in {len(rows)} label sets: {total:.0f} CPU-s "
          f"(user {sum(r[1] for r in rows):.0f}, system {sum(r[2] for r in rows):.0f}), {jobs} at once")
    print("\n   CPU-s   user system  tests  share  labels")
    for c, u, s_, n, labels in sorted(rows, reverse=True):
        print(f"{c:8.1f} {u:6.0f} {s_:6.0f} {n:6d} {100 * c / max(total, 1e-9):5.1f}%  {labels}")
    if failed:
        print("\nfailed (their CPU is still counted): " + "; ".join(failed))
    return 1 if failed else 0


def each(d, ctest_args):
    """Runs each selected test alone, by a ctest run of its own, and prints the CPU its whole
    process tree took (user and system), longest first. TRELO_TEST_JOBS (else TRELO_JOBS, else
    the number of cores, halved) tests run at once, each lane on two processors of its own when
    TRELO_COST_CPUS names them (e.g. 2-7). A lane adopts what a test leaves running (a child
    subreaper), so a server that outlives its scenario is counted as well, against that test."""
    number = {name: i for i, (name, _) in enumerate(shown(d), 1)}
    chosen = shown(d, ctest_args)
    jobs = int(os.environ.get("TRELO_TEST_JOBS") or os.environ.get("TRELO_JOBS") or max(1, (os.cpu_count() or 2) // 2))
    cpus = expand(os.environ.get("TRELO_COST_CPUS", ""))
    lanes = [cpus[2 * i:2 * i + 2] for i in range(jobs)] if len(cpus) >= 2 * jobs else [[] for _ in range(jobs)]
    # A fixture's setup runs once, first; the tests that must not share the machine run alone, last.
    first = [n for n, p in chosen if p.get("FIXTURES_SETUP")]
    alone = [n for n, p in chosen if n not in first and (p.get("RUN_SERIAL") or p.get("RESOURCE_LOCK"))]
    rest = [n for n, _ in chosen if n not in first and n not in alone]
    labels = {n: ",".join(p.get("LABELS", [])) for n, p in chosen}
    rows = []

    def run(names, width):
        with multiprocessing.Pool(width, initializer=_lane_start, initargs=(lanes,)) as pool:
            for row in pool.imap_unordered(_one, [(d, n, number[n]) for n in names]):
                rows.append(row)
                print(f"{row[1] + row[2]:8.1f} {row[3]:7.1f} {'ok ' if row[4] == 0 else 'FAIL'} {row[0]}",
                      file=sys.stderr, flush=True)

    run(first, 1)
    run(rest, jobs)
    run(alone, 1)
    total_user, total_sys = sum(r[1] for r in rows), sum(r[2] for r in rows)
    print(f"\n{len(rows)} tests, each alone: {total_user + total_sys:.0f} CPU-s "
          f"(user {total_user:.0f}, system {total_sys:.0f}), {sum(r[3] for r in rows):.0f} s wall summed")
    print("\n   CPU-s   user system  sys%  wall s  test [labels]")
    for name, user, system, wall, rc in sorted(rows, key=lambda r: -(r[1] + r[2])):
        c = user + system
        print(f"{c:8.1f} {user:6.1f} {system:6.1f} {100 * system / max(c, 1e-9):4.0f}% {wall:7.1f}  {name} "
              f"[{labels[name]}]{'' if rc == 0 else '  FAILED'}")
    return 1 if any(r[4] for r in rows) else 0


def expand(cpu_list):
    """A processor list as taskset takes it ("0-1,4") as numbers."""
    out = []
    for item in filter(None, cpu_list.split(",")):
        a, _, b = item.partition("-")
        out += range(int(a), int(b or a) + 1)
    return out


def _lane_start(lanes):
    # PR_SET_CHILD_SUBREAPER: whatever a test's processes leave behind is reparented to this lane.
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)
    me = multiprocessing.current_process()._identity[0] - 1
    if lanes[me % len(lanes)]:
        os.sched_setaffinity(0, lanes[me % len(lanes)])


def _one(job):
    d, name, place = job
    started = time.monotonic()
    # -FA .: a fixture's setup is not run again for each test that requires it.
    p = subprocess.Popen(["ctest", "-FA", ".", "-I", f"{place},{place}"], cwd=d,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    user = system = 0.0
    rc = None
    while True:
        try:
            pid, status, ru = os.wait4(-1, 0 if rc is None else os.WNOHANG)
        except ChildProcessError:
            break
        if pid == 0:
            break
        user, system = user + ru.ru_utime, system + ru.ru_stime
        if pid == p.pid:
            rc = os.waitstatus_to_exitcode(status)
            p.returncode = rc
    # ctest's run of a test that failed says so by its status.
    return name, user, system, time.monotonic() - started, rc


if __name__ == "__main__":
    if sys.argv[1] == "cpu":
        sys.exit(cpu(sys.argv[2], sys.argv[3:]))
    if sys.argv[1] == "each":
        sys.exit(each(sys.argv[2], sys.argv[3:]))
    {"build": build, "tests": tests}[sys.argv[1]](sys.argv[2])
