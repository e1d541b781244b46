"""A file of random bytes, whatever reader its extension picks, fails the load
with a Python exception naming the file; it never crashes the interpreter.

Scene files are loaded directly; mesh files through an MJCF scene that uses
them, so the error has to name the mesh file, not only the scene. Where a
reader's own text does not name the file, the exception's note (printed
under the message in a traceback) does."""

import random

import kavelune
import pytest

SCENE_EXTENSIONS = ["xml", "urdf", "URDF", "usd", "usda", "usdc", "json", "kvxb"]
MESH_EXTENSIONS = ["stl", "obj", "dae", "gltf", "glb"]
# Sizes around the readers' headers (an 84-byte binary STL header, a
# 12-byte GLB header, an 88-byte crate bootstrap) and well past them.
SIZES = [0, 1, 11, 12, 84, 88, 100, 1000, 65536]


def random_bytes(seed, size, ext):
    rng = random.Random(f"{ext}-{seed}-{size}")
    data = bytearray(rng.getrandbits(8) for _ in range(size))
    # Half the files start like the real thing, so the readers get past
    # their first check.
    heads = {
        "usdc": b"PXR-USDC\x00\x08\x00",
        "usd": b"#usda 1.0\n",
        "usda": b"#usda 1.0\n",
        "glb": b"glTF\x02\x00\x00\x00",
        "stl": b"solid x\n",
        "dae": b"<?xml version='1.0'?><COLLADA",
        "gltf": b'{"asset": {"version": "2.0"}, "meshes": [',
        "xml": b"<mujoco><worldbody>",
        "urdf": b"<robot name='r'><link name='",
        "URDF": b"<robot name='r'><link name='",
        "json": b'{"hierarchy": ',
    }
    head = heads.get(ext)
    if head and seed % 2 and size >= len(head):
        data[: len(head)] = head
    return bytes(data)


def assert_named(info, path):
    text = "\n".join([str(info.value), *getattr(info.value, "__notes__", [])])
    assert str(path) in text, text


@pytest.mark.parametrize("ext", SCENE_EXTENSIONS)
def test_random_scene_file_raises_naming_it(tmp_path, ext):
    for seed in range(4):
        for size in SIZES:
            path = tmp_path / f"random{seed}_{size}.{ext}"
            path.write_bytes(random_bytes(seed, size, ext))
            with pytest.raises(RuntimeError) as info:
                kavelune._load_model_from_mjcf_urdf_file(str(path))
            assert_named(info, path)


@pytest.mark.parametrize("ext", MESH_EXTENSIONS)
def test_random_mesh_file_raises_naming_it(tmp_path, ext):
    scene = tmp_path / "scene.xml"
    for seed in range(4):
        for size in SIZES:
            mesh = tmp_path / f"random{seed}_{size}.{ext}"
            mesh.write_bytes(random_bytes(seed, size, ext))
            scene.write_text(
                f'<mujoco><asset><mesh name="m" file="{mesh.name}"/></asset>'
                '<worldbody><body><freejoint/><geom type="mesh" mesh="m"/></body>'
                "</worldbody></mujoco>"
            )
            with pytest.raises(RuntimeError) as info:
                kavelune._load_model_from_mjcf_urdf_file(str(scene))
            assert_named(info, mesh)
