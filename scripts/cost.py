#!/usr/bin/env python3
"""Tables for scripts/cost.sh: a timed build's CPU by compile and link, target and unit; a ctest
run's time by label and its longest tests; the tests' CPU by label set."""
import collections
import json
import os
import re
import resource
import subprocess
import sys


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


if __name__ == "__main__":
    if sys.argv[1] == "cpu":
        sys.exit(cpu(sys.argv[2], sys.argv[3:]))
    {"build": build, "tests": tests}[sys.argv[1]](sys.argv[2])
