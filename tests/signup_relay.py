#!/usr/bin/env python3
"""A recording stand-in for the sign-up relay, for tests on the loopback interface only.

serve: listens on 127.0.0.1 at a free port, writes the port to --port-file once it accepts
connections, and appends one JSON line per request to --log: method, path, headers in the
order received, body. --mode says how it answers:
  reply     status --status with body --body (default 200 and {"success":"true"})
  silent    reads the request, records it, never answers, holds the connection until killed
  redirect  answers 302 to --location, with an empty body
  slow      as reply, but only --delay seconds (default 3) after the request has arrived
Every accepted connection is recorded as {"event": "connection"}, before any request on it.
--tls CERT KEY serves HTTPS; a failed TLS handshake is recorded as {"event": "tls-failed"}.

probe URL BODY: posts BODY to an HTTPS URL without verifying the certificate and prints the
status, to show that the relay itself works.
"""

import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.request

log_lock = threading.Lock()


def record(path, entry):
    with log_lock, open(path, "a", encoding="utf-8") as log:
        log.write(json.dumps(entry) + "\n")
        log.flush()


def make_handler(options):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def handle_any(self):
            length = int(self.headers.get("Content-Length", "0") or "0")
            body = self.rfile.read(length) if length > 0 else b""
            record(options.log, {
                "method": self.command,
                "path": self.path,
                "headers": [[name, value] for name, value in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
            })

            if options.mode == "silent":
                while True:
                    time.sleep(0.05)

            if options.mode == "slow":
                time.sleep(options.delay)

            if options.mode == "redirect":
                self.send_response(302)
                self.send_header("Location", options.location)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return

            reply = options.body.encode("utf-8")
            self.send_response(options.status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        do_POST = handle_any
        do_GET = handle_any
        do_PUT = handle_any

    return Handler


class RecordingServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    log_path = None
    tls = False

    def get_request(self):
        connection, address = super().get_request()
        record(self.log_path, {"event": "connection"})
        if self.tls:
            try:
                connection.do_handshake()
            except OSError as error:
                record(self.log_path, {"event": "tls-failed", "reason": repr(error)})
                connection.close()
                raise
        return connection, address


def serve(options):
    server = RecordingServer(("127.0.0.1", 0), make_handler(options))
    server.log_path = options.log

    if options.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.tls[0], options.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
        server.tls = True

    open(options.log, "a").close()
    temporary = options.port_file + ".part"
    with open(temporary, "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(temporary, options.port_file)
    server.serve_forever()


def probe(url, body):
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    request = urllib.request.Request(url, data=body.encode("utf-8"), method="POST")
    with urllib.request.urlopen(request, context=context, timeout=10) as reply:
        print(reply.status)


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    serving = commands.add_parser("serve")
    serving.add_argument("--port-file", required=True)
    serving.add_argument("--log", required=True)
    serving.add_argument("--mode", choices=["reply", "silent", "redirect", "slow"], default="reply")
    serving.add_argument("--status", type=int, default=200)
    serving.add_argument("--body", default='{"success":"true"}')
    serving.add_argument("--location", default="")
    serving.add_argument("--delay", type=float, default=3.0)
    serving.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    probing = commands.add_parser("probe")
    probing.add_argument("url")
    probing.add_argument("body")
    options = parser.parse_args()

    if options.command == "serve":
        serve(options)
    else:
        probe(options.url, options.body)
    return 0


if __name__ == "__main__":
    sys.exit(main())
