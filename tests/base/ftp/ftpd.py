#!/usr/bin/env python3
"""A private FTP server for one test: pyftpdlib on 127.0.0.1 with a free port, which it
prints as the first line of standard output; it serves until it is killed or its
standard input closes (so it never outlives the test that started it).

usage: ftpd.py ROOT USER PASSWORD [options]
  --no-mlsd         answer MLSD like a server that does not know the command
  --listing FILE    answer every MLSD with the bytes of FILE (a server with odd names)
  --truncate NAME   a RETR of NAME sends the first half of the file, then aborts
  --tls CERT KEY    explicit FTPS (AUTH TLS) with this certificate chain and key
"""
import argparse
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class FailingProducer:
    """Gives its data once, then fails like a disk error in the middle of a transfer."""

    def __init__(self, data):
        self.data = data
        self.given = False

    def more(self):
        if not self.given:
            self.given = True
            return self.data
        raise OSError(5, "simulated read error")


def make_handler(base, args):
    class Handler(base):
        def ftp_MLSD(self, path):
            if args.no_mlsd:
                self.respond('500 Command "MLSD" not understood.')
                return None
            if args.listing:
                with open(args.listing, "rb") as f:
                    self.push_dtp_data(f.read(), isproducer=False, cmd="MLSD")
                return path
            return super().ftp_MLSD(path)

        def ftp_RETR(self, file):
            if args.truncate and os.path.basename(file) == args.truncate:
                with open(file, "rb") as f:
                    data = f.read()
                self.push_dtp_data(FailingProducer(data[: len(data) // 2]), isproducer=True, cmd="RETR")
                return file
            return super().ftp_RETR(file)

    return Handler


def main():
    p = argparse.ArgumentParser()
    p.add_argument("root")
    p.add_argument("user")
    p.add_argument("password")
    p.add_argument("--no-mlsd", action="store_true")
    p.add_argument("--listing")
    p.add_argument("--truncate")
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = p.parse_args()

    base = FTPHandler
    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler
    handler = make_handler(base, args)
    if args.tls:
        handler.certfile = args.tls[0]
        handler.keyfile = args.tls[1]
        handler.tls_control_required = True
        handler.tls_data_required = True
        # Clients resume the control connection's TLS session on the data connection;
        # OpenSSL refuses that without a session id context.
        handler.get_ssl_context().set_session_id(b"zl24-test-ftpd")
    auth = DummyAuthorizer()
    auth.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    handler.authorizer = auth
    handler.banner = "test ftpd ready."
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)

    def watch_parent():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
