#!/usr/bin/env python3
"""A modem on the host end of a QEMU serial socket: answers AT commands as one
row of the modem module's model table (a Merlin PCI 56K with the country code
of the United Kingdom), echoes while E1, and logs each command line it takes.
Usage: at_modem.py SOCKET LOG"""
import os
import socket
import sys
import time

INFO = {0: "56000", 1: "1A2B", 3: "Merlin PCI 56K Data/Fax Rev.2.10", 4: "Merlin PCI 56K Data/Fax",
        5: "Country ,0E", 9: "MPCI5601"}


def main():
    path, log = sys.argv[1], sys.argv[2]
    deadline = time.time() + 120
    while True:
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            break
        except OSError:
            s.close()
            if time.time() > deadline:
                sys.exit("at_modem: no socket at " + path)
            time.sleep(0.2)
    echo, verbose, quiet = True, True, False
    line = b""
    with open(log, "a", buffering=1) as record:
        record.write("connected\n")
        while True:
            data = s.recv(4096)
            if not data:
                return
            out = b""
            for byte in data:
                c = bytes([byte])
                if echo:
                    out += c
                if c == b"\n":
                    continue
                if c != b"\r":
                    line = (line + c)[-512:]
                    continue
                text, line = line.decode("latin-1").upper(), b""
                at = text.find("AT")
                if at < 0:
                    continue
                command = text[at + 2:]
                record.write("AT" + command + "\n")
                reply, i = "", 0
                while i < len(command):
                    k = command[i]
                    i += 1
                    digits = ""
                    while i < len(command) and command[i].isdigit():
                        digits += command[i]
                        i += 1
                    n = int(digits) if digits else 0
                    if k == "E":
                        echo = n == 1
                    elif k == "V":
                        verbose = n == 1
                    elif k == "Q":
                        quiet = n == 1
                    elif k == "Z":
                        echo, verbose, quiet = True, True, False
                    elif k == "I" and n in INFO:
                        reply += "\r\n" + INFO[n] + "\r\n"
                    elif k in "+%\\&":
                        break  # the rest of the line is an extended command
                if not quiet:
                    reply += "\r\nOK\r\n" if verbose else "0\r"
                out += reply.encode("latin-1")
            s.sendall(out)


if __name__ == "__main__":
    main()
