"""Writes the three large sources whose peak memory bench/memory/measure.sh measures:
line_ends.txt  20 MB of line ends (LF) and nothing else: a line per byte
wide.txt       10 million `é` (U+00E9, two bytes each) on one line
plain.txt      20 MB of ordinary code in lines of about 60 bytes, a comment with an `é` now and
               then; each line leaves both stacks as it found them, so a run ends at the end
"""
import os
import sys

MEGABYTES = 20 * 1000 * 1000

LINES = [
    "48 65 6c ! $ 01 02 ? $ /x -$ 2a + $ $ |a note on caf\u00e9|\n",
    "30 31 32 @ $ $ $ 00 00 ~ $ 0a 0b :1 $ $ /y /z -:1 -$ -$\n",
    "41 42 43 44 45 46 47 48 49 4a $ $ $ $ $ $ $ $ $ $ 20 $\n",
]


def plain():
    chunk = "".join(LINES).encode()
    return chunk * (MEGABYTES // len(chunk))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    sources = {
        "line_ends.txt": b"\n" * MEGABYTES,
        "wide.txt": "\u00e9".encode() * (10 * 1000 * 1000),
        "plain.txt": plain(),
    }
    for name, data in sources.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
