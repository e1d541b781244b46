#!/usr/bin/env python3
"""Seed corpora and dictionaries for the fuzz targets, from our own tests.

The fixtures are the raw string literals of the test sources (src/*/tests,
src/*/testing). Each is sorted to the target whose format it is by its first
tokens; binary forms (STL, GLB, MessagePack) are made from the text fixtures.
Dictionaries of the formats without a reader table (JSON keys, usda words,
OBJ keywords, COLLADA and glTF names) are the words of the seeds; the MJCF
and URDF ones come from the reader tables (fuzz-dictionaries).

usage: make_corpus.py <source root> <output folder>
"""
import hashlib
import json
import pathlib
import re
import struct
import sys

RAW = re.compile(r'R"([^(\s"\\]{0,16})\((.*?)\)\1"', re.S)
# Ordinary literals (adjacent ones joined) that open an XML document; many
# URDF and MJCF fixtures are built from such pieces.
PLAIN = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'"}


def plain_xml(text):
    for m in re.finditer(r'(?:"(?:[^"\\\n]|\\.)*"\s*)+', text):
        joined = "".join(PLAIN.findall(m.group(0)))
        joined = re.sub(r"\\(.)", lambda e: ESCAPES.get(e.group(1), e.group(1)), joined)
        if joined.startswith(("<robot", "<mujoco")):
            yield joined


def fixtures(root):
    for folder in ("tests", "testing"):
        for path in sorted(root.glob(f"src/**/{folder}/*")):
            if path.suffix in (".cpp", ".h"):
                text = path.read_text(errors="replace")
                for m in RAW.finditer(text):
                    yield m.group(2)
                yield from plain_xml(text)


def kind(text):
    s = text.lstrip()
    if s.startswith("#usda"):
        return "usda"
    if s.startswith("solid"):
        return "mesh_stl"
    if re.match(r"<\?xml[^>]*>\s*<COLLADA|<COLLADA", s):
        return "mesh_dae"
    if re.match(r"(<\?xml[^>]*>\s*)?<mujoco", s):
        return "mjcf"
    if re.match(r"(<\?xml[^>]*>\s*)?<robot", s):
        return "urdf"
    if re.search(r"^\s*(v|f|vn|vt|o|g|mtllib|usemtl) ", s, re.M) and not s.startswith(("{", "<")):
        return "mesh_obj"
    if s.startswith("{"):
        try:
            doc = json.loads(s)
        except ValueError:
            return "json_text"
        if isinstance(doc, dict) and "asset" in doc:
            return "mesh_gltf"
        return "kvx_json"
    return None


def msgpack(value):
    """A minimal MessagePack encoder for JSON values."""
    if value is None:
        return b"\xc0"
    if value is True:
        return b"\xc3"
    if value is False:
        return b"\xc2"
    if isinstance(value, int):
        if 0 <= value < 128:
            return bytes([value])
        if -32 <= value < 0:
            return struct.pack("b", value)
        return b"\xd3" + struct.pack(">q", value) if value < 0 else b"\xcf" + struct.pack(">Q", value)
    if isinstance(value, float):
        return b"\xcb" + struct.pack(">d", value)
    if isinstance(value, str):
        raw = value.encode(errors="surrogatepass")
        return (bytes([0xA0 | len(raw)]) if len(raw) < 32 else b"\xdb" + struct.pack(">I", len(raw))) + raw
    if isinstance(value, list):
        head = bytes([0x90 | len(value)]) if len(value) < 16 else b"\xdd" + struct.pack(">I", len(value))
        return head + b"".join(msgpack(v) for v in value)
    head = bytes([0x80 | len(value)]) if len(value) < 16 else b"\xdf" + struct.pack(">I", len(value))
    return head + b"".join(msgpack(k) + msgpack(v) for k, v in value.items())


def binary_stl(text):
    """The triangles of an ASCII STL as a binary STL."""
    numbers = re.findall(r"vertex\s+(\S+)\s+(\S+)\s+(\S+)", text)
    try:
        points = [tuple(float(x) for x in p) for p in numbers]
    except ValueError:
        return None
    tris = [points[i:i + 3] for i in range(0, len(points) - len(points) % 3, 3)]
    out = b"\0" * 80 + struct.pack("<I", len(tris))
    for t in tris:
        out += struct.pack("<3f", 0, 0, 0) + b"".join(struct.pack("<3f", *p) for p in t) + b"\0\0"
    return out


def glb(text):
    """A glTF JSON fixture in a GLB container (its buffers stay data URIs)."""
    raw = text.encode()
    raw += b" " * (-len(raw) % 4)
    chunk = struct.pack("<I4s", len(raw), b"JSON") + raw
    return struct.pack("<4sII", b"glTF", 2, 12 + len(chunk)) + chunk


def main():
    root, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    seeds = {}
    for text in fixtures(root):
        k = kind(text)
        if k is None:
            continue
        data = text.encode()
        if k == "kvx_json":
            seeds.setdefault("kvx_json_world", []).append(data)
            seeds.setdefault("kvx_json_kvxx", []).append(data)
            seeds.setdefault("kvx_msgpack", []).append(msgpack(json.loads(text)))
        elif k == "json_text":
            continue
        else:
            seeds.setdefault(k, []).append(data)
        if k == "mesh_stl":
            b = binary_stl(text)
            if b:
                seeds["mesh_stl"].append(b)
        if k == "mesh_gltf":
            seeds.setdefault("mesh_glb", []).append(glb(text))
    words = {}
    for target, items in sorted(seeds.items()):
        folder = out / "corpus" / target
        folder.mkdir(parents=True, exist_ok=True)
        for data in items:
            (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)
        text = b"\n".join(items).decode(errors="replace")
        if target in ("kvx_json_world", "kvx_json_kvxx", "mesh_gltf"):
            found = set(re.findall(r'"[A-Za-z_][A-Za-z0-9_]*"', text))
        elif target == "mesh_dae":
            found = {f'"<{w}"' for w in re.findall(r"<([A-Za-z_][\w]*)", text)}
            found |= {f'" {w}=\\""' for w in re.findall(r"\s([A-Za-z_]\w*)=", text)}
        elif target in ("usda", "mesh_obj"):
            found = {f'"{w}"' for w in re.findall(r"[A-Za-z_][A-Za-z0-9_:]*", text)}
        else:
            continue
        words[target] = sorted(found)
    for target, items in words.items():
        (out / f"{target}.dict").write_text("".join(f"{w}\n" for w in items))
    for target, items in sorted(seeds.items()):
        print(f"{target}: {len(items)} seeds")


if __name__ == "__main__":
    main()
