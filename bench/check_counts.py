#!/usr/bin/env python3
"""Compares the host instructions per executed instruction of the bench workloads with the
figures committed in bench/counts.tsv, so that a slower run loop cannot land unseen.

  bench/check_counts.py [BUILD_DIR]            measure and compare (default build-bench)
  bench/check_counts.py --update [BUILD_DIR]   measure and rewrite the figures and the table
                                               of docs/developers.md
  bench/check_counts.py --docs-only            check the table of docs/developers.md alone

Every workload that bench/make_workloads.py writes (but loading.txt, which executes nothing)
runs under callgrind on the fast and the plain engine; the cost of an empty program on the
same engine is subtracted, as bench/run_bench.sh does. callgrind counts the same for the same
binary, input and environment however loaded the machine is, so a rise of more than
TOLERANCE_PERCENT is a slower build, not noise.

The figures hold for one compiler and target, named in the file's header. A build by another
compiler or for another target is not compared at all (the check says so loudly and succeeds:
its counts would differ however fast it is); a build by the same compiler with other flags or
options fails, since the bench preset fixes them.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIGURES = os.path.join(ROOT, "bench", "counts.tsv")
DOCS = os.path.join(ROOT, "docs", "developers.md")
UPDATE_COMMAND = "make bench-update"
TOLERANCE_PERCENT = 2.0
# counted: the fast engine under a step budget, as the page and --steps run it.
ENGINES = ("fast", "plain", "counted")
ENGINE_FLAGS = {"fast": [], "plain": ["--plain"], "counted": ["--count"]}
# What the figures depend on besides the source: another compiler or target skips the check,
# another build by the same compiler fails it.
TOOLCHAIN_KEYS = ("compiler", "target")
BUILD_KEYS = ("build",)
DOCS_BEGIN = "<!-- bench-counts begin: written from bench/counts.tsv by `make bench-update` -->\n"
DOCS_END = "<!-- bench-counts end -->\n"


class Figures:
    """The committed figures: the build they hold for, and per (workload, engine) the executed
    instructions and the host instructions per executed instruction."""

    def __init__(self, build=None, rows=None):
        self.build = build or {}
        self.rows = rows or {}

    def workloads(self):
        # The synthetic loops first, then the gallery, each in name order.
        return sorted({w for w, _ in self.rows}, key=lambda w: (w.startswith("gallery_"), w))


def read_figures(path):
    build, rows = {}, {}
    if not os.path.exists(path):
        return Figures()
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            setting = re.match(r"# (\w+): (.*)$", line)
            if setting and setting.group(1) in TOOLCHAIN_KEYS + BUILD_KEYS:
                build[setting.group(1)] = setting.group(2)
            if not line or line.startswith("#") or line.startswith("workload\t"):
                continue
            workload, engine, executed, per_instr = line.split("\t")
            rows[(workload, engine)] = (int(executed), float(per_instr))
    return Figures(build, rows)


def write_figures(path, figures):
    lines = [
        "# Host instructions per executed instruction of the bench workloads: callgrind's total",
        "# after an empty program's cost on the same engine is subtracted. `make bench-check`",
        "# compares a build with them; `make bench-update` measures them anew and writes this file",
        "# and the table of docs/developers.md. They hold for this compiler and target (another is",
        "# not compared) and this build (the bench preset; other flags fail the check):",
    ]
    lines += ["# %s: %s" % (key, figures.build[key]) for key in TOOLCHAIN_KEYS + BUILD_KEYS]
    lines.append("workload\tengine\texecuted\thost_per_instr")
    for workload in figures.workloads():
        for engine in ENGINES:
            if (workload, engine) not in figures.rows:
                continue
            executed, per_instr = figures.rows[(workload, engine)]
            lines.append("%s\t%s\t%d\t%.2f" % (workload, engine, executed, per_instr))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def docs_table(figures):
    """The table of docs/developers.md's Performance section, as the figures give it."""
    b = figures.build
    lines = [
        "Host instructions per executed instruction, from `bench/counts.tsv` (%s for %s;" % (
            b.get("compiler", "?"), b.get("target", "?")),
        "%s):" % b.get("build", "?"),
        "",
        "| workload | executed | %s |" % " | ".join("%s: host/instr" % e for e in ENGINES),
        "|---|---|" + "---|" * len(ENGINES),
    ]
    for workload in figures.workloads():
        executed = figures.rows[(workload, "fast")][0]
        cells = ["%.2f" % figures.rows[(workload, e)][1] if (workload, e) in figures.rows else "-"
                 for e in ENGINES]
        lines.append("| %s | %d | %s |" % (workload, executed, " | ".join(cells)))
    return "\n".join(lines) + "\n"


def split_docs(text):
    """The docs around the generated table: (before, table, after)."""
    start = text.find(DOCS_BEGIN)
    end = text.find(DOCS_END)
    if start < 0 or end < start:
        raise SystemExit("docs/developers.md lacks the markers of the generated table:\n%s%s"
                         % (DOCS_BEGIN, DOCS_END))
    body = start + len(DOCS_BEGIN)
    return text[:body], text[body:end], text[end:]


def check_docs(figures, docs=DOCS):
    with open(docs) as f:
        _, table, _ = split_docs(f.read())
    if table == docs_table(figures):
        print("docs/developers.md holds the table of bench/counts.tsv")
        return True
    print("docs/developers.md should hold between its bench-counts markers (run `%s`, or "
          "bench/check_counts.py --update):\n%s" % (UPDATE_COMMAND, docs_table(figures)))
    return False


def write_docs(figures, docs=DOCS):
    with open(docs) as f:
        before, _, after = split_docs(f.read())
    with open(docs, "w") as f:
        f.write(before + docs_table(figures) + after)


def cmake_value(path, name):
    """A variable from CMakeCache.txt (NAME:TYPE=value) or a set(NAME "value") of a CMake file."""
    with open(path) as f:
        for line in f:
            m = re.match(r'%s:\w+=(.*)$' % name, line) or re.match(r'set\(%s "(.*)"\)' % name, line)
            if m:
                return m.group(1)
    return ""


def build_settings(build_dir):
    """The compiler, target and build of BUILD_DIR as its CMake configuration records them."""
    cache = os.path.join(build_dir, "CMakeCache.txt")
    if not os.path.exists(cache):
        raise SystemExit("%s is not a configured build directory (cmake --preset bench)"
                         % build_dir)
    version_dir = os.path.join(build_dir, "CMakeFiles", _cmake_version_dir(build_dir))
    compiler_file = os.path.join(version_dir, "CMakeCXXCompiler.cmake")
    system_file = os.path.join(version_dir, "CMakeSystem.cmake")
    build_type = cmake_value(cache, "CMAKE_BUILD_TYPE")
    flags = " ".join(f for f in (cmake_value(cache, "CMAKE_CXX_FLAGS"),
                                 cmake_value(cache, "CMAKE_CXX_FLAGS_" + build_type.upper())) if f)
    options = ", ".join("%s=%s" % (o, cmake_value(cache, o))
                        for o in ("STACKRUN_COMPUTED_GOTO", "STACKRUN_SANITIZE"))
    return {
        "compiler": "%s %s" % (cmake_value(compiler_file, "CMAKE_CXX_COMPILER_ID"),
                               cmake_value(compiler_file, "CMAKE_CXX_COMPILER_VERSION")),
        "target": cmake_value(system_file, "CMAKE_SYSTEM_PROCESSOR"),
        "build": "%s %s, %s" % (build_type, flags, options),
    }


def _cmake_version_dir(build_dir):
    versions = [d for d in os.listdir(os.path.join(build_dir, "CMakeFiles"))
                if re.match(r"\d+\.\d+", d)]
    if len(versions) != 1:
        raise SystemExit("%s/CMakeFiles should hold one CMake version's files" % build_dir)
    return versions[0]


def callgrind_total(bench_run, engine, program):
    """callgrind's total of host instructions for one run, with a line of input as in a run."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, bench_run]
                       + ENGINE_FLAGS[engine] + [program], input=b"\n",
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        with open(out) as f:
            for line in f:
                if line.startswith("summary:"):
                    return int(line.split()[1])
    raise SystemExit("callgrind wrote no summary for %s %s" % (engine, program))


def executed_count(bench_run, program):
    run = subprocess.run([bench_run, "--plain", "--count", program], input=b"\n",
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    m = re.search(rb"^executed (\d+)$", run.stderr, re.M)
    if not m:
        raise SystemExit("bench_run reported no executed count for %s" % program)
    return int(m.group(1))


def measure(build_dir):
    """Writes the workloads into BUILD_DIR/bench-programs and measures every one."""
    bench_run = os.path.join(build_dir, "bench", "bench_run")
    if not os.access(bench_run, os.X_OK):
        raise SystemExit("%s is missing: cmake --build --preset bench --target bench_run"
                         % bench_run)
    if not shutil.which("valgrind"):
        raise SystemExit("valgrind is missing: run tools/install-deps.sh test")
    programs = os.path.join(build_dir, "bench-programs")
    env = dict(os.environ, BENCH_SCALE="1")  # the figures are for the workloads as committed
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_workloads.py"), programs],
                   env=env, check=True)
    empty = os.path.join(build_dir, "bench-empty.txt")
    open(empty, "w").close()
    base = {engine: callgrind_total(bench_run, engine, empty) for engine in ENGINES}
    rows = {}
    for name in sorted(os.listdir(programs)):
        if not name.endswith(".txt") or name == "loading.txt":
            continue
        program = os.path.join(programs, name)
        workload = name[:-len(".txt")]
        executed = executed_count(bench_run, program)
        for engine in ENGINES:
            total = callgrind_total(bench_run, engine, program)
            rows[(workload, engine)] = (executed, (total - base[engine]) / executed)
            print("measured %s on the %s engine" % (workload, engine), file=sys.stderr, flush=True)
    return rows


def compare(figures, measured):
    """The table of committed against measured figures and the failures, one line each."""
    table = ["| workload | engine | executed | committed | measured | change |",
             "|---|---|---|---|---|---|"]
    failures, gains = [], []
    for key in sorted(set(figures.rows) | set(measured),
                      key=lambda k: (k[0].startswith("gallery_"), k[0], ENGINES.index(k[1]))):
        workload, engine = key
        if key not in measured:
            failures.append("%s (%s): a committed figure for a workload that is no longer written"
                            % key)
            continue
        executed, now = measured[key]
        if key not in figures.rows:
            failures.append("%s (%s): no committed figure" % key)
            table.append("| %s | %s | %d | - | %.2f | |" % (workload, engine, executed, now))
            continue
        was_executed, was = figures.rows[key]
        change = (now / was - 1) * 100
        table.append("| %s | %s | %d | %.2f | %.2f | %+.1f%% |" % (
            workload, engine, executed, was, now, change))
        if executed != was_executed:
            failures.append("%s (%s): executes %d instructions, the figures %d: the workload "
                            "changed" % (workload, engine, executed, was_executed))
        elif change > TOLERANCE_PERCENT:
            failures.append("%s (%s): %.2f host instructions per instruction, committed %.2f: "
                            "%+.1f%%, more than %.0f%% slower" % (
                                workload, engine, now, was, change, TOLERANCE_PERCENT))
        elif change < -TOLERANCE_PERCENT:
            gains.append("%s (%s): %+.1f%%" % (workload, engine, change))
    return table, failures, gains


def settings_verdict(recorded, build, build_dir):
    """Whether a build can be compared with figures recorded for another: "compare", "skip"
    (another compiler or target: its counts would differ however fast it is) or "fail" (the
    same compiler with other flags or options than the bench preset's), with a message. Figures
    that record no build are compared, so that every workload fails for want of a figure."""
    if recorded and any(build[k] != recorded.get(k) for k in TOOLCHAIN_KEYS):
        rule = "=" * 78
        return "skip", "\n".join([
            rule,
            "SKIPPED: bench/counts.tsv holds figures for %s on %s; %s is %s on %s." % (
                recorded.get("compiler"), recorded.get("target"), build_dir, build["compiler"],
                build["target"]),
            "Counts differ from compiler to compiler, so nothing was compared. Check with the",
            "compiler of the figures, or record this one's with `%s`." % UPDATE_COMMAND,
            rule,
        ])
    if recorded and build["build"] != recorded.get("build"):
        return "fail", ("bench/counts.tsv holds figures for the build\n  %s\nand %s is "
                        "configured as\n  %s\nMeasure the bench preset's own build (make "
                        "bench-check), or run `%s` if the preset has changed." % (
                            recorded.get("build"), build_dir, build["build"], UPDATE_COMMAND))
    return "compare", ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--update", action="store_true", help="rewrite the figures and the docs")
    mode.add_argument("--docs-only", action="store_true", help="check the docs' table alone")
    parser.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build-bench"))
    args = parser.parse_args()

    figures = read_figures(FIGURES)
    if args.docs_only:
        return 0 if check_docs(figures) else 1

    build = build_settings(args.build_dir)
    if not args.update:
        verdict, message = settings_verdict(figures.build, build, args.build_dir)
        if message:
            print(message)
        if verdict != "compare":
            return 0 if verdict == "skip" else 1

    measured = measure(args.build_dir)
    if args.update:
        figures = Figures(build, measured)
        write_figures(FIGURES, figures)
        write_docs(figures)
        print(docs_table(figures), end="")
        print("Wrote bench/counts.tsv and the table of docs/developers.md.")
        return 0

    table, failures, gains = compare(figures, measured)
    print("\n".join(table))
    print()
    if gains:
        print("Faster than the figures by more than %.0f%% (keep the gain with `%s`): %s"
              % (TOLERANCE_PERCENT, UPDATE_COMMAND, "; ".join(gains)))
    if failures:
        print("FAILED (%s, %s, %s):" % (build["compiler"], build["target"], build["build"]))
        for line in failures:
            print("  " + line)
        print("If the change is meant (a workload changed, or a slower run loop is the price of "
              "something), run `%s` and commit bench/counts.tsv and docs/developers.md."
              % UPDATE_COMMAND)
        return 1
    print("Every workload within %.0f%% of bench/counts.tsv (%s, %s)."
          % (TOLERANCE_PERCENT, build["compiler"], build["target"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
