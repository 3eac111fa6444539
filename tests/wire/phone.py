#!/usr/bin/env python3
"""A phone written apart from the receiver, to check that both sides agree byte for byte.

It knows only docs/protocol.md (the four labels are read from its table) and the `cryptography`
package. Reads a JSON list of operations on stdin and writes a JSON list of results to stdout;
binary values travel as base64url, plaintexts as text.

    python3 phone.py docs/protocol.md < ops.json
"""
import base64
import hashlib
import json
import os
import re
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def read_labels(doc_path):
    labels = {}
    row = re.compile(r'^\|\s*([a-z -]+label|[a-z -]+prefix)\s*\|\s*"([^"]*)"\s*\|\s*(\d+)\s*\|$')
    with open(doc_path, encoding="utf-8") as doc:
        for line in doc:
            m = row.match(line.strip())
            if m:
                text = m.group(2).encode("ascii")
                if len(text) != int(m.group(3)):
                    raise SystemExit(f"label {m.group(1)!r}: {len(text)} bytes, table says {m.group(3)}")
                labels[m.group(1)] = text
    want = {"pair label", "pair-reply label", "upload prefix", "upload-reply prefix"}
    if set(labels) != want:
        raise SystemExit(f"labels found in {doc_path}: {sorted(labels)}")
    return labels


def b64e(data):
    return base64.b64encode(data).decode().replace("+", "-").replace("/", "_").rstrip("=")


def b64d(text):
    std = text.replace("-", "+").replace("_", "/")
    std += "=" * (-len(std) % 4)
    return base64.b64decode(std, validate=True)


def raw_public(key):
    return key.public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def seal(key, aad, plaintext):
    nonce = os.urandom(12)
    return nonce + ChaCha20Poly1305(key).encrypt(nonce, plaintext, aad)


def open_box(key, aad, box):
    if len(box) < 28:
        return None
    try:
        return ChaCha20Poly1305(key).decrypt(box[:12], box[12:], aad)
    except InvalidTag:
        return None


def upload_reply_aad(labels, token, status, request):
    text = labels["upload-reply prefix"] + token.encode() + b"/" + str(status).encode() + b"/"
    return text + hashlib.sha256(request).digest()


def run(labels, op):
    kind = op["op"]
    if kind == "labels":
        return {name: text.decode() for name, text in labels.items()}
    if kind == "seal_pair_request":
        mac_pk = b64d(op["mac_pk"])
        eph = X25519PrivateKey.generate()
        eph_pk = raw_public(eph.public_key())
        shared = eph.exchange(X25519PublicKey.from_public_bytes(mac_pk))
        key = HKDF(algorithm=hashes.SHA256(), length=32, salt=eph_pk + mac_pk,
                   info=labels["pair label"]).derive(shared)
        box = seal(key, labels["pair label"], op["plaintext"].encode())
        return {"epk": b64e(eph_pk), "box": b64e(box)}
    if kind == "open_pair_reply":
        plain = open_box(b64d(op["dk"]), labels["pair-reply label"], b64d(op["box"]))
        return {"ok": plain is not None, "plaintext": plain.decode() if plain is not None else None}
    if kind == "seal_ingest":
        aad = labels["upload prefix"] + op["token"].encode()
        return {"box": b64e(seal(b64d(op["dk"]), aad, op["plaintext"].encode()))}
    if kind == "open_ingest_reply":
        aad = upload_reply_aad(labels, op["token"], op["status"], b64d(op["request"]))
        plain = open_box(b64d(op["dk"]), aad, b64d(op["box"]))
        return {"ok": plain is not None, "plaintext": plain.decode() if plain is not None else None}
    raise SystemExit(f"unknown op {kind!r}")


def main():
    labels = read_labels(sys.argv[1])
    ops = json.load(sys.stdin)
    json.dump([run(labels, op) for op in ops], sys.stdout)


if __name__ == "__main__":
    main()
