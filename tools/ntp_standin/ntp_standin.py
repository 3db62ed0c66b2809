#!/usr/bin/env python3
"""NTP responders on 127.0.0.1, 127.0.0.2 and 127.0.0.3, UDP port 123 (needs root: the sandbox).

Each responder answers a request as its current order says and logs the request bytes. An answer
is a server's (leap 0, version 3, mode 4, stratum 1) whose originate time echoes the request's
transmit time, as a real server's does. Orders come as text datagrams to a control port of
127.0.0.1 (a free one); the reply is "ok" or the asked-for text:
  reply IP RX_S RX_F TX_S TX_F [LENGTH]  answer with these receive and transmit words (NTP
                                        seconds since 1900 and fractions), LENGTH bytes (48)
  spoil IP FIELD                        answer as the last reply order said, but hostile in one
                                        field: leap3 (unsynchronised), stratum0 (kiss-o'-death),
                                        mode3 (a client's), mode5 (a broadcast) or echo (an
                                        originate time that is not the request's); a reply order
                                        ends it
  foreign IP OTHER TX_S                 first answer from OTHER's socket with transmit TX_S,
                                        then as the last reply order said
  silent IP                             never answer
  requests IP                           the hex of every request received so far, ";"-separated
  forget IP                             drop the logged requests
Then runs the given command with CASELOOM_NTP_STANDIN=<control port> and exits with its code.
Usage: ntp_standin.py COMMAND [ARGS...]
"""
import os
import socket
import struct
import subprocess
import sys
import threading

ADDRESSES = ["127.0.0.1", "127.0.0.2", "127.0.0.3"]
LOCK = threading.Lock()
SOCKETS = {}
STATE = {ip: {"reply": None, "foreign": None, "spoil": None, "requests": []} for ip in ADDRESSES}
LEAP_VERSION_MODE = {None: 0x1C, "leap3": 0xDC, "mode3": 0x1B, "mode5": 0x1D}


def reply_bytes(order, request, spoil=None):
    rx_s, rx_f, tx_s, tx_f, length = order
    first = LEAP_VERSION_MODE.get(spoil, 0x1C)
    stratum = 0 if spoil == "stratum0" else 1
    echo = request[40:48].ljust(8, b"\0")
    if spoil == "echo":
        echo = bytes(byte ^ 0x5A for byte in echo)
    packet = (bytes([first, stratum, 0, 0]) + bytes(20) + echo +
              struct.pack(">IIII", rx_s, rx_f, tx_s, tx_f))
    return (packet + bytes(max(0, length - len(packet))))[:length]


def respond(ip):
    own = SOCKETS[ip]
    while True:
        request, client = own.recvfrom(4096)
        with LOCK:
            state = STATE[ip]
            state["requests"].append(request.hex())
            order, foreign, spoil = state["reply"], state["foreign"], state["spoil"]
        if foreign is not None:
            other, tx_s = foreign
            SOCKETS[other].sendto(reply_bytes((0, 0, tx_s, 0, 48), request), client)
        if order is not None:
            own.sendto(reply_bytes(order, request, spoil), client)


def command(text):
    words = text.split()
    name, ip = words[0], words[1]
    with LOCK:
        state = STATE[ip]
        if name == "reply":
            numbers = [int(word) for word in words[2:]]
            state["reply"] = tuple(numbers[:4]) + (numbers[4] if len(numbers) > 4 else 48,)
            state["foreign"], state["spoil"] = None, None
        elif name == "spoil":
            if words[2] not in ("leap3", "stratum0", "mode3", "mode5", "echo"):
                return "unknown field"
            state["spoil"] = words[2]
        elif name == "foreign":
            state["foreign"] = (words[2], int(words[3]))
        elif name == "silent":
            state["reply"], state["foreign"], state["spoil"] = None, None, None
        elif name == "requests":
            return ";".join(state["requests"])
        elif name == "forget":
            state["requests"] = []
        else:
            return "unknown order"
    return "ok"


def control(channel):
    while True:
        text, sender = channel.recvfrom(4096)
        try:
            answer = command(text.decode())
        except (IndexError, KeyError, ValueError) as error:
            answer = "bad order: %s" % error
        channel.sendto(answer.encode(), sender)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    for ip in ADDRESSES:
        own = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        own.bind((ip, 123))
        SOCKETS[ip] = own
    channel = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    channel.bind(("127.0.0.1", 0))
    for ip in ADDRESSES:
        threading.Thread(target=respond, args=(ip,), daemon=True).start()
    threading.Thread(target=control, args=(channel,), daemon=True).start()
    environment = dict(os.environ, CASELOOM_NTP_STANDIN=str(channel.getsockname()[1]))
    return subprocess.run(sys.argv[1:], env=environment).returncode


if __name__ == "__main__":
    sys.exit(main())
