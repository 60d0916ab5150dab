#!/usr/bin/env python3
"""Turns the chip descriptions (chips/*.chip) into the simulated SDK's tables.

    chipgen.py <out.cc> <file.chip>...

Format of a .chip file, one statement a line, '#' to the end of a line is a
comment, words separated by blanks, numbers decimal or 0x-hex:

  family <name> class=<n> max_links=<n> devices=<id>[,<id>...]
      First statement, once: the family, its ASIC class, its link count and
      the PCI device ids of its chips.
  board <pd card type> asics=<n> device=<id> revision=<n>
      A board carrying ASICs of the family.
  reg <NAME> [id=<n>] block=<n> offset=<n> width=<bits> [flags=<f>[,<f>...]]
      [reset=<n>] [forces=<NAME>]
      A register at SDK block << 40 | offset, 1..640 bits wide, with an SDK
      register id when the code names one. Flags: ro (writes keep the value),
      w1c (a written 1 clears the bit), persist (kept by the device across a
      driver restart, cleared by a hard reset or power-off), identity (read
      only: the revision in bits 31-28 and 0x80000 | the device id in bits
      23-4). forces: a write ORs the written value into that register (a test
      register raising its status bits).
  mem <NAME> id=<n> entries=<n> words=<n>
      A memory of entries x 32-bit words.
"""

import os
import re
import sys

FLAGS = {"ro": 0x1, "w1c": 0x2, "persist": 0x4, "identity": 0x8}
MAX_WIDTH = 640


class ChipError(Exception):
    pass


def number(text, where):
    try:
        return int(text, 0)
    except ValueError:
        raise ChipError("%s: bad number '%s'" % (where, text))


def keys(words, allowed, required, where):
    out = {}
    for w in words:
        if "=" not in w:
            raise ChipError("%s: expected key=value, got '%s'" % (where, w))
        k, v = w.split("=", 1)
        if k not in allowed:
            raise ChipError("%s: unknown key '%s'" % (where, k))
        if k in out:
            raise ChipError("%s: key '%s' twice" % (where, k))
        out[k] = v
    for k in required:
        if k not in out:
            raise ChipError("%s: missing %s=" % (where, k))
    return out


def parse(path):
    fam = None
    with open(path) as f:
        for n, raw in enumerate(f, 1):
            where = "%s:%d" % (path, n)
            words = raw.split("#", 1)[0].split()
            if not words:
                continue
            kind = words[0]
            if kind == "family":
                if fam is not None or len(words) < 2:
                    raise ChipError("%s: one family statement first" % where)
                k = keys(words[2:], ("class", "max_links", "devices"), ("class", "max_links", "devices"), where)
                fam = {"name": words[1], "class": number(k["class"], where),
                       "max_links": number(k["max_links"], where),
                       "devices": [number(d, where) for d in k["devices"].split(",")],
                       "boards": [], "regs": [], "mems": []}
                continue
            if fam is None:
                raise ChipError("%s: the family statement comes first" % where)
            if kind == "board":
                if len(words) < 2:
                    raise ChipError("%s: board needs its card type" % where)
                k = keys(words[2:], ("asics", "device", "revision"), ("asics", "device", "revision"), where)
                fam["boards"].append({"pd": number(words[1], where), "asics": number(k["asics"], where),
                                      "device": number(k["device"], where),
                                      "revision": number(k["revision"], where)})
            elif kind == "reg":
                if len(words) < 2 or not re.match(r"^[A-Z][A-Z0-9_]*$", words[1]):
                    raise ChipError("%s: reg needs an upper-case name" % where)
                k = keys(words[2:], ("id", "block", "offset", "width", "flags", "reset", "forces"),
                         ("block", "offset", "width"), where)
                width = number(k["width"], where)
                if width < 1 or width > MAX_WIDTH:
                    raise ChipError("%s: width %d out of 1..%d" % (where, width, MAX_WIDTH))
                flags = 0
                for fl in k.get("flags", "").split(",") if "flags" in k else []:
                    if fl not in FLAGS:
                        raise ChipError("%s: unknown flag '%s'" % (where, fl))
                    flags |= FLAGS[fl]
                block = number(k["block"], where)
                offset = number(k["offset"], where)
                if block > 0xffffff or offset >= (1 << 40):
                    raise ChipError("%s: block or offset out of range" % where)
                fam["regs"].append({"name": words[1], "id": number(k.get("id", "0"), where),
                                    "addr": (block << 40) | offset, "width": width, "flags": flags,
                                    "reset": number(k.get("reset", "0"), where), "forces": k.get("forces"),
                                    "where": where})
            elif kind == "mem":
                if len(words) < 2:
                    raise ChipError("%s: mem needs a name" % where)
                k = keys(words[2:], ("id", "entries", "words"), ("id", "entries", "words"), where)
                fam["mems"].append({"name": words[1], "id": number(k["id"], where),
                                    "entries": number(k["entries"], where), "words": number(k["words"], where)})
            else:
                raise ChipError("%s: unknown statement '%s'" % (where, kind))
    if fam is None:
        raise ChipError("%s: no family statement" % path)
    check(fam, path)
    return fam


def check(fam, path):
    seen = {}
    for what, items, key in (("register name", fam["regs"], "name"), ("register address", fam["regs"], "addr"),
                             ("memory name", fam["mems"], "name"), ("memory id", fam["mems"], "id")):
        seen.clear()
        for it in items:
            if it[key] in seen:
                raise ChipError("%s: %s %s twice" % (path, what, it[key]))
            seen[it[key]] = True
    ids = [r["id"] for r in fam["regs"] if r["id"]]
    if len(ids) != len(set(ids)):
        raise ChipError("%s: a register id is used twice" % path)
    names = {r["name"]: r for r in fam["regs"]}
    for r in fam["regs"]:
        if r["forces"] and r["forces"] not in names:
            raise ChipError("%s: forces names no register: %s" % (r["where"], r["forces"]))
        if r["reset"] and r["width"] < 64 and r["reset"] >> r["width"]:
            raise ChipError("%s: reset value wider than the register" % r["where"])
    if sum(1 for r in fam["regs"] if r["flags"] & FLAGS["persist"]) > 8:
        raise ChipError("%s: at most 8 persistent registers" % path)
    for b in fam["boards"]:
        if b["device"] not in fam["devices"]:
            raise ChipError("%s: board %d has a device of another family" % (path, b["pd"]))


def emit(families):
    out = ["// Generated by chipgen.py from the chip descriptions; do not edit.",
           '#include "sdk_model.h"', "", "namespace sdk {", "namespace {", ""]
    for f in families:
        n = f["name"]
        names = {r["name"]: r for r in f["regs"]}
        out.append("const uint16_t k_%s_devices[] = {%s};" % (n, ", ".join("0x%x" % d for d in f["devices"])))
        out.append("const ChipBoard k_%s_boards[] = {" % n)
        for b in f["boards"]:
            out.append("    {%d, %d, 0x%x, %d}," % (b["pd"], b["asics"], b["device"], b["revision"]))
        out.append("    {0, 0, 0, 0}};")
        out.append("const ChipReg k_%s_regs[] = {" % n)
        for r in f["regs"]:
            forces = "0x%xull" % names[r["forces"]]["addr"] if r["forces"] else "0"
            out.append('    {"%s", %d, 0x%xull, %d, 0x%x, 0x%xull, %s},'
                       % (r["name"], r["id"], r["addr"], r["width"], r["flags"], r["reset"], forces))
        out.append('    {nullptr, 0, 0, 0, 0, 0, 0}};')
        out.append("const ChipMem k_%s_mems[] = {" % n)
        for m in f["mems"]:
            out.append('    {"%s", %d, %d, %d},' % (m["name"], m["id"], m["entries"], m["words"]))
        out.append("    {nullptr, 0, 0, 0}};")
        out.append("")
    out += ["}  // namespace", "", "const ChipFamily kChipFamilies[] = {"]
    for f in families:
        n = f["name"]
        out.append('    {"%s", %d, %d, k_%s_devices, %d, k_%s_boards, %d, k_%s_regs, %d, k_%s_mems, %d},'
                   % (n, f["class"], f["max_links"], n, len(f["devices"]), n, len(f["boards"]), n,
                      len(f["regs"]), n, len(f["mems"])))
    out += ["};", "const size_t kChipFamilyCount = %d;" % len(families), "", "}  // namespace sdk", ""]
    return "\n".join(out)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        families = [parse(p) for p in argv[2:]]
    except (ChipError, OSError) as e:
        sys.stderr.write("chipgen: %s\n" % e)
        return 1
    names = [f["name"] for f in families]
    devices = [d for f in families for d in f["devices"]]
    boards = [b["pd"] for f in families for b in f["boards"]]
    if len(names) != len(set(names)) or len(devices) != len(set(devices)) or len(boards) != len(set(boards)):
        sys.stderr.write("chipgen: a family name, device id or board is described twice\n")
        return 1
    text = emit(families)
    tmp = argv[1] + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
