"""Links: the link tree, world poses and velocities (one quaternion rule for
every pose getter), per-world inertial overrides and external pushes,
checked against the dynamics they must produce."""

import math

import numpy as np
import pytest

import kavelune
from scene_support import G, REAL, load, raises


@pytest.fixture(scope="module")
def frames():
    # yaw90: +90 deg about z, fixed; flip_x: a half turn about x, fixed;
    # upper: a hinge about z with a jointless child `tip` merged into it at
    # an offset (0.5, 0.2, 0) turned 90 deg about z.
    return load("frames.json")


@pytest.fixture(scope="module")
def box():
    # A free 2 kg box (inertia 0.013333 on each axis) hovering 1 m up.
    return load("box.json")


def test_link_tree_members(frames):
    upper, tip = frames.get_link("upper"), frames.get_link("tip")
    assert tip.parent is upper and upper.children == [tip] and tip.children == []
    assert upper.parent is None and upper.model is frames and upper.index == frames.links.index(upper)
    assert upper.name == "upper" and upper.body is frames.bodies[2] and upper.body is tip.body
    assert upper.num_joints == 1 and upper.joints() == [frames.get_joint("spin")]
    assert upper.joint_indices == [frames.get_joint("spin").index]
    assert upper.get_joint(0) is frames.get_joint("spin") and upper.get_joint(1) is None
    assert tip.num_joints == 0 and tip.joints() == [] and tip.get_joint(0) is None
    with pytest.raises(OverflowError):
        upper.get_joint(-1)
    assert [g.name for g in tip.geoms] == ["tip_geom"] and tip.geoms[0] is frames.get_geom("tip_geom")
    np.testing.assert_allclose(tip.local_pose, [0.5, 0.2, 0, 0, 0, 0.7071068, 0.7071068], atol=1e-6)
    assert tip.local_pose.dtype == REAL
    raises(TypeError, "No constructor defined for Link", kavelune.Link)


def test_rotation_tables(frames):
    d = kavelune.SceneData(frames)
    frames.forward_kinematic(d)
    yaw, flip = frames.get_link("yaw90"), frames.get_link("flip_x")
    np.testing.assert_allclose(yaw.get_rotation(d), [0, 0, 0.7071068, 0.7071068], atol=1e-6)
    np.testing.assert_allclose(yaw.get_rotation_mat(d), [[0, -1, 0], [1, 0, 0], [0, 0, 1]], atol=1e-6)
    # Outside the positive-trace case the largest component comes out negative.
    np.testing.assert_allclose(flip.get_rotation(d), [-1, 0, 0, 0], atol=1e-6)
    pose = yaw.get_pose(d)
    assert pose.shape == (7,) and pose.dtype == REAL
    np.testing.assert_allclose(pose[:3], yaw.get_position(d))
    np.testing.assert_allclose(pose[3:], yaw.get_rotation(d))
    # The model-wide getter and the body getter follow the same rule.
    np.testing.assert_allclose(frames.get_link_poses(d, [flip.index])[0], flip.get_pose(d))
    np.testing.assert_allclose(flip.body.get_rotation(d), [-1, 0, 0, 0], atol=1e-6)


def test_merged_link_moves_with_its_own_origin(frames):
    d = kavelune.SceneData(frames, batch=[3])
    d.set_dof_vel(np.array([[2.0], [-1.0], [0.5]], dtype=REAL))
    frames.forward_kinematic(d)
    tip = frames.get_link("tip")
    dt = frames.options.timestep
    p0, v0 = tip.get_position(d).astype(float), tip.get_linear_velocity(d).astype(float)
    frames.step(d)
    frames.forward_kinematic(d)  # a step leaves the poses it started from
    p1, v1 = tip.get_position(d).astype(float), tip.get_linear_velocity(d).astype(float)
    np.testing.assert_allclose((p1 - p0) / dt, (v0 + v1) / 2, atol=1e-3)
    # The origin sits 0.5385 m from the axis: |v| = |w| r, not the hinge origin's 0.
    np.testing.assert_allclose(np.linalg.norm(v0, axis=1), np.abs([2.0, -1.0, 0.5]) * math.hypot(0.5, 0.2), rtol=1e-4)
    np.testing.assert_allclose(tip.get_angular_velocity(d)[:, 2], [2.0, -1.0, 0.5], rtol=1e-4)
    assert tip.get_rotation_mat(d).shape == (3, 3, 3)


def step(model, d):
    # Link poses and velocities after a step are those the step started
    # from; a forward pass brings them up to the new state.
    model.step(d)
    model.forward_kinematic(d)


def step_with_push(model, d, link, force, steps):
    for _ in range(steps):
        link.add_external_force(d, force)
        step(model, d)


def test_external_force_holds_the_box_against_gravity(box):
    link = box.get_link("box")
    m = link.mass
    assert m == pytest.approx(2)
    d = kavelune.SceneData(box)
    box.forward_kinematic(d)
    z0 = link.get_position(d)[2]
    steps = round(1 / box.options.timestep)
    step_with_push(box, d, link, np.array([0, 0, m * G], dtype=REAL), steps)
    assert abs(link.get_position(d)[2] - z0) < 1e-3
    # Without the push it falls: the force acts for one step only.
    step(box, d)
    step(box, d)
    assert link.get_linear_velocity(d)[2] < -0.01


def test_force_at_a_point_spins_the_box(box):
    link = box.get_link("box")
    d = kavelune.SceneData(box)
    dt = box.options.timestep
    link.add_external_force(d, [1.0, 0, 0], point=[0, 0, 1])
    step(box, d)
    # w = I^-1 (r x f) dt about y.
    np.testing.assert_allclose(link.get_angular_velocity(d), [0, dt / 0.013333, 0], rtol=1e-2, atol=1e-7)
    # A pure torque given in world axes.
    d = kavelune.SceneData(box)
    link.add_external_torque(d, [0, 0, 2.0], local=False)
    step(box, d)
    np.testing.assert_allclose(link.get_angular_velocity(d), [0, 0, 2 * dt / 0.013333], rtol=1e-2, atol=1e-7)


def test_external_force_needs_one_row_per_world(box):
    link = box.get_link("box")
    d = kavelune.SceneData(box, batch=[4])
    raises(ValueError, "expected one row per selected world: [4, 3], got [3]",
           lambda: link.add_external_force(d, [0, 0, 100.0]))
    raises(ValueError, "expected one row per selected world: [4, 3], got [3]",
           lambda: link.add_external_force(d, np.zeros((4, 3)), point=[0, 0, 1]))
    raises(ValueError, "expected one row per selected world: [4, 3], got [3]",
           lambda: link.add_external_torque(d, [0, 0, 100.0]))
    with pytest.raises(ValueError):
        link.add_external_force(d, np.zeros((3, 3)))
    with pytest.raises(TypeError):
        link.add_external_force(d, np.zeros((4, 3)), local=1)
    step(box, d)
    # Nothing was applied: every world falls freely.
    v = link.get_linear_velocity(d)
    np.testing.assert_allclose(v, np.tile(v[0], (4, 1)))
    assert np.all(link.get_angular_velocity(d) == 0)
    # One row per world pushes each world with its own row; one selected world takes (3,).
    forces = np.array([[0, 0, 0], [0, 0, 2 * G], [0, 0, 4 * G], [0, 0, 6 * G]], dtype=REAL)
    d = kavelune.SceneData(box, batch=[4])
    link.add_external_force(d, forces)
    link.add_external_force(d[0], [0, 0, 2 * G])
    step(box, d)
    dt = box.options.timestep
    np.testing.assert_allclose(link.get_linear_velocity(d)[:, 2], np.array([0, 0, 1, 2]) * G * dt, atol=1e-4)


def test_mass_override_changes_the_acceleration(box):
    link = box.get_link("box")
    m = link.mass
    d = kavelune.SceneData(box, batch=[2])
    link.set_mass_override(d[1], 2 * m)
    np.testing.assert_allclose(link.get_mass_override(d), [m, 2 * m])
    for bad in (0.0, -1.0, np.nan, np.inf):
        link.set_mass_override(d, bad)
    np.testing.assert_allclose(link.get_mass_override(d), [m, 2 * m])
    with pytest.raises(ValueError):
        link.set_mass_override(d, [1.0, 2.0, 3.0])
    assert link.get_mass_override(d[0]).shape == ()
    f = 3 * m * G
    steps = 100
    step_with_push(box, d, link, np.array([[0, 0, f], [0, 0, f]], dtype=REAL), steps)
    t = steps * box.options.timestep
    np.testing.assert_allclose(link.get_linear_velocity(d)[:, 2], [(f / m - G) * t, (f / (2 * m) - G) * t], rtol=1e-3)
    # The centre of mass and the inertia about it stay.
    np.testing.assert_allclose(link.get_center_of_mass_override(d), np.zeros((2, 3)), atol=1e-7)
    np.testing.assert_allclose(link.get_inertia_override(d)[1], [0.013333, 0.013333, 0.013333, 0, 0, 0], rtol=1e-5, atol=1e-9)


def test_inertia_overrides(box):
    link = box.get_link("box")
    d = kavelune.SceneData(box)
    base = link.get_inertia_override(d).copy()
    link.set_inertia_override(d, [1, 1, 3, 0, 0, 0])  # breaks the triangle inequality
    np.testing.assert_allclose(link.get_inertia_override(d), base)
    link.set_inertia_override(d, [1, 1, 2, 0, 0, 0])  # on its edge: taken
    np.testing.assert_allclose(link.get_inertia_override(d), [1, 1, 2, 0, 0, 0], atol=1e-6)
    link.set_principal_inertia_override(d, [1, 2, 3], [0, 0, 0, 2])
    np.testing.assert_allclose(link.get_inertia_override(d), [1, 2, 3, 0, 0, 0], atol=1e-6)
    link.set_principal_inertia_override(d, [4, 5, 6], [0, 0, 0, 0])  # no rotation: nothing
    np.testing.assert_allclose(link.get_inertia_override(d), [1, 2, 3, 0, 0, 0], atol=1e-6)
    # Principal axes turned 90 deg about z swap x and y, and the step uses them.
    s = math.sqrt(0.5)
    link.set_principal_inertia_override(d, [1, 2, 3], [0, 0, s, s])
    np.testing.assert_allclose(link.get_inertia_override(d), [2, 1, 3, 0, 0, 0], atol=1e-6)
    link.add_external_torque(d, [1.0, 0, 0])
    step(box, d)
    np.testing.assert_allclose(link.get_angular_velocity(d), [box.options.timestep / 2, 0, 0], rtol=1e-3, atol=1e-9)
    # A centre-of-mass override keeps the mass and the inertia about the centre.
    link.set_center_of_mass_override(d, [0, 0, 0.1])
    np.testing.assert_allclose(link.get_center_of_mass_override(d), [0, 0, 0.1], atol=1e-7)
    np.testing.assert_allclose(link.get_inertia_override(d), [2, 1, 3, 0, 0, 0], atol=1e-5)
    assert link.get_mass_override(d) == pytest.approx(link.mass)
    # The model keeps its values.
    np.testing.assert_allclose(link.get_inertia_override(kavelune.SceneData(box)), base)
