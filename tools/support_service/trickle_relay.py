"""A relay in front of a local port that passes the server's bytes one a second (a link so slow
that the TLS handshake trickles: each byte renews the client's wait for the next) and the
client's at once. Each connection ends after `limit` seconds.

  port = trickle_relay.start(target_port)
"""
import socket
import socketserver
import threading
import time

GONE = (OSError, ValueError)


def _pump(source, sink, interval, ends):
    try:
        while time.monotonic() < ends:
            data = source.recv(1 if interval else 65536)
            if not data:
                break
            sink.sendall(data)
            if interval:
                time.sleep(interval)
    except GONE:
        pass
    finally:
        for end in (source, sink):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except GONE:
                pass


def start(target_port, interval=1.0, limit=300):
    class Relay(socketserver.BaseRequestHandler):
        def handle(self):
            ends = time.monotonic() + limit
            try:
                server = socket.create_connection(("127.0.0.1", target_port))
            except GONE:
                return
            upward = threading.Thread(target=_pump, args=(self.request, server, 0, ends), daemon=True)
            upward.start()
            _pump(server, self.request, interval, ends)
            upward.join()
            server.close()

    class Server(socketserver.ThreadingTCPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass

    server = Server(("127.0.0.1", 0), Relay)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]
