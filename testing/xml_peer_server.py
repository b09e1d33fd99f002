#!/usr/bin/python3
"""Loopback peer for the tests of the program's TCP, HTTP and SOAP clients.

Speaks the length-framed message protocol (20 decimal digits, then the
payload), HTTP/1.0 POST, or SOAP 1.1 over HTTP, as the program expects of its
servers, and records every request it receives as req-<n>.bin in the record
directory (the raw bytes: frame or header included). Its XML and HTTP handling
is Python's own, so that it shares nothing with the client under test.

A fault switches one misbehaviour on (see FAULTS). The server listens on
127.0.0.1 only, on an ephemeral port, and prints "PORT <n>" once it listens.
It exits when its standard input closes, so that a test that dies leaves no
server behind.

With --tree DIR it is a laboratory database server instead (see
LabServer): it answers the client's "command" documents from a folder tree
of projects, experiments and their documents, and logs each command it
answers as one line of log.txt in the record directory.
"""

import argparse
import base64
import os
import socket
import sys
import threading
import time
import xml.etree.ElementTree as ET

FAULTS = {
    "none": "answer every request properly",
    "refused": "print the port of a closed listener",
    "silence": "read the request and never answer",
    "close": "read the request and close the connection",
    "split": "write the reply in small pieces with pauses",
    "trickle": "write the reply one byte every 10 ms",
    "deep": "reply with a document of 200,000 nested elements",
    "nolength": "framed: reply without the length prefix",
    "hugelength": "framed: a 20-digit length larger than any memory",
    "biglength": "framed: a length of one thousand million",
    "shortpayload": "framed: promise 100 bytes, send 10, close",
    "malformed": "reply with a document broken off inside",
    "status401": "http: always 401",
    "status500": "http: always 500 with a text body",
    "continue": "http: 100 Continue, a pause, then the reply",
    "continuejoined": "http: 100 Continue and the reply in one write",
    "badlength": "http: Content-Length is not a number",
    "neglength": "http: Content-Length is negative",
    "hugecontent": "http: Content-Length larger than any memory",
    "nocontentlength": "http: no Content-Length field",
    "noblank": "http: a header without any blank",
    "longheader": "http: a header that never ends",
    "lfcr": "http: header lines ended by LF CR",
    "shortbody": "http: send half of the announced body, then close",
    "shadowlength": "http: an X-Original-Content-Length field before Content-Length",
    "lowercase": "http: header field names in lower case",
    "soaptext": "soap: the payload as escaped text in the Result",
    "soaptwo": "soap: two payload elements in the Result",
    "soapnobody": "soap: no Body element",
    "soapnoresponse": "soap: no Response element",
    "soapnoresult": "soap: no Result element",
    "soapempty": "soap: an empty Result element",
    "dropdoc": "tree: close the connection in the middle of the second document body",
}

SOAP_NS = "http://schemas.xmlsoap.org/soap/envelope/"
DEEP_LEVELS = 200000


class Peer:
    def __init__(self, args):
        self.args = args
        self.count = 0
        self.lock = threading.Lock()
        self.lab = None
        if args.tree:
            log = os.path.join(args.record, "log.txt") if args.record else None
            self.lab = LabServer(args.tree, log, args.fault)

    # -- recording -------------------------------------------------------
    def record(self, raw):
        with self.lock:
            self.count += 1
            n = self.count
        if self.args.record:
            path = os.path.join(self.args.record, "req-%d.bin" % n)
            with open(path + ".part", "wb") as f:
                f.write(raw)
            os.rename(path + ".part", path)
        return n

    # -- helpers ---------------------------------------------------------
    @staticmethod
    def read_exact(conn, n):
        data = b""
        while len(data) < n:
            piece = conn.recv(n - len(data))
            if not piece:
                return None
            data += piece
        return data

    def write(self, conn, data):
        if self.args.fault == "split":
            for i in range(0, len(data), 7):
                conn.sendall(data[i:i + 7])
                time.sleep(0.002)
        elif self.args.fault == "trickle":
            for i in range(len(data)):
                conn.sendall(data[i:i + 1])
                time.sleep(0.01)
        else:
            conn.sendall(data)

    @staticmethod
    def answer_document(payload, n):
        """The reply to a request document: it carries the request back as
        this peer's own parser understood it."""
        reply = ET.Element("Reply", {"count": str(n)})
        received = ET.SubElement(reply, "Received")
        received.append(payload)
        return reply

    @staticmethod
    def deep_nest(levels):
        """Elements nested levels deep, as bytes: too deep for a recursive
        serializer, so written out directly."""
        return b"<Level>" * levels + b"</Level>" * levels

    def deep_reply(self, n):
        return (b'<?xml version="1.0" encoding="utf-8"?>\n<Reply count="%d"><Received>' % n +
                self.deep_nest(DEEP_LEVELS) + b"</Received></Reply>")

    @staticmethod
    def serialize(element):
        return (b'<?xml version="1.0" encoding="utf-8"?>\n' +
                ET.tostring(element, encoding="utf-8", xml_declaration=False))

    # -- framed protocol -------------------------------------------------
    def serve_framed(self, conn):
        fault = self.args.fault
        while True:
            frame = self.read_exact(conn, 20)
            if frame is None:
                return
            if not frame.isdigit():
                conn.close()
                return
            payload = self.read_exact(conn, int(frame))
            if payload is None:
                return
            n = self.record(frame + payload)
            if self.lab:
                if not self.lab.framed(self, conn, payload):
                    return
                continue
            if fault == "silence":
                self.wait_for_close(conn)
                return
            if fault == "close":
                conn.close()
                return
            try:
                body = self.serialize(self.answer_document(ET.fromstring(payload), n))
            except ET.ParseError:
                body = payload  # files and plain texts come back as they went
            if fault == "deep":
                body = self.deep_reply(n)
            if fault == "nolength":
                self.write(conn, body)
            elif fault == "hugelength":
                self.write(conn, b"9" * 20 + body)
            elif fault == "biglength":
                self.write(conn, b"%020d" % 1000000000 + body)
            elif fault == "shortpayload":
                self.write(conn, b"%020d" % 100 + b"0123456789")
                conn.close()
                return
            elif fault == "malformed":
                broken = b"<Reply><Received><Open></Received>"
                self.write(conn, b"%020d" % len(broken) + broken)
            else:
                self.write(conn, b"%020d" % len(body) + body)

    @staticmethod
    def wait_for_close(conn):
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass

    # -- HTTP ------------------------------------------------------------
    def read_request(self, conn, pending):
        while b"\n\n" not in pending and b"\r\n\r\n" not in pending:
            piece = conn.recv(4096)
            if not piece:
                return None, pending
            pending += piece
        ends = [i for i in (pending.find(b"\n\n"), pending.find(b"\r\n\r\n")) if i >= 0]
        end = min(ends)
        stop = end + (2 if pending[end:end + 2] == b"\n\n" else 4)
        header, rest = pending[:stop], pending[stop:]
        lines = header.decode("latin-1").replace("\r", "").split("\n")
        fields = {}
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                fields[name.strip().lower()] = value.strip()
        length = int(fields.get("content-length", "0"))
        while len(rest) < length:
            piece = conn.recv(4096)
            if not piece:
                return None, b""
            rest += piece
        body, rest = rest[:length], rest[length:]
        return (lines[0], fields, header, body), rest

    @staticmethod
    def http_reply(status, body, content_type="text/xml", length=None, before="", lower=False):
        text = {200: "OK", 401: "Unauthorized", 500: "Internal Server Error"}[status]
        fields = before + "Content-Type: %s\r\n" % content_type
        if length is None:
            length = str(len(body))
        if length != "":
            fields += "Content-Length: %s\r\n" % length
        if lower:
            fields = fields.lower()
        head = "HTTP/1.0 %d %s\r\n" % (status, text) + fields
        return head.encode("latin-1") + b"\r\n" + body

    def soap_reply(self, payload_element, n):
        fault = self.args.fault
        svc = self.args.service
        if fault == "deep":
            return (b'<?xml version="1.0" encoding="utf-8"?>\n<soap:Envelope xmlns:soap="%s"><soap:Body>'
                    b'<%sResponse xmlns="%s/"><%sResult>' % (SOAP_NS.encode(), svc.encode(),
                                                             self.args.namespace.encode(), svc.encode()) +
                    self.deep_nest(DEEP_LEVELS) +
                    b"</%sResult></%sResponse></soap:Body></soap:Envelope>" % (svc.encode(), svc.encode()))
        env = ET.Element("soap:Envelope", {"xmlns:soap": SOAP_NS})
        if fault == "soapnobody":
            ET.SubElement(env, "soap:Header")
            return self.serialize(env)
        body = ET.SubElement(env, "soap:Body")
        if fault == "soapnoresponse":
            ET.SubElement(body, svc + "Answer")
            return self.serialize(env)
        response = ET.SubElement(body, svc + "Response", {"xmlns": self.args.namespace + "/"})
        if fault == "soapnoresult":
            ET.SubElement(response, svc + "Outcome")
            return self.serialize(env)
        result = ET.SubElement(response, svc + "Result")
        answer = self.answer_document(payload_element, n)
        if fault == "soaptext":
            result.text = ET.tostring(answer, encoding="unicode")
        elif fault == "soaptwo":
            result.append(answer)
            result.append(ET.Element("Extra"))
        elif fault != "soapempty":
            result.append(answer)
        return self.serialize(env)

    def soap_payload(self, body):
        env = ET.fromstring(body)
        assert env.tag == "{%s}Envelope" % SOAP_NS, env.tag
        soap_body = env.find("{%s}Body" % SOAP_NS)
        ns = "{%s/}" % self.args.namespace
        call = soap_body.find(ns + self.args.service)
        argument = call.find(ns + self.args.argument)
        assert len(argument) == 1, "one payload element expected"
        return argument[0]

    def serve_http(self, conn):
        fault = self.args.fault
        pending = b""
        while True:
            request, pending = self.read_request(conn, pending)
            if request is None:
                return
            first, fields, header, body = request
            n = self.record(header + body)
            if self.lab:
                if not self.lab.http(self, conn, body):
                    return
                continue
            if fault == "silence":
                self.wait_for_close(conn)
                return
            if fault == "close":
                conn.close()
                return
            if self.args.auth:
                want = "Basic " + base64.b64encode(self.args.auth.encode("latin-1")).decode("ascii")
                if fields.get("authorization") != want:
                    self.write(conn, self.http_reply(401, b"Not authorized", "text/plain"))
                    continue
            if fault == "status401":
                self.write(conn, self.http_reply(401, b"Not authorized", "text/plain"))
                continue
            if fault == "status500":
                text = b"500 Internal Server Error: the service failed while it read the request"
                self.write(conn, self.http_reply(500, text, "text/plain"))
                continue
            if fault == "noblank":
                self.write(conn, b"Garbage\r\n\r\n")
                continue
            if fault == "longheader":
                self.write(conn, b"HTTP/1.0 200 OK\r\n" + b"X-Filler: " + b"x" * 5000)
                self.wait_for_close(conn)
                return
            try:
                if self.args.protocol == "soap":
                    reply = self.soap_reply(self.soap_payload(body), n)
                elif fault == "deep":
                    reply = self.deep_reply(n)
                else:
                    reply = self.serialize(self.answer_document(ET.fromstring(body), n))
            except (ET.ParseError, AttributeError, AssertionError) as e:
                self.write(conn, self.http_reply(500, ("500 bad request: %s" % e).encode(), "text/plain"))
                continue
            if fault == "malformed":
                reply = reply[:len(reply) // 2]
            if fault == "badlength":
                out = self.http_reply(200, reply, length="12abc")
            elif fault == "neglength":
                out = self.http_reply(200, reply, length="-5")
            elif fault == "hugecontent":
                out = self.http_reply(200, reply, length="99999999999999")
            elif fault == "nocontentlength":
                out = self.http_reply(200, reply, length="")
            elif fault == "shadowlength":
                out = self.http_reply(200, reply, before="X-Original-Content-Length: 5\r\n")
            elif fault == "lowercase":
                out = self.http_reply(200, reply, lower=True)
            elif fault == "shortbody":
                out = self.http_reply(200, reply)
                self.write(conn, out[:len(out) - len(reply) // 2])
                conn.close()
                return
            elif fault == "lfcr":
                out = ("HTTP/1.0 200 OK\n\rContent-Type: text/xml\n\rContent-Length: %d\n\r\n\r"
                       % len(reply)).encode() + reply
            else:
                out = self.http_reply(200, reply)
            if fault == "continue":
                self.write(conn, b"HTTP/1.1 100 Continue\r\n\r\n")
                time.sleep(0.05)
            elif fault == "continuejoined":
                out = b"HTTP/1.1 100 Continue\r\n\r\n" + out
            self.write(conn, out)

    # -- main loop -------------------------------------------------------
    def handle(self, conn):
        try:
            if self.args.protocol == "framed":
                self.serve_framed(conn)
            else:
                self.serve_http(conn)
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass


class LabServer:
    """A laboratory database server over a folder tree.

    DIR/<project>/<experiment>/<file>: every folder and file whose name does
    not begin with "." is a project, an experiment or a document, listed in
    sorted order. Keys: project n (1-based) is "P<n>", experiment m of it
    "E<n>_<m>", document k of that "D<n>_<m>_<k>". A document's type is
    "gelvara/<extension>".

    An experiment folder may hold ".server.xml" that adds to what the folder
    says:
      <experiment locked_by="user" status="...">
        <document name="../x" file="body-file" type="gelvara/gel"/>
        <sample name="Liver" pk="S9"><attribute name="tissue" value="liver"/></sample>
      </experiment>
    Added documents come after the files (their body is the named file of the
    folder, empty without one). Without any "sample" the experiment has one
    sample, "Sample 1" with key "S<n>_<m>".

    Locks and check-outs live in memory. The replies are "result" documents
    whose value is "SUCCESS", or "FAILURE" with an "ERROR" text.
    """

    MANIFEST = ".server.xml"

    def __init__(self, root, log_path, fault):
        self.root = root
        self.log_path = log_path
        self.fault = fault
        self.lock = threading.Lock()
        self.locks = {}       # experiment pk -> user
        self.checkouts = {}   # document pk -> (user, workstation)
        self.documents_sent = 0

    @staticmethod
    def visible(folder):
        return sorted(n for n in os.listdir(folder) if not n.startswith("."))

    def projects(self):
        out = []
        for i, name in enumerate(n for n in self.visible(self.root) if os.path.isdir(os.path.join(self.root, n))):
            out.append(("P%d" % (i + 1), name, os.path.join(self.root, name)))
        return out

    def experiments(self, project_pk):
        for ppk, _, folder in self.projects():
            if ppk != project_pk:
                continue
            names = [n for n in self.visible(folder) if os.path.isdir(os.path.join(folder, n))]
            return [("E%s_%d" % (ppk[1:], j + 1), n, os.path.join(folder, n)) for j, n in enumerate(names)]
        return None

    def experiment(self, pk):
        for ppk, _, _ in self.projects():
            for epk, name, folder in self.experiments(ppk):
                if epk == pk:
                    return epk, name, folder
        return None

    @staticmethod
    def manifest(folder):
        path = os.path.join(folder, LabServer.MANIFEST)
        return ET.parse(path).getroot() if os.path.exists(path) else ET.Element("experiment")

    def documents(self, pk, folder):
        """(pk, name, type, body path or None) of each document."""
        out = []
        files = [n for n in self.visible(folder) if os.path.isfile(os.path.join(folder, n))]
        for name in files:
            ext = os.path.splitext(name)[1].lstrip(".").lower()
            out.append((name, "gelvara/" + ext, os.path.join(folder, name)))
        for d in self.manifest(folder).findall("document"):
            body = d.get("file")
            out.append((d.get("name", ""), d.get("type", "gelvara/gel"),
                        os.path.join(folder, body) if body else None))
        return [("D%s_%d" % (pk[1:], k + 1),) + doc for k, doc in enumerate(out)]

    def find_document(self, pk):
        number = pk[1:].rsplit("_", 1)[0] if pk.startswith("D") else ""
        found = self.experiment("E" + number)
        if not found:
            return None, None
        for doc in self.documents(found[0], found[2]):
            if doc[0] == pk:
                return found, doc
        return found, None

    # -- replies -----------------------------------------------------------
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

    def log(self, line):
        if self.log_path:
            with self.lock, open(self.log_path, "a") as f:
                f.write(line + "\n")

    def answer(self, payload):
        """(reply element, document body path or None, send body)."""
        try:
            command = ET.fromstring(payload)
        except ET.ParseError:
            return self.failure("BAD REQUEST"), None, False
        name = command.get("name", "")
        user = command.get("username", "")
        station = command.get("workstation", "")
        key = ""
        for tag in ("experiment", "document", "root"):
            e = command.find(tag)
            if e is not None:
                key = e.get("pk") or e.get("project_pk") or e.get("name") or ""
                break
        if name == "Cancel Checkout":
            key = " ".join(d.get("pk", "") for d in command.iter("document"))
        self.log(("%s %s" % (name, key)).strip())
        with self.lock:
            return self.command(name, command, user, station)

    def command(self, name, command, user, station):
        if name == "List Projects":
            reply, result = self.success()
            root = ET.SubElement(result, "root")
            for pk, n, _ in self.projects():
                ET.SubElement(root, "project", {"name": n, "pk": pk})
            return reply, None, False
        if name == "List Experiments":
            found = self.experiments(command.find("root").get("project_pk", ""))
            if found is None:
                return self.failure("PROJECT NOT FOUND"), None, False
            reply, result = self.success()
            root = ET.SubElement(result, "root")
            for pk, n, _ in found:
                ET.SubElement(root, "experiment", {"name": n, "pk": pk})
            return reply, None, False
        if name == "Get Experiment Info":
            found = self.experiment(command.find("experiment").get("pk", ""))
            if not found:
                return self.failure("EXPERIMENT NOT FOUND"), None, False
            return self.experiment_info(found), None, False
        if name in ("Lock Experiment", "Unlock Experiment"):
            pk = command.find("experiment").get("pk", "")
            found = self.experiment(pk)
            if not found:
                return self.failure("EXPERIMENT NOT FOUND"), None, False
            holder = self.locks.get(pk) or self.manifest(found[2]).get("locked_by", "")
            if holder and holder != user:
                return self.failure("EXPERIMENT IS LOCKED"), None, False
            if name == "Lock Experiment":
                self.locks[pk] = user
            else:
                self.locks.pop(pk, None)
            return self.success()[0], None, False
        if name == "Get Document":
            e = command.find("document")
            _, doc = self.find_document(e.get("pk", ""))
            if not doc:
                return self.failure("DOCUMENT NOT FOUND"), None, False
            claim = self.checkouts.get(doc[0])
            if e.get("checkOut") == "yes":
                if claim and claim != (user, station):
                    return self.failure("DOCUMENT IS CHECKED OUT"), None, False
                self.checkouts[doc[0]] = (user, station)
            return self.success()[0], doc[3], True
        if name == "Cancel Checkout":
            for d in command.iter("document"):
                self.checkouts.pop(d.get("pk", ""), None)
            return self.success()[0], None, False
        if name == "Get Document Info":
            e = command.find("document")
            found = self.experiment(e.get("experiment_pk", ""))
            for doc in self.documents(found[0], found[2]) if found else []:
                if doc[1] == e.get("name"):
                    reply, result = self.success()
                    result.append(self.document_element(doc))
                    return reply, None, False
            return self.failure("DOCUMENT NOT FOUND"), None, False
        return self.failure("UNKNOWN COMMAND " + name), None, False

    def document_element(self, doc):
        pk, name, kind, body = doc
        size = os.path.getsize(body) if body and os.path.exists(body) else 0
        e = ET.Element("document", {"pk": pk, "name": name, "size": str(size), "type": kind})
        claim = self.checkouts.get(pk)
        if claim:
            e.set("checked_out_by", claim[0])
            e.set("checked_out_on", claim[1])
        return e

    def experiment_info(self, found):
        pk, name, folder = found
        manifest = self.manifest(folder)
        reply, result = self.success()
        e = ET.SubElement(result, "experiment", {"pk": pk, "name": name, "status": manifest.get("status", "open")})
        holder = self.locks.get(pk) or manifest.get("locked_by", "")
        if holder:
            e.set("locked_by", holder)
        samples = ET.SubElement(e, "samples")
        listed = manifest.findall("sample")
        if not listed:
            ET.SubElement(samples, "sample", {"pk": "S" + pk[1:], "name": "Sample 1"})
        for s in listed:
            sample = ET.SubElement(samples, "sample", {"pk": s.get("pk", ""), "name": s.get("name", "")})
            attributes = s.findall("attribute")
            if attributes:
                a = ET.SubElement(sample, "attributes")
                for v in attributes:
                    ET.SubElement(a, "attribute", {"name": v.get("name", ""), "value": v.get("value", "")})
        documents = ET.SubElement(e, "documents")
        for doc in self.documents(pk, folder):
            documents.append(self.document_element(doc))
        return reply

    def body_of(self, path):
        if not path or not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()

    def drop_now(self, sends_body):
        """Whether this document body is the one the fault breaks off."""
        if not sends_body:
            return False
        with self.lock:
            self.documents_sent += 1
            return self.fault == "dropdoc" and self.documents_sent == 2

    def framed(self, peer, conn, payload):
        """Answers one framed request; False when the connection is closed."""
        reply, body, sends = self.answer(payload)
        out = Peer.serialize(reply)
        peer.write(conn, b"%020d" % len(out) + out)
        if not sends:
            return True
        data = self.body_of(body)
        if self.drop_now(sends):
            peer.write(conn, b"%020d" % len(data) + data[:len(data) // 2])
            conn.close()
            return False
        peer.write(conn, b"%020d" % len(data) + data)
        return True

    def http(self, peer, conn, payload):
        reply, body, sends = self.answer(payload)
        if sends:
            ET.SubElement(reply.find("result"), "data").text = base64.b64encode(self.body_of(body)).decode("ascii")
        out = Peer.http_reply(200, Peer.serialize(reply))
        if self.drop_now(sends):
            peer.write(conn, out[:len(out) // 2])
            conn.close()
            return False
        peer.write(conn, out)
        return True


def add_transport_arguments(parser, faults=None):
    """The options every peer built on this transport takes (faults: the
    switches it knows, FAULTS unless it adds its own)."""
    parser.add_argument("--protocol", choices=["framed", "http", "soap"], default="framed")
    parser.add_argument("--fault", choices=sorted(faults or FAULTS), default="none")
    parser.add_argument("--record", help="directory for req-<n>.bin")
    parser.add_argument("--auth", help="user:password that HTTP requests must carry")
    parser.add_argument("--service", default="Identify")
    parser.add_argument("--namespace", default="http://example.invalid/ident")
    parser.add_argument("--argument", default="request")


def listen_and_serve(args, peer, max_seconds=None):
    """Listens on 127.0.0.1 (a closed listener under "refused"), prints the
    port, and serves each connection with peer.handle on a thread of its own
    until standard input closes or max_seconds have passed."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    if args.fault == "refused":
        listener.close()
    else:
        listener.listen(8)
    print("PORT %d" % port, flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    if max_seconds:
        threading.Timer(max_seconds, lambda: os._exit(2)).start()
    if args.fault == "refused":
        threading.Event().wait()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=peer.handle, args=(conn,), daemon=True).start()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_transport_arguments(parser)
    parser.add_argument("--tree", help="folder of projects/experiments/documents: be a laboratory database server")
    args = parser.parse_args()
    listen_and_serve(args, Peer(args))


if __name__ == "__main__":
    main()
