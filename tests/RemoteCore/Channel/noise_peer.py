#!/usr/bin/python3
"""An independent Noise IK peer (Debian's python3-dissononce) for the secure channel's tests.

Speaks the TCP record format (4-byte big-endian length, then the body) on 127.0.0.1 and the
channel's framing: after the handshake, every record is one sealed chunk of the frame stream.

  noise_peer.py initiator <port> <prologue> <responder public hex>
  noise_peer.py responder <prologue>          (prints "port <n>" and "key <public hex>")

Either way it sends a hello as its handshake payload, then a control frame and an output frame,
reads one of each from the other side, checks them and prints "ok" (or "error: ...", exit 1).
"""

import json
import socket
import struct
import sys

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.x25519.public import PublicKey
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.sha256 import SHA256Hash
from dissononce.processing.handshakepatterns.interactive.IK import IKHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        part = sock.recv(count - len(data))
        if not part:
            raise EOFError("the stream ended")
        data += part
    return data


def read_record(sock):
    (length,) = struct.unpack(">I", read_exactly(sock, 4))
    return read_exactly(sock, length)


def write_record(sock, body):
    sock.sendall(struct.pack(">I", len(body)) + body)


def control_frame(op):
    body = b"\x01" + json.dumps({"op": op}).encode()
    return struct.pack(">I", len(body)) + body


def output_frame(session, data):
    name = session.encode()
    body = b"\x03" + bytes([len(name)]) + name + data
    return struct.pack(">I", len(body)) + body


class FrameReader:
    def __init__(self):
        self.buffer = b""

    def feed(self, data):
        self.buffer += data
        frames = []
        while len(self.buffer) >= 4:
            (length,) = struct.unpack(">I", self.buffer[:4])
            if len(self.buffer) < 4 + length:
                break
            frames.append(self.buffer[4:4 + length])
            self.buffer = self.buffer[4 + length:]
        return frames


def exchange(sock, send, receive, side):
    """Sends a control and an output frame, then reads one of each."""
    write_record(sock, send.encrypt_with_ad(b"", control_frame("py." + side)))
    write_record(sock, send.encrypt_with_ad(b"", output_frame("py", b"from python " + side.encode())))
    reader = FrameReader()
    frames = []
    while len(frames) < 2:
        frames += reader.feed(receive.decrypt_with_ad(b"", read_record(sock)))
    control, output = frames[0], frames[1]
    if control[:1] != b"\x01" or json.loads(control[1:]).get("op") != "cpp.op":
        raise ValueError("unexpected control frame %r" % control)
    if output != b"\x03\x03cpp" + b"from c++":
        raise ValueError("unexpected output frame %r" % output)


def handshake_state():
    return HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), SHA256Hash()), X25519DH())


def run_initiator(port, prologue, responder_public):
    dh = X25519DH()
    state = handshake_state()
    state.initialize(IKHandshakePattern(), True, prologue, s=dh.generate_keypair(),
                     rs=PublicKey(bytes.fromhex(responder_public)))
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    message = bytearray()
    state.write_message(json.dumps({"name": "python", "version": 1}).encode(), message)
    write_record(sock, bytes(message))
    payload = bytearray()
    send, receive = state.read_message(read_record(sock), payload)
    if json.loads(bytes(payload))["name"] != "cpp":
        raise ValueError("unexpected hello %r" % bytes(payload))
    exchange(sock, send, receive, "initiator")


def run_responder(prologue):
    dh = X25519DH()
    keys = dh.generate_keypair()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(30)
    print("port %d" % listener.getsockname()[1])
    print("key %s" % keys.public.data.hex(), flush=True)
    sock, _ = listener.accept()
    sock.settimeout(30)
    state = handshake_state()
    state.initialize(IKHandshakePattern(), False, prologue, s=keys)
    payload = bytearray()
    state.read_message(read_record(sock), payload)
    if json.loads(bytes(payload))["name"] != "cpp":
        raise ValueError("unexpected hello %r" % bytes(payload))
    message = bytearray()
    receive, send = state.write_message(json.dumps({"name": "python", "version": 1}).encode(),
                                        message)
    write_record(sock, bytes(message))
    exchange(sock, send, receive, "responder")


def main():
    try:
        if sys.argv[1] == "initiator":
            run_initiator(int(sys.argv[2]), sys.argv[3].encode(), sys.argv[4])
        else:
            run_responder(sys.argv[2].encode())
    except Exception as error:  # reported to the test, which shows it
        print("error: %s: %s" % (type(error).__name__, error), flush=True)
        sys.exit(1)
    print("ok", flush=True)


main()
