#!/usr/bin/env python3
"""Writes the gallery programs that need arithmetic (fib.txt, primes.txt, table.txt, calc.txt,
double.txt, powers.txt) and the ready tables of tables/ (inc.txt, dec.txt, val.txt, add.txt).

The language has no arithmetic, so these programs carry it as tables: a subroutine per function
of a byte (add one, take one away, a digit's value) that finds the byte on top with a tree of
compare-and-jump steps, eight comparisons deep, and replaces it with the function's value. The
rest of each program is written out below as it would be by hand; only the tables and the
repeated calls are generated.

    python3 examples/arithmetic.py [DIR]           writes the programs into DIR (default: beside this file)
                                                   and the tables into DIR/tables
    python3 examples/arithmetic.py --rounds N DIR  primes.txt searches N times over (for the benchmarks)

A subroutine is called with a command run: CALL("inc") is 01/c/n/i/^\\4, which queues the four
commands ^inc (pushed last character first) and runs them; the 01 is the jump's condition. The
subroutine ends with a 00 on top and a jump to ret, the program's last label: execution runs
through the end of the program into the command area, where the queued ^inc pops the 00, is not
taken, and the run ends after its \\4.

The tables of tables/ are these subroutines as files, to append to a program of your own: put
the ones it calls after its last instruction, then a last line *ret (see docs/idioms.md). Their
own labels begin with z.
"""
import os
import sys

_NAME_CHARS = "ghjkmnpqrstuvwxyz0123456789"  # generated labels start with z; hand-written ones never do


def _names():
    for a in _NAME_CHARS:
        for b in _NAME_CHARS:
            yield "z" + a + b


_fresh = _names()


def hx(value):
    return "%02x" % value


def call(name):
    """Runs the subroutine |name| on the byte on top."""
    return "01/%s/%s/%s/^\\4" % (name[2], name[1], name[0])


def tree(lo, hi, leaf):
    """Finds the byte on top, known to lie in lo..hi, and runs leaf(v) for its value v; ranges
    whose leaves are all alike share one. The byte stays on the stack."""
    if len({leaf(v) for v in range(lo, hi + 1)}) == 1:
        return leaf(lo)
    mid = (lo + hi + 1) // 2
    left = next(_fresh)
    # + copies the byte and mid? pushes 1 when mid is greater than it: it lies in lo..mid-1.
    return "+%s?^%s %s\n*%s %s" % (hx(mid), left, tree(mid, hi, leaf), left, tree(lo, mid - 1, leaf))


def table(name, function):
    """A subroutine that replaces the byte v on top with function(v)."""
    return "*%s %s" % (name, tree(0, 255, lambda v: "$%s 00 01^ret\n" % hx(function(v))))


INC = table("inc", lambda v: (v + 1) & 255)
DEC = table("dec", lambda v: (v - 1) & 255)
VAL = table("val", lambda v: v - 0x30 if 0x30 <= v <= 0x39 else 0xFF)
END = "*ret\n"


def add_table():
    """A subroutine that replaces the bytes a b on top with a + b (modulo 256): it counts b down
    and a up, calling dec and inc."""
    loop, done = next(_fresh), next(_fresh)
    return ("*add                                    | a b: count b down and a up |\n"
            "*%(loop)s +00!^%(done)s %(dec)s :1 %(inc)s :1 01^%(loop)s\n"
            "*%(done)s $ 00 01^ret                     | a+b |\n"
            % {"loop": loop, "done": done, "dec": call("dec"), "inc": call("inc")})


ADD = add_table()

# The ready tables: file name, what its first comment says, and the subroutine.
TABLES = [
    ("inc.txt", "inc: ... v -> ... v+1, adds one to the byte on top (255 gives 0).", INC),
    ("dec.txt", "dec: ... v -> ... v-1, takes one away from the byte on top (0 gives 255).", DEC),
    ("val.txt", "val: ... c -> ... d, the value 0 to 9 of the digit character c\n"
                "  (0x30 to 0x39), or 255 for any other byte.", VAL),
    ("add.txt", "add: ... a b -> ... a+b, the sum modulo 256. It calls dec and inc:\n"
                "  append dec.txt and inc.txt as well.", ADD),
]


def table_file(name, what, subroutine):
    label = name[:3]
    return ("| %s, written by examples/arithmetic.py.\n  %s\n"
            "  Call it with 01/%s/%s/%s/^\\4. Append this file after the last instruction of\n"
            "  your program, with the other tables it needs, and end the program with a\n"
            "  line *ret (docs/idioms.md). Its own labels begin with z. |\n%s"
            % (name, what, label[2], label[1], label[0], subroutine))


def text(s):
    """Writes the characters of s."""
    return "".join("%s." % hx(ord(c)) for c in s)


def program(header, body, subroutines):
    return header.strip() + "\n\n" + body.strip() + "\n#\n\n" + "".join(subroutines) + END


FIB = program("""
| fib.txt: writes the Fibonacci numbers below 256.
  Run: stackrun examples/fib.txt, then Enter at the closing prompt.
  Prints "0 1 1 2 3 5 8 13 21 34 55 89 144 233" and a line feed.
  Written by examples/arithmetic.py, which also writes the subroutines inc
  and dec, tables that add one to the byte on top and take one away.

  a b on the stack: write a, then b a becomes b b+a, adding by counting a
  down to 0 and the copy of b up. When adding one gives 0, the sum has
  passed 255: b was the last number below 256. |
""", """
00 01                          | a b |
*fib :1 +' 20. :1              | write a and a space |
     + @                       | b b a: add a to the copy of b |
*add +00!^don                  | b x y: y is left to add |
     %(dec)s :1 %(inc)s          | b y-1 x+1 |
     +00!^ovf :1 01^add        | x+1 is 0: the sum passed 255 |
*don $ 01^fib
*ovf $$' 0a.                   | the last number below 256 |
""" % {"inc": call("inc"), "dec": call("dec")}, [INC, DEC])


TABLE = program("""
| table.txt: writes the multiplication table from 1 x 1 to 12 x 12.
  Run: stackrun examples/table.txt, then Enter at the closing prompt.
  Prints twelve lines of twelve numbers, each right-aligned in four
  columns: "   1   2   3 ...  12" to "  12  24  36 ... 144".
  Written by examples/arithmetic.py, which also writes the subroutines inc
  and dec, tables that add one to the byte on top and take one away.

  k r s on the stack: k columns left in row r, whose last number was s.
  Each column adds r to s: a copy of r counts down while s counts up. The
  rotation @ brings k to the top and, twice more, puts it back. |
""", """
0c 01 00                        | k r s |
*col :1+@:1                     | k r s r: copy r |
*add +00!^don %(dec)s :1 %(inc)s :1 01^add  | add it to s |
*don $ 20.                      | k r s, and a space; two more below 100, three below 10 |
     +64?00!^pd1 20. *pd1 +0a?00!^pd2 20. *pd2 +'
     @ %(dec)s +^mor             | r s k-1: another column unless it is 0 |
     $$ 0a. %(inc)s +0d!^end     | the next row, unless it is 13 |
     0c :1 00 01^col
*mor @@ 01^col                  | k r s again |
*end
""" % {"inc": call("inc"), "dec": call("dec")}, [INC, DEC])


CALC = program("""
| calc.txt: a calculator for single digits: adds, subtracts, multiplies and
  divides.
  Run: stackrun examples/calc.txt and type a digit, an operator (+ - * or
  /) and a digit, one line each; again and again, and an empty line to
  stop. With the lines 7 + 8 9 - 3 2 - 5 6 * 7 9 / 2 and an empty line it
  prints "7+8=15", "9-3=6", "2-5=-3", "6*7=42" and "9/2=4 r 1", one per
  line. A character that is no digit gives "?", so does an unknown
  operator, and a division by 0 gives "undefined".
  Written by examples/arithmetic.py, which also writes the subroutines
  inc, dec and val (a digit's value, or 255 for any other character).

  Adding counts the second number down and the first up; subtracting
  counts both down, after putting the greater first; multiplying adds the
  first number as often as the second says; dividing subtracts the second
  number as long as it can, and counts how often. |
""", """
*clc , +ff!^end +. %(val)s +ff!^bd1        | a, or the end at an empty line |
     , +. , +. 3d. %(val)s +ff!^bd2 :1     | op and b, and "=": a b op |
     +2b!^add +2d!^sub +2a!^mul +2f!^div
     $ $ $ 3f. 01^nxt                       | an unknown operator |
*bd1 $ 3f. 01^nxt
*bd2 $$$ 3f. 01^nxt

*add $                                      | a b: count b down and a up |
*ad1 +00!^ad2 %(dec)s :1 %(inc)s :1 01^ad1
*ad2 $' 01^nxt

*sub $ :1+@:1:1+@:1?                       | a b, and 1 when b is greater |
     +00!^pos 2d.                          | then the result is below zero |
*pos ;1                                     | the greater first |
*sb1 +00!^sb2 %(dec)s :1 %(dec)s :1 01^sb1
*sb2 $' 01^nxt

*mul $ 00@:1                                | b a s: add a to s, b times |
*ml1 @ +00!^ml3 %(dec)s @@                   | b-1 a s |
     :1+@:1                                 | b-1 a s a |
*ml2 +00!^ml4 %(dec)s :1 %(inc)s :1 01^ml2
*ml4 $ 01^ml1
*ml3 $ :1 $' 01^nxt                         | a s 0: write s |

*div $ +00!^dv0 00@:1                       | b a q: q counts the subtractions |
*dv1 @@ :1+@:1:1+@:1 :1?^dv3                | q b a: done when b is greater than a |
     :1+@:1                                 | q b a b: subtract b from a |
*dv2 +00!^dv4 %(dec)s :1 %(dec)s :1 01^dv2
*dv4 $ @ %(inc)s 01^dv1                      | b a-b q+1 |
*dv3 @ ' 20.72.20. ' $ 01^nxt               | q r remainder |
*dv0 $$ %(undefined)s

*nxt 0a. 01^clc
*end
""" % {"inc": call("inc"), "dec": call("dec"), "val": call("val"),
       "undefined": text("undefined") + " 01^nxt"}, [INC, DEC, VAL])


DOUBLE = program("""
| double.txt: reads numbers and writes each doubled, which may be 256 or
  more.
  Run: stackrun examples/double.txt and type a number from 0 to 255, one
  digit per line, and an empty line after it; then the next number, and
  an empty line alone to stop. With the lines 1 2 3, an empty one, 2 5 5,
  an empty one, 7, an empty one, and a last empty one it prints
  "123 * 2 = 246", "255 * 2 = 510" and "7 * 2 = 14", one per line.
  Written by examples/arithmetic.py, which also writes the subroutines val
  (a digit's value) and add, with the inc and dec that add calls.

  Reading: n starts at 0 and each digit d makes it n * 10 + d: n added to
  itself is 2n, and five times 2n added up is 10n. A byte holds no more
  than 255, so the double is counted in two bytes, h hundreds and the rest
  l below 100, h * 100 + l: the subroutine one adds one to such a pair,
  and it runs twice for each count of n. Written, the pair is h and then l
  with a leading 0 below 10, or l alone when h is 0. |
""", """
*num 00 , +ff!^end 01^dg1                | n, and a line: an empty one ends the run |
*dig ,
*dg1 +ff!^got %(val)s +ff!^got            | n d; an empty line or no digit ends n |
     :1 + %(add)s + + + + %(add)s %(add)s %(add)s %(add)s  | d 10n |
     %(add)s 01^dig                         | n * 10 + d |
*got $ +' 20.2a.20.32.20.3d.20.          | n, and " * 2 = " |
     + 00 00 @                            | n h l c: c counts n down |
*cnt +00!^out %(dec)s @@ %(one)s %(one)s @ 01^cnt
*out $ :1 +^big $ 01^two                 | n h l; below 100, l alone |
*big ' +0a?00!^two 30.                   | h, then l with two digits |
*two ' $ 0a. 01^num                      | the line ends; the next number |
*end $$
""" % {"val": call("val"), "add": call("add"), "dec": call("dec"), "one": call("one")},
    ["*one %s +64!^ovf 00 01^ret          | h l -> h l+1, unless l reached 100 |\n"
     "*ovf $ %s 00 00 01^ret               | h+1 0 |\n" % (call("inc"), call("inc")),
     VAL, ADD, INC, DEC])


POWERS = program("""
| powers.txt: writes the powers of two from 1 to 16384, past 255.
  Run: stackrun examples/powers.txt, then Enter at the closing prompt.
  Prints 1, 2, 4, 8 and so on up to 16384, one per line.
  Written by examples/arithmetic.py, which also writes the subroutine add,
  with the inc and dec that it calls.

  A byte holds no more than 255, so each number is kept in two bytes, h
  hundreds and the rest l below 100: h * 100 + l, up to 25599. Written, it
  is h and then l with a leading 0 below 10, or l alone when h is 0.
  Doubling doubles l, and h; when the double of l reaches 100, adding 156
  takes 100 away (modulo 256) and h gets one more. |
""", """
0f 00 01                                | k h l: k numbers left to write |
*pow :1+@:1:1+@:1                       | k h l h l |
     :1 +^big $ 01^eol                  | below 100, l alone |
*big ' +0a?00!^eol 30.                  | h, then l with two digits |
*eol ' 0a.
     + %(add)s +63?^sml                     | k h 2l: below 100 there is nothing to carry |
     9c %(add)s :1 + %(add)s %(inc)s :1 01^nxt  | 2l - 100, and 2h + 1 |
*sml :1 + %(add)s :1                        | 2h |
*nxt @ %(dec)s +00!^end @@ 01^pow           | h l k-1: another unless k is 0 |
*end $$$
""" % {"add": call("add"), "inc": call("inc"), "dec": call("dec")}, [ADD, INC, DEC])


def primes(rounds):
    """Trial division: n is prime when no d from 2 up to the square root of n divides it. The
    blocks for d = 2 to 15 are written out, each with its own d and d * d (15 * 15 < 256 <
    16 * 16); a remainder comes from subtracting d, that is taking one away d times, as long as
    the rest is not below d."""
    blocks = []
    for d in range(2, 16):
        blocks.append(
            "     +%(sq)s?^prm +                  | prime if n < %(d)d * %(d)d; else n r |\n"
            "*m%(d)02d +%(dh)s?^r%(d)02d %(sub)s 01^m%(d)02d\n"
            "*r%(d)02d 00!^cmp                       | r is 0: %(d)d divides n |\n"
            % {"d": d, "dh": hx(d), "sq": hx(d * d), "sub": call("dec") * d})
    return program("""
| primes.txt: writes the prime numbers below 256.
  Run: stackrun examples/primes.txt, then Enter at the closing prompt.
  Prints "2 3 5 7 11 13 ... 241 251 ", each prime followed by a space, and
  a line feed.
  Written by examples/arithmetic.py, which also writes the subroutines inc
  and dec, tables that add one to the byte on top and take one away.

  For each n from 2 to 255, the blocks below try the divisors d from 2 up:
  when n is below d * d, n is prime; otherwise a copy of n loses d as long
  as it is not below d, and a rest of 0 means that n is not prime. |
""", "%(rounds)s\n*rnd 02                  | rounds left, n |\n"
       "*num\n%(blocks)s"
       "*prm +' 20.                         | write n, a prime |\n"
       "*cmp %(inc)s +00!^end 01^num       | the next n, unless n was 255 |\n"
       "*end $ 0a. ^rnd                      | again while a round is left |\n" % {
           "rounds": " ".join(["00"] + ["01"] * (rounds - 1)),
           "blocks": "".join(blocks), "inc": call("inc")},
        [INC, DEC])


def main():
    args = sys.argv[1:]
    rounds = 1
    if args[:1] == ["--rounds"]:
        rounds, args = int(args[1]), args[2:]
    out_dir = args[0] if args else os.path.dirname(os.path.abspath(__file__))
    programs = {"fib.txt": FIB, "table.txt": TABLE, "calc.txt": CALC, "primes.txt": primes(rounds),
                "double.txt": DOUBLE, "powers.txt": POWERS}
    for name, source in programs.items():
        with open(os.path.join(out_dir, name), "w") as f:
            f.write(source)
    os.makedirs(os.path.join(out_dir, "tables"), exist_ok=True)
    for name, what, subroutine in TABLES:
        with open(os.path.join(out_dir, "tables", name), "w") as f:
            f.write(table_file(name, what, subroutine))


if __name__ == "__main__":
    main()
