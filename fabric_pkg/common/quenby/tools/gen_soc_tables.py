#!/usr/bin/env python3
"""Writes the board calibration tables of libwendrick (gen_*.cc, at build
time): the SDK chip-property lists of the fabric boards and their SerDes
transmit coefficient tables.

The values are synthetic and deterministic (no randomness: a CRC of each
property's name picks its value). Coefficient entries also say where they
come from, so a test can tell which table and which entry a lookup chose:

  code = board << 5 | group << 1 | version    (board 0..5 in BOARDS order,
                                               group as enum sfe_si_group)
  id   = code << 13 | entry index
  4-word entry:  pre = -(id & 31), post = -((id >> 5) & 31),
                 main = 40 + ((id >> 10) & 127), fourth = (id >> 17) & 15
  11-word entry: word 7 = code, word 8 = entry index (both traced only)

usage: gen_soc_tables.py OUTDIR    write the files into OUTDIR (a file
                                   whose text is unchanged is left alone)
       gen_soc_tables.py --list    print the names of the files, one a line
"""

import argparse
import os
import sys
import zlib

SELF = "fabric_pkg/common/quenby/tools/gen_soc_tables.py"

# Enum sfe_si_group order; the last four are the 53 G class far ends.
GROUPS = ["G1", "G10", "G11", "G12", "G17", "G18", "G23", "G60", "G44", "G46", "G61", "G62"]
PAM4_GROUPS = {"G44", "G46", "G61", "G62"}
SLOTS = 6

V0 = (0,)
SPLIT = (0, 1)
NRZ_ONE_EACH = {g: V0 for g in ["G1", "G10", "G11", "G12", "G17", "G18", "G23", "G60"]}

# pd card type, ASICs per card, links per ASIC, fe9600, tables {group: versions}
BOARDS = [
    (27002, 1, 144, False, dict(NRZ_ONE_EACH)),
    (27003, 2, 144, False, dict(NRZ_ONE_EACH, G44=V0, G46=V0)),
    (27004, 6, 144, False, dict(G1=SPLIT, G10=SPLIT, G11=SPLIT, G12=V0, G17=SPLIT, G18=V0,
                                G23=V0, G60=V0)),
    (27037, 3, 192, True, dict({g: SPLIT for g in ["G1", "G10", "G11", "G12", "G17", "G18",
                                                   "G23", "G44", "G46"]},
                               G60=V0, G61=V0, G62=V0)),
    (27042, 2, 192, True, dict({g: SPLIT for g in ["G1", "G10", "G11", "G12", "G17", "G18",
                                                   "G23", "G44", "G46"]},
                               G60=V0, G61=V0, G62=V0)),
    (27043, 1, 192, True, dict(G1=V0, G10=V0, G17=V0, G23=V0, G60=V0, G44=V0, G46=V0, G61=V0,
                               G62=V0)),
]


def crc(*parts):
    return zlib.crc32(":".join(str(p) for p in parts).encode())


def permutation(n, *seed):
    items = list(range(n))
    for i in range(n - 1, 0, -1):
        j = crc(*seed, i) % (i + 1)
        items[i], items[j] = items[j], items[i]
    return items


# ---------------------------------------------------------------- properties

def polarity(board, family, asic, lane):
    return "1" if crc(board, family, asic, lane) % 3 == 0 else "0"


def lane_map_quad(board, asic, quad):
    return "0x" + "".join(str(d) for d in permutation(4, board, "quad", asic, quad))


def preemphasis(board, asic, lane):
    h = crc(board, "preemphasis", asic, lane)
    pre, main, post = h % 4, 0x38 + (h >> 2) % 8, 0x08 + (h >> 5) % 16
    return "0x%06x" % (post << 16 | main << 8 | pre)


def lane_to_serdes(board, asic, lane):
    octet, pos = divmod(lane, 8)
    rx = permutation(8, board, "rx", asic, octet)[pos]
    tx = permutation(8, board, "tx", asic, octet)[pos]
    return "rx%d:tx%d" % (8 * octet + rx, 8 * octet + tx)


def family(name, asics, count, value):
    return [("%s%d.%d" % (name, n, a), value(a, n)) for a in asics for n in range(count)]


def fe3200_flips(board, asics, lanes):
    return (family("phy_rx_polarity_flip_fabric", asics, lanes,
                   lambda a, n: polarity(board, "rx", a, n)) +
            family("phy_tx_polarity_flip_fabric", asics, lanes,
                   lambda a, n: polarity(board, "tx", a, n)))


def quads(board, asics):
    return family("phy_tx_lane_map_quad", asics, 36, lambda a, n: lane_map_quad(board, a, n))


def fe9600_props(board, asics, rx_lanes, tx_lanes):
    return (family("lane_to_serdes_map_fabric_lane", asics, 192,
                   lambda a, n: lane_to_serdes(board, a, n)) +
            family("phy_rx_polarity_flip_fabric", asics, rx_lanes,
                   lambda a, n: polarity(board, "rx", a, n)) +
            family("phy_tx_polarity_flip_fabric", asics, tx_lanes,
                   lambda a, n: polarity(board, "tx", a, n)))


FE9600_DEVICE_WIDE = [("phy_rx_polarity_flip.BCM8879X", "0"), ("phy_tx_polarity_flip.BCM8879X", "0")]


def prop_lists():
    u8 = [0, 1]
    return [
        ("sfe_quenby_u4_soc_prop_config_list", 324,
         fe3200_flips(27002, [0], 144) + quads(27002, [0])),
        ("sfe_quenby_u8_soc_prop_config_list", 1227,
         family("serdes_driver_current_fabric", u8, 144, lambda a, n: "0xf") +
         family("serdes_preemphasis_fabric", u8, 144, lambda a, n: preemphasis(27003, a, n)) +
         fe3200_flips(27003, u8, 144) + quads(27003, u8) +
         [("phy_rx_polarity_flip.BCM88950", "1"), ("port_init_speed.BCM88950", "25000"),
          ("phy_tx_polarity_flip.BCM88950", "1")]),
        ("sfe_quenby_u16_soc_prop_config_list", 216, quads(27004, range(6))),
        ("sfe_quenby_a16_soc_prop_config_list", 1730,
         fe9600_props(27037, [0, 1, 2], 192, 192) + FE9600_DEVICE_WIDE),
        ("sfe_quenby_a8_soc_prop_config_list", 1058,
         fe9600_props(27042, [0, 1], 144, 192) + FE9600_DEVICE_WIDE),
        ("sfe_quenby_a4_soc_prop_config_list", 480, fe9600_props(27043, [0], 144, 144)),
        ("sfe_link_s123_soc_prop_config_list", 1, [("port_init_speed", "-1")]),
    ]


def banner(what):
    return ("// %s.\n// Generated at build time by %s.\n\n"
            '#include "fabric_quenby_soc.h"\n' % (what, SELF))


def props_file():
    out = [banner("SDK chip-property lists of the fabric boards")]
    for name, count, pairs in prop_lists():
        if len(pairs) != count:
            sys.exit("%s: %d pairs, want %d" % (name, len(pairs), count))
        out.append("\nextern const sfe_soc_prop_config_t %s[%d] = {\n" % (name, count))
        out.extend('    {"%s", "%s"},\n' % p for p in pairs)
        out.append("};\n")
    return "".join(out)


# -------------------------------------------------------------- coefficients

def entry(code, index, words):
    if words == 11:
        return [0, index % 2, -(16 + index % 8), 128 + index % 24, -(index % 16), 0, 0,
                code, index, 0, 0]
    tag = code << 13 | index
    return [-(tag & 31), 40 + ((tag >> 10) & 127), -((tag >> 5) & 31), (tag >> 17) & 15]


def coef_file(board_index, board):
    pd, asics, links, fe9600, tables = board
    count = SLOTS * asics * links
    out = [banner("SerDes coefficient tables of board %d" % pd), "\nnamespace {\n"]
    rows = []
    for g, group in enumerate(GROUPS):
        cells = []
        for v in (0, 1):
            if v not in tables.get(group, ()):
                cells.append("{nullptr, 0, 0}")
                continue
            words = 11 if fe9600 and group in PAM4_GROUPS else 4
            code = board_index << 5 | g << 1 | v
            array = "%s_v%d" % (group.lower(), v)
            out.append("\nconst int32_t %s[%d * %d] = {\n" % (array, count, words))
            out.extend(",".join(map(str, entry(code, i, words))) + ",\n" for i in range(count))
            out.append("};\n")
            cells.append("{%s, %d, %d}" % (array, words, count))
        rows.append("    /* %s */ {%s},\n" % (group, ", ".join(cells)))
    out.append("\n}  // namespace\n\n")
    out.append("extern const sfe_si_coef_table_t sfe_si_coef_tables_%d[SFE_SI_GROUP_COUNT][2] = {\n"
               % pd)
    out.extend(rows)
    out.append("};\n")
    return "".join(out)


def names():
    return ["gen_soc_props.cc"] + ["gen_soc_coef_%d.cc" % board[0] for board in BOARDS]


def outputs():
    files = {"gen_soc_props.cc": props_file()}
    for i, board in enumerate(BOARDS):
        files["gen_soc_coef_%d.cc" % board[0]] = coef_file(i, board)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir", nargs="?", help="folder to write the files into")
    parser.add_argument("--list", action="store_true", help="print the names of the files")
    args = parser.parse_args()
    if args.list:
        print("\n".join(names()))
        return 0
    if not args.outdir:
        parser.error("give the output folder")
    os.makedirs(args.outdir, exist_ok=True)
    for name, text in outputs().items():
        path = os.path.join(args.outdir, name)
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(path + ".tmp", path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
