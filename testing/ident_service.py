#!/usr/bin/python3
"""Loopback identification web service for the tests of the program's client.

A protein-identification database as the program expects to reach it: every
exchange is one HTTP POST of a SOAP envelope to the request path, with the
SOAPAction namespace + "/" + service, carrying one request document (a
"command" element whose "name" attribute names the request) as the child of
the argument element, or as its escaped text. The answer is one SOAP
envelope whose Result holds a "response" or an "error" document.

Requests answered (everything else is an "error"):
  GET_SERVER_INFO      response/server_info: name, type, title, supports_images
  GET_PLATE            (name) response/plate with the attribute plate_id
  LIST_PLATE_SAMPLES   (plate_name) response/plate: type/rows, type/columns,
                       name, barcode, samples/sample with well@row,column
                       (from 1) and separations/separation/cut_spots/cut_spot
  LIST_SAMPLES         (gel_user_defined_id, truncate_at_row: -1 for all)
                       response/samples/sample@sample_id
                       with name, status and curated_sample_hits/
                       curated_sample_hit: hit_id (an attribute, or an
                       element when the seed says so) and the value elements
                       (accession, comment, ..., total_ion_score) it has;
                       no "samples" for a gel without samples
  IMPORT_2DGEL_SAMPLES (experiment: the export document) every excised sample
                       is kept in its well of its plate (made when new, its
                       size from "Microtiter Plate_<columns>_<rows>"), with
                       the cut spot of its gel spot: the gel spot's name (the
                       SSP text) and its gel's name; LIST_PLATE_SAMPLES gives
                       them back; with --record each kept document is
                       also written there as upload-<n>.xml

The data lives in an sqlite3 database made from a JSON seed (--seed):
  {"server": {"name": .., "type": .., "title": .., "supports_images": ..},
   "users": [{"name": .., "salt": hex, "iterations": n, "hash": hex}],
   "plates": [{"id": .., "name": .., "barcode": .., "rows": 8, "columns": 12,
               "samples": [{"id": .., "name": .., "row": 1, "column": 1,
                            "spot": "SSP text", "gel": "gel name"}]}],
   "gel_samples": [{"gel": .., "id": .., "name": .., "status": ..,
                    "hits": [{"hit_id": .., "hit_id_as": "element",
                              "accession": .., "mw": .., ...}]}],
   "failing_gels": [gel id, ...]}   LIST_SAMPLES of these answers an "error"

With users, every request must carry basic authorization whose password
matches the user's hashlib.pbkdf2_hmac("sha256") hash; until then the answer
is 401. Each request is logged as a line of log.txt in the record directory,
the password masked.

The transport and the fault switches are testing/xml_peer_server.py's; this
service adds "unknowntype" (the server information names a type no program
knows). With --fault-on, --fault-skip N answers the first N requests of
that name properly, so that a later one fails after the earlier were
applied.

With --hold-on NAME --hold-until FILE the service holds its answer to
requests of that name until FILE exists (--hold-skip N answers the first N
of them at once): the program then waits for the service in the middle of
a run, showing what it has done so far, for as long as the test looks at
it. Once FILE exists nothing is held any more. It listens on 127.0.0.1, prints "PORT <n>", exits when its standard
input closes, and in any case after --max-seconds.
"""

import argparse
import base64
import binascii
import hashlib
import hmac
import json
import os
import sqlite3
import sys
import threading
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xml_peer_server as transport  # noqa: E402

# The value elements of a curated hit, as the import reads them.
HIT_VALUES = ("accession", "comment", "coverage", "description", "entry", "mw", "norm_score", "peptide_count", "pi",
              "score", "sequence", "taxonomy", "total_ion_intensity", "total_ion_score")
PLATE_TYPE_PREFIX = "Microtiter Plate_"

FAULTS = dict(transport.FAULTS)
FAULTS["unknowntype"] = "the server information names a type no program knows"
UNKNOWN_TYPE = "Brand New Identifier 9"
# How often a held answer looks for its release file.
HOLD_POLL_SECONDS = 0.02


class RequestSelection:
    """The requests of one name after the first `skip` of them: which
    requests a fault or a hold is for."""

    def __init__(self, name, skip):
        self.name = name
        self.skip = skip
        self.skipped = 0
        self.lock = threading.Lock()

    def takes(self, name):
        if name != self.name:
            return False
        with self.lock:
            if self.skipped < self.skip:
                self.skipped += 1
                return False
        return True


class Store:
    """The service's data: plates, their samples and the gels' samples."""

    def __init__(self, seed):
        self.db = sqlite3.connect(":memory:", check_same_thread=False)
        self.lock = threading.Lock()
        self.db.executescript("""
            CREATE TABLE plate (id TEXT PRIMARY KEY, name TEXT UNIQUE, barcode TEXT,
                                rows INTEGER, columns INTEGER);
            CREATE TABLE well_sample (id TEXT, plate TEXT, name TEXT, row INTEGER,
                                      col INTEGER, spot TEXT, gel TEXT);
            CREATE TABLE gel_sample (id TEXT, gel TEXT, name TEXT, status TEXT, hits TEXT);
            CREATE TABLE user (name TEXT PRIMARY KEY, salt BLOB, iterations INTEGER, hash BLOB);
            CREATE TABLE upload (n INTEGER PRIMARY KEY, document TEXT);
        """)
        self.server = seed.get("server", {})
        self.failing_gels = set(str(g) for g in seed.get("failing_gels", []))
        for u in seed.get("users", []):
            self.db.execute("INSERT INTO user VALUES (?, ?, ?, ?)",
                            (u["name"], binascii.unhexlify(u["salt"]), int(u["iterations"]),
                             binascii.unhexlify(u["hash"])))
        for p in seed.get("plates", []):
            self.db.execute("INSERT INTO plate VALUES (?, ?, ?, ?, ?)",
                            (str(p["id"]), p["name"], p.get("barcode", ""), p["rows"], p["columns"]))
            for s in p.get("samples", []):
                self.add_well_sample(str(s["id"]), p["name"], s.get("name", ""), s["row"], s["column"],
                                     s.get("spot", ""), s.get("gel", ""))
        for g in seed.get("gel_samples", []):
            self.db.execute("INSERT INTO gel_sample VALUES (?, ?, ?, ?, ?)",
                            (str(g["id"]), g["gel"], g.get("name", ""), g.get("status", ""),
                             json.dumps(g.get("hits", []))))
        self.db.commit()

    def add_well_sample(self, sid, plate, name, row, column, spot, gel):
        self.db.execute("INSERT INTO well_sample VALUES (?, ?, ?, ?, ?, ?, ?)",
                        (sid, plate, name, row, column, spot, gel))

    def has_users(self):
        with self.lock:
            return self.db.execute("SELECT COUNT(*) FROM user").fetchone()[0] > 0

    def check_user(self, name, password):
        with self.lock:
            row = self.db.execute("SELECT salt, iterations, hash FROM user WHERE name = ?", (name,)).fetchone()
        if not row:
            return False
        salt, iterations, want = row
        got = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, iterations)
        return hmac.compare_digest(got, want)

    def plate(self, name):
        with self.lock:
            return self.db.execute("SELECT id, name, barcode, rows, columns FROM plate WHERE name = ?",
                                   (name,)).fetchone()

    def well_samples(self, plate):
        with self.lock:
            return self.db.execute("SELECT id, name, row, col, spot, gel FROM well_sample WHERE plate = ? "
                                   "ORDER BY rowid", (plate,)).fetchall()

    def gel_samples(self, gel):
        with self.lock:
            return self.db.execute("SELECT id, name, status, hits FROM gel_sample WHERE gel = ? ORDER BY rowid",
                                   (gel,)).fetchall()

    def keep_upload(self, command):
        """Keeps an export document: every excised sample in its well of its
        plate, with the cut spot its gel spot names. A document that does not
        hold together is refused whole, before anything is kept."""
        experiment = command.find("experiment")
        if experiment is None:
            raise ValueError("The document holds no experiment.")
        spots = {}
        for gel in experiment.findall("gels/gel"):
            for spot in gel.findall("gel_spots/gel_spot"):
                spots[spot.get("gel_spot_id", "")] = (spot.findtext("name") or "", gel.findtext("name") or "")
        plates, samples = [], []
        for plate in experiment.findall("plates/plate"):
            name = plate.findtext("name") or ""
            kind = plate.findtext("type") or ""
            size = kind[len(PLATE_TYPE_PREFIX):].split("_") if kind.startswith(PLATE_TYPE_PREFIX) else []
            if not name or len(size) != 2 or not all(n.isdigit() for n in size):
                raise ValueError("Plate '%s' of type '%s' cannot be taken." % (name, kind))
            plates.append((plate.get("plate_id", ""), name, plate.findtext("barcode") or "",
                           int(size[1]), int(size[0])))
            for well in plate.findall("wells/well"):
                row, column = int(well.get("row", "0")), int(well.get("column", "0"))
                for sample in well.findall("excised_samples/excised_sample"):
                    spot, gel = spots.get(sample.findtext("gel_spot_id") or "", ("", ""))
                    samples.append((sample.get("excised_sample_id", ""), name, sample.findtext("name") or "",
                                    row, column, spot, gel))
        with self.lock:
            self.db.execute("INSERT INTO upload (document) VALUES (?)",
                            (ET.tostring(command, encoding="unicode"),))
            for plate in plates:
                self.db.execute("INSERT OR IGNORE INTO plate VALUES (?, ?, ?, ?, ?)", plate)
            for sample in samples:
                # A sample sent again stays once in its well.
                if not self.db.execute("SELECT 1 FROM well_sample WHERE id = ? AND plate = ?",
                                       (sample[0], sample[1])).fetchone():
                    self.add_well_sample(*sample)
            self.db.commit()


class IdentService(transport.Peer):
    def __init__(self, args, store):
        args.tree = None
        super().__init__(args)
        self.store = store
        self.log_lock = threading.Lock()
        self.uploads = 0
        self.fault_selection = RequestSelection(args.fault_on, args.fault_skip)
        self.hold_selection = RequestSelection(args.hold_on, args.hold_skip) if args.hold_on else None

    def log(self, line):
        if not self.args.record:
            return
        with self.log_lock:
            with open(os.path.join(self.args.record, "log.txt"), "a", encoding="utf-8") as f:
                f.write(line + "\n")

    # -- the requests ------------------------------------------------------
    @staticmethod
    def error(text):
        e = ET.Element("error")
        e.text = text
        return e

    def answer(self, command):
        if command.tag != "command":
            return self.error("Expected a command document, not <%s>." % command.tag)
        name = command.get("name", "")
        response = ET.Element("response")
        if name == "GET_SERVER_INFO":
            info = ET.SubElement(response, "server_info")
            server = self.store.server
            ET.SubElement(info, "name").text = server.get("name", "Identification service")
            kind = UNKNOWN_TYPE if self.args.fault == "unknowntype" else server.get("type", "Tovalin Ambrova")
            ET.SubElement(info, "type").text = kind
            if "title" in server:
                ET.SubElement(info, "title").text = server["title"]
            if "supports_images" in server:
                ET.SubElement(info, "supports_images").text = "true" if server["supports_images"] else "false"
        elif name == "GET_PLATE":
            found = self.store.plate(command.findtext("name") or "")
            if found:
                ET.SubElement(response, "plate", {"plate_id": found[0]})
        elif name == "LIST_PLATE_SAMPLES":
            plate_name = command.findtext("plate_name") or ""
            found = self.store.plate(plate_name)
            if not found:
                return self.error("There is no plate named %s." % plate_name)
            pid, pname, barcode, rows, columns = found
            plate = ET.SubElement(response, "plate", {"plate_id": pid})
            kind = ET.SubElement(plate, "type")
            ET.SubElement(kind, "rows").text = str(rows)
            ET.SubElement(kind, "columns").text = str(columns)
            ET.SubElement(plate, "name").text = pname
            ET.SubElement(plate, "barcode").text = barcode
            samples = ET.SubElement(plate, "samples")
            for sid, sname, row, col, spot, gel in self.store.well_samples(pname):
                sample = ET.SubElement(samples, "sample", {"sample_id": sid})
                ET.SubElement(sample, "name").text = sname
                ET.SubElement(sample, "well", {"row": str(row), "column": str(col)})
                separation = ET.SubElement(ET.SubElement(sample, "separations"), "separation", {"type": "2DGel"})
                cut = ET.SubElement(ET.SubElement(separation, "cut_spots"), "cut_spot")
                ET.SubElement(cut, "name").text = spot
                ET.SubElement(ET.SubElement(cut, "gel_image"), "name").text = gel
        elif name == "LIST_SAMPLES":
            gel = command.findtext("gel_user_defined_id") or ""
            if gel in self.store.failing_gels:
                return self.error("The samples of gel %s cannot be listed now." % gel)
            listed = self.store.gel_samples(gel)
            rows_text = (command.findtext("truncate_at_row") or "-1").strip()
            rows = int(rows_text) if rows_text.lstrip("-").isdigit() else -1
            if rows >= 0:
                listed = listed[:rows]
            # A gel the service does not know has no "samples" at all.
            samples = ET.SubElement(response, "samples") if listed else None
            for sid, sname, status, hits in listed:
                sample = ET.SubElement(samples, "sample", {"sample_id": sid})
                ET.SubElement(sample, "name").text = sname
                ET.SubElement(sample, "status").text = status
                curated = ET.SubElement(sample, "curated_sample_hits")
                for hit in json.loads(hits):
                    element = ET.SubElement(curated, "curated_sample_hit")
                    if "hit_id" in hit:
                        if hit.get("hit_id_as") == "element":
                            ET.SubElement(element, "hit_id").text = str(hit["hit_id"])
                        else:
                            element.set("hit_id", str(hit["hit_id"]))
                    for value in HIT_VALUES:
                        if value in hit:
                            ET.SubElement(element, value).text = str(hit[value])
        elif name == "IMPORT_2DGEL_SAMPLES":
            try:
                self.store.keep_upload(command)
            except ValueError as e:
                return self.error(str(e))
            self.keep_upload_file(command)
        else:
            return self.error("Unknown request %s." % (name or "without a name"))
        return response

    def keep_upload_file(self, command):
        """With a record directory, each kept export document is also written
        there as upload-<n>.xml, n counted from 1, for the tests to read."""
        if not self.args.record:
            return
        with self.log_lock:
            self.uploads += 1
            path = os.path.join(self.args.record, "upload-%d.xml" % self.uploads)
        ET.ElementTree(command).write(path, encoding="utf-8", xml_declaration=True)

    def request_name(self, body):
        try:
            return self.request_document(body).get("name", "")
        except (ET.ParseError, ValueError):
            return ""

    def fault_of(self, body):
        """The fault for this request: with --fault-on only requests of that
        name get it, the others are answered properly."""
        if not self.args.fault_on:
            return self.args.fault
        return self.args.fault if self.fault_selection.takes(self.request_name(body)) else "none"

    def hold(self, name):
        """With --hold-on, waits before answering a request of that name
        until the release file exists."""
        if not self.hold_selection or os.path.exists(self.args.hold_until):
            return
        if not self.hold_selection.takes(name):
            return
        self.log("holding %s until %s exists" % (name, self.args.hold_until))
        while not os.path.exists(self.args.hold_until):
            time.sleep(HOLD_POLL_SECONDS)

    # -- the transport -----------------------------------------------------
    def request_document(self, body):
        env = ET.fromstring(body)
        if env.tag != "{%s}Envelope" % transport.SOAP_NS:
            raise ValueError("no SOAP envelope")
        soap_body = env.find("{%s}Body" % transport.SOAP_NS)
        ns = "{%s/}" % self.args.namespace
        call = soap_body.find(ns + self.args.service) if soap_body is not None else None
        argument = call.find(ns + self.args.argument) if call is not None else None
        if argument is None:
            raise ValueError("no %s argument" % self.args.argument)
        if len(argument) == 1:
            return argument[0]
        if len(argument) == 0 and (argument.text or "").strip():
            return ET.fromstring(argument.text)
        raise ValueError("one request document expected")

    def envelope(self, document):
        svc = self.args.service
        env = ET.Element("soap:Envelope", {"xmlns:soap": transport.SOAP_NS})
        response = ET.SubElement(ET.SubElement(env, "soap:Body"), svc + "Response",
                                 {"xmlns": self.args.namespace + "/"})
        result = ET.SubElement(response, svc + "Result")
        if self.args.fault == "soaptext":
            result.text = ET.tostring(document, encoding="unicode")
        elif self.args.fault != "soapempty":
            # The document is in no namespace, not in the service's.
            document.set("xmlns", "")
            result.append(document)
        return self.serialize(env)

    def user_of(self, fields):
        value = fields.get("authorization", "")
        if not value.startswith("Basic "):
            return None, None
        try:
            user, _, password = base64.b64decode(value[6:]).decode("utf-8").partition(":")
        except (binascii.Error, UnicodeDecodeError):
            return None, None
        return user, password

    def serve_http(self, conn):
        pending = b""
        while True:
            request, pending = self.read_request(conn, pending)
            if request is None:
                return
            first, fields, header, body = request
            fault = self.fault_of(body)
            self.record(header + body)
            parts = first.split()
            user, password = self.user_of(fields)
            masked = "user=%s password=%s" % (user, "***" if password else "none") if user else "anonymous"
            want_action = '"%s/%s"' % (self.args.namespace, self.args.service)
            if len(parts) < 2 or parts[0] != "POST" or parts[1] != self.args.path:
                self.log("%s %s refused: not the request path" % (parts[0] if parts else "?", masked))
                self.write(conn, self.http_reply(500, b"500 only POST to the request path", "text/plain"))
                continue
            if fields.get("soapaction") != want_action:
                self.log("POST %s refused: SOAPAction %s" % (masked, fields.get("soapaction")))
                self.write(conn, self.http_reply(500, b"500 wrong SOAPAction", "text/plain"))
                continue
            if self.store.has_users() and not (user and self.store.check_user(user, password)):
                self.log("POST %s 401" % masked)
                self.write(conn, self.http_reply(401, b"Not authorized", "text/plain"))
                continue
            if fault == "silence":
                self.log("POST %s silence" % masked)
                self.wait_for_close(conn)
                return
            if fault == "close":
                conn.close()
                return
            if fault == "status500":
                self.write(conn, self.http_reply(500, b"500 the service failed", "text/plain"))
                continue
            try:
                command = self.request_document(body)
            except (ET.ParseError, ValueError) as e:
                self.log("POST %s bad request: %s" % (masked, e))
                self.write(conn, self.http_reply(500, ("500 bad request: %s" % e).encode(), "text/plain"))
                continue
            self.log("POST %s %s" % (masked, command.get("name", command.tag)))
            self.hold(command.get("name", ""))
            reply = self.envelope(self.answer(command))
            if fault == "malformed":
                reply = reply[:len(reply) // 2]
            out = self.http_reply(200, reply)
            if fault == "shortbody":
                self.write(conn, out[:len(out) - len(reply) // 2])
                conn.close()
                return
            self.write(conn, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    transport.add_transport_arguments(parser, FAULTS)
    parser.set_defaults(protocol="soap", service="ProcessRequest", namespace="http://example.invalid/ambrova")
    parser.add_argument("--path", default="/AmbrovaWebServices/Identifier.asmx", help="the request path")
    parser.add_argument("--seed", help="JSON file of the service's data")
    parser.add_argument("--fault-on", help="give the fault only to requests of this name (IMPORT_2DGEL_SAMPLES)")
    parser.add_argument("--fault-skip", type=int, default=0,
                        help="with --fault-on, answer the first this many requests of that name properly")
    parser.add_argument("--hold-on", help="hold the answers to requests of this name until --hold-until exists")
    parser.add_argument("--hold-skip", type=int, default=0,
                        help="with --hold-on, answer the first this many requests of that name at once")
    parser.add_argument("--hold-until", help="with --hold-on, the file whose existence releases the held answers")
    parser.add_argument("--max-seconds", type=float, default=120.0, help="exit after this long in any case")
    args = parser.parse_args()
    if args.hold_on and not args.hold_until:
        parser.error("--hold-on needs --hold-until")
    seed = {}
    if args.seed:
        with open(args.seed, encoding="utf-8") as f:
            seed = json.load(f)
    transport.listen_and_serve(args, IdentService(args, Store(seed)), args.max_seconds)


if __name__ == "__main__":
    main()
