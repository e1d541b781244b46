"""`kavelune.low`: the low-level model's lists and the raw dof writers of
`LowData`, and `kavelune.kvx.DampingType` of actuators."""

import math
import os
import subprocess
import sys

import numpy as np
import pytest

import kavelune
from scene_support import REAL, raises


# A mocap sphere, a free cube mesh (cooked into a convex hull), a ball joint
# with friction loss carrying a z capsule (half length 1, radius 0.5) and a
# hinged thin capsule; the cube and the ball's body never collide.
SCENE = """<mujoco>
<asset><mesh name="cube" vertex="-1 -1 -1 1 -1 -1 -1 1 -1 1 1 -1 -1 -1 1 1 -1 1 -1 1 1 1 1 1"/></asset>
<worldbody>
  <body mocap="true" pos="0 0 3"><geom type="sphere" size="0.05"/></body>
  <body name="cube"><freejoint/><geom type="mesh" mesh="cube" mass="1"/></body>
  <body name="ball" pos="0 0 5"><joint type="ball" frictionloss="0.5"/>
    <geom type="capsule" size="0.5 1" mass="1"/>
    <body><joint type="hinge" axis="0 1 0"/><geom type="capsule" size="0.05 0.2" mass="1"/></body>
  </body>
</worldbody>
<contact><exclude body1="cube" body2="ball"/></contact>
</mujoco>"""


@pytest.fixture(scope="module")
def model():
    return kavelune.load_mjcf_str(SCENE)


def test_colliders(model):
    low = model.low
    cols = low.colliders
    assert [c.shape for c in cols] == [0, 7, 2, 2]
    sphere, hull, capsule, thin = cols
    assert sphere.size == pytest.approx([0.05, 0.0, 0.0]) and sphere.asset_index == 0
    assert (sphere.parent.ty, sphere.parent.index) == ("mocap", 0)
    assert thin.size == pytest.approx([0.2, 0.05, 0.0]) and capsule.size == pytest.approx([1, 0.5, 0])
    assert all(c.mesh_scale == [1.0, 1.0, 1.0] for c in cols)
    assert hull.parent.ty == "link" and hull.asset_index == 0 and hull.size == [0.0, 0.0, 0.0]
    assert len(sphere.friction) == 3 and isinstance(sphere.contact_force, kavelune.low.ForceDesc)
    # New lists of new records on every read.
    again = low.colliders
    assert again is not cols and all(a is not b for a, b in zip(again, cols))
    assert model.low.pairs_to_ignore == [(1, 2)]
    assert all(type(i) is int for pair in low.pairs_to_ignore for i in pair)


def test_collider_bounds(model):
    bounds = model.low.collider_local_aabbs
    assert [b.collider_index for b in bounds] == [0, 1, 2, 3]
    assert not any(b.is_plane for b in bounds)
    assert bounds[2].min == pytest.approx([-0.5, -0.5, -1.5]) and bounds[2].max == pytest.approx(
        [0.5, 0.5, 1.5])
    assert bounds[1].min == pytest.approx([-1, -1, -1]) and bounds[1].max == pytest.approx([1, 1, 1])
    plane = kavelune.load_mjcf_str('<mujoco><worldbody><geom type="plane" size="1 1 1"/>'
                                   "</worldbody></mujoco>")
    (b,) = plane.low.collider_local_aabbs
    assert b.is_plane and b.min == [0.0] * 3 and b.max == [0.0] * 3


def hull_polygons(hull):
    """The hull's faces as corner arrays, each checked to be a convex polygon
    on its own plane, counter-clockwise seen from outside."""
    pts = np.array(hull.points)
    starts = hull.face_indices_start + [len(hull.face_vertex_indices)]
    assert len(hull.bounding_planes) == len(hull.face_indices_start)
    faces = []
    for plane, lo, hi in zip(hull.bounding_planes, starts, starts[1:]):
        corners = pts[hull.face_vertex_indices[lo:hi]]
        n = np.array(plane.normal)
        assert np.linalg.norm(n) == pytest.approx(1, abs=1e-5)
        assert len({tuple(c) for c in corners}) == len(corners) >= 3
        assert corners @ n == pytest.approx(np.full(len(corners), corners[0] @ n), abs=1e-5)
        # Every turn agrees with the outward normal: convex and
        # counter-clockwise seen from outside.
        for i in range(len(corners)):
            a, b, c = corners[i], corners[(i + 1) % len(corners)], corners[(i + 2) % len(corners)]
            assert np.cross(b - a, c - b) @ n > 1e-6
        # A supporting plane: no point of the hull lies beyond it.
        assert np.all(pts @ n <= corners[0] @ n + 1e-5)
        faces.append(corners)
    return faces


def test_convex_hulls(model):
    (hull,) = model.low.convex_hulls
    assert len(hull.points) == 8
    assert sorted(map(tuple, hull.points)) == sorted(
        (x, y, z) for x in (-1.0, 1.0) for y in (-1.0, 1.0) for z in (-1.0, 1.0))
    # One quadrilateral per side, not the stored triangles.
    assert hull.face_indices_start == [0, 4, 8, 12, 16, 20]
    assert len(hull.face_vertex_indices) == 24
    faces = hull_polygons(hull)
    normals = {tuple(np.round(p.normal).astype(int)) for p in hull.bounding_planes}
    assert len(normals) == 6 and all(abs(p.offset) == pytest.approx(1) for p in hull.bounding_planes)
    assert all(len(f) == 4 for f in faces)
    assert hull.volume == pytest.approx(8, rel=1e-5) and hull.center == pytest.approx([0, 0, 0], abs=1e-6)


HEXAGON = [(math.cos(k * math.pi / 3), math.sin(k * math.pi / 3)) for k in range(6)]


@pytest.mark.parametrize("vertices, sizes", [
    # A hexagonal prism: two hexagons and six rectangles.
    ([(x, y, z) for x, y in HEXAGON for z in (0, 1)], [4] * 6 + [6] * 2),
    # A tetrahedron keeps its triangles.
    ([(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)], [3] * 4),
    # A square pyramid: one square and four triangles.
    ([(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0), (0.5, 0.5, 1)], [3] * 4 + [4]),
    # A tall thin 40-sided rod: the ends' corners are close together but
    # every one of them is a corner.
    ([(0.1 * math.cos(k * math.pi / 20), 0.1 * math.sin(k * math.pi / 20), z)
      for k in range(40) for z in (0, 2)], [4] * 40 + [40] * 2),
])
def test_hull_faces_are_polygons(vertices, sizes):
    flat = " ".join(f"{c:.9g}" for v in vertices for c in v)
    m = kavelune.load_mjcf_str(f'<mujoco><asset><mesh name="m" vertex="{flat}"/></asset>'
                               '<worldbody><body><freejoint/><geom type="mesh" mesh="m"/></body>'
                               "</worldbody></mujoco>")
    (hull,) = m.low.convex_hulls
    assert sorted(len(f) for f in hull_polygons(hull)) == sizes


def test_dof_lists(model):
    low = model.low
    losses = low.friction_losses
    assert [(f.dof_vel_index, f.friction_loss) for f in losses] == [(6, 0.5), (7, 0.5), (8, 0.5)]
    # 6 free dofs, 3 ball dofs, 1 hinge.
    assert len(low.dof_force_dampings) == 10
    links = len(low.link_joint_translations) // 3
    inertias = low.link_inertias
    assert len(inertias) == 10 * links and len(low.link_joint_rotations) == 9 * links
    # The first value of each link's ten is its mass: three bodies of 1 kg.
    assert sum(inertias[0::10]) == pytest.approx(3) and inertias[0] == 0
    # Every low-level link but the world link carries exactly one joint.
    assert len(low.joint_axes) == 3 * (links - 1)
    assert [m.pose for m in low.mocaps] == [[0, 0, 3, 0, 0, 0, 1]]
    assert [(l.ty, l.num) for l in low.link_low_maps][0] == ("mocap", 1)
    limit_model = kavelune.load_mjcf_str(
        '<mujoco><compiler angle="radian"/><worldbody><body>'
        '<joint type="hinge" range="-1 1" limited="true"/>'
        '<geom type="sphere" size="0.1" mass="1"/></body></worldbody></mujoco>')
    (lim,) = limit_model.low.dof_limits
    assert (lim.lower, lim.upper) == pytest.approx((-1, 1))
    first, second = lim.force, lim.force
    assert first is not second and first.coeff == second.coeff and len(first.coeff) == 7
    assert isinstance(first.force_type, kavelune.low.ForceType)
    with pytest.raises(AttributeError):
        lim.lower = 0


def test_constraints_report_switch(model):
    low = model.low
    assert low.constraints_report is False
    low.constraints_report = True
    assert model.low.constraints_report is True
    low.constraints_report = False


def scene_data(model, batch=None):
    return kavelune.SceneData(model) if batch is None else kavelune.SceneData(model, batch=[batch])


def test_unchecked_writers(model):
    nq, nv = model.num_dof_pos, model.num_dof_vel
    d = scene_data(model)
    pos = d.low.dof_positions.copy()
    pos[7:11] = [0, 0, 0, 2]  # the ball quaternion, not normalised
    d.low.set_dof_positions_unchecked(pos.reshape(1, nq))
    np.testing.assert_array_equal(d.low.dof_positions, pos)
    np.testing.assert_array_equal(d.dof_pos, pos)

    b = scene_data(model, 4)
    vels = np.arange(4 * nv, dtype=REAL).reshape(4, nv)
    b.low.dof_velocities = vels
    np.testing.assert_array_equal(b.low.dof_velocities, vels)
    # A Fortran-ordered array is read in row order: world k gets row k.
    b.low.dof_velocities = np.asfortranarray(vels[::-1])
    np.testing.assert_array_equal(b.dof_vel, vels[::-1])
    b.low.dof_velocities = np.asfortranarray(vels.astype(np.float64))
    np.testing.assert_array_equal(b.dof_vel, vels)
    b.low.dof_velocities = np.asfortranarray(vels[::-1])
    before = b.dof_vel.copy()
    for bad, exc in [(np.zeros(2 * nv, dtype=REAL), ValueError),
                     (np.zeros(4 * nv + 1, dtype=REAL), ValueError),
                     (np.zeros(8 * nv, dtype=REAL)[::2], TypeError)]:
        with pytest.raises(exc):
            b.low.dof_velocities = bad
    raises(TypeError, "The given array is not contiguous",
           lambda: setattr(b.low, "dof_velocities", np.zeros(8 * nv, dtype=REAL)[::2]))
    np.testing.assert_array_equal(b.dof_vel, before)


def test_debug_constraints(model):
    d = scene_data(model)
    c = d.low.get_debug_constraints()
    assert (c.num_equations, c.num_unilaterals, c.num_active_contacts) == (0, 0, 0)
    raises(IndexError, "This API is not supported in batched data",
           lambda: scene_data(model, 2).low.get_debug_constraints())
    # A sphere resting on a plane, stepped with reports on.
    rest = kavelune.load_mjcf_str(
        '<mujoco><worldbody><geom type="plane" size="5 5 1"/>'
        '<body pos="0 0 0.1"><freejoint/><geom type="sphere" size="0.1" mass="1"/></body>'
        "</worldbody></mujoco>")
    rest.low.constraints_report = True
    d = scene_data(rest)
    rest.step_n(d, 20)
    c = d.low.get_debug_constraints()
    assert c.num_active_contacts >= 1 and c.num_unilaterals >= 1


def test_actuator_damping_type():
    m = kavelune.load_mjcf_str(
        '<mujoco><worldbody><body><joint name="j" type="hinge"/>'
        '<geom type="sphere" size="0.1" mass="1"/></body></worldbody>'
        '<actuator><position joint="j" kp="10" kv="1"/><position joint="j" kp="10" dampratio="1"/>'
        "</actuator></mujoco>")
    kv, ratio = (a.damping_type for a in m.actuators)
    DampingType = kavelune.kvx.DampingType
    assert kv == DampingType.Kv and ratio == DampingType.Dampratio and int(ratio) == 1
    assert repr(kv) == "DampingType.Kv" and kv is not m.actuators[0].damping_type


@pytest.mark.skipif(not hasattr(kavelune, "coacd"), reason="built without decomposition")
def test_decompose_report_path_with_undecodable_byte(tmp_path):
    folder = os.fsencode(tmp_path) + b"/bad\xffname"
    os.mkdir(folder)
    with open(folder + b"/m.obj", "wb") as f:
        f.write(b"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n")
    # The run is given the (decodable) parent; the file is found below it.
    code = ("import kavelune, sys\n"
            "r = kavelune.coacd.decompose(sys.argv[1], dry_run=True)\n"
            "print(ascii([f.path for f in r.files]))\n")
    out = subprocess.run([sys.executable, "-c", code, str(tmp_path)], capture_output=True,
                         text=True, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert out.returncode == 0, out.stderr
    assert "\\ufffd" in out.stdout


def test_constraint_and_actuator_lists():
    m = kavelune.load_mjcf_str(
        '<mujoco><compiler angle="radian"/><worldbody>'
        '<body name="a"><joint name="ja" type="hinge"/><geom type="sphere" size="0.1" mass="1"/></body>'
        '<body name="b" pos="1 0 0"><joint name="jb" type="hinge"/>'
        '<geom type="sphere" size="0.1" mass="1"/></body></worldbody>'
        '<equality><joint joint1="ja" joint2="jb" polycoef="0 2 0 0 0"/>'
        '<connect body1="a" body2="b" anchor="0 0 0"/></equality>'
        '<tendon><fixed name="t" limited="true" range="-1 1"><joint joint="ja" coef="1"/>'
        '<joint joint="jb" coef="-1"/></fixed></tendon>'
        '<actuator><motor joint="ja" ctrlrange="-1 1" ctrllimited="true"/>'
        '<position tendon="t" kp="5"/></actuator></mujoco>')
    low = m.low
    (eq,) = low.equality_joints
    assert (eq.joint_a, eq.joint_b, eq.polycoeff, eq.active) == (0, 1, [0, 2, 0, 0, 0], True)
    (con,) = low.equality_connects
    assert (con.entity_a.ty, con.entity_a.index, con.entity_b.index) == ("link", 1, 2)
    assert low.equality_welds == []
    (tendon,) = low.dof_tendons
    assert [(n.dof_vel_index, n.weight) for n in tendon.nodes] == [(0, 1.0), (1, -1.0)]
    (limit,) = low.tendon_limits
    assert (limit.tendon_index, limit.lower, limit.upper) == (0, -1, 1)
    motor, servo = low.actuators
    assert (motor.target.target_type, motor.target.target_id) == ("joint", 0)
    assert motor.control_range == [-1, 1] and motor.force_range == [-math.inf, math.inf]
    assert servo.target.target_type == "tendon" and servo.gain == 5
    assert servo.damping_type == kavelune.kvx.DampingType.Kv


def test_contact_sensors():
    m = kavelune.load_mjcf_str(
        '<mujoco><worldbody><geom name="floor" type="plane" size="5 5 1"/>'
        '<body pos="0 0 0.1"><freejoint/><geom name="ball" type="sphere" size="0.1" mass="1"/>'
        '</body></worldbody><sensor><contact name="touching" geom1="ball" geom2="floor" num="2" '
        'data="found force" reduce="mindist"/></sensor></mujoco>')
    (s,) = m.low.low_contact_sensors
    assert (s.name, s.reduce, s.max_num) == ("touching", "mindist", 2)
    assert [sorted(p) for p in s.collider_pairs] == [[0, 1]]
    assert all(type(i) is int for i in s.collider_pairs[0])
    assert (s.report.found, s.report.force, s.report.torque) == (True, True, False)
    assert kavelune.load_mjcf_str("<mujoco><worldbody/></mujoco>").low.low_contact_sensors == []
