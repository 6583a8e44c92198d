#!/usr/bin/env python3
"""Writes the benchmark programs into a directory (default bench/programs).

counter.txt  a two-byte counter driven by generated compare-and-jump lookup trees (510+ labels)
countdown.txt  builds a primary stack of millions of bytes with nested loops, then counts down
runs.txt     a loop dominated by command pushes, pair pushes, command runs (nested, jumping out)
             and block swaps on both stacks
nesting.txt  command runs nested a million deep, then unwinding
labels1.txt / labels10000.txt  the same jump loop with 1 and with 10,000 labels defined
queued.txt   constants queued with `/x` and `-hy` and run at once, the commonest command run
decimal.txt  a loop that writes bytes of one, two and three digits in decimal with `'`
loading.txt  32 MiB of source that halts at once: the cost of loading
gallery_primes.txt  examples/primes.txt searching three times over (trial division, table calls)
gallery_table.txt / gallery_bottles.txt  examples/table.txt and examples/bottles.txt as they are:
             the heaviest programs of the gallery, real work beside the synthetic loops
"""
import itertools
import os
import shutil
import sys

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
sys.path.insert(0, EXAMPLES)
sys.dont_write_bytecode = True  # examples/ is installed as it is
import arithmetic  # noqa: E402  (examples/arithmetic.py, which writes the gallery's tables)

NAME_CHARS = "ghijklmnoprstuvwxyz0123456789"  # never `*`, `|` or upper case
_names = ("".join(t) for t in itertools.product(NAME_CHARS, repeat=3))


def fresh_name():
    return next(_names)


def hx(value):
    return "%02x" % value


def ones_above_zero(outer, inner):
    """Pushes a zero and then outer * inner bytes of 1 onto the primary stack with two nested
    loops. Loop counters live on the secondary stack as command pairs: the pair `01` (pushed as
    '1' then '0') run by a command run of count 2 pushes 1, the sentinel pair `00` pushes 0."""
    o_loop, o_body, i_loop, i_body, done = (fresh_name() for _ in range(5))
    return "".join([
        "00",                       # the zero that ends the later countdown
        "-00", "-10" * outer,        # the outer counter
        "*" + o_loop, "\\2^" + o_body, "01^" + done,
        "*" + o_body, "-00", "-10" * inner,
        "*" + i_loop, "\\2^" + i_body, "01^" + o_loop,
        "*" + i_body, "0101^" + i_loop,
        "*" + done,
    ])


def lookup_tree(lo, hi, leaf):
    """Compare-and-jump code that finds the value of the byte on top, known to lie in lo..hi,
    and runs leaf(v) for it. The byte stays on the stack."""
    if lo == hi:
        return leaf(lo)
    mid = (lo + hi + 1) // 2
    left = fresh_name()
    # + copies the byte, ? pushes 1 when mid is greater than it: the byte lies in lo..mid-1.
    return ("+" + hx(mid) + "?^" + left + lookup_tree(mid, hi, leaf) +
            "*" + left + lookup_tree(lo, mid - 1, leaf))


def counter(high_limit):
    """Counts a two-byte number [hi lo] from 0 up to high_limit * 256."""
    top, carry, check, end = (fresh_name() for _ in range(4))

    def low_leaf(v):
        if v == 255:
            return "$00" + "01^" + carry
        return "$" + hx(v + 1) + "01^" + top

    def high_leaf(v):
        return "$" + hx((v + 1) & 255) + "01^" + check

    return "".join([
        "0000",
        "*" + top, lookup_tree(0, 255, low_leaf),
        "*" + carry, ":1", lookup_tree(0, 255, high_leaf),
        "*" + check, "+" + hx(high_limit) + "!^" + end, ":1", "01^" + top,
        "*" + end, ":1$$",
    ])


def command_runs(iterations):
    loop, body, fin, out = (fresh_name() for _ in range(4))
    body_code = "".join([
        "/$/+\\2",                      # a run of 2: + then $
        "-12-34-:2-:2-$-$-$-$",         # pair pushes and secondary swaps
        "0102:1$$",                     # a primary swap
        "/$/+/2/\\\\2",                 # a run whose command starts a nested run
        "0001/" + out[2] + "/" + out[1] + "/" + out[0] + "/^\\4",  # a run that jumps out
        "0a0b0c0d0e;2$$$$",             # a conditional swap
        "-ab-cd-ef/x-;3-$-$-$-$-$-$",   # the same on the secondary stack
    ])
    return "".join([
        "-00", "-10" * iterations,
        "*" + loop, "\\2^" + body, "01^" + fin,
        "*" + body, body_code, "01^" + loop,
        "*" + fin, "#",
        "*" + out, "0203:1$$",          # reached by the jump out; falls into the command area
    ])


def nesting(depth_outer, depth_inner):
    again = fresh_name()
    return ones_above_zero(depth_outer, depth_inner) + "".join([
        "$",  # the zero: the deepest run then finds an empty stack
        "*" + again, "/" + again[2] + "/" + again[1] + "/" + again[0] + "/^\\4",
    ])


def countdown(outer, inner):
    loop = fresh_name()
    return ones_above_zero(outer, inner) + "*" + loop + "^" + loop


def label_loop(labels, outer, inner):
    """A loop of taken jumps down a stack of outer * inner ones, behind |labels| - 1 other
    label definitions: the cost of a jump must not depend on how many labels there are."""
    loop = fresh_name()
    defs = "".join("*" + fresh_name() + "_" for _ in range(labels - 1))
    return ones_above_zero(outer, inner) + defs + "*" + loop + "^" + loop


def queued(outer, inner):
    """A loop down a stack of outer * inner ones whose body queues constants and runs them at
    once: `/2/4\\2` pushes 0x42 and `-30\\2` pushes 0x03 (the byte pushed last runs first)."""
    loop = fresh_name()
    return ones_above_zero(outer, inner) + "".join([
        "*" + loop, "/2/4\\2$", "-30\\2$", "^" + loop,
    ])


def decimal(outer, inner):
    """A loop down a stack of outer * inner ones that writes four numbers in decimal each time
    round, of three, three, two and one digits: the cost of `'`."""
    loop = fresh_name()
    return ones_above_zero(outer, inner) + "*" + loop + "ff'80'0a'07'^" + loop


def loading(megabytes):
    """A source of many megabytes that halts at once, so that loading is all that costs: lines
    of program text of 40 to 80 characters with upper-case letters and every kind of line end
    (LF, CR LF, CR, NUL), and comments over one or several lines."""
    lines = [
        "*LOOP +0A?^Done 48.65.6C.6C.6F. Some Upper-Case TEXT and ,' stuff\r\n",
        "|This comment spans two lines; It Has Upper Case letters and 0123 digits\n",
        "and ends here| 00 01 02 03 -41 /X /Y \\2 :1 ;2 ^LOOP *DONE q\n",
        "\xC0\xC9\xD7\xDE mixed Latin-1 capitals and plain text with a NUL\x00",
        "another line of code: +$@~!? 7F 80 FF 0a ; ends with CR alone\r",
        "|a comment on one line, then code| 41 42 43 ... '' ,, -+ -@ -$\r\n",
    ]
    chunk = "".join(lines)
    return "#" + chunk * (megabytes * 1024 * 1024 // len(chunk))


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "programs")
    scale = int(os.environ.get("BENCH_SCALE", "1"))
    os.makedirs(out_dir, exist_ok=True)
    programs = {
        "counter.txt": counter(255),
        "countdown.txt": countdown(10000 * scale, 1000),
        "runs.txt": command_runs(50000 * scale),
        "nesting.txt": nesting(1000, 1000),
        "labels1.txt": label_loop(1, 1000 * scale, 1000),
        "labels10000.txt": label_loop(10000, 1000 * scale, 1000),
        "queued.txt": queued(1000 * scale, 1000),
        "decimal.txt": decimal(300 * scale, 1000),
        "loading.txt": loading(32),
    }
    programs["gallery_primes.txt"] = arithmetic.primes(3 * scale)
    for name, text in programs.items():
        with open(os.path.join(out_dir, name), "w") as f:
            f.write(text)
    for name in ("table.txt", "bottles.txt"):
        shutil.copyfile(os.path.join(EXAMPLES, name), os.path.join(out_dir, "gallery_" + name))


if __name__ == "__main__":
    main()
