#!/usr/bin/env python3
"""Writes one side (server or client) of a service's stubs from its catalogue.

    stubgen.py <catalog> <server|client> <out-dir>

Output: <header>.h (the library's public declarations: handles, callback
types, the callback table, every exported operation) and <header>.cc (the
catalogue as engine descriptors and the exported entry points, each a one-line
call into the shared stub engine); for the test builds <header>_ops.cc and
<header>_tables.cc (the side as the generic stub tests drive it,
stub_tables.hpp) and
<header>_fake.h/.cc (the side's recording fake, stub_fake.hpp). The catalogue
format is described at the top of each .catalog file.
"""

import os
import re
import sys

KINDS = ("request", "response", "notify", "two_phase", "ack", "commit")
# The two-phase exchange: a two_phase request (server to client) is kept by
# the client and answered by its ack (id ACK_BASE + the request's id, no
# payload, no sender: the client's receive path sends it); the server then
# sends the commit (no payload) naming the client's kept entry.
ACK_BASE = 0x4000
# Sender trace points per kind; an ack has none.
SENDER_TPS = {"request": 11, "two_phase": 11, "response": 10, "notify": 10, "commit": 8}
INIT_ID = 0x8000
# Fixed callback slots; the client adds the endpoint filter.
FIXED = {"server": ("connect", "disconnect", "error", "flow_resume"),
         "client": ("connect", "disconnect", "error", "flow_resume", "ds_endpoint_filter")}


class CatalogError(Exception):
    pass


class Message:
    def __init__(self, direction, mid, kind, iface, payload, answers, first_buffer, tp, line):
        self.direction = direction
        self.id = mid
        self.kind = kind
        self.iface = iface
        self.payload = payload
        self.answers = answers  # interface name of the answered request, or None
        self.answers_id = None
        self.kept = None  # ack: payload type of the two-phase request it acknowledges
        self.first_buffer = first_buffer
        self.tp = tp
        self.line = line


class Catalog:
    def __init__(self, path):
        self.path = path
        self.service = None
        self.version = None
        self.codec_headers = []
        self.sides = {}
        self.messages = {"s2c": [], "c2s": []}
        self._parse()
        self._check()

    def _fail(self, line, text):
        raise CatalogError("%s:%d: %s" % (self.path, line, text))

    def _parse(self):
        with open(self.path, encoding="utf-8") as f:
            for n, raw in enumerate(f, 1):
                line = raw.split("#", 1)[0].strip()
                if not line:
                    continue
                words = line.split()
                key = words[0]
                if key == "service":
                    self.service = words[1]
                elif key == "version":
                    self.version = words[1]
                elif key == "codec_header":
                    self.codec_headers.append(words[1])
                elif key == "side":
                    if len(words) < 2 or words[1] not in FIXED:
                        self._fail(n, "side must be server or client")
                    attrs = {}
                    for w in words[2:]:
                        if "=" not in w:
                            self._fail(n, "side attribute without '=': " + w)
                        k, v = w.split("=", 1)
                        attrs[k] = v
                    for k in ("library", "header", "tp_count", "build_path", "build_id"):
                        if k not in attrs:
                            self._fail(n, "side %s lacks %s" % (words[1], k))
                    if not re.fullmatch(r"[0-9a-f]{32}", attrs["build_id"]):
                        self._fail(n, "build_id must be 32 hexadecimal digits")
                    attrs["tp_count"] = int(attrs["tp_count"])
                    self.sides[words[1]] = attrs
                elif key in ("s2c", "c2s"):
                    if len(words) != 8:
                        self._fail(n, "a message row has 8 columns")
                    _, mid, kind, iface, payload, answers, first, tp = words
                    if kind not in KINDS:
                        self._fail(n, "unknown kind %s" % kind)
                    if int(first) < 8:
                        self._fail(n, "a first buffer holds at least the header length and some header")
                    if (payload == "-") != (kind in ("ack", "commit")):
                        self._fail(n, "only an ack and the commit are the header alone (payload -)")
                    if (tp == "-") != (kind == "ack"):
                        self._fail(n, "every sender but an ack's has a base trace point")
                    self.messages[key].append(Message(key, int(mid, 0), kind, iface, payload,
                                                      None if answers == "-" else answers,
                                                      int(first), -1 if tp == "-" else int(tp), n))
                else:
                    self._fail(n, "unknown keyword %s" % key)

    def _check(self):
        if not self.service or not self.version:
            raise CatalogError("%s: service and version are required" % self.path)
        for side in ("server", "client"):
            if side not in self.sides:
                raise CatalogError("%s: side %s missing" % (self.path, side))
        for d, other in (("s2c", "c2s"), ("c2s", "s2c")):
            ids = set()
            names = set()
            for m in self.messages[d]:
                if m.id in ids or m.id <= 0 or m.id >= INIT_ID:
                    self._fail(m.line, "bad or repeated id %d" % m.id)
                if m.iface in names:
                    self._fail(m.line, "repeated interface %s" % m.iface)
                ids.add(m.id)
                names.add(m.iface)
                # The engine keeps two-phase requests on the client only.
                where = {"two_phase": "s2c", "commit": "s2c", "ack": "c2s"}.get(m.kind, d)
                if where != d:
                    self._fail(m.line, "a %s travels %s" % (m.kind, where))
                if m.kind == "ack":
                    req = [r for r in self.messages[other] if r.iface == m.answers]
                    if not req or req[0].kind != "two_phase" or m.id != ACK_BASE + req[0].id:
                        self._fail(m.line, "%s acknowledges no two-phase request %d of the other direction"
                                   % (m.iface, m.id - ACK_BASE))
                    m.answers_id = req[0].id
                    m.kept = req[0].payload
                    continue
                if m.kind == "two_phase" and not any(a.kind == "ack" and a.answers == m.iface
                                                     for a in self.messages[other]):
                    self._fail(m.line, "two-phase %s has no ack" % m.iface)
                if m.answers is not None:
                    if m.kind != "response":
                        self._fail(m.line, "only a response answers a request")
                    req = [r for r in self.messages[other] if r.iface == m.answers]
                    if not req or req[0].kind != "request":
                        self._fail(m.line, "%s answers no request of the other direction" % m.iface)
                    m.answers_id = req[0].id
        # Sender trace points: consecutive runs ending at the library's count.
        # After a client's senders: one point per two-phase request it keeps.
        for side, d, other in (("server", "s2c", "c2s"), ("client", "c2s", "s2c")):
            tp = None
            for m in self.messages[d]:
                if m.kind == "ack":
                    continue
                if tp is not None and m.tp != tp:
                    self._fail(m.line, "trace point %d, expected %d" % (m.tp, tp))
                tp = m.tp + SENDER_TPS[m.kind]
            tp += sum(1 for m in self.messages[other] if m.kind == "two_phase")
            if tp != self.sides[side]["tp_count"]:
                raise CatalogError("%s: %s senders end at %s, the library counts %d trace points"
                                   % (self.path, side, tp, self.sides[side]["tp_count"]))


# Interface names that are C or C++ keywords ("register") name their table
# member with a trailing underscore; every other name is the interface's own.
C_KEYWORDS = {"auto", "break", "case", "char", "const", "continue", "default", "delete", "do", "double", "else",
              "enum", "extern", "float", "for", "goto", "if", "inline", "int", "long", "new", "register",
              "restrict", "return", "short", "signed", "sizeof", "static", "struct", "switch", "typedef", "union",
              "unsigned", "void", "volatile", "while", "class", "operator", "template", "this", "throw", "try"}


def member(iface):
    return iface + "_" if iface in C_KEYWORDS else iface


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Side:
    """Names of one side of the service."""

    def __init__(self, cat, side):
        self.cat = cat
        self.side = side
        self.attrs = cat.sides[side]
        s = cat.service
        self.s = s
        self.server = side == "server"
        self.rx = cat.messages["c2s" if self.server else "s2c"]
        self.tx = cat.messages["s2c" if self.server else "c2s"]
        if self.server:
            self.owner = s + "_server_handle"      # holds the table, setters take it
            self.sender = s + "_client_handle"     # senders and callbacks take it
            self.set_prefix = s + "_server_set_"
            self.table = s + "_server_callback_table"
            self.cb_prefix = s + "_server_"
        else:
            self.owner = s + "_handle"
            self.sender = s + "_handle"
            self.set_prefix = s + "_set_"
            self.table = s + "_callback_table"
            self.cb_prefix = s + "_"
        self.header = self.attrs["header"]
        self.guard = re.sub(r"[^A-Za-z0-9]", "_", self.header).upper() + "_H"
        # A response array has one entry per id of the direction this side
        # sends (requests and answers; not the ack or commit ids).
        self.array_len = max(m.id for m in self.tx if m.kind not in ("ack", "commit")) + 1
        self.slots = {}
        slot = len(FIXED[side])
        for m in self.rx:
            self.slots[m.iface] = slot
            if m.kind != "commit":  # delivered through its kept request's slot
                slot += self.array_len if m.kind == "response" else 1
        self.two_phase = any(m.kind == "two_phase" for m in self.rx)
        self.table_size = slot

    def cb_type(self, name):
        return "%s%s_cb_t" % (self.cb_prefix, name)


def gen_header(sd):
    s = sd.s
    out = []
    w = out.append
    w("/* Generated by stubgen from %s; do not edit. */" % os.path.basename(sd.cat.path))
    w("/*")
    w(" * %s: the %s stubs of the \"%s\" service." % (sd.attrs["library"], sd.side, s))
    w(" * Results: 0 success, -1 failure; senders 0 sent, -1 error, -3 flow control.")
    w(" * A sender only reads its message. A callback's message belongs to the stub and")
    w(" * is released when the callback returns, unless the callback marks it kept with")
    w(" * %s_KEEP_MESSAGE (it then releases it later with the type's free function)." % s.upper())
    w(" */")
    w("#ifndef " + sd.guard)
    w("#define " + sd.guard)
    w("")
    w("#include <stdbool.h>")
    w("#include <stdint.h>")
    w("")
    w('#include "brisel_ds.h"')
    w('#include "fabric_export.h"')
    w('#include "ktrail.h"')
    w('#include "loopa.h"')
    w('#include "nexi_records.h"')
    w('#include "vexn.h"')
    for h in sd.cat.codec_headers:
        w('#include "%s"' % h)
    w("")
    w("FABRIC_C_BEGIN")
    w("")
    w("/* A received message lives in a record that ends with the keep flag. */")
    w("#define %s_KEEP_MESSAGE(msg) (*(uint8_t *)((char *)(msg) + sizeof *(msg)) = 1)" % s.upper())
    w("")
    if sd.server:
        w("typedef struct %s %s;" % (sd.owner, sd.owner))
        w("typedef struct %s %s;" % (sd.sender, sd.sender))
    else:
        w("typedef struct %s %s;" % (sd.owner, sd.owner))
    w("")
    H = sd.sender
    if sd.server:
        w("typedef void (*%s)(%s *client, %s *server, int status);" % (sd.cb_type("connect"), H, sd.owner))
        w("typedef void (*%s)(%s *client, int status);" % (sd.cb_type("disconnect"), H))
        w("typedef void (*%s)(%s *client, %s *server, int error);" % (sd.cb_type("error"), H, sd.owner))
        w("typedef void (*%s)(%s *client);" % (sd.cb_type("flow_resume"), H))
    else:
        w("typedef void (*%s)(%s *h, int status, void *user_data);" % (sd.cb_type("connect"), H))
        w("typedef void (*%s)(%s *h, int status, void *user_data);" % (sd.cb_type("disconnect"), H))
        w("typedef void (*%s)(%s *h, int error);" % (sd.cb_type("error"), H))
        w("typedef void (*%s)(%s *h);" % (sd.cb_type("flow_resume"), H))
        w("typedef int (*%s)(%s *h, const gensc_ds_service_info *infos, int count);"
          % (sd.cb_type("ds_endpoint_filter"), H))
    for m in sd.rx:
        if m.kind == "request":
            w("typedef void (*%s)(%s *h, %s *msg, uint32_t request_id);" % (sd.cb_type(m.iface), H, m.payload))
        elif m.kind == "notify":
            w("typedef void (*%s)(%s *h, %s *msg);" % (sd.cb_type(m.iface), H, m.payload))
        elif m.kind == "two_phase":
            # Called at the commit (status 0) or by play_pending (-2).
            w("typedef void (*%s)(%s *h, %s *msg, int status);" % (sd.cb_type(m.iface), H, m.payload))
        elif m.kind == "ack":
            # The message and cookie the two-phase sender was given, the ack's
            # status (the peer's entry id, for the commit) and 0.
            w("typedef void (*%s)(%s *h, %s *msg, uint64_t cookie, int32_t status, int32_t zero);"
              % (sd.cb_type(m.iface), H, m.kept))
        elif m.kind == "commit":
            continue
        else:
            w("typedef void (*%s)(%s *h, %s *msg, bool last, int status, uint64_t cookie);"
              % (sd.cb_type(m.iface), H, m.payload))
    w("")
    w("/* The callback table: fixed slots, then one slot per incoming request or")
    w(" * notify and one array per incoming response, indexed by the function id of")
    w(" * the request it answers. */")
    w("typedef struct %s {" % sd.table)
    for f in FIXED[sd.side]:
        w("    %s %s;" % (sd.cb_type(f), f))
    for m in sd.rx:
        if m.kind == "commit":
            continue
        if m.kind == "response":
            w("    %s %s[%d];" % (sd.cb_type(m.iface), member(m.iface), sd.array_len))
        else:
            w("    %s %s;" % (sd.cb_type(m.iface), member(m.iface)))
    w("} %s;" % sd.table)
    w("")
    # aliases=<name>:<other name>,...: further names of the handle and table types.
    aliases = [x.split(":", 1) for x in sd.attrs.get("aliases", "").split(",") if x]
    for name, other in aliases:
        w("typedef %s %s;" % (name, other))
    if aliases:
        w("")
    for proto in handle_prototypes(sd):
        w("FABRIC_API " + proto + ";")
    w("")
    w("/* Callback setters. */")
    for proto, _ in setter_list(sd):
        w("FABRIC_API " + proto + ";")
    w("")
    w("/* Senders. */")
    for m in senders(sd):
        w("FABRIC_API " + sender_proto(sd, m) + ";")
    if sd.two_phase:
        w("")
        w("/* Delivers every kept two-phase request with status -2 without its commit; 0. */")
        w("FABRIC_API " + play_pending_proto(sd) + ";")
    w("")
    w("FABRIC_C_END")
    w("")
    w("#endif")
    return "\n".join(out) + "\n"


def handle_prototypes(sd):
    """(prototype) of every handle operation; the .cc pairs them with bodies."""
    return [p for p, _ in handle_ops(sd)]


def handle_ops(sd):
    s = sd.s
    if sd.server:
        S = sd.owner
        C = sd.sender
        make = "return se::server_create(side_desc, reinterpret_cast<se::server **>(out), loop);"
        # create_args=2: made from (out, loop) alone; otherwise a third argument nobody reads.
        if sd.attrs.get("create_args", "3") == "2":
            create = ("int %s_server_handle_create(%s **out, loopa_t *loop)" % (s, S), make)
        else:
            create = ("int %s_server_handle_create(%s **out, loopa_t *loop, void *unused)" % (s, S),
                      "(void)unused;\n    " + make)
        return [
            create,
            ("int %s_server_handle_destroy(%s *h)" % (s, S), "return se::server_destroy(side_desc, srv(h));"),
            ("int %s_server_activate(%s *h, const gensc_ds_service_description *desc)" % (s, S),
             "return se::server_activate(srv(h), desc);"),
            ("int %s_server_deactivate(%s *h)" % (s, S), "return se::server_deactivate(srv(h));"),
            ("int %s_server_bind(%s *h, const gensc_vexn_endpoint *ep)" % (s, S),
             "return se::server_bind(srv(h), ep);"),
            ("int %s_server_unbind(%s *h)" % (s, S), "return se::server_unbind(srv(h));"),
            ("int %s_client_handle_destroy(%s *c)" % (s, C), "return se::conn_destroy(side_desc, conn(c));"),
            ("int %s_client_disconnect(%s *c, void *unused)" % (s, C), "(void)unused;\n    return se::conn_disconnect(conn(c));"),
            ("int %s_server_set_tcp_user_timeout(%s *h, uint8_t seconds)" % (s, S),
             "return se::set_tcp_user_timeout(srv(h), seconds);"),
            ("int %s_client_set_option(%s *c, int32_t option, uintptr_t value)" % (s, C),
             "return se::endpoint_set_option(conn(c), option, value);"),
            ("int %s_server_set_service_instance(%s *h, const char *instance)" % (s, S),
             "return se::set_service_instance(srv(h), instance);"),
            ("int %s_server_set_ds_endpoint_factory(%s *h, brisel_ds_endpoint_factory_t fn, void *ctx)" % (s, S),
             "return se::set_ds_endpoint_factory(srv(h), fn, ctx);"),
            ("int %s_server_set_ktrail_parent_handle(%s *h, ktrail_hdl_t parent)" % (s, S),
             "return se::set_ktrail_parent_handle(srv(h), parent);"),
            ("int %s_server_set_ktrail_info_parent_handle(%s *h, ktrail_hdl_t parent)" % (s, S),
             "return se::set_ktrail_info_parent_handle(srv(h), parent);"),
            ("int %s_server_set_user_context(%s *h, void *ctx)" % (s, S),
             "return se::set_user_context(srv(h), ctx);"),
            ("int %s_client_set_user_context(%s *c, void *ctx)" % (s, C),
             "return se::set_user_context(conn(c), ctx);"),
            ("void *%s_server_get_user_context(%s *h)" % (s, S), "return h ? srv(h)->user_context : nullptr;"),
            ("ktrail_hdl_t %s_server_get_ktrail_handle(%s *h)" % (s, S), "return h ? srv(h)->error : nullptr;"),
            ("ktrail_hdl_t %s_server_get_ktrail_info_handle(%s *h)" % (s, S),
             "return h ? srv(h)->info : nullptr;"),
            ("vexn_handle_t *%s_server_get_transport(%s *h)" % (s, S), "return h ? srv(h)->transport : nullptr;"),
            ("int32_t %s_server_get_error_code(%s *h)" % (s, S), "return h ? srv(h)->error_code : -1;"),
            ("const char *%s_server_get_server_version(%s *h)" % (s, S),
             "return h ? srv(h)->version : nullptr;"),
            ("void *%s_client_get_user_context(%s *c)" % (s, C), "return c ? conn(c)->user_context : nullptr;"),
            ("vexn_handle_t *%s_client_get_transport(%s *c)" % (s, C), "return c ? conn(c)->transport : nullptr;"),
            ("uint64_t %s_client_get_pid(%s *c)" % (s, C), "return c ? conn(c)->peer_pid : 0;"),
            ("uint32_t %s_client_get_remote_ip(%s *c)" % (s, C), "return c ? conn(c)->remote_address : 0;"),
            ("int32_t %s_client_get_error_code(%s *c)" % (s, C), "return c ? conn(c)->error_code : -1;"),
            ("const char *%s_client_get_client_argv0(%s *c)" % (s, C),
             "return c ? conn(c)->peer_argv0 : nullptr;"),
            ("const char *%s_client_get_client_version(%s *c)" % (s, C),
             "return c ? conn(c)->peer_version : nullptr;"),
        ]
    H = sd.owner
    return [
        ("int %s_handle_create(%s **out, loopa_t *loop, void *user_context)" % (s, H),
         "return se::client_create(side_desc, reinterpret_cast<se::client **>(out), loop, user_context);"),
        ("int %s_connect(%s *h, void *user_data)" % (s, H), "return se::client_connect(cli(h), user_data);"),
        ("int %s_connect_with_endpoint(%s *h, const gensc_vexn_endpoint *ep, void *user_data)" % (s, H),
         "return se::client_connect_with_endpoint(cli(h), ep, user_data);"),
        ("int %s_disconnect(%s *h, void *user_data)" % (s, H), "return se::client_disconnect(cli(h), user_data);"),
        ("int %s_handle_destroy(%s *h)" % (s, H), "return se::client_destroy(side_desc, cli(h));"),
        ("int %s_set_option(%s *h, int32_t option, uintptr_t value)" % (s, H),
         "return se::endpoint_set_option(cli(h), option, value);"),
        ("int %s_set_tcp_user_timeout(%s *h, uint8_t seconds)" % (s, H),
         "return se::set_tcp_user_timeout(cli(h), seconds);"),
        ("int %s_set_service_instance(%s *h, const char *instance)" % (s, H),
         "return se::set_service_instance(cli(h), instance);"),
        ("int %s_set_ds_endpoint_factory(%s *h, brisel_ds_endpoint_factory_t fn, void *ctx)" % (s, H),
         "return se::set_ds_endpoint_factory(cli(h), fn, ctx);"),
        ("int %s_set_ktrail_parent_handle(%s *h, ktrail_hdl_t parent)" % (s, H),
         "return se::set_ktrail_parent_handle(cli(h), parent);"),
        ("int %s_set_ktrail_info_parent_handle(%s *h, ktrail_hdl_t parent)" % (s, H),
         "return se::set_ktrail_info_parent_handle(cli(h), parent);"),
        ("int %s_set_user_context(%s *h, void *ctx)" % (s, H),
         "return se::set_user_context(cli(h), ctx);"),
        ("vexn_handle_t *%s_get_transport(%s *h)" % (s, H), "return h ? cli(h)->transport : nullptr;"),
        ("ktrail_hdl_t %s_get_ktrail_handle(%s *h)" % (s, H), "return h ? cli(h)->error : nullptr;"),
        ("ktrail_hdl_t %s_get_ktrail_info_handle(%s *h)" % (s, H), "return h ? cli(h)->info : nullptr;"),
        ("void *%s_get_user_context(%s *h)" % (s, H), "return h ? cli(h)->user_context : nullptr;"),
        ("uint64_t %s_get_pid(%s *h)" % (s, H), "return h ? cli(h)->peer_pid : 0;"),
        ("uint32_t %s_get_remote_ip(%s *h)" % (s, H), "return h ? cli(h)->remote_address : 0;"),
        ("int32_t %s_get_error_code(%s *h)" % (s, H), "return h ? cli(h)->error_code : -1;"),
        ("const char *%s_get_server_argv0(%s *h)" % (s, H), "return h ? cli(h)->peer_argv0 : nullptr;"),
        ("const char *%s_get_client_version(%s *h)" % (s, H), "return h ? cli(h)->version : nullptr;"),
        ("const char *%s_get_server_version(%s *h)" % (s, H), "return h ? cli(h)->peer_version : nullptr;"),
    ]


def setter_list(sd):
    """(prototype, slot index or None) of every setter."""
    out = []
    for i, f in enumerate(FIXED[sd.side]):
        out.append(("void %s%s_callback(%s *h, %s cb)" % (sd.set_prefix, f, sd.owner, sd.cb_type(f)), i))
    for m in sd.rx:
        base = sd.slots[m.iface]
        if m.kind == "commit":
            continue
        if m.kind != "response":
            out.append(("void %s%s_callback(%s *h, %s cb)" % (sd.set_prefix, m.iface, sd.owner, sd.cb_type(m.iface)),
                        base))
            continue
        slot = None if m.answers_id is None else base + m.answers_id
        out.append(("void %s%s_callback(%s *h, %s cb)" % (sd.set_prefix, m.iface, sd.owner, sd.cb_type(m.iface)),
                    slot))
        if m.answers is not None:
            out.append(("void %s%s_callback_for_%s(%s *h, %s cb)"
                        % (sd.set_prefix, m.iface, m.answers, sd.owner, sd.cb_type(m.iface)), slot))
    return out


def sender_proto(sd, m):
    name = "%s_%s" % (sd.s, m.iface)
    if m.kind == "request":
        return "int %s(%s *h, const %s *msg, uint64_t cookie)" % (name, sd.sender, m.payload)
    if m.kind == "response":
        return "int %s(%s *h, const %s *msg, int last, int status, uint32_t request_id)" % (name, sd.sender, m.payload)
    if m.kind == "two_phase":
        # On 0 the message is kept until its ack hands it back.
        return "int %s(%s *h, %s *msg, uint64_t cookie)" % (name, sd.sender, m.payload)
    if m.kind == "commit":
        return "int %s(%s *h, uint32_t id)" % (name, sd.sender)
    return "int %s(%s *h, const %s *msg)" % (name, sd.sender, m.payload)


def play_pending_proto(sd):
    return "int %s_play_pending(%s *h)" % (sd.s, sd.owner)


def senders(sd):
    """The messages this side sends through a sender (an ack has none)."""
    return [m for m in sd.tx if m.kind != "ack"]


def generated(sd, *groups):
    """The lines of a generated source and the function that adds one: its
    banner and its groups of includes, each group a list of names in quotes
    or brackets."""
    out = ["/* Generated by stubgen from %s; do not edit. */" % os.path.basename(sd.cat.path)]
    for g in groups:
        out += ["#include %s" % h for h in g] + [""]
    return out, out.append


def gen_source(sd):
    s = sd.s
    out, w = generated(sd, ['"%s.h"' % sd.header], ["<cstddef>"], ['"stubeng/stubeng_gen.hpp"'])
    w("namespace {")
    w("namespace se = stubeng;")
    w("")
    enc = []
    for m in sd.tx:
        if m.payload not in enc and m.payload != "-":
            enc.append(m.payload)
    dec = []
    for m in sd.rx:
        if m.payload not in dec and m.payload != "-":
            dec.append(m.payload)
    for t in enc:
        w("constexpr se::encoder enc_%s = se::make_encoder<%s, %s_encode_ext>();" % (t, t, t))
    for t in dec:
        w("constexpr se::decoder dec_%s = se::make_decoder<%s, %s_decode_ext, %s_free_ext>();" % (t, t, t, t))
    w("")
    H = sd.sender
    w("const se::rx_message rx_messages[] = {")
    for m in sd.rx:
        answers = "se::no_request" if m.answers_id is None else str(m.answers_id)
        if m.kind in ("ack", "commit"):
            # Header alone: no decoder; an ack's callback gets the kept message.
            inv = "&se::invoke_ack<%s, %s>" % (H, m.kept) if m.kind == "ack" else "nullptr"
            w("    {%d, se::kind::%s, %s, %s, %d, %s, nullptr, %s, %s},"
              % (m.id, m.kind, c_string("%s_%s" % (s, m.iface)), c_string(m.iface), sd.slots[m.iface], answers,
                 inv, c_string(m.kept or "")))
            continue
        inv = {"request": "invoke_request", "notify": "invoke_notify", "response": "invoke_response",
               "two_phase": "invoke_standby"}[m.kind]
        w("    {%d, se::kind::%s, %s, %s, %d, %s, &dec_%s, &se::%s<%s, %s>, %s},"
          % (m.id, m.kind, c_string("%s_%s" % (s, m.iface)), c_string(m.iface), sd.slots[m.iface], answers,
             m.payload, inv, H, m.payload, c_string(m.payload)))
    w("};")
    w("")
    w("const se::tx_message tx_messages[] = {")
    for m in sd.tx:
        enc_ref = "nullptr" if m.payload == "-" else "&enc_%s" % m.payload
        w("    {%d, se::kind::%s, %s, %d, %d, %s, %s},"
          % (m.id, m.kind, c_string("%s_%s" % (s, m.iface)), m.first_buffer, max(m.tp, 0), enc_ref,
             c_string("" if m.payload == "-" else m.payload)))
    w("};")
    w("")
    if sd.server:
        w("constexpr se::fixed_invokers fixed = se::server_invokers<%s, %s>();" % (sd.sender, sd.owner))
        w("")
        w("se::server *srv(%s *h) { return reinterpret_cast<se::server *>(h); }" % sd.owner)
        w("se::per_client *conn(%s *c) { return reinterpret_cast<se::per_client *>(c); }" % sd.sender)
    else:
        w("constexpr se::fixed_invokers fixed = se::client_invokers<%s>();" % sd.owner)
        w("")
        w("se::client *cli(%s *h) { return reinterpret_cast<se::client *>(h); }" % sd.owner)
        w("")
        w("int %s_default_ds_endpoint_filter(%s *h, const gensc_ds_service_info *infos, int count)" % (s, sd.owner))
        w("{")
        w("    return se::default_endpoint_filter(cli(h), infos, count);")
        w("}")
    w("")
    w("se::side_state state;")
    w("")
    a = sd.attrs
    names = a.get("buffers") or ("%s_nexi_server" % s if sd.server else "%s_nexi" % s)
    transport = a.get("transport", "%s_server" % s if sd.server else s)
    w("const se::side side_desc = {")
    w("    %s," % c_string(s))
    w("    %s," % c_string(sd.cat.version))
    w("    %s," % ("true" if sd.server else "false"))
    w("    %s," % c_string(transport))
    w("    {%s, %s, %s, %s}," % tuple(c_string("%s_%s" % (names, b)) for b in ("info", "error", "conn", "msc")))
    w("    %d," % a["tp_count"])
    w("    %s," % c_string(a["build_path"]))
    w("    %s," % c_string(a["build_id"]))
    w("    rx_messages,")
    w("    %d," % len(sd.rx))
    w("    tx_messages,")
    w("    %d," % len(sd.tx))
    w("    %d," % sd.table_size)
    w("    &fixed,")
    if sd.server:
        w("    nullptr,")
    else:
        w("    reinterpret_cast<se::generic_fn>(&%s_default_ds_endpoint_filter)," % s)
    w("    &state,")
    w("    %d," % int(a.get("rx_second_flag", "0")))
    w("    %d," % max([m.first_buffer for d in ("s2c", "c2s") for m in sd.cat.messages[d]] + [0]))
    w("};")
    w("")
    w("// The typed table and the engine's slot numbers are one layout.")
    w("static_assert(sizeof(%s) == %d * sizeof(se::generic_fn));" % (sd.table, sd.table_size))
    for m in sd.rx:
        if m.kind != "commit":
            w("static_assert(offsetof(%s, %s) == %d * sizeof(se::generic_fn));"
              % (sd.table, member(m.iface), sd.slots[m.iface]))
    w("")
    w("}  // namespace")
    w("")
    w("FABRIC_C_BEGIN")
    w("")
    for proto, body in handle_ops(sd):
        w("FABRIC_API %s" % proto)
        w("{")
        w("    " + body)
        w("}")
        w("")
    table_of = "srv(h)->table" if sd.server else "cli(h)->table"
    for proto, slot in setter_list(sd):
        w("FABRIC_API %s" % proto)
        w("{")
        if slot is None:
            w("    (void)h;")
            w("    (void)cb;")
        else:
            w("    se::set_slot(%s, %d, reinterpret_cast<se::generic_fn>(cb));" % (table_of, slot))
        w("}")
        w("")
    handle_cast = "conn(h)" if sd.server else "cli(h)"
    for i, m in enumerate(sd.tx):
        if m.kind == "ack":
            continue
        w("FABRIC_API %s" % sender_proto(sd, m))
        w("{")
        if m.kind == "two_phase":
            w("    return se::send_two_phase(%s, tx_messages[%d], msg, cookie);" % (handle_cast, i))
        elif m.kind == "commit":
            w("    return se::send_commit(%s, tx_messages[%d], id);" % (handle_cast, i))
        elif m.kind == "request":
            w("    return se::send_request(%s, tx_messages[%d], msg, cookie);" % (handle_cast, i))
        elif m.kind == "response":
            w("    return se::send_response(%s, tx_messages[%d], msg, last, status, request_id);" % (handle_cast, i))
        else:
            w("    return se::send_notify(%s, tx_messages[%d], msg);" % (handle_cast, i))
        w("}")
        w("")
    if sd.two_phase:
        w("FABRIC_API %s" % play_pending_proto(sd))
        w("{")
        w("    return se::play_pending(cli(h));")
        w("}")
        w("")
    w("FABRIC_C_END")
    w("")
    w("/* For the tests that drive the engine with this catalogue. */")
    w("const stubeng::side &%s_%s_side = side_desc;" % (s, sd.side))
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------
# Test tables: the side's exported names as the generic stub tests drive them
# (stub_tables.hpp), with a recording callback for every slot
# (stub_test_support.hpp). Test builds only.

def parse_proto(proto):
    """(return type, name, [(type, param name)]) of a C prototype."""
    m = re.fullmatch(r"(.*?)(\w+)\((.*)\)", proto)
    params = []
    for p in m.group(3).split(","):
        p = p.strip()
        name = re.search(r"(\w+)$", p).group(1)
        params.append((p[: -len(name)].strip(), name))
    return m.group(1).strip(), m.group(2), params


def op_name(sd, suffix):
    """The exported name of a handle operation, e.g. op_name(sd, "get_transport")."""
    return "%s_%s" % (sd.s, suffix)


def record_call(sd, m):
    """The recording helper call of received message m (its callback's body)."""
    t = m.kept if m.kind == "ack" else m.payload
    helper = "stub_test::on_%s<%s, %s_duplicate, %s_free_ext>" % (m.kind, t, t, t)
    args = {
        "request": ("%s *m, uint32_t id", "h, m, id"),
        "notify": ("%s *m", "h, m"),
        "response": ("%s *m, bool last, int status, uint64_t cookie", "h, m, last, status, cookie"),
        "two_phase": ("%s *m, int status", "h, m, status"),
        "ack": ("%s *m, uint64_t cookie, int32_t status, int32_t", "h, m, cookie, status"),
    }[m.kind]
    return "[](%s *h, %s) { %s(%s, %s); }" % (sd.sender, args[0] % t, helper, c_string(m.iface), args[1])


def fixed_recorders(sd):
    """(setter, recording lambda) of every fixed slot but the endpoint filter."""
    H = sd.sender
    if sd.server:
        S = sd.owner
        lambdas = {
            "connect": "[](%s *c, %s *s, int st) { stub_test::on_fixed(\"connect\", c, s, st, nullptr); }" % (H, S),
            "disconnect": "[](%s *c, int st) { stub_test::on_fixed(\"disconnect\", c, nullptr, st, nullptr); }" % H,
            "error": "[](%s *c, %s *s, int code) { stub_test::on_fixed(\"error\", c, s, code, nullptr); }" % (H, S),
            "flow_resume": "[](%s *c) { stub_test::on_fixed(\"flow_resume\", c, nullptr, 0, nullptr); }" % H,
        }
    else:
        lambdas = {
            "connect": "[](%s *h, int st, void *u) { stub_test::on_fixed(\"connect\", h, nullptr, st, u); }" % H,
            "disconnect": "[](%s *h, int st, void *u) { stub_test::on_fixed(\"disconnect\", h, nullptr, st, u); }"
                          % H,
            "error": "[](%s *h, int code) { stub_test::on_fixed(\"error\", h, nullptr, code, nullptr); }" % H,
            "flow_resume": "[](%s *h) { stub_test::on_fixed(\"flow_resume\", h, nullptr, 0, nullptr); }" % H,
        }
    return [("%s%s_callback" % (sd.set_prefix, f), lambdas[f]) for f in ("connect", "disconnect", "error",
                                                                         "flow_resume")]


def sender_call(sd, m):
    """The typed call of m's sender from the untyped arguments of a send_fn."""
    name = "%s_%s" % (sd.s, m.iface)
    h = "static_cast<%s *>(h)" % sd.sender
    if m.kind == "commit":
        return "%s(%s, static_cast<uint32_t>(arg))" % (name, h)
    msg = "static_cast<%s%s *>(msg)" % ("" if m.kind == "two_phase" else "const ", m.payload)
    if m.kind in ("request", "two_phase"):
        return "%s(%s, %s, arg)" % (name, h, msg)
    if m.kind == "response":
        return "%s(%s, %s, last, status, static_cast<uint32_t>(arg))" % (name, h, msg)
    return "%s(%s, %s)" % (name, h, msg)


def gen_ops(sd):
    s = sd.s
    out, w = generated(sd, ['"%s.h"' % sd.header], ['"stub_recorder.hpp"', '"stub_tables.hpp"'])
    w("namespace {")
    w("")
    O = sd.owner
    w("const stub_test::send_fn senders[] = {")
    for m in sd.tx:
        if m.kind == "ack":
            w("    nullptr,")
        else:
            w("    [](void *h, void *msg, uint64_t arg, int last, int status) {")
            w("        (void)msg, (void)arg, (void)last, (void)status;")
            w("        return %s;" % sender_call(sd, m))
            w("    },")
    w("};")
    w("")
    for table, for_form in (("setters", False), ("for_setters", True)):
        w("const stub_test::set_fn %s[] = {" % table)
        for m in sd.rx:
            setter = "%s%s_callback" % (sd.set_prefix, m.iface)
            if for_form:
                setter = None if m.kind != "response" or m.answers is None else "%s_for_%s" % (setter, m.answers)
            if m.kind == "commit" or setter is None:
                w("    nullptr,")
                continue
            w("    [](void *o, bool on) {")
            w("        %s cb = nullptr;" % sd.cb_type(m.iface))
            w("        if (on) cb = %s;" % record_call(sd, m))
            w("        %s(static_cast<%s *>(o), cb);" % (setter, O))
            w("    },")
        w("};")
        w("")
    w("void set_all(void *o)")
    w("{")
    for setter, fn in fixed_recorders(sd):
        w("    %s(static_cast<%s *>(o), %s);" % (setter, O, fn))
    w("    for (stub_test::set_fn set : setters) {")
    w("        if (set != nullptr) set(o, true);")
    w("    }")
    w("}")
    w("")
    w("}  // namespace")
    w("")
    cast = "static_cast<%s *>(h)" % O
    if sd.server:
        create_args = "&s, loop" if sd.attrs.get("create_args", "3") == "2" else "&s, loop, ctx"
        create = ("[](void **out, loopa_t *loop, void *ctx) { (void)ctx; %s *s = nullptr; "
                  "const int rc = %s(%s); *out = s; return rc; }" % (O, op_name(sd, "server_handle_create"),
                                                                     create_args))
        ops = [
            ("create", create),
            ("destroy", "[](void *h) { return %s(%s); }" % (op_name(sd, "server_handle_destroy"), cast)),
            ("transport", "[](void *h) { return %s(%s); }" % (op_name(sd, "server_get_transport"), cast)),
            ("version", "[](void *h) { return %s(%s); }" % (op_name(sd, "server_get_server_version"), cast)),
            ("bind", "[](void *h, const gensc_vexn_endpoint *ep) { return %s(%s, ep); }"
             % (op_name(sd, "server_bind"), cast)),
            ("activate", "[](void *h, const gensc_ds_service_description *d) { return %s(%s, d); }"
             % (op_name(sd, "server_activate"), cast)),
            ("end_destroy", "[](void *c) { return %s(static_cast<%s *>(c)); }"
             % (op_name(sd, "client_handle_destroy"), sd.sender)),
            ("error_code", "[](void *c) { return %s(static_cast<%s *>(c)); }"
             % (op_name(sd, "client_get_error_code"), sd.sender)),
            ("connect", "nullptr"),
            ("connect_with_endpoint", "nullptr"),
            ("play_pending", "nullptr"),
        ]
    else:
        ops = [
            ("create", "[](void **out, loopa_t *loop, void *ctx) { %s *h = nullptr; const int rc = %s(&h, loop, ctx); "
                       "*out = h; return rc; }" % (O, op_name(sd, "handle_create"))),
            ("destroy", "[](void *h) { return %s(%s); }" % (op_name(sd, "handle_destroy"), cast)),
            ("transport", "[](void *h) { return %s(%s); }" % (op_name(sd, "get_transport"), cast)),
            ("version", "[](void *h) { return %s(%s); }" % (op_name(sd, "get_client_version"), cast)),
            ("bind", "nullptr"),
            ("activate", "nullptr"),
            ("end_destroy", "[](void *h) { return %s(%s); }" % (op_name(sd, "handle_destroy"), cast)),
            ("error_code", "[](void *h) { return %s(%s); }" % (op_name(sd, "get_error_code"), cast)),
            ("connect", "[](void *h, void *u) { return %s(%s, u); }" % (op_name(sd, "connect"), cast)),
            ("connect_with_endpoint", "[](void *h, const gensc_vexn_endpoint *ep, void *u) { return %s(%s, ep, u); }"
             % (op_name(sd, "connect_with_endpoint"), cast)),
            ("play_pending", "[](void *h) { return %s(%s); }" % (op_name(sd, "play_pending"), cast)
             if sd.two_phase else "nullptr"),
        ]
    w("extern const stub_test::side_ops %s_%s_ops;" % (s, sd.side))
    w("constinit const stub_test::side_ops %s_%s_ops = {" % (s, sd.side))
    w("    senders,")
    w("    setters,")
    w("    for_setters,")
    w("    set_all,")
    for _, fn in ops:
        w("    %s," % fn)
    w("};")
    return "\n".join(out) + "\n"


def gen_tables(sd):
    s = sd.s
    out, w = generated(sd, ['"stub_tables.hpp"'])
    w("extern const stubeng::side &%s_%s_side;" % (s, sd.side))
    w("extern const stub_test::side_ops %s_%s_ops;" % (s, sd.side))
    w("extern const stub_test::tables %s_%s_tables;" % (s, sd.side))
    w("const stub_test::tables %s_%s_tables{%s_%s_ops, &%s_%s_side};" % (s, sd.side, s, sd.side, s, sd.side))
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------
# The recording fake of the side (stub_fake.hpp): every exported name of its
# header, logging and answering as told instead of sending. Test builds only.

def fake_ns(sd):
    return "%s_%s_fake" % (sd.s, sd.side)


def gen_fake_header(sd):
    out = []
    w = out.append
    guard = re.sub(r"[^A-Za-z0-9]", "_", sd.header).upper() + "_FAKE_H"
    w("/* Generated by stubgen from %s; do not edit. */" % os.path.basename(sd.cat.path))
    w("/* The recording fake of %s, the %s stubs of \"%s\"; see stub_fake.hpp. */"
      % (sd.attrs["library"], sd.side, sd.s))
    w("#ifndef " + guard)
    w("#define " + guard)
    w("")
    w('#include "%s.h"' % sd.header)
    w('#include "stub_fake.hpp"')
    w("")
    w("namespace %s {" % fake_ns(sd))
    w("")
    w("// This side's log and setter count.")
    w("stub_fake::side &state();")
    w("// What the setters stored on h (null: on the newest handle), in the stub's own layout.")
    w("const %s &callbacks(const %s *h = nullptr);" % (sd.table, sd.owner))
    w("// The newest handle a create handed out; null before the first.")
    w("%s *last_handle();" % sd.owner)
    w("// Every message this side receives but acks and commits, to play (stub_fake::player).")
    w("const stub_fake::player *players(size_t *count);")
    if sd.server:
        w("// A per-client handle: the same one for an id until reset.")
        w("%s *client(int id);" % sd.sender)
    w("")
    w("}  // namespace %s" % fake_ns(sd))
    w("")
    w("#endif")
    return "\n".join(out) + "\n"


def fake_handle_op(sd, proto):
    """The body of a handle operation in the fake."""
    ret, name, params = parse_proto(proto)
    voids = "    " + " ".join("(void)%s;" % n for _, n in params)
    h = params[0][1]
    if ret == "int":
        if name.endswith("handle_create"):
            ctx = "user_context" if any(n == "user_context" for _, n in params) else "nullptr"
            return [voids,
                    "    stub_record::entry &e = stub_fake::record(me(), %s, nullptr);" % c_string(name),
                    "    const int rc = stub_fake::result(%s);" % c_string(name),
                    "    if (rc != 0) {",
                    "        *out = nullptr;",
                    "        return rc;",
                    "    }",
                    "    handles.emplace_back();",
                    "    handles.back().user_context = %s;" % ctx,
                    "    *out = &handles.back();",
                    "    e.h = *out;",
                    "    return 0;"]
        record = "stub_fake::record(me(), %s, %s)" % (c_string(name), h)
        if name.endswith("_set_user_context"):
            body = [voids, "    stub_record::entry &e = %s;" % record,
                    "    if (%s != nullptr) %s->user_context = ctx;" % (h, h),
                    "    e.user_data = ctx;"]
        elif name.endswith("_activate"):
            body = [voids, "    stub_record::entry &e = %s;" % record,
                    "    e.msg = stub_fake::copy_description(desc);",
                    "    e.type = &typeid(stub_fake::description);"]
        else:
            body = [voids, "    %s;" % record]
        return body + ["    return stub_fake::result(%s);" % c_string(name)]
    if name.endswith("_get_user_context"):
        return [voids, "    return %s != nullptr ? %s->user_context : nullptr;" % (h, h)]
    own_version = op_name(sd, "server_get_server_version" if sd.server else "get_client_version")
    if name == own_version:
        return [voids, "    return %s;" % c_string(sd.cat.version)]
    if "*" in ret or ret == "ktrail_hdl_t":
        return [voids, "    return nullptr;"]
    return [voids, "    return 0;"]


def fake_sender(sd, m):
    name = c_string("%s_%s" % (sd.s, m.iface))
    body = ["    stub_record::entry &e = stub_fake::record(me(), %s, h);" % name]
    if m.kind == "commit":
        body.append("    e.request_id = id;")
    else:
        t = m.payload
        body += ["    e.passed = msg;",
                 "    e.msg = stub_record::copy_of<%s, %s_duplicate, %s_free_ext>(msg);" % (t, t, t),
                 "    e.type = &typeid(%s);" % t]
        if m.kind in ("request", "two_phase"):
            body.append("    e.cookie = cookie;")
        if m.kind == "response":
            body += ["    e.last = (last & 1) != 0;", "    e.status = status;", "    e.request_id = request_id;"]
    body.append("    const int rc = stub_fake::result(%s);" % name)
    if m.kind == "two_phase":
        t = m.payload
        body += ["    if (rc == 0 && msg != nullptr) {",
                 "        stub_fake::keep(%s, msg, [](void *p) {" % name,
                 "            %s_free_ext(static_cast<%s *>(p), gensc_std_release, nullptr, 0);" % (t, t),
                 "            free(p);",
                 "        });",
                 "    }"]
    body.append("    return rc;")
    return body


def gen_fake_players(sd, w):
    """The players of the side's received messages (stub_fake::player)."""
    H = sd.sender
    inv = {"request": "invoke_request", "notify": "invoke_notify", "response": "invoke_response",
           "two_phase": "invoke_standby"}
    rows = []
    for m in sd.rx:
        if m.kind in ("ack", "commit"):
            continue
        slot = sd.slots[m.iface]
        if m.kind == "response":
            if m.answers_id is None:
                continue
            slot += m.answers_id
        t = m.payload
        rows.append((m, slot, t))
    w("const stub_fake::player player_list[] = {")
    for m, slot, t in rows:
        w("    {%s, [](void *h, const void *data, size_t len, const stub_fake::play_args &a) {" %
          c_string("%s_%s" % (sd.s, m.iface)))
        w("         constexpr auto dec = se::make_decoder<%s, %s_decode_ext, %s_free_ext>();" % (t, t, t))
        w("         return stub_fake::play_decoded(")
        w("             slots_of(%s::last_handle())[%d], dec.size, dec.decode, dec.release," % (fake_ns(sd), slot))
        w("             [](void (*cb)(), void *hh, void *msg, const stub_fake::play_args &pa) {")
        w("                 se::%s<%s, %s>(cb, hh, msg, se::rx_args{pa.request_id, pa.last, pa.status, pa.cookie});"
          % (inv[m.kind], H, t))
        w("             },")
        w("             h, data, len, a);")
        w("     }},")
    if not rows:
        w("    {nullptr, nullptr},")
    w("};")
    w("constexpr size_t player_count = %d;" % len(rows))


def gen_fake_source(sd):
    O = sd.owner
    out, w = generated(sd, ['"%s_fake.h"' % sd.header], ["<cstdlib>", "<deque>", "<map>", "<typeinfo>"],
                       ['"stubeng/stubeng_gen.hpp"'])
    # The owner keeps what its setters store; a server's per-client handles are numbered.
    handle_types = [(O, "%s table{};" % sd.table)] + ([(sd.sender, "int id = 0;")] if sd.server else [])
    for name, first in handle_types:
        w("struct %s {" % name)
        w("    " + first)
        w("    void *user_context = nullptr;")
        w("};")
    w("")
    w("namespace {")
    w("")
    w("std::deque<%s> handles;" % O)
    if sd.server:
        w("std::map<int, %s> clients;" % sd.sender)
    w("")
    w("void on_reset()")
    w("{")
    w("    handles.clear();")
    if sd.server:
        w("    clients.clear();")
    w("}")
    w("")
    w("stub_fake::side &me()")
    w("{")
    w("    static stub_fake::side &s = stub_fake::register_side(%s, on_reset);" % c_string(sd.attrs["library"]))
    w("    return s;")
    w("}")
    w("")
    w("void (**slots(%s *h))() { return reinterpret_cast<void (**)()>(&h->table); }" % O)
    w("")
    w("}  // namespace")
    w("")
    w("namespace %s {" % fake_ns(sd))
    w("%s *last_handle();" % O)
    w("}  // namespace %s" % fake_ns(sd))
    w("")
    w("namespace {")
    w("")
    w("namespace se = stubeng;")
    w("")
    w("// A played message finds no callback before the first create.")
    w("void (*const no_slots[%d])() = {};" % max(sd.table_size, 1))
    w("")
    w("void (*const *slots_of(%s *h))() { return h != nullptr ? slots(h) : no_slots; }" % O)
    w("")
    gen_fake_players(sd, w)
    w("")
    w("}  // namespace")
    w("")
    w("namespace %s {" % fake_ns(sd))
    w("")
    w("stub_fake::side &state() { return me(); }")
    w("")
    w("const %s &callbacks(const %s *h)" % (sd.table, O))
    w("{")
    w("    static const %s none{};" % sd.table)
    w("    if (h == nullptr) h = last_handle();")
    w("    return h != nullptr ? h->table : none;")
    w("}")
    w("")
    w("%s *last_handle() { return handles.empty() ? nullptr : &handles.back(); }" % O)
    w("")
    w("const stub_fake::player *players(size_t *count)")
    w("{")
    w("    *count = player_count;")
    w("    return player_list;")
    w("}")
    if sd.server:
        w("")
        w("%s *client(int id)" % sd.sender)
        w("{")
        w("    %s &c = clients[id];" % sd.sender)
        w("    c.id = id;")
        w("    return &c;")
        w("}")
    w("")
    w("}  // namespace %s" % fake_ns(sd))
    w("")
    w("FABRIC_C_BEGIN")
    w("")
    for proto in handle_prototypes(sd):
        w("FABRIC_API %s" % proto)
        w("{")
        for line in fake_handle_op(sd, proto):
            w(line)
        w("}")
        w("")
    for proto, slot in setter_list(sd):
        w("FABRIC_API %s" % proto)
        w("{")
        w("    me().setter_calls++;")
        if slot is None:
            w("    (void)h;")
            w("    (void)cb;")
        else:
            w("    if (h != nullptr) slots(h)[%d] = reinterpret_cast<void (*)()>(cb);" % slot)
        w("}")
        w("")
    for m in senders(sd):
        w("FABRIC_API %s" % sender_proto(sd, m))
        w("{")
        for line in fake_sender(sd, m):
            w(line)
        w("}")
        w("")
    if sd.two_phase:
        name = op_name(sd, "play_pending")
        w("FABRIC_API %s" % play_pending_proto(sd))
        w("{")
        w("    stub_fake::record(me(), %s, h);" % c_string(name))
        w("    return stub_fake::result(%s);" % c_string(name))
        w("}")
        w("")
    w("FABRIC_C_END")
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) != 4 or argv[2] not in FIXED:
        sys.stderr.write(__doc__)
        return 2
    try:
        cat = Catalog(argv[1])
    except (CatalogError, ValueError) as e:
        sys.stderr.write("stubgen: %s\n" % e)
        return 1
    sd = Side(cat, argv[2])
    os.makedirs(argv[3], exist_ok=True)
    write_if_changed(os.path.join(argv[3], sd.header + ".h"), gen_header(sd))
    write_if_changed(os.path.join(argv[3], sd.header + ".cc"), gen_source(sd))
    write_if_changed(os.path.join(argv[3], sd.header + "_ops.cc"), gen_ops(sd))
    write_if_changed(os.path.join(argv[3], sd.header + "_tables.cc"), gen_tables(sd))
    write_if_changed(os.path.join(argv[3], sd.header + "_fake.h"), gen_fake_header(sd))
    write_if_changed(os.path.join(argv[3], sd.header + "_fake.cc"), gen_fake_source(sd))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
