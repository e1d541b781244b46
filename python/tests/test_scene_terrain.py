"""Height sampling through a height-field geom and the terrain scanner: the
bilinear grid, its edges, the heading-aligned scan points, the output shapes
and the argument checks."""

import json
import math

import numpy as np
import pytest

import kavelune
from scene_support import REAL, raises


pytestmark = pytest.mark.skipif(
    not hasattr(getattr(kavelune, "GeomHField", None), "sample_height"),
    reason="needs the GeomHField class")


def scene(tmp_path, name, z=0.0, ramp=False):
    # 5 columns x 4 rows over x in [-4, 4], y in [-3, 3] (cells of 2 m). The
    # loader normalises the samples to [0, height_scale]: flat samples give 0,
    # the ramp gives (x + 4) / 32 rising along x. The geom sits at height z;
    # a free 1 kg base starts at (3, 4, 1).
    values = [float(i % 5) for i in range(20)] if ramp else [0.0] * 20
    doc = {
        "name": name,
        "assets": {"hfields": {"ground": {
            "ncol": 5, "nrow": 4, "size": [4, 3], "height_scale": 0.25,
            "source_type": {"Buffer": {"hfield": values, "name": "ground"}}}}},
        "hierarchy": {
            "geoms": [{"name": "ground", "shape": "HField", "hfield": "ground",
                       "position": [0, 0, z]}],
            "bodies": [{"free": {"name": "base_free", "friction_loss": 0, "armature": 0},
                        "link": {"name": "base", "local_translation": [3, 4, 1], "geoms": [{
                            "name": "base_geom", "shape": "Box", "size": [0.1, 0.1, 0.1],
                            "inertial": {"mass": 1, "pos": [0, 0, 0],
                                         "diag_inertia": [0.01, 0.01, 0.01]}}]}}]}}
    path = tmp_path / f"{name}.json"
    path.write_text(json.dumps(doc))
    return kavelune._load_model_from_mjcf_urdf_file(str(path))


def ramp_h(x):
    return (min(max(x, -4), 4) + 4) / 32


def placed(m, xyz=(3, 4, 1), yaw=0.0, batch=None):
    d = kavelune.SceneData(m) if batch is None else kavelune.SceneData(m, batch=[batch])
    pos = np.array([*xyz, 0, 0, math.sin(yaw / 2), math.cos(yaw / 2)], dtype=REAL)
    d.set_dof_pos(pos, m)
    m.forward_kinematic(d)
    return d


def test_scan_heights_and_clearances(tmp_path):
    flat = scene(tmp_path, "flat", z=0.25)
    offsets = np.array([[0, 0], [1, 0], [-2, 3], [50, -50]], dtype=REAL)
    d = placed(flat)
    ground, base = flat.get_geom("ground"), flat.get_link("base")
    height = kavelune.TerrainScanner(ground, base, offsets)
    clearance = kavelune.TerrainScanner(ground, base, offsets, output="clearance")
    np.testing.assert_allclose(height.scan(d), [0.25] * 4, atol=1e-6)
    np.testing.assert_allclose(clearance.scan(d), [0.75] * 4, atol=1e-6)
    raised = scene(tmp_path, "raised", z=1.25)
    scanner = kavelune.TerrainScanner(raised.get_geom("ground"), raised.get_link("base"), offsets)
    np.testing.assert_allclose(scanner.scan(placed(raised)), [1.25] * 4, atol=1e-6)


def test_scan_points_turn_with_the_heading(tmp_path):
    ramp = scene(tmp_path, "ramp", ramp=True)
    offsets = np.array([[1, 0], [0, 1]], dtype=REAL)
    scanner = kavelune.TerrainScanner(ramp.get_geom("ground"), ramp.get_link("base"), offsets)
    b = kavelune.SceneData(ramp, batch=[2])
    pos = np.array([[3, 4, 1, 0, 0, 0, 1],
                    [3, 4, 1, 0, 0, math.sin(math.pi / 4), math.cos(math.pi / 4)]], dtype=REAL)
    b.set_dof_pos(pos, ramp)
    ramp.forward_kinematic(b)
    out = np.empty((2, 2), dtype=REAL)
    assert scanner.scan(b, out=out) is out
    # Unturned: (4, 4) and (3, 5); turned +90 deg: (3, 5) and (2, 4).
    np.testing.assert_allclose(out, [[ramp_h(4), ramp_h(3)], [ramp_h(3), ramp_h(2)]], atol=1e-6)
    geom = ramp.get_geom("ground")
    np.testing.assert_allclose(geom.sample_height(b[1], [[3, 5]]), [ramp_h(3)], atol=1e-6)
    # Rolling the frame leaves the scan points aligned with the world axes.
    rolled = placed(ramp, yaw=0.0)
    pos = np.array([3, 4, 1, math.sin(0.3), 0, 0, math.cos(0.3)], dtype=REAL)
    rolled.set_dof_pos(pos, ramp)
    ramp.forward_kinematic(rolled)
    np.testing.assert_allclose(scanner.scan(rolled), [ramp_h(4), ramp_h(3)], atol=1e-6)


def test_sample_height_layouts(tmp_path):
    ramp = scene(tmp_path, "ramp", ramp=True)
    geom = ramp.get_geom("ground")
    b = placed(ramp, batch=8)
    xs = np.linspace(-5, 5, 5)
    shared = np.stack([xs, np.zeros(5)], axis=1).astype(REAL)
    expect = [ramp_h(x) for x in xs]
    got = geom.sample_height(b, shared)
    assert got.shape == (8, 5)
    np.testing.assert_allclose(got, [expect] * 8, atol=1e-6)
    per_world = np.stack([shared + [0, w * 0.1] for w in range(8)]).astype(REAL)
    per_world[3, :, 0] = 4.0
    got = geom.sample_height(b, per_world)
    assert got.shape == (8, 5)
    np.testing.assert_allclose(got[3], [0.25] * 5, atol=1e-6)
    np.testing.assert_allclose(got[0], expect, atol=1e-6)
    assert geom.sample_height(b, np.zeros((8, 2), dtype=REAL)).shape == (8, 8)
    assert geom.sample_height(b, np.zeros((3, 5, 2), dtype=REAL)).shape == (8, 15)
    assert geom.sample_height(b, np.zeros((0, 2), dtype=REAL)).shape == (8, 0)
    one = placed(ramp)
    assert geom.sample_height(one, [0, 0]).shape == (1,)
    assert geom.sample_height(one, np.zeros((4, 3, 2))).shape == (12,)
    out = np.empty((8, 5), dtype=REAL)
    assert geom.sample_height(b, shared, out=out) is out
    for bad in (np.zeros((5, 3)), np.float32(1)):
        raises(ValueError, "xy must have shape (..., 2)", lambda: geom.sample_height(b, bad))
    raises(TypeError, "The given array is not contiguous",
           lambda: geom.sample_height(b, np.zeros((5, 4), dtype=REAL)[:, ::2]))
    with pytest.raises(ValueError):
        geom.sample_height(b, shared, out=np.empty((8, 4), dtype=REAL))


def test_non_finite_points_sample_nan(tmp_path):
    ramp = scene(tmp_path, "ramp", ramp=True)
    got = ramp.get_geom("ground").sample_height(
        placed(ramp), [[math.nan, 0], [0, math.inf], [-math.inf, 0], [1e30, 0]])
    assert np.isnan(got[:3]).all() and got[3] == pytest.approx(0.25)


def test_scanner_arguments(tmp_path):
    m = scene(tmp_path, "flat")
    other = scene(tmp_path, "other")
    ground, base = m.get_geom("ground"), m.get_link("base")
    ok = np.zeros((3, 2), dtype=REAL)
    assert ground.hfield.index == m.get_hfield_index("ground") and ground.hfield.model is m
    raises(ValueError, 'unsupported alignment: "ro\\"ll", expected "yaw"',
           lambda: kavelune.TerrainScanner(ground, base, ok, alignment='ro"ll'))
    raises(ValueError, 'unsupported output: "depth", expected "height" or "clearance"',
           lambda: kavelune.TerrainScanner(ground, base, ok, output="depth"))
    raises(ValueError, "offsets must have shape (N, 2), got [3]",
           lambda: kavelune.TerrainScanner(ground, base, np.zeros(3)))
    raises(TypeError, "The given array is not contiguous",
           lambda: kavelune.TerrainScanner(ground, base, np.zeros((3, 4), dtype=REAL)[:, ::2]))
    raises(ValueError, "terrain and frame must belong to the same SceneModel",
           lambda: kavelune.TerrainScanner(ground, other.get_link("base"), ok))
    with pytest.raises(TypeError):
        kavelune.TerrainScanner(m.get_geom("base_geom"), base, ok)
    scanner = kavelune.TerrainScanner(ground, base, ok)
    raises(ValueError, "SceneData was made for a different SceneModel",
           lambda: scanner.scan(kavelune.SceneData(other)))
    raises(ValueError, "SceneData was made for a different SceneModel",
           lambda: ground.sample_height(kavelune.SceneData(other), ok))
