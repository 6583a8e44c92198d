#!/usr/bin/env python3
"""What bench/check_counts.py decides from committed and measured figures, and from the
CMake configuration of a build; CTest runs it as bench_check_counts."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
import check_counts  # noqa: E402


def figures(**rows):
    """Figures from workload=(executed, fast, plain) keywords."""
    table = {}
    for workload, (executed, fast, plain) in rows.items():
        table[(workload, "fast")] = (executed, fast)
        table[(workload, "plain")] = (executed, plain)
    return check_counts.Figures(BUILD_RECORDED, table)


def configure(root, compiler_id="GNU", version="12.2.0", processor="x86_64", goto="ON"):
    """A build directory as CMake leaves it, with only what the check reads."""
    os.makedirs(os.path.join(root, "CMakeFiles", "3.25.1"))
    with open(os.path.join(root, "CMakeCache.txt"), "w") as f:
        f.write("CMAKE_BUILD_TYPE:STRING=Release\nCMAKE_CXX_FLAGS:STRING=\n"
                "CMAKE_CXX_FLAGS_RELEASE:STRING=-O3 -DNDEBUG\n"
                "STACKRUN_COMPUTED_GOTO:BOOL=%s\nSTACKRUN_SANITIZE:BOOL=OFF\n" % goto)
    with open(os.path.join(root, "CMakeFiles", "3.25.1", "CMakeCXXCompiler.cmake"), "w") as f:
        f.write('set(CMAKE_CXX_COMPILER_ID "%s")\nset(CMAKE_CXX_COMPILER_VERSION "%s")\n'
                % (compiler_id, version))
    with open(os.path.join(root, "CMakeFiles", "3.25.1", "CMakeSystem.cmake"), "w") as f:
        f.write('set(CMAKE_SYSTEM_PROCESSOR "%s")\n' % processor)
    return check_counts.build_settings(root)


with tempfile.TemporaryDirectory() as _tmp:
    BUILD_RECORDED = configure(_tmp)


class Compare(unittest.TestCase):
    def test_a_rise_beyond_the_tolerance_fails_naming_both_figures_and_the_change(self):
        committed = figures(loop=(1000, 10.00, 40.00))
        _, failures, _ = check_counts.compare(
            committed, {("loop", "fast"): (1000, 10.25), ("loop", "plain"): (1000, 40.00)})
        self.assertEqual(len(failures), 1)
        self.assertIn("loop (fast)", failures[0])
        for figure in ("10.25", "10.00", "+2.5%"):
            self.assertIn(figure, failures[0])

    def test_a_rise_within_the_tolerance_passes(self):
        committed = figures(loop=(1000, 10.00, 40.00))
        table, failures, gains = check_counts.compare(
            committed, {("loop", "fast"): (1000, 10.19), ("loop", "plain"): (1000, 40.79)})
        self.assertEqual(failures, [])
        self.assertEqual(gains, [])
        self.assertEqual(len(table), 2 + 2)  # the heading, then a row per workload and engine

    def test_a_changed_executed_count_fails_whatever_the_host_figure(self):
        committed = figures(loop=(1000, 10.00, 40.00))
        _, failures, _ = check_counts.compare(
            committed, {("loop", "fast"): (1001, 10.00), ("loop", "plain"): (1001, 39.00)})
        self.assertEqual(len(failures), 2)
        self.assertTrue(all("the workload changed" in line for line in failures))

    def test_a_workload_without_a_figure_and_a_figure_without_a_workload_fail(self):
        committed = figures(old=(1000, 10.00, 40.00))
        _, failures, _ = check_counts.compare(
            committed, {("new", "fast"): (500, 5.00), ("new", "plain"): (500, 30.00)})
        self.assertEqual(sum("no committed figure" in line for line in failures), 2)
        self.assertEqual(sum("no longer written" in line for line in failures), 2)

    def test_a_gain_is_reported_without_failing(self):
        committed = figures(loop=(1000, 10.00, 40.00))
        _, failures, gains = check_counts.compare(
            committed, {("loop", "fast"): (1000, 9.00), ("loop", "plain"): (1000, 40.00)})
        self.assertEqual(failures, [])
        self.assertEqual(len(gains), 1)
        self.assertIn("-10.0%", gains[0])


class Settings(unittest.TestCase):
    def verdict(self, **configured):
        with tempfile.TemporaryDirectory() as root:
            return check_counts.settings_verdict(BUILD_RECORDED, configure(root, **configured),
                                                 root)[0]

    def test_the_recorded_build_is_compared(self):
        self.assertEqual(self.verdict(), "compare")

    def test_another_compiler_or_target_is_skipped(self):
        self.assertEqual(self.verdict(compiler_id="Clang", version="14.0.6"), "skip")
        self.assertEqual(self.verdict(version="13.2.0"), "skip")
        self.assertEqual(self.verdict(processor="aarch64"), "skip")

    def test_the_same_compiler_with_other_options_fails(self):
        self.assertEqual(self.verdict(goto="OFF"), "fail")

    def test_figures_that_record_no_build_are_compared(self):
        with tempfile.TemporaryDirectory() as root:
            build = configure(root)
            self.assertEqual(check_counts.settings_verdict({}, build, root)[0], "compare")


class Files(unittest.TestCase):
    def test_figures_and_the_docs_table_survive_a_rewrite_and_a_changed_figure_is_seen(self):
        committed = figures(loop=(1000, 10.00, 40.00), gallery_song=(20, 3.5, 30.25))
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "counts.tsv")
            check_counts.write_figures(path, committed)
            read = check_counts.read_figures(path)
            self.assertEqual(read.rows, committed.rows)
            self.assertEqual(read.build, committed.build)

            docs = os.path.join(tmp, "developers.md")
            with open(docs, "w") as f:
                f.write("prose before\n" + check_counts.DOCS_BEGIN + "stale\n" +
                        check_counts.DOCS_END + "prose after\n")
            check_counts.write_docs(read, docs)
            with open(docs) as f:
                text = f.read()
            self.assertTrue(text.startswith("prose before\n" + check_counts.DOCS_BEGIN))
            self.assertTrue(text.endswith(check_counts.DOCS_END + "prose after\n"))
            self.assertNotIn("stale", text)
            with contextlib.redirect_stdout(io.StringIO()):
                self.assertTrue(check_counts.check_docs(read, docs))
                read.rows[("loop", "plain")] = (1000, 41.00)
                self.assertFalse(check_counts.check_docs(read, docs))


if __name__ == "__main__":
    unittest.main()
