#!/usr/bin/env python3
"""Writes lines.txt into a directory (default bench/output/programs): a program that writes
10 MiB, one `.` per byte, as 16 lines of 64 bytes in each pass of a loop that runs 10,240
times. The loop pops one byte per pass from a stack of ones over a zero, as the examples do."""
import os
import sys

PASSES = 10240
LINE = "78." * 63 + "0a."  # 63 x and a line feed


def program():
    return "00" + "01" * (PASSES - 1) + "*lop" + LINE * 16 + "^lop"


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                                   "programs")
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "lines.txt"), "w") as f:
        f.write(program())


if __name__ == "__main__":
    main()
