#!/usr/bin/env python3
"""Trace point ids of the driver: each call site has its own, below the count.

A reader of the driver's traces tells call sites apart by their ids, so no
two sites may share one. Reads the driver's sources (the folders given, or
src/ and include/ beside this test) and finds every id written at a call
site: kTp + N (and a bare kTp) of a file whose base is `constexpr int kTp =
...`, SFE_TP_<NAME> [+ N] of the trace headers, and the offsets given to the
files' own trace macros (#define NAME(tp, ...) ... + (tp)). An id is also
what a helper that traces with an id it is given receives: the id is
written where the helper is called.

Prints each repeated id with its places, each id outside 0 ..
SFE_TP_COUNT - 1, and each site whose id is computed at run time; exit
status 1 when there is any, else 0. With --ranges, prints each file's
range instead.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOKEN = r"[A-Za-z_][A-Za-z0-9_]*"


def sources(dirs):
    for d in dirs:
        for name in sorted(os.listdir(d)):
            if name.endswith((".cc", ".h")):
                yield os.path.join(d, name)


def strip_comments(text):
    # Comments and string literals go (a string may hold "kTp + 1"); lines stay.
    out = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    out = re.sub(r"//[^\n]*", "", out)
    out = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', out)
    return out


def evaluate(expr, names):
    total = 0
    for part in expr.split("+"):
        part = part.strip().strip("()").strip()
        if re.fullmatch(r"\d+", part):
            total += int(part)
        elif part in names:
            total += names[part]
        else:
            return None
    return total


def main(argv):
    show_ranges = "--ranges" in argv
    dirs = [a for a in argv if not a.startswith("--")] or [os.path.join(HERE, "..", "src"),
                                                           os.path.join(HERE, "..", "include")]
    files = {path: strip_comments(open(path, encoding="utf-8").read()) for path in sources(dirs)}
    names = {}
    for _ in range(3):  # defines that name other defines
        for text in files.values():
            for name, expr in re.findall(r"#define\s+(SFE_TP_\w+)\s+([^\n]+)", text):
                value = evaluate(expr, names)
                if value is not None:
                    names[name] = value
    count = names.get("SFE_TP_COUNT")
    if count is None:
        print("no SFE_TP_COUNT")
        return 1
    sites = {}  # id -> [place]
    faults = []
    ranges = []

    def site(ident, place):
        sites.setdefault(ident, []).append(place)

    # Trace macros that take an offset: NAME(tp, ...) tracing at <base> + (tp),
    # the base the kTp of the file that uses it, or a define.
    wrappers = {}
    for text in files.values():
        for name, body in re.findall(r"#define\s+(" + TOKEN + r")\(tp,[^)]*\)((?:[^\n]*\\\n)*[^\n]*)", text):
            w = re.search(r"(kTp|SFE_TP_\w+)\s*\+\s*\(tp\)", body)
            if w:
                wrappers[name] = w.group(1)
    for path, text in files.items():
        rel = os.path.relpath(path, os.path.join(HERE, ".."))
        base = None
        m = re.search(r"constexpr\s+(?:int|uint32_t)\s+kTp\s*=\s*([^;]+);", text)
        if m:
            base = evaluate(m.group(1), names)
            if base is None:
                faults.append("%s: a base that does not read: %s" % (rel, m.group(1)))
        used = []
        lines = text.split("\n")

        def where(pos):
            lineno = text.count("\n", 0, pos) + 1
            line = lines[lineno - 1]
            in_define = line.lstrip().startswith("#define") or (lineno > 1 and lines[lineno - 2].endswith("\\"))
            skip = in_define or re.search(r"constexpr\s+(?:int|uint32_t)\s+kTp\s*=", line)
            return ("%s:%d" % (rel, lineno)), bool(skip)

        for m in re.finditer(r"\b(kTp|SFE_TP_(?!COUNT\b)\w+)\b(\s*\+\s*\(?\s*(\d+)\s*\)?)?(\s*\+\s*" + TOKEN + r")?",
                             text):
            place, skip = where(m.start())
            if skip:
                continue
            start = names.get(m.group(1)) if m.group(1) != "kTp" else base
            if start is None:
                faults.append("%s: %s has no value here" % (place, m.group(1)))
                continue
            if m.group(4):
                faults.append("%s: an id computed at run time (%s)" % (place, " ".join(m.group(0).split())))
            ident = start + (int(m.group(3)) if m.group(3) else 0)
            site(ident, place)
            used.append(ident)
        for name, of in wrappers.items():
            for m in re.finditer(r"\b" + name + r"\(\s*(\d+)\s*,", text):
                place, skip = where(m.start())
                if skip:
                    continue
                start = base if of == "kTp" else names.get(of)
                if start is None:
                    faults.append("%s: %s has no base here" % (place, name))
                    continue
                ident = start + int(m.group(1))
                site(ident, place)
                used.append(ident)
        if used:
            ranges.append((min(used), max(used), rel, len(used)))

    if show_ranges:
        for low, high, rel, n in sorted(ranges):
            print("%4d .. %4d  %3d ids  %s" % (low, high, n, rel))
        return 0
    for ident in sorted(sites):
        if ident < 0 or ident >= count:
            faults.append("id %d is outside 0 .. %d: %s" % (ident, count - 1, ", ".join(sites[ident])))
        if len(sites[ident]) > 1:
            faults.append("id %d is written at %d places: %s" % (ident, len(sites[ident]), ", ".join(sites[ident])))
    for f in faults:
        print(f)
    print("%d trace point ids, %d faults" % (len(sites), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
