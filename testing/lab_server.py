#!/usr/bin/python3
"""Laboratory database server ("Corvistan") for the tests of the program's
client, on 127.0.0.1 only.

It listens on two ephemeral ports, one for each transport, and prints
"PORT <framed> <http>" once both listen:
  - framed: every message is 20 decimal digits of length, then the payload;
    a document body follows its reply (Get Document), or the first reply of
    an upload (Add Document, Update Document), as a message of its own, and
    an upload then gets its second reply;
  - http: each request document is POSTed to the request path (--path); a
    body travels inside the XML as a "data" element of base64 text (the
    request's command/data with encoding="base64", the reply's result/data).

Every request is a "command" document whose attributes name the command
and the login (database, username, password, workstation); every command
but "Get Status" is refused unless the login matches a user (passwords kept
as hashlib.pbkdf2_hmac hashes) of that database. Replies are "result"
elements whose value is "SUCCESS", or "FAILURE" with an "ERROR" text (among
them the five the client knows). A key attribute spelled otherwise than the
command's own ("experiment_pk" where "experiment_pK" is meant) is refused
naming both.

The store is a sqlite3 file with the bodies as files named by their SHA-256
in the data folder (--data, else "store" in the record folder), seeded from
a JSON file (--seed, see seed_json) or from a folder tree of projects,
experiments and documents (--tree, see seed_tree), read when the first
command comes (the tree's new folders at every command). A sample or gel
key names one record of the server: experiments that name the same key
share it (Store.add_sample).

The record folder gets req-<n>.bin (the raw request, shortened past 1 MiB),
log.txt (a line "<command> <key>" per command), commands.log (a line per
command with its login, the password shown as "***" or "(empty)") and
requests.log (each request as xml.etree read it: "<connection>\t" and the
elements as tag(name="value" ...){children}, the password "***" when given,
a data text as its length).

The transport and its fault switches are testing/xml_peer_server.py's; the
faults of this server are LAB_FAULTS. The server ends when its standard
input closes, and after --max-seconds in any case.
"""

import argparse
import base64
import binascii
import hashlib
import json
import os
import socket
import sqlite3
import sys
import threading
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xml_peer_server import FAULTS, Peer, exit_when_stdin_closes, listen_loopback, serve_forever  # noqa: E402

LAB_FAULTS = {name: FAULTS[name] for name in
              ("none", "refused", "silence", "close", "split", "trickle", "malformed", "status401")}
LAB_FAULTS.update({
    "halfreply": "send half of each reply, then close",
    "noresult": "replies without a result element",
    "novalue": "result elements without a value attribute or ERROR",
    "dropdoc": "close the connection in the middle of the second document body",
    "paused": "every command but Get Status answers SERVER IS PAUSED",
    "nothis": "Get Status without its this element",
    "nodata": "http: Get Document replies without their data element",
    "badbase64": "http: Get Document replies whose data is not base64",
    "nodocument": "Get Document Info succeeds without a document element",
    "bareplates": "the plate commands succeed with nothing but their result element",
})

DOCUMENT_EXISTS = "DOCUMENT ALREADY EXISTS"
DOCUMENT_CHECKED_OUT = "DOCUMENT IS CHECKED OUT"
DOCUMENT_NOT_FOUND = "DOCUMENT NOT FOUND"
EXPERIMENT_LOCKED = "EXPERIMENT IS LOCKED"
SERVER_PAUSED = "SERVER IS PAUSED"

VERSION = "Corvistan test server 1.0"
HASH_ROUNDS = 2000
PIECE = 1 << 20
RECORD_LIMIT = 1 << 20
# A file in the record folder that pauses the server while it exists.
PAUSE_FILE = "PAUSE"

SCHEMA = """
create table users(name text primary key, salt blob, hash blob, databases text);
create table counter(next integer);
create table projects(pk text primary key, name text);
create table experiments(pk text primary key, project_pk text, name text, status text,
                         locked_by text, locked_on text);
create table samples(pk text primary key, experiment_pk text, name text, number text);
create table gels(pk text primary key, experiment_pk text, name text, type text, number text);
create table images(pk text primary key, gel_pk text, name text, document_pk text, sample_pk text,
                    width text, height text, units text);
create table gel_samples(experiment_pk text, sample_pk text, gel_pk text);
create table holdings(experiment_pk text, kind text, pk text, unique(experiment_pk, kind, pk));
create table attributes(owner text, name text, value text);
create table documents(pk text primary key, experiment_pk text, name text, type text, size integer,
                       sha256 text, checked_out_by text, checked_out_on text, gel_pk text,
                       image_pk text, sample_pk text, checksum text);
create table plates(pk text primary key, experiment_pk text, name text, barcode text,
                    plate_type text, rows text, columns text);
create table wells(plate_pk text, row text, col text, sample_pk text, sample_name text, idents text);
create table ms_runs(pk text primary key, plate_pk text, name text, type text, date text,
                     instrument text, search_sw text, instrument_sw text, sequence_db text);
create table spot_sets(pk text primary key, experiment_pk text, name text);
create table excisions(pk text primary key, experiment_pk text, plate_pk text);
create table excised_spots(excision_pk text, plate_pk text, row text, col text, number text, gel_pk text,
                           image_pk text);
"""


class Refused(Exception):
    """A command the server answers with FAILURE and this ERROR text."""


def password_hash(password, salt):
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, HASH_ROUNDS)


def pairs(attributes):
    """Attributes of a seed record: a list of [name, value] or a mapping."""
    if isinstance(attributes, dict):
        return list(attributes.items())
    return [tuple(a) for a in attributes or []]


def need(element, name):
    """The attribute as the command spells it; a near spelling is named."""
    if element is None:
        raise Refused("MISSING ATTRIBUTE " + name)
    if name in element.attrib:
        return element.get(name)
    for other in element.attrib:
        if other.lower() == name.lower():
            raise Refused("ATTRIBUTE %s SPELLED %s" % (name, other))
    raise Refused("MISSING ATTRIBUTE " + name)


def child(command, tag):
    found = command.find(tag)
    if found is None:
        raise Refused("MISSING ELEMENT " + tag)
    return found


class Store:
    """The server's records and document bodies."""

    def __init__(self, folder):
        self.folder = folder
        self.bodies = os.path.join(folder, "bodies")
        os.makedirs(self.bodies, exist_ok=True)
        path = os.path.join(folder, "lab.sqlite")
        fresh = not os.path.exists(path)
        self.db = sqlite3.connect(path, check_same_thread=False, isolation_level=None)
        # A test's store: nothing needs to outlive a crash of the machine.
        self.db.execute("pragma synchronous = off")
        self.db.execute("pragma journal_mode = memory")
        # The tree's projects read so far: name -> (number, {experiment
        # name: key}).
        self.tree_read = {}
        if fresh:
            self.db.executescript(SCHEMA)
            self.db.execute("insert into counter values (1000)")

    def q(self, sql, *values):
        return self.db.execute(sql, values).fetchall()

    def one(self, sql, *values):
        rows = self.q(sql, *values)
        return rows[0] if rows else None

    def new_pk(self):
        n = self.one("select next from counter")[0]
        self.q("update counter set next = ?", n + 1)
        return str(n)

    # -- bodies -------------------------------------------------------------
    def put_bytes(self, data):
        digest = hashlib.sha256(data).hexdigest()
        path = os.path.join(self.bodies, digest)
        if not os.path.exists(path):
            with open(path + ".part", "wb") as f:
                f.write(data)
            os.rename(path + ".part", path)
        return digest, len(data)

    def put_stream(self, conn, length, read_exact):
        """A body of length bytes from the connection; None when it broke."""
        h = hashlib.sha256()
        part = os.path.join(self.bodies, "upload-%d-%d.part" % (threading.get_ident(), time.time_ns()))
        done = 0
        with open(part, "wb") as f:
            while done < length:
                piece = read_exact(conn, min(PIECE, length - done))
                if piece is None:
                    f.close()
                    os.remove(part)
                    return None
                h.update(piece)
                f.write(piece)
                done += len(piece)
        digest = h.hexdigest()
        os.replace(part, os.path.join(self.bodies, digest))
        return digest, length

    def body_path(self, digest):
        return os.path.join(self.bodies, digest) if digest else None

    def body_size(self, digest):
        path = self.body_path(digest)
        return os.path.getsize(path) if path and os.path.exists(path) else 0

    # -- seeds --------------------------------------------------------------
    def add_user(self, name, password, databases):
        salt = os.urandom(16)
        self.q("insert or replace into users values (?, ?, ?, ?)", name, salt, password_hash(password, salt),
               json.dumps(list(databases)))

    def add_attributes(self, owner, attributes):
        for name, value in pairs(attributes):
            self.q("insert into attributes values (?, ?, ?)", owner, name, str(value))

    # -- samples and gels ---------------------------------------------------
    # A key is the server's name of one object, whichever experiment names
    # it ("List Documents", "Add Gel Image" and "Remove Gel Image" name a
    # sample or gel by its key alone): an experiment that names a sample or
    # gel another one holds already holds that same record, its name and
    # attributes as they were first given, its images those of every
    # experiment. An experiment lists what it holds in the order it came to.
    def add_sample(self, epk, pk, name, number="", attributes=None):
        if not self.one("select pk from samples where pk = ?", pk):
            self.q("insert into samples values (?, ?, ?, ?)", pk, epk, name, number)
            self.add_attributes("sample:" + pk, attributes)
        self.q("insert or ignore into holdings values (?, 'sample', ?)", epk, pk)

    def add_gel(self, epk, pk, name, kind, number="", attributes=None):
        if not self.one("select pk from gels where pk = ?", pk):
            self.q("insert into gels values (?, ?, ?, ?, ?)", pk, epk, name, kind, number)
            self.add_attributes("gel:" + pk, attributes)
        self.q("insert or ignore into holdings values (?, 'gel', ?)", epk, pk)

    def held(self, epk, kind, columns):
        """The experiment's samples or gels ("sample", "gel"), the columns
        asked for of each, in the order the experiment came to hold them."""
        table = {"sample": "samples", "gel": "gels"}[kind]
        return self.q("select %s from holdings h join %s t on t.pk = h.pk where h.experiment_pk = ? and "
                      "h.kind = ? order by h.rowid" % (", ".join("t." + c for c in columns), table), epk, kind)

    def add_image(self, pk, gpk, name, document, sample, width="", height="", units=""):
        """An image of the gel; a key another image has (a shared gel's
        image of a second experiment) gains the first free "_<n>"."""
        wanted, n = pk, 1
        while self.one("select pk from images where pk = ?", pk):
            n += 1
            pk = "%s_%d" % (wanted, n)
        self.q("insert into images values (?, ?, ?, ?, ?, ?, ?, ?)", pk, gpk, name, document, sample, width, height,
               units)
        return pk

    def add_document(self, epk, d, base=""):
        pk = d.get("pk") or self.new_pk()
        if "base64" in d:
            digest, size = self.put_bytes(base64.b64decode(d["base64"]))
        elif d.get("file") and os.path.isfile(os.path.join(base, d["file"])):
            with open(os.path.join(base, d["file"]), "rb") as f:
                digest, size = self.put_bytes(f.read())
        else:
            digest, size = self.put_bytes(d.get("text", "").encode("utf-8"))
        # A size of the seed's own stands for a body too large to keep.
        size = int(d.get("size", size))
        self.q("insert into documents values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", pk, epk, d.get("name", ""),
               d.get("type", "gelvara/" + os.path.splitext(d.get("name", ""))[1].lstrip(".").lower()), size,
               digest, d.get("checked_out_by", ""), d.get("checked_out_on", ""), d.get("gel_pk", ""),
               d.get("image_pk", ""), d.get("sample_pk", ""), d.get("checksum"))
        return pk

    def seed_json(self, path):
        """{"users": [{"name", "password", "databases": [...]}],
            "projects": [{"pk", "name", "experiments": [{"pk", "name", "status",
              "locked_by", "checked_out_on",
              "samples": [{"pk", "name", "number", "attributes"}],
              "gels": [{"pk", "name", "type", "attributes",
                        "images": [{"pk", "name", "document_pk", "sample_pk"}]}],
              "gel_samples": [[sample_pk, gel_pk]],
              "documents": [{"pk", "name", "type", "text" | "base64" | "file", "size",
                             "checked_out_by", "checked_out_on", "gel_pk", "image_pk",
                             "sample_pk", "checksum"}],
              "plates": [{"pk", "name", "barcode", "plate_type", "rows", "columns", "attributes",
                          "wells": [{"row", "column", "sample_pk", "sample_name",
                                     "idents": [{"accession", ..., "sequence", "report_root",
                                                 "report_url", "ms_run_pk"}]}],
                          "ms_runs": [{"pk", "name", "type", "date", "instrument", "search_sw",
                                       "instrument_sw", "sequence_db"}]}],
              "spot_sets": [{"pk", "name"}]}]}]}
        A file of a document is relative to the seed's folder."""
        with open(path) as f:
            seed = json.load(f)
        base = os.path.dirname(os.path.abspath(path))
        for u in seed.get("users", []):
            self.add_user(u["name"], u.get("password", ""), u.get("databases", []))
        for p in seed.get("projects", []):
            ppk = p.get("pk") or self.new_pk()
            self.q("insert into projects values (?, ?)", ppk, p.get("name", ""))
            for e in p.get("experiments", []):
                epk = e.get("pk") or self.new_pk()
                self.q("insert into experiments values (?, ?, ?, ?, ?, ?)", epk, ppk, e.get("name", ""),
                       e.get("status", "open"), e.get("locked_by", ""), e.get("checked_out_on", ""))
                for s in e.get("samples", []):
                    self.add_sample(epk, s.get("pk") or self.new_pk(), s.get("name", ""), s.get("number", ""),
                                    s.get("attributes"))
                for g in e.get("gels", []):
                    gpk = g.get("pk") or self.new_pk()
                    self.add_gel(epk, gpk, g.get("name", ""), g.get("type", ""), g.get("number", ""),
                                 g.get("attributes"))
                    for i in g.get("images", []):
                        self.add_image(i.get("pk") or self.new_pk(), gpk, i.get("name", ""), i.get("document_pk", ""),
                                       i.get("sample_pk", ""))
                for pair in e.get("gel_samples", []):
                    spk, gpk = (pair["sample_pk"], pair["gel_pk"]) if isinstance(pair, dict) else pair
                    self.q("insert into gel_samples values (?, ?, ?)", epk, spk, gpk)
                for d in e.get("documents", []):
                    self.add_document(epk, d, base)
                for pl in e.get("plates", []):
                    plpk = pl.get("pk") or self.new_pk()
                    self.q("insert into plates values (?, ?, ?, ?, ?, ?, ?)", plpk, epk, pl.get("name", ""),
                           pl.get("barcode", ""), str(pl.get("plate_type", "")), str(pl.get("rows", "")),
                           str(pl.get("columns", "")))
                    self.add_attributes("plate:" + plpk, pl.get("attributes"))
                    for w in pl.get("wells", []):
                        self.q("insert into wells values (?, ?, ?, ?, ?, ?)", plpk, str(w.get("row", "")),
                               str(w.get("column", "")), w.get("sample_pk", ""), w.get("sample_name", ""),
                               json.dumps(w.get("idents", [])))
                    for r in pl.get("ms_runs", []):
                        self.q("insert into ms_runs values (?, ?, ?, ?, ?, ?, ?, ?, ?)", r.get("pk") or self.new_pk(),
                               plpk, r.get("name", ""), r.get("type", ""), r.get("date", ""),
                               r.get("instrument", ""), r.get("search_sw", ""), r.get("instrument_sw", ""),
                               r.get("sequence_db", ""))
                for ss in e.get("spot_sets", []):
                    self.q("insert into spot_sets values (?, ?, ?)", ss.get("pk") or self.new_pk(), epk,
                           ss.get("name", ""))

    def seed_tree(self, root):
        """DIR/<project>/<experiment>/<file>: every folder and file whose name
        does not begin with "." is a project, an experiment or a document, in
        sorted order, with the keys "P<n>", "E<n>_<m>" and "D<n>_<m>_<k>" and
        the type "gelvara/<extension>". An experiment folder's ".server.xml"
        adds to it:
          <experiment locked_by="user" status="...">
            <document name="../x" file="body-file" type="gelvara/gel" gel_pk="G1" sample_pk="S9"/>
            <sample name="Liver" pk="S9"><attribute name="tissue" value="liver"/></sample>
            <gel pk="G1" name="gel 1" sample="S9" document="a.gsc"/>
          </experiment>
        A "gel" pairs the sample with a 2-D gel whose image is the document
        of that name (none when no document has it).
        Added documents come after the files. Without any "sample" the
        experiment has one, "Sample 1" with the key "S<n>_<m>".
        Read again at every command: a project or experiment folder that
        appeared since is added after those read before (its keys next in
        turn), one read before is never read again. A test writes a folder
        whole under a name beginning with "." and renames it into place."""
        def visible(folder):
            return sorted(n for n in os.listdir(folder) if not n.startswith("."))

        projects = [n for n in visible(root) if os.path.isdir(os.path.join(root, n))]
        for pname in projects:
            if pname not in self.tree_read:
                self.tree_read[pname] = (len(self.tree_read) + 1, {})
                self.q("insert into projects values (?, ?)", "P%d" % len(self.tree_read), pname)
            i, read = self.tree_read[pname]
            ppk = "P%d" % i
            pfolder = os.path.join(root, pname)
            experiments = [n for n in visible(pfolder) if os.path.isdir(os.path.join(pfolder, n))]
            for ename in experiments:
                if ename in read:
                    continue
                epk = "E%d_%d" % (i, len(read) + 1)
                read[ename] = epk
                folder = os.path.join(pfolder, ename)
                mpath = os.path.join(folder, ".server.xml")
                manifest = ET.parse(mpath).getroot() if os.path.exists(mpath) else ET.Element("experiment")
                self.q("insert into experiments values (?, ?, ?, ?, ?, ?)", epk, ppk, ename,
                       manifest.get("status", "open"), manifest.get("locked_by", ""), "")
                samples = manifest.findall("sample")
                if not samples:
                    self.add_sample(epk, "S" + epk[1:], "Sample 1")
                for s in samples:
                    self.add_sample(epk, s.get("pk", ""), s.get("name", ""), "",
                                    [(a.get("name", ""), a.get("value", "")) for a in s.findall("attribute")])
                docs = [{"name": n, "file": n} for n in visible(folder) if os.path.isfile(os.path.join(folder, n))]
                for d in manifest.findall("document"):
                    docs.append({"name": d.get("name", ""), "file": d.get("file"), "type": d.get("type", "gelvara/gel"),
                                 "gel_pk": d.get("gel_pk", ""), "sample_pk": d.get("sample_pk", "")})
                for k, d in enumerate(docs):
                    d["pk"] = "D%s_%d" % (epk[1:], k + 1)
                    self.add_document(epk, d, folder)
                keys = {}
                for d in docs:
                    keys.setdefault(d["name"], d["pk"])
                for g in manifest.findall("gel"):
                    gpk, spk = g.get("pk", ""), g.get("sample", "")
                    self.add_gel(epk, gpk, g.get("name", gpk), "2D")
                    if g.get("document") in keys:
                        self.add_image("I" + gpk, gpk, g.get("document"), keys[g.get("document")], spk)
                    self.q("insert into gel_samples values (?, ?, ?)", epk, spk, gpk)


class LabServer:
    """Answers the commands; one lock keeps each command whole."""

    def __init__(self, args):
        self.args = args
        self.record = args.record
        self.lock = threading.Lock()
        data = args.data or (os.path.join(args.record, "store") if args.record else None)
        if not data:
            import tempfile
            data = tempfile.mkdtemp(prefix="lab_server_")
        self.store = Store(data)
        self.seeded = False
        for u in args.user or []:
            name, password, databases = (u.split(":", 2) + ["", ""])[:3]
            self.store.add_user(name, password, [d for d in databases.split(",")])
        self.documents_sent = 0
        self.ports = {}

    def seed(self):
        # Read when the first command comes: a test may still be writing its
        # tree when the server starts. The tree's new folders are read at
        # every command.
        if not self.seeded and self.args.seed:
            self.store.seed_json(self.args.seed)
        self.seeded = True
        if self.args.tree:
            self.store.seed_tree(self.args.tree)

    # -- records ----------------------------------------------------------
    def log(self, name, line):
        if self.record:
            with open(os.path.join(self.record, name), "a") as f:
                f.write(line + "\n")

    @staticmethod
    def shape(element):
        """An element as this server's parser read it, on one line."""
        attributes = []
        for k, v in element.attrib.items():
            if k == "password" and v:
                v = "***"
            attributes.append('%s="%s"' % (k, v))
        text = (element.text or "").strip()
        if element.tag == "data":
            text = "[%d]" % len(text)
        out = "%s(%s)" % (element.tag, " ".join(attributes))
        if text:
            out += "'%s'" % text
        if len(element):
            out += "{" + " ".join(LabServer.shape(c) for c in element) + "}"
        return out

    def log_command(self, command, connection=0):
        self.log("requests.log", "%d\t%s" % (connection, self.shape(command)))
        name = command.get("name", "")
        key = ""
        for tag in ("experiment", "document", "root", "image", "plate", "project"):
            e = command.find(tag)
            if e is not None:
                key = (e.get("pk") or e.get("project_pk") or e.get("name") or e.get("experiment_pk") or
                       e.get("experiment_pK") or e.get("gel_pk") or e.get("pK") or "")
                break
        if name == "Cancel Checkout":
            key = " ".join(d.get("pk", "") for d in command.iter("document"))
        self.log("log.txt", ("%s %s" % (name, key)).strip())
        password = "***" if command.get("password") else "(empty)"
        self.log("commands.log", "\t".join([name, command.get("database", ""), command.get("username", ""),
                                            "password=" + password, command.get("workstation", ""), key]))

    # -- replies ----------------------------------------------------------
    @staticmethod
    def success():
        reply = ET.Element("reply")
        return reply, ET.SubElement(reply, "result", {"value": "SUCCESS"})

    @staticmethod
    def failure(text):
        reply = ET.Element("reply")
        result = ET.SubElement(reply, "result", {"value": "FAILURE"})
        ET.SubElement(result, "ERROR").text = text
        return reply

    def paused(self):
        return self.args.fault == "paused" or (self.record and os.path.exists(os.path.join(self.record, PAUSE_FILE)))

    def check_login(self, command):
        for name in ("database", "username", "password", "workstation"):
            if name not in command.attrib:
                raise Refused("MISSING ATTRIBUTE " + name)
        row = self.store.one("select salt, hash, databases from users where name = ?", command.get("username"))
        if not row or password_hash(command.get("password"), row[0]) != row[1]:
            raise Refused("INVALID USER NAME OR PASSWORD")
        if command.get("database") not in json.loads(row[2]):
            raise Refused("UNKNOWN DATABASE " + command.get("database"))
        if not command.get("workstation"):
            raise Refused("NO WORKSTATION")

    def answer(self, payload, connection=0):
        """(reply element, body to send after the reply or None, upload
        handler or None). An upload handler takes the body's store entry and
        gives the second reply."""
        try:
            command = ET.fromstring(payload)
        except ET.ParseError as e:
            return self.failure("BAD REQUEST: %s" % e), None, None
        if command.tag != "command":
            return self.failure("BAD REQUEST: no command element"), None, None
        self.log_command(command, connection)
        name = command.get("name", "")
        with self.lock:
            self.seed()
            try:
                if name != "Get Status":
                    if self.paused():
                        raise Refused(SERVER_PAUSED)
                    self.check_login(command)
                handler = getattr(self, "do_" + name.lower().replace(" ", "_"), None)
                if handler is None:
                    raise Refused("UNKNOWN COMMAND " + name)
                out = handler(command)
                if self.args.fault == "bareplates" and (" Plate" in name or name == "Create Excision"):
                    out = self.success()[0]
            except Refused as r:
                return self.failure(str(r)), None, None
            except Exception as e:  # a fault of this server: told, not hidden
                import traceback
                self.log("errors.log", traceback.format_exc())
                return self.failure("SERVER ERROR %s: %s" % (type(e).__name__, e)), None, None
        if isinstance(out, tuple):
            return out
        return out, None, None

    def locked(self, f):
        def run(*a):
            with self.lock:
                try:
                    return f(*a)
                except Refused as r:
                    return self.failure(str(r))
        return run

    # -- lookups ------------------------------------------------------------
    def experiment_row(self, pk):
        row = self.store.one("select pk, name, status, locked_by, locked_on from experiments where pk = ?", pk)
        if not row:
            raise Refused("EXPERIMENT NOT FOUND")
        return row

    def document_row(self, pk):
        row = self.store.one("select * from documents where pk = ?", pk)
        if not row:
            raise Refused(DOCUMENT_NOT_FOUND)
        return row

    def attributes(self, parent, owner):
        rows = self.store.q("select name, value from attributes where owner = ? order by rowid", owner)
        if rows:
            a = ET.SubElement(parent, "attributes")
            for n, v in rows:
                ET.SubElement(a, "attribute", {"name": n, "value": v})

    def document_element(self, parent, row):
        pk, _, name, kind, size, _, by, on, gel, image, sample, checksum = row
        e = ET.SubElement(parent, "document", {"pk": pk, "name": name, "size": str(size), "type": kind,
                                               "gel_pk": gel, "image_pk": image, "sample_pk": sample})
        if by:
            e.set("checked_out_by", by)
            e.set("checked_out_on", on)
        if checksum is not None:
            ET.SubElement(e, "checksum").text = checksum
        return e

    def gel_element(self, parent, row):
        pk, name, kind = row
        g = ET.SubElement(parent, "gel", {"pk": pk, "name": name, "type": kind})
        self.attributes(g, "gel:" + pk)
        images = ET.SubElement(g, "images")
        for ipk, iname, doc, sample in self.store.q(
                "select pk, name, document_pk, sample_pk from images where gel_pk = ? order by rowid", pk):
            ET.SubElement(images, "image", {"pk": ipk, "name": iname, "document_pk": doc, "sample_pk": sample})
        return g

    def plate_element(self, parent, row, wells=True):
        pk, name, barcode, kind, rows, columns = row
        p = ET.SubElement(parent, "plate", {"pk": pk, "name": name, "barcode": barcode, "plate_type": kind,
                                            "rows": rows, "columns": columns})
        self.attributes(p, "plate:" + pk)
        if wells:
            self.wells_element(p, pk, with_idents=False)
        return p

    def wells_element(self, parent, plate, with_idents, ms_run=None):
        w = ET.SubElement(parent, "wells")
        for row, col, spk, sname, idents in self.store.q(
                "select row, col, sample_pk, sample_name, idents from wells where plate_pk = ? order by rowid", plate):
            well = ET.SubElement(w, "well", {"row": row, "column": col, "sample_pk": spk, "sample_name": sname})
            if with_idents:
                holder = ET.SubElement(well, "idents")
                for hit in json.loads(idents or "[]"):
                    # A hit of another run than the one asked for is left out.
                    if ms_run and hit.get("ms_run_pk", ms_run) != ms_run:
                        continue
                    plain = {k: str(v) for k, v in hit.items()
                             if k not in ("sequence", "report_root", "report_url", "ms_run_pk")}
                    ident = ET.SubElement(holder, "ident", plain)
                    if "sequence" in hit:
                        ET.SubElement(ident, "sequence").text = hit["sequence"]
                    if "report_root" in hit or "report_url" in hit:
                        ET.SubElement(ident, "report", {"root": hit.get("report_root", ""),
                                                        "url": hit.get("report_url", "")})
        return w

    def claim(self, row, user, station):
        """Whether the document is free or held by this user here."""
        by, on = row[6], row[7]
        return not by or (by == user and on == station)

    # -- commands -----------------------------------------------------------
    def do_get_status(self, command):
        reply, result = self.success()
        ET.SubElement(result, "version").text = VERSION
        ET.SubElement(result, "database", {"server": "127.0.0.1", "port": str(self.ports.get("framed", 0))})
        if self.args.fault != "nothis":
            ET.SubElement(result, "this", {"server": socket.gethostname(), "port": str(self.ports.get("http", 0))})
        ET.SubElement(result, "state").text = "paused" if self.paused() else "running"
        ET.SubElement(result, "log_level").text = "3"
        return reply

    def do_test_logon(self, command):
        return self.success()[0]

    def do_list_projects(self, command):
        reply, result = self.success()
        root = ET.SubElement(result, "root")
        for pk, name in self.store.q("select pk, name from projects order by rowid"):
            ET.SubElement(root, "project", {"name": name, "pk": pk})
        return reply

    def do_list_experiments(self, command):
        project = need(child(command, "root"), "project_pk")
        if not self.store.one("select pk from projects where pk = ?", project):
            raise Refused("PROJECT NOT FOUND")
        reply, result = self.success()
        root = ET.SubElement(result, "root")
        for pk, name, status, by, on in self.store.q(
                "select pk, name, status, locked_by, locked_on from experiments where project_pk = ? order by rowid",
                project):
            e = ET.SubElement(root, "experiment", {"name": name, "pk": pk, "status": status})
            if by:
                e.set("locked_by", by)
                e.set("checked_out_on", on)
        return reply

    def do_list_samples(self, command):
        experiment = need(child(command, "root"), "experiment_pk")
        self.experiment_row(experiment)
        reply, result = self.success()
        root = ET.SubElement(result, "root")
        for pk, name in self.store.held(experiment, "sample", ("pk", "name")):
            s = ET.SubElement(root, "sample", {"name": name, "pk": pk})
            self.attributes(s, "sample:" + pk)
        return reply

    def do_list_gels(self, command):
        experiment = need(child(command, "root"), "experiment_pK")
        self.experiment_row(experiment)
        reply, result = self.success()
        root = ET.SubElement(result, "root")
        for row in self.store.held(experiment, "gel", ("pk", "name", "type")):
            self.gel_element(root, row)
        return reply

    def do_list_spot_sets(self, command):
        experiment = need(child(command, "root"), "experiment_pK")
        self.experiment_row(experiment)
        reply, result = self.success()
        root = ET.SubElement(result, "root")
        for pk, name in self.store.q("select pk, name from spot_sets where experiment_pk = ? order by rowid",
                                     experiment):
            ET.SubElement(root, "spot_set", {"name": name, "pk": pk})
        return reply

    def do_list_documents(self, command):
        root_in = child(command, "root")
        if "sample_pk" in root_in.attrib or "gel_pk" in root_in.attrib:
            rows = self.store.q("select * from documents where sample_pk = ? and gel_pk = ? order by rowid",
                                need(root_in, "sample_pk"), need(root_in, "gel_pk"))
        else:
            experiment = need(root_in, "experiment_pk")
            self.experiment_row(experiment)
            rows = self.store.q("select * from documents where experiment_pk = ? order by rowid", experiment)
        reply, result = self.success()
        root = ET.SubElement(result, "root")
        for row in rows:
            self.document_element(root, row)
        return reply

    def do_get_document_info(self, command):
        e = child(command, "document")
        if "pk" in e.attrib:
            row = self.document_row(e.get("pk"))
        else:
            name = need(e, "name")
            row = self.store.one("select * from documents where experiment_pk = ? and name = ? order by rowid",
                                 need(e, "experiment_pk"), name)
            if not row:
                raise Refused(DOCUMENT_NOT_FOUND)
        reply, result = self.success()
        if self.args.fault != "nodocument":
            self.document_element(result, row)
        return reply

    def do_get_experiment_info(self, command):
        e = child(command, "experiment")
        pk, name, status, by, on = self.experiment_row(need(e, "pk"))
        reply, result = self.success()
        x = ET.SubElement(result, "experiment", {"pk": pk, "name": name, "status": status})
        if by:
            x.set("locked_by", by)
            x.set("checked_out_on", on)
        samples = ET.SubElement(x, "samples")
        for spk, sname in self.store.held(pk, "sample", ("pk", "name")):
            s = ET.SubElement(samples, "sample", {"pk": spk, "name": sname})
            self.attributes(s, "sample:" + spk)
        documents = ET.SubElement(x, "documents")
        for row in self.store.q("select * from documents where experiment_pk = ? order by rowid", pk):
            self.document_element(documents, row)
        gels = ET.SubElement(x, "gels")
        for row in self.store.held(pk, "gel", ("pk", "name", "type")):
            self.gel_element(gels, row)
        pairs_e = ET.SubElement(x, "gel_samples")
        for spk, gpk in self.store.q("select sample_pk, gel_pk from gel_samples where experiment_pk = ? "
                                     "order by rowid", pk):
            ET.SubElement(pairs_e, "gel_sample", {"sample_pk": spk, "gel_pk": gpk})
        return reply

    def do_setup_experiment(self, command):
        project = child(command, "project")
        ppk = need(project, "pK")
        if not self.store.one("select pk from projects where pk = ?", ppk):
            raise Refused("PROJECT NOT FOUND")
        x = child(project, "experiment")
        epk = self.store.new_pk()
        self.store.q("insert into experiments values (?, ?, ?, ?, ?, ?)", epk, ppk, need(x, "name"),
                     x.get("status", ""), "", "")
        numbers = {"sample": {}, "gel": {}}
        for tag, table in (("sample", "samples"), ("gel", "gels")):
            holder = child(x, tag + "s")
            for s in holder.findall(tag):
                if not s.attrib:
                    continue
                pk = self.store.new_pk()
                numbers[tag][need(s, "number")] = pk
                a = s.find("attributes")
                values = [(v.get("name", ""), v.get("value", "")) for v in (a if a is not None else [])
                          if v.tag == "attribute"]
                if tag == "sample":
                    self.store.add_sample(epk, pk, need(s, "name"), s.get("number"), values)
                else:
                    self.store.add_gel(epk, pk, need(s, "name"), need(s, "type"), s.get("number"), values)
        for p in child(x, "sample_gels").findall("sample_gel"):
            spk = numbers["sample"].get(need(p, "sample_number"))
            gpk = numbers["gel"].get(need(p, "gel_number"))
            if spk is None or gpk is None:
                raise Refused("UNKNOWN SAMPLE OR GEL NUMBER")
            self.store.q("insert into gel_samples values (?, ?, ?)", epk, spk, gpk)
        reply, result = self.success()
        ET.SubElement(result, "experiment", {"pk": epk})
        return reply

    def lock_command(self, command, lock):
        pk = need(child(command, "experiment"), "pk")
        _, _, _, holder, _ = self.experiment_row(pk)
        user, station = command.get("username"), command.get("workstation")
        if holder and holder != user:
            raise Refused(EXPERIMENT_LOCKED)
        if lock:
            self.store.q("update experiments set locked_by = ?, locked_on = ? where pk = ?", user, station, pk)
        else:
            self.store.q("update experiments set locked_by = '', locked_on = '' where pk = ?", pk)
        return self.success()[0]

    def do_lock_experiment(self, command):
        return self.lock_command(command, True)

    def do_unlock_experiment(self, command):
        return self.lock_command(command, False)

    def do_get_document(self, command):
        e = child(command, "document")
        row = self.document_row(need(e, "pk"))
        user, station = command.get("username"), command.get("workstation")
        if need(e, "checkOut") == "yes":
            if not self.claim(row, user, station):
                raise Refused(DOCUMENT_CHECKED_OUT)
            self.store.q("update documents set checked_out_by = ?, checked_out_on = ? where pk = ?", user, station,
                         row[0])
        return self.success()[0], self.store.body_path(row[5]), None

    def do_cancel_checkout(self, command):
        documents = child(command, "documents")
        need(documents, "all")
        user = command.get("username")
        for d in documents.findall("document"):
            row = self.store.one("select checked_out_by from documents where pk = ?", need(d, "pk"))
            if row and row[0] == user:
                self.store.q("update documents set checked_out_by = '', checked_out_on = '' where pk = ?", d.get("pk"))
        return self.success()[0]

    def upload(self, command, data, store_body):
        """A body: inside the request (HTTP) or, framed, after the first reply."""
        if data is not None:
            if data.get("encoding") != "base64":
                raise Refused("DATA ENCODING IS NOT base64")
            try:
                body = base64.b64decode((data.text or "").encode("ascii"), validate=True)
            except (binascii.Error, ValueError, UnicodeEncodeError):
                raise Refused("DATA IS NOT base64")
            return store_body(self.store.put_bytes(body))
        return self.success()[0], None, store_body

    def size_of(self, e):
        text = need(e, "size")
        if not text.isdigit():
            raise Refused("SIZE IS NOT A NUMBER: " + text)
        size = int(text)
        if size > self.args.max_document_bytes:
            raise Refused("DOCUMENT TOO LARGE: %d BYTES" % size)
        return size

    def do_add_document(self, command):
        epk = need(child(command, "experiment"), "pk")
        self.experiment_row(epk)
        d = child(command, "document")
        name, size, kind, checkout = need(d, "name"), self.size_of(d), need(d, "type"), need(d, "checkOut")
        if self.store.one("select pk from documents where experiment_pk = ? and name = ?", epk, name):
            raise Refused(DOCUMENT_EXISTS)
        user, station = command.get("username"), command.get("workstation")

        def store_body(entry):
            digest, length = entry
            if length != size:
                return self.failure("SIZE %d DIFFERS FROM THE BODY'S %d BYTES" % (size, length))
            pk = self.store.new_pk()
            by, on = (user, station) if checkout == "yes" else ("", "")
            self.store.q("insert into documents values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", pk, epk, name, kind,
                         size, digest, by, on, "", "", "", None)
            reply, result = self.success()
            ET.SubElement(result, "document", {"pk": pk})
            return reply

        return self.upload(command, command.find("data"), store_body)

    def do_update_document(self, command):
        d = child(command, "document")
        row = self.document_row(need(d, "pk"))
        size, checkin = self.size_of(d), need(d, "checkin")
        user, station = command.get("username"), command.get("workstation")
        if not self.claim(row, user, station):
            raise Refused(DOCUMENT_CHECKED_OUT)

        def store_body(entry):
            digest, length = entry
            if length != size:
                return self.failure("SIZE %d DIFFERS FROM THE BODY'S %d BYTES" % (size, length))
            by, on = ("", "") if checkin == "yes" else (user, station)
            self.store.q("update documents set sha256 = ?, size = ?, checked_out_by = ?, checked_out_on = ?, "
                         "type = ? where pk = ?", digest, size, by, on, d.get("type", row[3]), row[0])
            return self.success()[0]

        return self.upload(command, command.find("data"), store_body)

    def do_add_gel_image(self, command):
        i = child(command, "image")
        gpk, dpk = need(i, "gel_pk"), need(i, "document_pk")
        if not self.store.one("select pk from gels where pk = ?", gpk):
            raise Refused("GEL NOT FOUND")
        self.document_row(dpk)
        spk = i.get("sample_pk", "")
        pk = self.store.add_image(self.store.new_pk(), gpk, need(i, "name"), dpk, spk, i.get("width", ""),
                                  i.get("height", ""), i.get("units", ""))
        self.store.q("update documents set gel_pk = ?, image_pk = ?, sample_pk = ? where pk = ?", gpk, pk, spk, dpk)
        reply, result = self.success()
        ET.SubElement(result, "image", {"pk": pk})
        return reply

    def do_remove_document(self, command):
        row = self.document_row(need(child(command, "document"), "pk"))
        if row[6]:
            raise Refused(DOCUMENT_CHECKED_OUT)
        self.store.q("delete from documents where pk = ?", row[0])
        self.store.q("delete from images where document_pk = ?", row[0])
        return self.success()[0]

    def do_remove_gel_image(self, command):
        i = child(command, "image")
        gpk = need(i, "gel_pk")
        if not self.store.one("select pk from gels where pk = ?", gpk):
            raise Refused("GEL NOT FOUND")
        if "document_pk" in i.attrib:
            self.store.q("delete from images where gel_pk = ? and document_pk = ?", gpk, i.get("document_pk"))
        else:
            self.store.q("delete from images where gel_pk = ?", gpk)
        return self.success()[0]

    def do_list_plates(self, command):
        experiment = need(child(command, "root"), "experiment_pK")
        self.experiment_row(experiment)
        reply, result = self.success()
        root = ET.SubElement(result, "root")
        for row in self.store.q("select pk, name, barcode, plate_type, rows, columns from plates "
                                "where experiment_pk = ? order by rowid", experiment):
            self.plate_element(root, row, wells=False)
        return reply

    def do_get_plate_info(self, command):
        row = self.store.one("select pk, name, barcode, plate_type, rows, columns from plates where pk = ?",
                             need(child(command, "plate"), "pk"))
        if not row:
            raise Refused("PLATE NOT FOUND")
        reply, result = self.success()
        self.plate_element(result, row)
        return reply

    def do_get_plate_ms_runs(self, command):
        p = child(command, "plate")
        plate = need(p, "pk")
        need(p, "experiment_pk")
        reply, result = self.success()
        runs = ET.SubElement(result, "ms_runs")
        for row in self.store.q("select pk, name, type, date, instrument, search_sw, instrument_sw, sequence_db "
                                "from ms_runs where plate_pk = ? order by rowid", plate):
            keys = ("pk", "name", "type", "date", "instrument", "search_sw", "instrument_sw", "sequence_db")
            ET.SubElement(runs, "ms_run", dict(zip(keys, row)))
        return reply

    def do_get_plate_identifications(self, command):
        p = child(command, "plate")
        plate = need(p, "pk")
        need(p, "experiment_pk")
        run = p.get("ms_run_pk")
        reply, result = self.success()
        # A plate without identifications: no wells element at all.
        if self.store.one("select 1 from wells where plate_pk = ?", plate):
            self.wells_element(result, plate, with_idents=True, ms_run=run)
        return reply

    def do_create_plate(self, command):
        e = child(command, "experiment")
        epk = need(e, "pk")
        self.experiment_row(epk)
        p = child(e, "plate")
        values = [need(p, name) for name in ("name", "barcode", "type", "rows", "columns")]
        pk = self.store.new_pk()
        self.store.q("insert into plates values (?, ?, ?, ?, ?, ?, ?)", pk, epk, *values)
        reply, result = self.success()
        ET.SubElement(result, "plate", {"pk": pk})
        return reply

    def do_create_excision(self, command):
        """experiment/wells/well(plate_pk, row, column)/spot(number, gel_pk, image_pk): an
        excision per spot, each answered by an excision element; a well on a plate the
        experiment does not have is refused and nothing is kept."""
        e = child(command, "experiment")
        epk = need(e, "pk")
        self.experiment_row(epk)
        cuts = []
        for well in child(e, "wells").findall("well"):
            plate = need(well, "plate_pk")
            if not self.store.one("select 1 from plates where pk = ? and experiment_pk = ?", plate, epk):
                raise Refused("PLATE NOT FOUND")
            place = (need(well, "row"), need(well, "column"))
            for spot in well.findall("spot"):
                cuts.append((plate,) + place + tuple(need(spot, n) for n in ("number", "gel_pk", "image_pk")))
        reply, result = self.success()
        for cut in cuts:
            pk = self.store.new_pk()
            self.store.q("insert into excisions values (?, ?, ?)", pk, epk, cut[0])
            self.store.q("insert into excised_spots values (?, ?, ?, ?, ?, ?, ?)", pk, *cut)
            ET.SubElement(result, "excision", {"pk": pk})
        return reply

    def do_create_spot_list(self, command):
        for l in child(command, "spot_lists").findall("spot_list"):
            need(l, "qty_units")
            need(l, "coord_origin")
            source = child(l, "source")
            need(source, "gel_pk")
            need(source, "image_pk")
        return self.success()[0]

    def do_create_spot_set(self, command):
        e = child(command, "experiment")
        epk = need(e, "pk")
        self.experiment_row(epk)
        for s in child(e, "spot_sets").findall("spot_set"):
            self.store.q("insert into spot_sets values (?, ?, ?)", self.store.new_pk(), epk, need(s, "name"))
        return self.success()[0]

    def do_remove_spot_set(self, command):
        self.store.q("delete from spot_sets where pk = ?", need(child(command, "spot_set"), "pk"))
        return self.success()[0]

    # -- wire ---------------------------------------------------------------
    def connection_number(self, conn):
        """A number per connection, in the order they first sent."""
        with self.lock:
            # Keyed by the socket itself, kept: a closed one's id may recur.
            numbers = self.__dict__.setdefault("connections", {})
            if conn not in numbers:
                numbers[conn] = len(numbers) + 1
            return numbers[conn]

    def shaped(self, reply):
        """The reply's bytes as the fault has them."""
        fault = self.args.fault
        if fault == "noresult":
            reply = ET.Element("reply", {"note": "no result here"})
        elif fault == "novalue":
            reply = ET.Element("reply")
            ET.SubElement(reply, "result")
        out = Peer.serialize(reply)
        if fault == "malformed":
            out = out[:len(out) // 2]
        return out

    def drop_now(self):
        """Whether this document body is the one the fault breaks off."""
        with self.lock:
            self.documents_sent += 1
            return self.args.fault == "dropdoc" and self.documents_sent == 2

    def silent(self, peer, conn):
        """The faults that answer nothing at all; True when one applied."""
        if self.args.fault == "silence":
            Peer.wait_for_close(conn)
            return True
        if self.args.fault == "close":
            conn.close()
            return True
        return False

    def send_frame(self, peer, conn, data):
        if self.args.fault == "halfreply":
            peer.write(conn, b"%020d" % len(data) + data[:len(data) // 2])
            conn.close()
            return False
        peer.write(conn, b"%020d" % len(data) + data)
        return True

    def framed(self, peer, conn, payload):
        """Answers one framed request; False when the connection is closed."""
        if self.silent(peer, conn):
            return False
        reply, body, upload = self.answer(payload, self.connection_number(conn))
        if not self.send_frame(peer, conn, self.shaped(reply)):
            return False
        if upload is not None:
            frame = Peer.read_exact(conn, 20)
            if frame is None or not frame.isdigit():
                return False
            entry = self.store.put_stream(conn, int(frame), Peer.read_exact)
            if entry is None:
                return False
            return self.send_frame(peer, conn, self.shaped(self.locked(upload)(entry)))
        if body is None:
            return True
        size = os.path.getsize(body) if os.path.exists(body) else 0
        drop = self.drop_now()
        peer.write(conn, b"%020d" % size)
        with open(body, "rb") as f:
            done = 0
            while done < size:
                piece = f.read(PIECE)
                if not piece:
                    break
                if drop and done + len(piece) >= size // 2:
                    peer.write(conn, piece[:size // 2 - done])
                    conn.close()
                    return False
                peer.write(conn, piece)
                done += len(piece)
        return True

    def http(self, peer, conn, first, payload):
        if self.silent(peer, conn):
            return False
        if self.args.fault == "status401":
            peer.write(conn, Peer.http_reply(401, b"Not authorized", "text/plain"))
            return True
        parts = first.split()
        if len(parts) < 2 or parts[0] != "POST" or parts[1] != self.args.path:
            peer.write(conn, Peer.http_reply(404, ("no service at %s" % first).encode("latin-1"), "text/plain"))
            return True
        reply, body, upload = self.answer(payload, self.connection_number(conn))
        if upload is not None:
            reply = self.failure("NO DATA IN THE REQUEST")
        drop = False
        if body is not None:
            # Spliced in as bytes: a large body is not run through the tree.
            if self.args.fault != "nodata":
                ET.SubElement(reply.find("result"), "data").text = "@DATA@"
            head, _, tail = self.shaped(reply).partition(b"@DATA@")
            with open(body, "rb") as f:
                encoded = base64.b64encode(f.read())
            if self.args.fault == "badbase64":
                encoded = b"not*base64!" + encoded
            out = head + (encoded if tail else b"") + tail
            drop = self.drop_now()
        else:
            out = self.shaped(reply)
        data = Peer.http_reply(200, out)
        if drop or self.args.fault == "halfreply":
            peer.write(conn, data[:len(data) - len(out) // 2])
            conn.close()
            return False
        peer.write(conn, data)
        return True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", help="JSON file of users and records")
    parser.add_argument("--tree", help="folder of projects/experiments/documents")
    parser.add_argument("--user", action="append", help="name:password:database[,database...]")
    parser.add_argument("--data", help="folder of the store (default: store in the record folder)")
    parser.add_argument("--record", help="folder for req-<n>.bin, log.txt and commands.log")
    parser.add_argument("--path", default="/lab", help="the HTTP request path")
    parser.add_argument("--fault", choices=sorted(LAB_FAULTS), default="none")
    parser.add_argument("--max-document-bytes", type=int, default=1 << 30)
    parser.add_argument("--max-seconds", type=float, default=900)
    args = parser.parse_args()

    lab = LabServer(args)
    framed, framed_port = listen_loopback(args.fault == "refused")
    http, http_port = listen_loopback(args.fault == "refused")
    lab.ports = {"framed": framed_port, "http": http_port}
    print("PORT %d %d" % (framed_port, http_port), flush=True)
    exit_when_stdin_closes()
    limit = threading.Timer(args.max_seconds, lambda: os._exit(0))
    limit.daemon = True
    limit.start()
    if framed is None:
        threading.Event().wait()
    peer = Peer(args, lab)
    peer.record_limit = RECORD_LIMIT

    threading.Thread(target=serve_forever, args=(http, lambda c: peer.handle(c, peer.serve_http)), daemon=True).start()
    serve_forever(framed, lambda c: peer.handle(c, peer.serve_framed))


if __name__ == "__main__":
    main()
