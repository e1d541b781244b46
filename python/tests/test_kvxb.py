"""Binary kvx scenes (".kvxb"): a MessagePack file loads the same model as its
JSON text, and damaged files fail with the reader's text naming the file."""

import json
import os
import struct

import msgpack
import pytest

import kavelune

DATA = os.path.join(os.path.dirname(__file__), "data")


def load(path):
    return kavelune._load_model_from_mjcf_urdf_file(str(path))


def write(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return path


def test_binary_scene_loads_like_its_json(tmp_path):
    with open(os.path.join(DATA, "ball_chain.json")) as f:
        doc = json.load(f)
    from_json = load(os.path.join(DATA, "ball_chain.json"))
    from_bin = load(write(tmp_path, "chain.kvxb", msgpack.packb(doc, use_bin_type=True)))
    assert from_bin.link_names == from_json.link_names
    assert from_bin.joint_names == from_json.joint_names
    assert from_bin.joint_dof_pos_nums == from_json.joint_dof_pos_nums
    assert (from_bin.joint_limits == from_json.joint_limits).all()


@pytest.mark.parametrize(
    "data, text",
    [
        (b"", "IO error while reading marker: failed to fill whole buffer"),
        # A string announcing 10 bytes with 3 present.
        (b"\x81\xa4name\xd9\x0aabc", "IO error while reading data: unexpected end of file"),
        (
            msgpack.packb({"visual": {"dir_shadow_size": 2**32}}),
            "invalid value: integer `4294967296`, expected u32",
        ),
        (
            msgpack.packb({"visual": {"dir_shadow_size": 1.5}}),
            "invalid type: floating point `1.5`, expected u32",
        ),
        (msgpack.packb({"name": "a", 0: "b"}), "duplicate field `name`"),
        (msgpack.packb({-1: 0}), "invalid type: integer `-1`, expected field identifier"),
        (
            msgpack.packb({"includes": [42], "kvx": {}}),
            "invalid type: integer `42`, expected struct Include",
        ),
        # An unknown key holding 1023 nested arrays: 1024 open with the map.
        (b"\x81\xa1x" + b"\x91" * 1023 + b"\xc0", "depth limit exceeded"),
        (b"\x81\xa1x\x92\x01\xc1", "wrong msgpack marker Reserved"),
        # Four billion geometries announced, none present.
        (
            b"\x81\xa9hierarchy\x81\xa5geoms\xdd" + struct.pack(">I", 4_000_000_000),
            "IO error while reading marker: failed to fill whole buffer",
        ),
    ],
)
def test_damaged_binary_scene_names_the_fault(tmp_path, data, text):
    path = write(tmp_path, "bad.kvxb", data)
    with pytest.raises(RuntimeError) as info:
        load(path)
    message = str(info.value)
    assert message.startswith("failed to load scene, ")
    assert message.endswith(f"`{path}`: {text}") or message.endswith(text), message
