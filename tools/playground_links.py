#!/usr/bin/env python3
"""Writes, under each program of docs/tutorial.md, the link that opens it in the playground.

    python3 tools/playground_links.py [GUIDE]     (default: docs/tutorial.md beside this script)

A program is a fenced block whose info string starts with `stackrun`, followed by an optional
block `input` and a block `output` (the form tests/programs_test.cpp runs). The line right after
the output block becomes

    [Open in the playground](http://127.0.0.1:8000/#v1....)

the address `make web` serves, with the program and its input in the fragment as the page's
Share link writes them (web/page/share.js): the input is the lines of the input block and the
Enter of the closing prompt. A link line already there is replaced, so running the script again
after a block changed brings its link up to date; tests/programs_test.cpp fails for a link that
does not open its block.
"""
import base64
import os
import sys

PLAYGROUND = "http://127.0.0.1:8000/"
LINK_START = "[Open in the playground]("


def checksum(*parts):
    """FNV-1a over the bytes of each part, with 0xff after each, as eight hex digits."""
    h = 0x811C9DC5
    for part in parts:
        for byte in part + b"\xff":
            h = ((h ^ byte) * 0x01000193) & 0xFFFFFFFF
    return "%08x" % h


def b64url(data):
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def share_fragment(program, input_text):
    p, i = program.encode(), input_text.encode()
    return "v1.%d.%d.%s.%s.%s" % (len(p), len(i), checksum(p, i), b64url(p), b64url(i))


def blocks(lines):
    """The fenced blocks: (info, text, index of the opening line, index of the closing line)."""
    found, start = [], None
    for n, line in enumerate(lines):
        if line.startswith("```"):
            if start is None:
                start = n
            else:
                found.append((lines[start][3:].strip(), "".join(lines[start + 1:n]), start, n))
                start = None
    return found


def with_links(text):
    lines = text.splitlines(keepends=True)
    found = blocks(lines)
    links = {}  # index of the line after an output block -> the link line
    for k, (info, program, _, _) in enumerate(found):
        if info.split()[:1] != ["stackrun"]:
            continue
        nxt, input_text = k + 1, ""
        if nxt < len(found) and found[nxt][0] == "input":
            input_text = found[nxt][1]
            nxt += 1
        if nxt < len(found) and found[nxt][0] == "output":
            fragment = share_fragment(program, input_text + "\n")
            links[found[nxt][3] + 1] = LINK_START + PLAYGROUND + "#" + fragment + ")\n"
    out = []
    for n, line in enumerate(lines):
        if n in links:
            out.append(links[n])
            if line.startswith(LINK_START):
                continue
        out.append(line)
    if len(lines) in links:
        out.append(links[len(lines)])
    return "".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    guide = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "docs", "tutorial.md")
    with open(guide, encoding="utf-8") as f:
        text = f.read()
    new = with_links(text)
    if new != text:
        with open(guide, "w", encoding="utf-8") as f:
            f.write(new)


if __name__ == "__main__":
    main()
