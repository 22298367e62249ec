#!/usr/bin/python3
"""The file areas of qormsim's terminals over FTP: one pyftpdlib server per terminal, each on
a listening socket that qormsim bound on the terminal's own address and handed over.

usage: qormsim-ftp.py READY_FD FD:FOLDER...
Anonymous users may list, fetch, store and delete in the folder. "ready" goes to READY_FD once
every server is set up.
"""
import logging
import warnings
import os
import socket
import stat
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.servers import FTPServer


class TerminalFS(AbstractedFS):
    """Lists as the terminal's own server does: permissions, links, owner, size and date, and
    the name from the 49th column on."""

    def format_list(self, basedir, listing, ignore_err=True):
        for name in listing:
            try:
                st = self.lstat(os.path.join(basedir, name))
            except OSError:
                if ignore_err:
                    continue
                raise
            kind = "d" if stat.S_ISDIR(st.st_mode) else "-"
            perms = kind + stat.filemode(st.st_mode)[1:]
            when = time.strftime("%b %d %H:%M", time.localtime(st.st_mtime))
            head = "%-10s %3d %-8s %10d %s " % (perms, max(st.st_nlink, 1), "qormira",
                                                 st.st_size, when)
            yield (head + name + "\r\n").encode("utf8", self.cmd_channel.unicode_errors)


def main():
    logging.basicConfig(level=logging.ERROR)
    # Write access for anonymous users is the point of a simulated file area.
    warnings.simplefilter("ignore", RuntimeWarning)
    ready_fd = int(sys.argv[1])
    loop = IOLoop()
    servers = []
    for arg in sys.argv[2:]:
        fd, folder = arg.split(":", 1)
        sock = socket.socket(fileno=int(fd))
        authorizer = DummyAuthorizer()
        authorizer.add_anonymous(folder, perm="elradfmw")
        handler = type("TerminalFiles", (FTPHandler,), {
            "authorizer": authorizer,
            "abstracted_fs": TerminalFS,
            "banner": "Qormira terminal file area ready.",
            "permit_foreign_addresses": False,
        })
        servers.append(FTPServer(sock, handler, ioloop=loop))
    os.write(ready_fd, b"ready\n")
    os.close(ready_fd)
    try:
        loop.loop()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
