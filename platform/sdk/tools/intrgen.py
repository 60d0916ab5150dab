#!/usr/bin/env python3
"""Turns the interrupt descriptions (chips/*.intr) into tables.

    intrgen.py plugin <out.cc> <file.intr>     a plug-in's interrupt tree tables
    intrgen.py sdk <out.cc> <file.intr>...     the simulated SDK's interrupt map

Format of a .intr file, one statement a line, '#' to the end of a line is a
comment, words separated by blanks, numbers decimal or 0x-hex:

  family <name> value=<n> tag=<TAG> table=<symbol> [rasq]
      First statement: the family, the root's value, the block-id map's name
      tag (IRQM_BLOCK_ID_<TAG>_...) and the callback table's symbol. rasq:
      the plug-in also carries the register-access tables rasq_<name>_blocks
      and rasq_<name>_field_blocks (rasq.h): every block with the status,
      mask and test registers of its interrupt registers (fields as in the
      tree), the dump registers of its fields and its rasq registers.
  block <name> [count=<n>] sdk=<n>[,<n>...] [rasq=<name>]
      The next block id(s). A name with %d is a block type of count
      instances named by their instance; sdk gives the SDK block number of
      each instance, or of instance 0 (the others follow it); rasq the
      block's name in the register-access tables (default: its name).
  reg <block>[,<block>...] <name> status=<off> mask=<off> [test=<off>] [summary] [top]
      An interrupt register of every instance of the blocks: its status,
      mask and test registers at those byte offsets of the instance's SDK
      block. summary: the block's summary register (its child in the
      top-level registers); top: a top-level register (in chain order).
      Within a block, fields are numbered from 1 through its registers in
      the order they are listed here, then by bit.
    sub <bit> <register>
      A register of the same block is this register's child at that bit.
    blk <bit> <block> [<first>..<last>]
      The summary registers of a block instance, or of the instances first
      to last at consecutive bits (top-level registers).
    field <bit> <name>[[<n>]] class=<c> [handling=<h>] [actions=<a>,...]
        [threshold=<kind>,<limit>,<window>,<action>,<enable>] [id=<sdk id>]
        [sdkaction=<a>] [dump=<name>:<off>:<len>,...] [notest] [desc=noeffect]
        [link=updown|signal|topology [stride=<s>] [base=<b>]]
      A field, or an array of n fields at consecutive bits (<name>_I<k>).
      id: the SDK's interrupt id (otherwise the next free one of the
      family); sdkaction: the corrective action the SDK's own handling
      reports for it; notest: no test register. link: the device model
      sets it when a link changes: updown when the link goes up or down,
      signal when light comes or goes, topology when any link or far end
      changes; element k of an array in instance i is link
      i * s + b + k (s: the instance's links, default n; b default 0).
  rasq <block>[,<block>...] <name> <offset> [width=<bytes>] [ro]
      A register of every instance of the blocks for the register-access
      tables only: its byte offset and width (4 or 8), read-only or not.
  rows <text> <block> <register> <fields>|- flag=<f> handler=<function>
      Callback table rows: for each instance of the block (in order), one
      row per named field of the register, or one for the register (-).
      <text> may hold %d (the instance).
"""

import os
import re
import sys


class IntrError(Exception):
    pass


# Link roles of a field (the model's IntrLinkRole).
LINK_ROLES = {"updown": 1, "signal": 2, "topology": 3}


def number(text, where):
    try:
        return int(text, 0)
    except ValueError:
        raise IntrError("%s: bad number '%s'" % (where, text))


def keyvals(words, where):
    out, flags = {}, set()
    for w in words:
        if "=" in w:
            k, v = w.split("=", 1)
            if k in out:
                raise IntrError("%s: key '%s' twice" % (where, k))
            out[k] = v
        else:
            flags.add(w)
    return out, flags


class Block:
    def __init__(self, name, btype, instance, bid, sdk):
        self.name, self.type, self.instance, self.id, self.sdk = name, btype, instance, bid, sdk
        self.regs = []  # RegInst, in numbering order


class RegTemplate:
    def __init__(self, blocks, name, status, mask, test, summary, top, where):
        self.blocks, self.name = blocks, name
        self.status, self.mask, self.test = status, mask, test
        self.summary, self.top, self.where = summary, top, where
        self.items = []  # (kind, bit, ...)


class Desc:
    def __init__(self):
        self.family = None
        self.value = 0
        self.tag = None
        self.table = None
        self.blocks = []  # Block, by id - 1
        self.types = {}  # type name -> [Block]
        self.templates = []
        self.rows = []
        self.rasq = False
        self.rasq_regs = []  # (block types, name, offset, width, read-only, where)


def parse(path):
    d = Desc()
    current = None
    with open(path) as f:
        lines = f.readlines()
    for n, raw in enumerate(lines, 1):
        where = "%s:%d" % (os.path.basename(path), n)
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        w = line.split()
        kw, args = w[0], w[1:]
        if d.family is None and kw != "family":
            raise IntrError("%s: the family comes first" % where)
        if kw == "family":
            kv, flags = keyvals(args[1:], where)
            d.family, d.value, d.tag, d.table = args[0], number(kv["value"], where), kv["tag"], kv["table"]
            d.rasq = "rasq" in flags
        elif kw == "block":
            kv, _ = keyvals(args[1:], where)
            name = args[0]
            count = number(kv.get("count", "1"), where)
            sdk = [number(x, where) for x in kv["sdk"].split(",")]
            if len(sdk) == 1:
                sdk = [sdk[0] + i for i in range(count)]
            if len(sdk) != count:
                raise IntrError("%s: %d SDK blocks for %d instances" % (where, len(sdk), count))
            if name in d.types:
                raise IntrError("%s: block %s twice" % (where, name))
            d.types[name] = []
            for i in range(count):
                b = Block(name.replace("%d", str(i)) if "%d" in name else name, name, i if "%d" in name else 0,
                          len(d.blocks) + 1, sdk[i])
                b.rasq_name = kv.get("rasq", name).replace("%d", str(i))
                d.blocks.append(b)
                d.types[name].append(b)
        elif kw == "reg":
            kv, flags = keyvals(args[2:], where)
            blocks = args[0].split(",")
            for b in blocks:
                if b not in d.types:
                    raise IntrError("%s: no block %s" % (where, b))
            test = number(kv["test"], where) if "test" in kv else None
            current = RegTemplate(blocks, args[1], number(kv["status"], where), number(kv["mask"], where), test,
                                  "summary" in flags, "top" in flags, where)
            d.templates.append(current)
        elif kw in ("sub", "blk", "field"):
            if current is None:
                raise IntrError("%s: %s outside a register" % (where, kw))
            bit = number(args[0], where)
            if kw == "sub":
                current.items.append(("sub", bit, args[1], where))
            elif kw == "blk":
                if args[1] not in d.types:
                    raise IntrError("%s: no block %s" % (where, args[1]))
                first = last = 0
                if len(args) > 2:
                    a, b = args[2].split("..") if ".." in args[2] else (args[2], args[2])
                    first, last = number(a, where), number(b, where)
                for k, inst in enumerate(range(first, last + 1)):
                    current.items.append(("blk", bit + k, args[1], inst, where))
            else:
                m = re.fullmatch(r"(\w+)(?:\[(\d+)\])?", args[1])
                if not m:
                    raise IntrError("%s: bad field name '%s'" % (where, args[1]))
                kv, flags = keyvals(args[2:], where)
                count = int(m.group(2)) if m.group(2) else 0
                if kv.get("link", "updown") not in LINK_ROLES:
                    raise IntrError("%s: bad link role '%s'" % (where, kv["link"]))
                for k in range(max(count, 1)):
                    name = "%s_I%d" % (m.group(1), k) if count else m.group(1)
                    current.items.append(("field", bit + k, name, kv, flags, where, k, max(count, 1)))
        elif kw == "rasq":
            kv, flags = keyvals(args[3:], where)
            for b in args[0].split(","):
                if b not in d.types:
                    raise IntrError("%s: no block %s" % (where, b))
            width = number(kv.get("width", "4"), where)
            if width not in (4, 8):
                raise IntrError("%s: a register of 4 or 8 bytes" % where)
            d.rasq_regs.append((args[0].split(","), args[1], number(args[2], where), width, "ro" in flags, where))
        elif kw == "rows":
            kv, _ = keyvals(args[4:], where)
            d.rows.append((args[0], args[1], args[2], args[3], number(kv["flag"], where), kv["handler"], where))
        else:
            raise IntrError("%s: unknown statement '%s'" % (where, kw))
    if d.family is None:
        raise IntrError("%s: no family" % path)
    return d


class Node:
    def __init__(self, kind, symbol):
        self.kind, self.symbol = kind, symbol
        self.parent, self.bit, self.children, self.next_top = None, -1, [], None


def build(d):
    """The tree: register and field nodes with their descriptors."""
    fam = d.family
    regs = {}  # (block name, reg name) -> reg node
    nodes = []
    used_ids = set()
    for t in d.templates:
        for it in t.items:
            if it[0] == "field" and "id" in it[3]:
                used_ids.add(number(it[3]["id"], it[5]))
    next_id = [1]
    ids = {}  # (template, block type, bit) -> SDK id

    def sdk_id(t, btype, it):
        key = (id(t), btype, it[1])
        if key not in ids:
            if "id" in it[3]:
                ids[key] = number(it[3]["id"], it[5])
            else:
                while next_id[0] in used_ids:
                    next_id[0] += 1
                ids[key] = next_id[0]
                used_ids.add(next_id[0])
        return ids[key]

    for t in d.templates:
        for btype in t.blocks:
            for b in d.types[btype]:
                if (b.name, t.name) in regs:
                    raise IntrError("%s: %s.%s twice" % (t.where, b.name, t.name))
                n = Node(6, "irqm_node_%s_%s_%s" % (fam, b.name, t.name))
                n.block, n.template = b, t
                n.desc_name = "%s.%s" % (b.name, t.name)
                n.status = (b.sdk << 40) | t.status
                n.mask = (b.sdk << 40) | t.mask
                n.test = (b.sdk << 40) | t.test if t.test is not None else None
                n.test_name = "%s_Test" % t.name
                regs[(b.name, t.name)] = n
                nodes.append(n)
                b.regs.append(n)
    # Children.
    for n in list(nodes):
        t, b = n.template, n.block
        seen_bits = set()
        for it in sorted(t.items, key=lambda x: x[1]):
            if it[1] in seen_bits or not 0 <= it[1] <= 31:
                raise IntrError("%s: bit %d of %s twice or out of range" % (t.where, it[1], n.desc_name))
            seen_bits.add(it[1])
            if it[0] == "sub":
                c = regs.get((b.name, it[2]))
                if c is None:
                    raise IntrError("%s: no register %s in %s" % (it[3], it[2], b.name))
            elif it[0] == "blk":
                blocks = d.types[it[2]]
                if it[3] >= len(blocks):
                    raise IntrError("%s: no instance %d of %s" % (it[4], it[3], it[2]))
                target = blocks[it[3]]
                sums = [r for r in target.regs if r.template.summary]
                if len(sums) != 1:
                    raise IntrError("%s: block %s has %d summary registers" % (it[4], target.name, len(sums)))
                c = sums[0]
            else:
                _, bit, name, kv, flags, where, lane, lanes = it
                c = Node(0, "%s_%s" % (n.symbol, name))
                c.name, c.field_bit, c.kv, c.flags, c.where = name, bit, kv, flags, where
                c.link = -1
                if kv.get("link") in ("updown", "signal"):
                    stride = number(kv.get("stride", str(lanes)), where)
                    c.link = b.instance * stride + number(kv.get("base", "0"), where) + lane
                c.block = b
                c.sdk_id = sdk_id(t, b.type, it)
                nodes.append(c)
            if c.parent is not None:
                raise IntrError("%s: %s has two parents" % (t.where, c.symbol))
            c.parent, c.bit = n, it[1]
            n.children.append(c)
    tops = [n for n in nodes if n.kind == 6 and n.template.top]
    for a, b in zip(tops, tops[1:]):
        a.next_top = b
    for n in nodes:
        if n.kind == 6 and n.parent is None and not n.template.top:
            raise IntrError("%s: %s is not in the tree" % (n.template.where, n.desc_name))
    # Field numbers: per block, registers in listing order, fields by bit.
    for b in d.blocks:
        k = 0
        for r in b.regs:
            for c in r.children:
                if c.kind == 0:
                    k += 1
                    c.field_no = k
                    c.leaf = (0x24 << 24) | (b.id << 13) | k
    return nodes, tops, regs


def tree_order(tops):
    out = []

    def visit(n):
        for c in n.children:
            if c.kind == 0:
                out.append(c)
            else:
                visit(c)

    for t in tops:
        visit(t)
    return out


def c_str(s):
    return '"%s"' % s.replace("\\", "\\\\").replace('"', '\\"')


# Register-access codes (rasq.h): kind by width, access read (1) and write (2).
RASQ_KIND = {4: 3, 8: 7}


def rasq_tables(d):
    """Per block: its registers [(name, offset, width, access, [(field, address, bit)])]."""
    fam = d.family
    out = []
    for b in d.blocks:
        entries, seen = [], set()

        def add(name, offset, width, access, fields, where):
            full = "%s_%s_%s" % (fam, b.rasq_name, name)
            if full in seen:
                raise IntrError("%s: register %s twice" % (where, full))
            seen.add(full)
            addr = (b.sdk << 40) | offset
            entries.append((full, offset, width, access, [(f, addr, bit) for f, bit in fields]))

        dumps = []
        for r in b.regs:
            t = r.template
            fields = []
            for c in r.children:
                if c.kind == 0:
                    fields.append((c.name, c.bit))
                else:
                    fields.append((c.template.name if c.block is b else c.block.rasq_name, c.bit))
                    continue
                for e in c.kv.get("dump", "").split(",") if "dump" in c.kv else []:
                    name, off, ln = e.split(":")
                    if name not in [x[0] for x in dumps]:
                        dumps.append((name, number(off, c.where), number(ln, c.where), c.where))
            add(t.name, t.status, 4, 1 if t.summary else 3, fields, t.where)
            add(t.name + "_Mask", t.mask, 4, 3, fields, t.where)
            if t.test is not None:
                add(t.name + "_Test", t.test, 4, 3, fields, t.where)
        for name, off, ln, where in dumps:
            add(name, off, ln, 1, [], where)
        for types, name, off, width, ro, where in d.rasq_regs:
            if b.type in types:
                add(name, off, width, 1 if ro else 3, [], where)
        out.append((b, entries))
    return out


def emit_rasq(d, lines):
    fam = d.family
    blocks, fblocks = [], []
    for i, (b, entries) in enumerate(rasq_tables(d)):
        regs = ['{%s, "0x%x", %d, %d, 1, %d}' % (c_str(n), off, RASQ_KIND[w], w, acc) for n, off, w, acc, _ in entries]
        lines.append("const rasq_reg_t kQ%d[] = {%s};" % (i, ", ".join(regs + ["{}"])))
        frefs = []
        for j, (_, _, _, _, fields) in enumerate(entries):
            if not fields:
                frefs.append("{0, nullptr}")
                continue
            lines.append("const rasq_field_t kQF%d_%d[] = {%s};" %
                         (i, j, ", ".join('{%s, "0x%x", 1, %d}' % (c_str(f), a, bit) for f, a, bit in fields)))
            frefs.append("{%d, kQF%d_%d}" % (len(fields), i, j))
        if frefs:
            lines.append("const rasq_field_reg_t kQR%d[] = {%s};" % (i, ", ".join(frefs)))
        blocks.append('{%d, %s, kQ%d}' % (b.sdk, c_str(b.rasq_name), i))
        fblocks.append("{%d, %s}" % (len(frefs), "kQR%d" % i if frefs else "nullptr"))
    return ("const rasq_block_t rasq_%s_blocks[] = {%s};" % (fam, ",\n    ".join(blocks + ["{0, nullptr, nullptr}"])),
            "const rasq_field_block_t rasq_%s_field_blocks[] = {%s};" % (fam, ",\n    ".join(fblocks)))


def emit_plugin(d, out_path):
    nodes, tops, regs = build(d)
    fam = d.family
    lines = ["// Generated by intrgen.py from %s.intr: do not edit." % fam, "#include \"sfe_irqm_types.h\""]
    if d.rasq:
        lines.append("#include \"rasq.h\"")
    lines.append("")
    handlers = sorted({r[5] for r in d.rows})
    lines.append('extern "C" {')
    for n in nodes:
        lines.append("FABRIC_API extern const irqm_node_t %s;" % n.symbol)
    for h in handlers:
        lines.append("FABRIC_API int %s(irqm_intr_info_t *info, irqm_cb_result_t *result);" % h)
    root = "irqm_%s_asic_interrupt" % fam
    bmap = "sfe_%s_block_id_to_block_index_map" % fam
    lmap = "%s_leaf_id_node_maps" % fam
    lines += [
        "FABRIC_API extern const irqm_root_t %s;" % root,
        "FABRIC_API extern const sfe_block_id_map_t %s[%d];" % (bmap, len(d.blocks) + 1),
        "FABRIC_API extern const uint32_t sfe_%s_block_id_map_size;" % fam,
        "FABRIC_API extern const sfe_leaf_id_node_map_t %s[];" % lmap,
        "FABRIC_API extern const uint32_t %s_leaf_id_node_map_size;" % fam,
        "FABRIC_API extern const sfe_asic_intr_table_t %s[];" % d.table,
        "FABRIC_API extern const uint32_t %s_size;" % d.table,
    ]
    if d.rasq:
        lines += ["FABRIC_API extern const rasq_block_t rasq_%s_blocks[];" % fam,
                  "FABRIC_API extern const rasq_field_block_t rasq_%s_field_blocks[];" % fam]
    lines += [
        "}",
        "",
        "namespace {",
    ]
    lists = {}

    def shared(kind, body):
        key = (kind, body)
        if key not in lists:
            name = "k%s%d" % (kind, len(lists))
            lists[key] = name
            lines.append(body.replace("@", name))
        return lists[key]

    field_desc = {}
    for n in nodes:
        if n.kind != 0:
            continue
        kv, flags = n.kv, n.flags
        actions = "nullptr"
        if "actions" in kv:
            codes = [number(a, n.where) for a in kv["actions"].split(",")]
            arr = shared("A", "const irqm_action_t @[] = {%s};" % ", ".join('{%d, ""}' % c for c in codes))
            actions = "&" + shared("AL", "const irqm_action_list_t @ = {%d, %s};" % (len(codes), arr))
        thresholds = "nullptr"
        if "threshold" in kv:
            w = [number(x, n.where) for x in kv["threshold"].split(",")]
            if len(w) != 5:
                raise IntrError("%s: a threshold has 5 words" % n.where)
            arr = shared("T", "const irqm_threshold_t @[] = {{0, %d, %d, %d, %d, %d}};" % tuple(w))
            thresholds = "&" + shared("TL", "const irqm_threshold_list_t @ = {1, %s};" % arr)
        dumps = "nullptr"
        if "dump" in kv:
            entries = []
            for e in kv["dump"].split(","):
                name, off, ln = e.split(":")
                entries.append("{%s, 0x%xull, %d}" % (c_str(name), (n.block.sdk << 40) | number(off, n.where),
                                                      number(ln, n.where)))
            arr = shared("D", "const irqm_dump_reg_t @[] = {%s};" % ", ".join(entries))
            dumps = "&" + shared("DL", "const irqm_dump_list_t @ = {%d, %s};" % (len(entries), arr))
        tests = "nullptr"
        p = n.parent
        if "notest" not in flags and p.test is not None:
            arr = shared("X", "const irqm_test_reg_t @[] = {{%s, 0x%xull}};" % (c_str(p.test_name), p.test))
            tests = "&" + shared("XL", "const irqm_test_list_t @ = {1, %s};" % arr)
        desc = "The field has no effect property." if kv.get("desc") == "noeffect" else ""
        name = "kF%d" % len(field_desc)
        field_desc[n.symbol] = name
        lines.append("const irqm_field_desc_t %s = {%s, 0x%08xu, %d, 0, %d, %d, %s, %s, %s, %s, %s, {}};" %
                     (name, c_str(n.name), n.leaf, n.field_bit, number(kv.get("class", "0"), n.where),
                      number(kv.get("handling", "0"), n.where), c_str(desc), actions, thresholds, dumps, tests))
    reg_desc = {}
    for n in nodes:
        if n.kind != 6:
            continue
        name = "kR%d" % len(reg_desc)
        reg_desc[n.symbol] = name
        lines.append("const irqm_reg_desc_t %s = {%s, %d, 0x%xull, 0x%xull};" %
                     (name, c_str(n.desc_name), len(n.children), n.status, n.mask))
        lines.append("const irqm_node_t *const %s_c[] = {%s};" % (name, ", ".join("&" + c.symbol for c in n.children)))
    rasq = emit_rasq(d, lines) if d.rasq else ()
    lines += ["}  // namespace", "", 'extern "C" {']
    lines += list(rasq)
    for n in nodes:
        parent = "&" + n.parent.symbol if n.parent else "nullptr"
        nxt = "&" + n.next_top.symbol if n.next_top else "nullptr"
        if n.kind == 6:
            r = reg_desc[n.symbol]
            lines.append("const irqm_node_t %s = {6, %s, %d, %d, %s_c, %s, &%s, nullptr};" %
                         (n.symbol, parent, n.bit, len(n.children), r, nxt, r))
        else:
            lines.append("const irqm_node_t %s = {0, %s, %d, 0, nullptr, nullptr, &%s, nullptr};" %
                         (n.symbol, parent, n.bit, field_desc[n.symbol]))
    lines.append("const irqm_root_t %s = {\"%s_asic_interrupt\", %d, &%s};" %
                 (root, fam, d.value, tops[0].symbol))
    entries = ['{"None", 0, 0}'] + ['{"IRQM_BLOCK_ID_%s_%s", %d, 0}' % (d.tag, b.name, b.instance) for b in d.blocks]
    lines.append("const sfe_block_id_map_t %s[%d] = {%s};" % (bmap, len(entries), ", ".join(entries)))
    lines.append("const uint32_t sfe_%s_block_id_map_size = %d;" % (fam, len(entries)))
    leaves = tree_order(tops)
    lines.append("const sfe_leaf_id_node_map_t %s[] = {%s};" %
                 (lmap, ",\n    ".join("{0x%08xu, &%s}" % (c.leaf, c.symbol) for c in leaves)))
    lines.append("const uint32_t %s_leaf_id_node_map_size = %d;" % (fam, len(leaves)))
    rows = []
    for text, btype, reg, fields, flag, handler, where in d.rows:
        if btype not in d.types:
            raise IntrError("%s: no block %s" % (where, btype))
        for b in d.types[btype]:
            r = regs.get((b.name, reg))
            if r is None:
                raise IntrError("%s: no register %s in %s" % (where, reg, b.name))
            label = text.replace("%d", str(b.instance))
            if fields == "-":
                rows.append('{%s, &%s, %d, %s}' % (c_str(label), r.symbol, flag, handler))
                continue
            for fname in fields.split(","):
                f = [c for c in r.children if c.kind == 0 and c.name == fname]
                if not f:
                    raise IntrError("%s: no field %s in %s" % (where, fname, r.desc_name))
                rows.append('{%s, &%s, %d, %s}' % (c_str(label), f[0].symbol, flag, handler))
    lines.append("const sfe_asic_intr_table_t %s[] = {%s};" % (d.table, ",\n    ".join(rows)))
    lines.append("const uint32_t %s_size = %d;" % (d.table, len(rows)))
    lines += ["}  // extern \"C\"", ""]
    write(out_path, "\n".join(lines))


def emit_sdk(descs, out_path):
    lines = ["// Generated by intrgen.py from the interrupt descriptions: do not edit.", "#include \"sdk_intr_model.h\"", "",
             "namespace sdk {", "namespace {"]
    fams = []
    for d in descs:
        nodes, tops, regs = build(d)
        rnodes = [n for n in nodes if n.kind == 6]
        index = {n.symbol: i for i, n in enumerate(rnodes)}
        lines.append("const IntrReg kRegs_%s[] = {" % d.family)
        for n in rnodes:
            lines.append("    {0x%xull, 0x%xull, 0x%xull, %d, %d}," %
                         (n.status, n.mask, n.test or 0, index[n.parent.symbol] if n.parent else -1, n.bit))
        lines.append("};")
        lines.append("const IntrField kFields_%s[] = {" % d.family)
        fields = [n for n in nodes if n.kind == 0]
        for c in fields:
            lines.append("    {%s, %d, %d, %d, %d, %d, %d, %d, %d}," %
                         (c_str("%s.%s" % (c.parent.desc_name, c.name)), index[c.parent.symbol], c.field_bit,
                          c.sdk_id, c.block.instance, number(c.kv.get("class", "0"), c.where),
                          number(c.kv.get("sdkaction", "0"), c.where), LINK_ROLES.get(c.kv.get("link"), 0), c.link))
        lines.append("};")
        fams.append('{"%s", kRegs_%s, %d, kFields_%s, %d}' % (d.family, d.family, len(rnodes), d.family, len(fields)))
    lines += ["}  // namespace", "", "const IntrFamily kIntrFamilies[] = {%s};" % ", ".join(fams),
              "const size_t kIntrFamilyCount = %d;" % len(fams), "", "}  // namespace sdk", ""]
    write(out_path, "\n".join(lines))


def write(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) < 4 or argv[1] not in ("plugin", "sdk"):
        sys.stderr.write(__doc__)
        return 2
    try:
        if argv[1] == "plugin":
            emit_plugin(parse(argv[3]), argv[2])
        else:
            emit_sdk([parse(p) for p in argv[3:]], argv[2])
    except (IntrError, KeyError) as e:
        sys.stderr.write("intrgen: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
