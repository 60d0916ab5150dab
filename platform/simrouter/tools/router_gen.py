#!/usr/bin/env python3
"""Writes the description of a simulated router of the platform's full shape
(format: platform/simrouter/include/simrouter.h).

    router_gen.py [--lcc N] [--fcc M] OUTPUT

Every line-card chassis (rack r) holds its two route processors (RP0 active,
RP1 standby, physical slots 27 and 28), 16 line cards (slots 1..16, two
forwarding ASICs each) and 6 fabric cards (slots 21..26, one per plane,
three fe9600 ASICs of 192 links each). Every fabric-card chassis (rack
240 + n) holds 12 fabric cards, two per plane (FC<p> and FC<p + 6>).

Wiring, on a line-card chassis's fabric card of plane p, ASIC a:
  links 0..95   to the line cards of its chassis: line-card ASIC j = 2 x card
                + asic takes links 3j..3j+2, on the line card's links
                9p + 3a .. 9p + 3a + 2 (every line-card ASIC reaches all
                three ASICs of each of the six planes with three links);
  links 96..191 to the plane's fabric cards in the fabric-card chassis, 12
                links to each: to chassis n, card p + 6k (k 0..1), links
                96 + 12(2n + k) .., on that card's ASIC a, links 12r ...
A fabric-card chassis's card so takes 12 links of every ASIC of its plane
in each of 16 line-card chassis: 192 links on each of its three ASICs.

Addresses: rack r's card in physical slot s is 127.1.r.s, fabric-card chassis
n's card in slot s is 127.2.n.(s + 1); rack 0's route processors keep
127.0.0.1 and 127.0.0.2.
"""
import argparse
import os
import sys

LC_SLOTS = 16
LC_PD = (27044, 27046)  # two forwarding ASICs each; every fourth slot the second type
LC_ASICS = 2
PLANES = 6
FC_PD = 27037
FC_ASICS = 3
FC_LC_LINKS = 96  # of each fabric ASIC's 192: the rest go to the fabric-card chassis
LINKS_PER_LC_ASIC = 3
FCC_CARDS_PER_PLANE = 2
FCC_LINKS = 12  # from one LCC fabric ASIC to one FCC card
RP_SLOTS = (27, 28)


def fcc_name(n):
    return "F%d" % n


def generate(lccs, fccs):
    out = []
    w = out.append
    w("# The simulated router of the platform's full size: %d line-card chassis and" % lccs)
    w("# %d fabric-card chassis. Written by platform/simrouter/tools/router_gen.py," % fccs)
    w("# which says how it is laid out and wired.")
    w("")
    w("router full")
    w("")
    for r in range(lccs):
        w("rack %d lcc pd_rack_type=0x60010001 chassis=%d serial=LCC%07d" % (r, r + 1, r + 1))
    for n in range(fccs):
        w("rack %d fcc pd_rack_type=0x60020000 chassis=%d serial=FCC%07d" % (240 + n, lccs + n + 1, n + 1))
    for r in range(lccs):
        w("")
        w("# Line-card chassis %d." % r)
        for i, slot in enumerate(RP_SLOTS):
            ip = "127.0.0.%d" % (i + 1) if r == 0 else "127.1.%d.%d" % (r, slot)
            w("card %d/RP%d slot=%d ip=%s role=%s serial=RP%02d%06d hw=1.0"
              % (r, i, slot, ip, ("active", "standby")[i], r, i))
        for c in range(LC_SLOTS):
            slot = c + 1
            w("card %d/%d slot=%d ip=127.1.%d.%d pd=%d serial=LC%02d%06d hw=2.1"
              % (r, c, slot, r, slot, LC_PD[1 if c % 4 == 3 else 0], r, c))
        for p in range(PLANES):
            slot = 21 + p
            w("card %d/FC%d slot=%d ip=127.1.%d.%d pd=%d serial=FC%02d%06d hw=1.0" % (r, p, slot, r, slot, FC_PD, r, p))
    for n in range(fccs):
        w("")
        w("# Fabric-card chassis %d (rack %d)." % (n, 240 + n))
        for c in range(PLANES * FCC_CARDS_PER_PLANE):
            w("card %s/FC%d slot=%d ip=127.2.%d.%d pd=%d serial=FC%02d%06d hw=1.0"
              % (fcc_name(n), c, c, n, c + 1, FC_PD, 90 + n, c))
    for r in range(lccs):
        w("")
        w("# Rack %d: its line-card ASICs to the fabric cards of their chassis, and the" % r)
        w("# fabric cards to the fabric-card chassis.")
        for p in range(PLANES):
            for a in range(FC_ASICS):
                for c in range(LC_SLOTS):
                    for e in range(LC_ASICS):
                        j = LC_ASICS * c + e
                        first = LINKS_PER_LC_ASIC * j
                        lc_first = FC_ASICS * LINKS_PER_LC_ASIC * p + LINKS_PER_LC_ASIC * a
                        w("link %d/%d/%d/%d-%d %d/FC%d/%d/%d-%d"
                          % (r, c, e, lc_first, lc_first + LINKS_PER_LC_ASIC - 1,
                             r, p, a, first, first + LINKS_PER_LC_ASIC - 1))
                for n in range(fccs):
                    for k in range(FCC_CARDS_PER_PLANE):
                        first = FC_LC_LINKS + FCC_LINKS * (FCC_CARDS_PER_PLANE * n + k)
                        far = FCC_LINKS * r
                        w("link %d/FC%d/%d/%d-%d %s/FC%d/%d/%d-%d"
                          % (r, p, a, first, first + FCC_LINKS - 1,
                             fcc_name(n), p + PLANES * k, a, far, far + FCC_LINKS - 1))
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--lcc", type=int, default=16, help="line-card chassis, 1..16")
    ap.add_argument("--fcc", type=int, default=4, help="fabric-card chassis, 0..4")
    ap.add_argument("output")
    args = ap.parse_args()
    # 16 x 12 links fill the 192 links of a fabric-card chassis's ASIC; 4 x 2 x 12 the 96 of a line-card chassis's.
    if not 1 <= args.lcc <= 16 or not 0 <= args.fcc <= 4:
        sys.exit("router_gen.py: --lcc 1..16, --fcc 0..4")
    text = generate(args.lcc, args.fcc)
    with open(args.output + ".tmp", "w") as f:
        f.write(text)
    os.replace(args.output + ".tmp", args.output)


if __name__ == "__main__":
    main()
