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

Other servers of the tests speak through this transport: a Peer made with
a handler hands each request to it (handler.framed(peer, conn, payload) or
handler.http(peer, conn, request_line, body), False when the connection is
to close), before any fault of its own applies (testing/lab_server.py).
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
}

SOAP_NS = "http://schemas.xmlsoap.org/soap/envelope/"
DEEP_LEVELS = 200000


class Peer:
    def __init__(self, args, lab=None):
        self.args = args
        self.count = 0
        self.lock = threading.Lock()
        self.lab = lab
        # Requests longer than this are recorded only this far (None: whole).
        self.record_limit = None

    # -- recording -------------------------------------------------------
    def record(self, raw):
        with self.lock:
            self.count += 1
            n = self.count
        if self.args.record:
            path = os.path.join(self.args.record, "req-%d.bin" % n)
            with open(path + ".part", "wb") as f:
                f.write(raw if self.record_limit is None else raw[:self.record_limit])
            os.rename(path + ".part", path)
        return n

    # -- helpers ---------------------------------------------------------
    @staticmethod
    def read_exact(conn, n):
        # A bytearray grows in place: large bodies arrive in linear time.
        data = bytearray()
        while len(data) < n:
            piece = conn.recv(min(n - len(data), 1 << 20))
            if not piece:
                return None
            data += piece
        return bytes(data)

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
        pending = bytes(pending)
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
        rest = bytearray(rest)
        while len(rest) < length:
            piece = conn.recv(min(length - len(rest), 1 << 20))
            if not piece:
                return None, b""
            rest += piece
        body, rest = bytes(rest[:length]), bytes(rest[length:])
        return (lines[0], fields, header, body), rest

    @staticmethod
    def http_reply(status, body, content_type="text/xml", length=None, before="", lower=False):
        text = {200: "OK", 401: "Unauthorized", 404: "Not Found", 500: "Internal Server Error"}[status]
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
                if not self.lab.http(self, conn, first, body):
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
    def handle(self, conn, serve=None):
        """Serves one connection (by the protocol of the arguments unless
        serve names the way) and closes it."""
        if serve is None:
            serve = self.serve_framed if self.args.protocol == "framed" else self.serve_http
        try:
            serve(conn)
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass


def listen_loopback(refused=False):
    """A listener on an ephemeral port of 127.0.0.1, and its port; with
    refused the port is closed again, so that connecting to it fails."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    if refused:
        listener.close()
        return None, port
    listener.listen(8)
    return listener, port


def exit_when_stdin_closes():
    """A test that dies closes our standard input: then we go too."""
    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()


def serve_forever(listener, serve):
    """Each connection in a thread of its own, given to serve(conn)."""
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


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
    listener, port = listen_loopback(args.fault == "refused")
    print("PORT %d" % port, flush=True)
    exit_when_stdin_closes()
    if max_seconds:
        threading.Timer(max_seconds, lambda: os._exit(2)).start()
    if listener is None:
        threading.Event().wait()
    serve_forever(listener, peer.handle)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_transport_arguments(parser)
    args = parser.parse_args()
    listen_and_serve(args, Peer(args))


if __name__ == "__main__":
    main()
