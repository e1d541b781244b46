"""`kavelune.coacd`: argument conversion, the submodule, the report objects
and the GIL released during a decomposition. Built only where the
decomposition library is part of the build."""

import math
import os
import sys

import pytest

import kavelune

coacd = getattr(kavelune, "coacd", None)
pytestmark = pytest.mark.skipif(coacd is None, reason="built without the decomposition library")


def write_torus(path, rings=24, sides=12, big=1.0, small=0.35):
    """A closed torus as OBJ: non-convex, so it splits into several parts."""
    lines = []
    for i in range(rings):
        u = 2 * math.pi * i / rings
        for j in range(sides):
            v = 2 * math.pi * j / sides
            r = big + small * math.cos(v)
            lines.append(f"v {r * math.cos(u):.6f} {r * math.sin(u):.6f} {small * math.sin(v):.6f}")
    for i in range(rings):
        for j in range(sides):
            a = i * sides + j + 1
            b = ((i + 1) % rings) * sides + j + 1
            c = ((i + 1) % rings) * sides + (j + 1) % sides + 1
            d = i * sides + (j + 1) % sides + 1
            lines.append(f"f {a} {b} {c}")
            lines.append(f"f {a} {c} {d}")
    path.write_text("\n".join(lines) + "\n")
    return str(path)


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: coacd.decompose("m.obj", 0.1), TypeError, "decompose() takes at most 1 positional argument (2 given)"),
        (lambda: coacd.decompose(1), TypeError, "argument 'path': "),
        (lambda: coacd.decompose("m.obj", max_convex_hull=2**31), OverflowError, None),
        (lambda: coacd.decompose("m.obj", dry_run=1), TypeError, "argument 'dry_run': "),
        (lambda: coacd.decompose("m.obj", threshold="x"), TypeError, "argument 'threshold': "),
        (lambda: coacd.decompose("m.obj", output="out.ply"), ValueError,
         "output 'out.ply' has unsupported extension '.ply'; only .obj and .stl are supported for explicit file output"),
    ],
)
def test_decompose_argument_errors(call, error, text):
    with pytest.raises(error) as e:
        call()
    if text is not None:
        assert str(e.value).startswith(text)


def test_submodule_and_report_classes():
    assert sys.modules["kavelune.coacd"] is coacd and coacd.__name__ == "coacd"
    assert coacd.decompose.__module__ == "coacd"
    assert coacd.__all__ == ["decompose", "DecomposeReport", "FileReport", "MeshReport"]
    assert coacd.MeshReport.__module__ == "kavelune.coacd"
    for cls in (coacd.MeshReport, coacd.FileReport, coacd.DecomposeReport):
        with pytest.raises(TypeError):
            type("Derived", (cls,), {})
        with pytest.raises(TypeError, match="No constructor defined for"):
            cls()


def test_dry_run_reports_planned_parts_and_hands_out_the_same_objects(tmp_path):
    mesh = write_torus(tmp_path / "torus.obj")
    r = coacd.decompose(mesh, dry_run=True, max_convex_hull=4)
    assert r.files[0] is r.files[0]
    f = r.files[0]
    assert f.path.endswith("torus.obj") and f.fatal_error is None
    assert f.meshes[0] is f.meshes[0]
    m = f.meshes[0]
    assert m.skipped_reason == "" and m.part_count >= 2
    assert len(m.part_files) >= 1
    assert sorted(p.name for p in tmp_path.iterdir()) == ["torus.obj"]


def test_gil_is_released_during_decompose(tmp_path):
    from test_binding_layer import assert_other_thread_keeps_counting

    mesh = write_torus(tmp_path / "torus.obj")  # about half a second
    assert_other_thread_keeps_counting(lambda: coacd.decompose(mesh, dry_run=True, max_convex_hull=4))


def test_an_undecodable_file_name_is_reported_with_replacement_characters(tmp_path):
    # The file is found by walking its directory; its name holds byte 0xFF,
    # which is no UTF-8.
    text = open(write_torus(tmp_path / "source.txt", rings=8, sides=6)).read()
    os.remove(tmp_path / "source.txt")
    with open(os.path.join(os.fsencode(tmp_path), b"bad\xffname.obj"), "w") as f:
        f.write(text)
    r = coacd.decompose(str(tmp_path), dry_run=True, max_convex_hull=2)
    (report,) = r.files
    assert report.path.endswith("bad\ufffdname.obj") and report.fatal_error is None
