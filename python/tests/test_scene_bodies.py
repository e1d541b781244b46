"""Scene classes, part two: bodies and their dofs, the entity lists, the
option and report views, link net contact forces, and the release of models
with their entity objects."""

import gc
import math
import os
import resource

import numpy as np
import pytest

import kavelune
from scene_support import DATA, REAL, load, raises


@pytest.fixture(scope="module")
def arm():
    # A free 2 kg base with two hinged links (shoulder, elbow): 9 positions.
    return load("floating_arm.json")


def test_entity_objects_are_made_once(arm):
    body = arm.bodies[0]
    assert arm.bodies[0] is body and arm.bodies is not arm.bodies
    assert [l.index for l in arm.links] == [0, 1, 2]
    assert body.base_link is arm.links[0] and body.links == arm.links
    assert body.joints == arm.joints and body.num_joints == 2 and body.num_links == 3
    assert body.model is arm and body.index == 0 and body.name == "base"
    # The body's floating base is its own object, apart from the model's list.
    assert body.floatingbase is body.floatingbase
    assert body.floatingbase is not arm.floating_bases[0]
    assert body.floatingbase.index == arm.floating_bases[0].index == 0
    assert not body.is_mocap
    raises(TypeError, "No constructor defined for Body", kavelune.Body)
    assert load("pendulum.json").bodies[0].floatingbase is None


def test_body_lookup_by_name_or_local_index(arm):
    body = arm.bodies[0]
    assert body.get_link("forearm") is arm.links[2]
    assert body.get_link(0) is body.base_link
    assert body.get_joint(1) is arm.joints[1] and body.get_joint(np.uint8(0)) is arm.joints[0]
    assert body.get_joint(True) is arm.joints[1]
    for missing in ("nope", 2, 10**6):
        assert body.get_joint(missing) is None
    raises(RuntimeError, "Invalid argument type: <class 'float'>", lambda: body.get_link(1.5))
    raises(RuntimeError, "Invalid argument type: <class 'int'>", lambda: body.get_link(-1))


def test_body_dof_ranges(arm):
    body = arm.bodies[0]
    assert body.dof_pos_range() == slice(0, 9) and body.dof_pos_range(False) == slice(7, 9)
    assert body.dof_vel_range() == slice(0, 8) and body.dof_vel_range(include_floatingbase=False) == slice(6, 8)
    idx = body.get_dof_pos_indices()
    assert idx.dtype == np.uint32 and idx.tolist() == list(range(9))
    assert body.get_dof_vel_indices(False).tolist() == [6, 7]
    assert (body.num_joint_dof_pos, body.num_joint_dof_vel) == (2, 2)
    with pytest.raises(TypeError):
        body.dof_pos_range(1)
    # A body without a floating base: the flag changes nothing.
    chain = load("ball_chain.json").bodies[0]
    assert chain.dof_pos_range() == chain.dof_pos_range(False) == slice(0, 8)
    assert chain.dof_vel_range() == slice(0, 7)


def test_body_dof_writes(arm):
    body = arm.bodies[0]
    d = kavelune.SceneData(arm, batch=[4])
    rows = np.tile(np.array([0, 0, 1, 0, 0, 0, 1, 0.1, 0.2], dtype=REAL), (4, 1))
    rows[:, 7] = [0.1, 0.2, 0.3, 0.4]
    body.set_dof_pos(d, rows)
    assert d.dof_pos.tobytes() == rows.tobytes()
    assert body.get_joint_dof_pos(d).tolist() == d.dof_pos[:, body.dof_pos_range(False)].tolist()
    body.set_dof_pos(d, [0.5, 0.6] * 4, include_floatingbase=False)
    np.testing.assert_allclose(d.dof_pos[:, 7:], [[0.5, 0.6]] * 4, rtol=1e-6)
    assert d.dof_pos[:, :7].tobytes() == rows[:, :7].tobytes()
    before = d.dof_pos.copy()
    cases = [
        (ValueError, " data length 28 is not divisible by chunk size 9", rows.ravel()[:28]),
        (ValueError, "ParallelZip: inconsistent length (3 chunks for 4 worlds)", rows[:3]),
        (TypeError, "Can't extract `str` to `Vec`", "1"),
        (TypeError, "Expected a numpy array of floats. got <class 'dict'>", {}),
        (TypeError, "The given array is not contiguous", np.zeros((9, 4), dtype=REAL).T),
    ]
    for exc, text, values in cases:
        raises(exc, text, lambda v=values: body.set_dof_pos(d, v))
    bad = rows.copy()
    bad[2, 3:7] = [0, 0, 0, 0.5]
    raises(ValueError, "row 2: invalid dof pos format for body The floating base quaternion is invalid. "
           "[0.0, 0.0, 0.0, 0.5]", lambda: body.set_dof_pos(d, bad))
    raises(ValueError, "invalid dof pos format for body The floating base quaternion is invalid. "
           "[0.0, 0.0, 0.0, 0.5]", lambda: body.set_dof_pos(d[2], bad[2]))
    assert d.dof_pos.tobytes() == before.tobytes()
    # Velocities: no check; a single world takes one chunk.
    body.set_dof_vel(d[1], np.arange(8, dtype=np.float64))
    assert d.dof_vel[1].tolist() == list(range(8))
    body.set_dof_vel(d, [9.0, 9.0] * 4, False)
    assert d.dof_vel[:, 6:].tolist() == [[9, 9]] * 4 and d.dof_vel[1, :6].tolist() == list(range(6))
    box = load("box.json")
    raises(ValueError, "nothing to set: the body has no dof positions in this range",
           lambda: box.bodies[0].set_dof_pos(kavelune.SceneData(box), [], False))

    buf = np.empty((4, 2), dtype=REAL)
    assert body.get_joint_dof_vel(d, out=buf) is buf and (buf == 9).all()
    raises(ValueError, "output array shape [2] does not match expected shape [4, 2]",
           lambda: body.get_joint_dof_pos(d, out=np.empty(2, dtype=REAL)))


def test_body_pose(arm):
    body = arm.bodies[0]
    d = kavelune.SceneData(arm, batch=[2])
    arm.forward_kinematic(d)
    half = math.sqrt(0.5)
    body.set_dof_pos(d, [1, 2, 3, 0, 0, half, half, 0, 0] * 2)
    # The pose follows the dofs at the next forward pass only.
    assert body.get_position(d).tolist() == [[0, 0, 1]] * 2
    arm.forward_kinematic(d[1])
    np.testing.assert_allclose(body.get_pose(d[1]), [1, 2, 3, 0, 0, half, half], atol=1e-6)
    np.testing.assert_allclose(body.get_rotation(d)[1], [0, 0, half, half], atol=1e-6)
    mat = body.get_rotation_mat(d[1])
    assert mat.shape == (3, 3)
    np.testing.assert_allclose(mat @ [1, 0, 0], [0, 1, 0], atol=1e-6)
    other = load("floating_arm.json")
    raises(ValueError, "SceneData was made for a different SceneModel", lambda: other.bodies[0].get_pose(d))
    raises(ValueError, "SceneData was made for a different SceneModel",
           lambda: other.bodies[0].set_dof_pos(d, [0, 0, 1, 0, 0, 0, 1, 0, 0] * 2))


def test_options_view():
    m = load("box.json")
    a, b = m.options, m.options
    assert a is not b
    a.timestep = 0.005
    assert b.timestep == 0.004999999888241291
    for bad in (0, -1, math.nan):
        raises(ValueError, "Timestep must be positive.", lambda v=bad: setattr(a, "timestep", v))
        raises(ValueError, "Solver tolerance must be positive.", lambda v=bad: setattr(a, "solver_tolerance", v))
    raises(ValueError, "Timestep must be finite.", lambda: setattr(a, "timestep", math.inf))
    raises(ValueError, "Max iterations must be greater than zero.", lambda: setattr(a, "max_iterations", 0))
    with pytest.raises(OverflowError):
        a.max_iterations = -1
    assert b.timestep == 0.004999999888241291
    form = "Gravity must be a numpy array of shape (3,) or a list of three floats."
    for bad in ([0, 0], [0, 0, 0, 1], np.zeros(4), "abc", 3.0):
        raises(TypeError, form, lambda v=bad: setattr(a, "gravity", v))
    raises(ValueError, "Gravity must be finite.", lambda: setattr(a, "gravity", [0, math.inf, 0]))
    raises(TypeError, "The given array is not contiguous",
           lambda: setattr(a, "gravity", np.zeros(6, dtype=REAL)[::2]))
    a.gravity = np.array([0, 0, -1, 7], dtype=REAL)
    g = b.gravity
    g[2] = 5
    assert b.gravity.tolist() == [0, 0, -1]
    a.gravity = (0.0, 0.0, -9.81)
    a.timestep = 0.002
    a.max_iterations = 100
    a.solver_tolerance = 1e-6
    a.disable_contacts = np.True_
    assert b.disable_contacts is True
    a.disable_contacts = False
    with pytest.raises(TypeError):
        a.disable_gravity = 1
    # The binding layer refuses every deletion with its own error kind.
    raises(TypeError, "can't delete attribute", lambda: delattr(a, "gravity"))
    pad = " " * 20
    assert str(a) == "\n".join([
        "Options(", pad + "timestep=0.002,", pad + "gravity=[[0.0, 0.0, -9.81]],", pad + "max_iterations=100,",
        pad + "solver_tolerance=0.000001,", pad + "disable_gravity=false,", pad + "disable_contacts=false,",
        " " * 16 + ")",
    ])
    # The next step uses the new options: a disabled gravity leaves the box hanging.
    d = kavelune.SceneData(m)
    a.disable_gravity = True
    m.step_n(d, 10)
    assert float(d.dof_pos[2]) == 1.0
    assert m.get_gravity_override(d).tolist() == [0, 0, 0]


def test_resting_box_contact_force():
    m = load("box.json")
    d = kavelune.SceneData(m, batch=[2])
    m.step_n(d, 300)
    text = ("contact force report is disabled; enable it via `model.reports.contact_forces = True` "
            "and step the simulation before reading link net contact forces.")
    raises(RuntimeError, text, lambda: m.get_link_net_contact_forces(d))
    reports = m.reports
    assert reports.contact_forces is False
    reports.contact_forces = True
    assert m.reports.contact_forces is True
    m.step(d)
    f = m.get_link_net_contact_forces(d)
    assert f.shape == (2, 1, 6)
    for w in range(2):
        assert f[w, 0, 2] == pytest.approx(2 * 9.81, rel=0.02)
        assert abs(f[w, 0, 0]) < 0.1 and abs(f[w, 0, 1]) < 0.1
    # A repeated link gets its sums in every row.
    twice = m.get_link_net_contact_forces(d[0], [0, 0])
    assert twice[0].tolist() == twice[1].tolist() == f[0, 0].tolist()
    with pytest.raises(TypeError):
        reports.contact_forces = 1


def rss_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def test_models_and_batches_are_released():
    path = os.path.join(DATA, "floating_arm.json")

    def round_trip():
        m = kavelune._load_model_from_mjcf_urdf_file(path)
        d = kavelune.SceneData(m, batch=[1024])
        m.step(d)
        _ = (m.bodies[0].floatingbase, m.links, d[kavelune.DisjointIndices([3, 1])])

    for _ in range(5):
        round_trip()
    gc.collect()
    base = rss_kib()
    for _ in range(45):
        round_trip()
    gc.collect()
    assert rss_kib() < base * 1.10


def test_model_lookups(arm):
    assert arm.get_link("forearm") is arm.links[2] and arm.get_link(True) is arm.links[1]
    assert arm.get_body(0) is arm.bodies[0] and arm.get_body(1) is None
    assert arm.get_joint("elbow") is arm.joints[arm.get_joint_index("elbow")]
    assert arm.get_link("") is None and arm.get_link_index("nope") is None
    assert arm.get_body_index("base") == 0
    raises(RuntimeError, "Invalid argument type: <class 'int'>", lambda: arm.get_joint(-1))
    raises(RuntimeError, "Invalid argument type: <class 'float'>", lambda: arm.get_link(1.0))
    with pytest.raises(TypeError, match="^argument 'name': "):
        arm.get_body_index(3)


def quat_rotate(q, v):
    x, y, z, w = q
    u = np.array([x, y, z])
    return 2 * np.dot(u, v) * u + (w * w - np.dot(u, u)) * np.asarray(v) + 2 * w * np.cross(u, v)


def test_link_state_family_agrees(arm):
    d = kavelune.SceneData(arm, batch=[3])
    body = arm.bodies[0]
    half = math.sqrt(0.5)
    body.set_dof_pos(d, [0.1, 0.2, 1, 0, half, 0, half, 0.3, -0.4] * 3)
    body.set_dof_vel(d, [0.5, 0, 0, 0, 0.2, 0, 1.0, -2.0] * 3)
    arm.forward_kinematic(d)
    poses = arm.get_link_poses(d)
    vels = arm.get_link_velocities(d)
    states = arm.get_link_states(d)
    assert states.shape == (3, 3, 13)
    assert (states[..., :7] == poses).all() and (states[..., 7:] == vels).all()
    assert (arm.get_link_linear_velocities(d) == vels[..., :3]).all()
    assert (arm.get_link_angular_velocities(d) == vels[..., 3:]).all()
    mats = arm.get_link_rotation_mats(d, [2, 0])
    assert mats.shape == (3, 2, 3, 3)
    for k, link in enumerate([2, 0]):
        np.testing.assert_allclose(mats[0, k] @ [1, 0, 0], quat_rotate(poses[0, link, 3:], [1, 0, 0]), atol=1e-5)
    # The elbow turns relative to the shoulder about the same world axis.
    assert vels[0, 2, 4] - vels[0, 1, 4] == pytest.approx(-2.0, abs=1e-5)


def test_contact_query():
    m = load("box.json")
    assert m.num_geoms == 2 and m.geom_names == ["ground", "box_geom"]
    d = kavelune.SceneData(m, batch=[4])
    q = m.get_contact_query(d)
    single = m.get_contact_query(d[2])
    m.reports.contacting_geoms = True
    assert single.contacting_geoms("ground").tolist() == []  # no step since the switch
    m.step_n(d[kavelune.DisjointIndices([0, 2])], 200)  # worlds 0 and 2 reach the ground
    assert q.num_contacts.shape == (4,) and q.num_contacts.dtype == np.uint32
    assert (q.num_contacts[[0, 2]] > 0).all() and (q.num_contacts[[1, 3]] == 0).all()
    assert single.num_contacts.shape == ()
    pairs = np.array([[0, 1], [1, 0], [1, 1], [0, 1], [1, 0]], dtype=np.uint32)
    hit = q.is_colliding(pairs)
    assert hit.shape == (4, 5) and hit.dtype == np.bool_
    assert hit[:, 0].tolist() == [True, False, True, False] and (hit[:, 0] == hit[:, 1]).all()
    assert q.is_colliding(np.zeros((0, 2), dtype=np.uint32)).shape == (4, 0)
    got = single.contacting_geoms("ground")
    assert got.dtype == np.uint32 and got.tolist() == [1] and single.contacting_geoms(1).tolist() == [0]
    cases = [
        (TypeError, "geom must be a Geom object, index or name", lambda: single.contacting_geoms(-1)),
        (ValueError, "geom index out of range: 2", lambda: single.contacting_geoms(2)),
        (ValueError, "unknown geom name: nope", lambda: single.contacting_geoms("nope")),
        (IndexError, "This API is not supported in batched data", lambda: q.contacting_geoms(0)),
        (ValueError, "geom_pairs must be a 2D array, got shape [6]", lambda: q.is_colliding(np.zeros(6, np.uint32))),
        (ValueError, "The last dimension of geom_pairs must be 2, got [4, 3]",
         lambda: q.is_colliding(np.zeros((4, 3), np.uint32))),
        (TypeError, "Expected a numpy array of u32. got <class 'numpy.ndarray'> [int64]",
         lambda: q.is_colliding(np.zeros((2, 2), np.int64))),
    ]
    for exc, text, call in cases:
        raises(exc, text, call)
    with pytest.raises(TypeError, match="^argument 'geom_pairs': "):
        q.is_colliding([[0, 1]])
    m.reports.contacting_geoms = False
    m.step(d[2])
    assert single.contacting_geoms("ground").tolist() == []


def test_model_cycles_are_collected():
    def models():
        gc.collect()
        return sum(isinstance(o, kavelune.SceneModel) for o in gc.get_objects())

    before = models()
    m = load("floating_arm.json")
    body, fb = m.bodies[0], m.bodies[0].floatingbase
    assert gc.is_tracked(m) and gc.is_tracked(body) and models() == before + 1
    del m
    assert body.model.num_links == 3  # the body keeps its model alive
    del body, fb
    assert models() == before


def test_mocap_bodies():
    m = load("mocap.json")
    target, post = m.bodies
    assert (target.is_mocap, post.is_mocap) == (True, False)
    assert post.mocap is None
    mocap = target.mocap
    assert isinstance(mocap, kavelune.Mocap) and mocap is not target.mocap
    assert mocap.model is m and mocap.index == 0
    d = kavelune.SceneData(m)
    m.forward_kinematic(d)
    np.testing.assert_allclose(target.get_position(d), [0.5, 0, 1], atol=1e-6)
