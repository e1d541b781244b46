"""Floating bases, joints and mocap bodies: their model properties, the
batched getters and setters of their dofs and overrides, and the physics
those writes drive."""

import math

import numpy as np
import pytest

import kavelune
from scene_support import G, REAL, load, raises

DT = 0.01
S = math.sqrt(0.5)


@pytest.fixture(scope="module")
def robot():
    # A free box base, then a ball shoulder and two hinges (elbow, wrist); a
    # mocap box beside it.
    return load("batch_robot.json")


def test_floating_base_members(robot):
    fb = robot.floating_bases[0]
    assert fb.name == "base_free" and fb.index == 0 and fb.model is robot
    assert (fb.dof_pos_start, fb.dof_vel_start) == (0, 0)
    assert fb.dof_pos_indices == list(range(7)) and fb.dof_vel_indices == list(range(6))
    raises(TypeError, "No constructor defined for FloatingBase", kavelune.FloatingBase)
    for name, sig in (("get_dof_pos", "($self, data)"), ("set_translation", "($self, data, translation)"),
                      ("set_rotation", "($self, data, quat)"),
                      ("set_global_linear_velocity", "($self, data, vel)")):
        assert getattr(kavelune.FloatingBase, name).__text_signature__ == sig
    d = kavelune.SceneData(robot, batch=[2])
    shapes = {"get_dof_pos": 7, "get_dof_vel": 6, "get_translation": 3, "get_rotation": 4,
              "get_global_linear_velocity": 3, "get_local_angular_velocity": 3,
              "get_global_angular_velocity": 3}
    for name, k in shapes.items():
        a = getattr(fb, name)(d)
        assert a.dtype == REAL and a.shape == (2, k)
        assert getattr(fb, name)(d[1]).shape == (k,)


def test_floating_base_rotation_and_frames(robot):
    fb = robot.floating_bases[0]
    d = kavelune.SceneData(robot, batch=[2])
    fb.set_translation(d, [1, 2, 3, 4, 5, 6])
    fb.set_rotation(d, [0, 0, 0, 2, 0, 0, 0, -3])
    assert fb.get_dof_pos(d).tolist() == [[1, 2, 3, 0, 0, 0, 1], [4, 5, 6, 0, 0, 0, -1]]
    # Stored as written by the dof setter, normalised on the way out only.
    d.set_dof_pos(np.r_[[1, 2, 3, 0, 0, 0, 1.00001], [0, 0, 0, 1], [0, 0]].astype(REAL), robot)
    assert fb.get_dof_pos(d)[0, 6] == REAL.type(1.00001)
    np.testing.assert_allclose(fb.get_rotation(d)[0], [0, 0, 0, 1], atol=1e-7)
    # Turned 90 degrees about x: world z is the base's y.
    fb.set_rotation(d, [S, 0, 0, S] * 2)
    fb.set_global_angular_velocity(d, [0, 0, 1] * 2)
    np.testing.assert_allclose(fb.get_local_angular_velocity(d), [[0, 1, 0]] * 2, atol=1e-6)
    np.testing.assert_allclose(fb.get_global_angular_velocity(d), [[0, 0, 1]] * 2, atol=1e-6)
    # Turned 90 degrees about z: local x is world y.
    fb.set_rotation(d, [0, 0, S, S] * 2)
    fb.set_local_angular_velocity(d, [1, 0, 0] * 2)
    np.testing.assert_allclose(fb.get_global_angular_velocity(d), [[0, 1, 0]] * 2, atol=1e-6)
    # The local value stays as stored through a later turn.
    fb.set_rotation(d, [0, 0, 0, 1] * 2)
    np.testing.assert_allclose(fb.get_global_angular_velocity(d), [[1, 0, 0]] * 2, atol=1e-6)
    fb.set_global_linear_velocity(d, [7, 8, 9] * 2)
    np.testing.assert_allclose(fb.get_dof_vel(d)[1], [7, 8, 9, 1, 0, 0], atol=1e-6)


def test_floating_base_and_mocap_refusals(robot):
    fb = robot.floating_bases[0]
    mocap = robot.bodies[1].mocap
    d = kavelune.SceneData(robot, batch=[3])
    before = (d.dof_pos.tobytes(), d.dof_vel.tobytes(), robot.bodies[1].get_pose(d).tobytes())
    nan = math.nan
    cases = [
        (ValueError, "row 1: quaternion must be non-zero", lambda: fb.set_rotation(d, [0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1])),
        (ValueError, "row 2: quaternion components must be finite", lambda: fb.set_rotation(d, [0, 0, 0, 1] * 2 + [nan, 0, 0, 1])),
        (ValueError, "quaternion components must be finite", lambda: fb.set_rotation(d[0], [0, 0, math.inf, 1])),
        (ValueError, "row 0: quaternion must be non-zero", lambda: mocap.set_pose(d, [0] * 21)),
        (ValueError, "ParallelZip: inconsistent length (1 chunks for 3 worlds)", lambda: fb.set_translation(d, [1, 2, 3])),
        (ValueError, " data length 20 is not divisible by chunk size 7", lambda: mocap.set_pose(d, [0.0] * 20)),
        (TypeError, "The given array is not contiguous", lambda: fb.set_translation(d, np.zeros((3, 6), REAL)[:, ::2])),
        (TypeError, "The given array is not contiguous", lambda: fb.set_translation(d, np.asfortranarray(np.zeros((3, 3), REAL)))),
        (ValueError, "SceneData was made for a different SceneModel", lambda: fb.set_translation(kavelune.SceneData(load("batch_robot.json")), [1, 2, 3])),
    ]
    for exc, text, call in cases:
        raises(exc, text, call)
    assert (d.dof_pos.tobytes(), d.dof_vel.tobytes(), robot.bodies[1].get_pose(d).tobytes()) == before


def test_mocap_pose_shows_at_once(robot):
    body = robot.bodies[1]
    d = kavelune.SceneData(robot, batch=[2])
    robot.forward_kinematic(d)
    dofs = d.dof_pos.tobytes()
    body.mocap.set_pose(d[1], [0.5, 0, 2, 0, 0, 0, 2])
    np.testing.assert_allclose(body.get_pose(d), [[1, 0, 1, 0, 0, 0, 1], [0.5, 0, 2, 0, 0, 0, 1]], atol=1e-6)
    assert d.dof_pos.tobytes() == dofs
    robot.step(d)
    np.testing.assert_allclose(body.get_pose(d)[1], [0.5, 0, 2, 0, 0, 0, 1], atol=1e-6)


def test_joint_members(robot):
    shoulder, elbow, wrist = robot.joints
    assert [j.name for j in robot.joints] == ["shoulder", "elbow", "wrist"]
    assert shoulder.link is robot.links[1] and shoulder.link is shoulder.link
    assert [j.link_index for j in robot.joints] == [1, 2, 3]
    assert [(j.num_dof_pos, j.num_dof_vel) for j in robot.joints] == [(4, 3), (1, 1), (1, 1)]
    assert [(j.dof_pos_index, j.dof_vel_index) for j in robot.joints] == [(7, 6), (11, 9), (12, 10)]
    assert elbow.range.tolist() == [[-1.5, 1.5]] and elbow.axis.tolist() == [0, 1, 0]
    assert wrist.range.tolist() == [[-math.inf, math.inf]] and wrist.axis.shape == (3,)
    assert (elbow.armature, elbow.frictionloss) == (0, 0)
    d = kavelune.SceneData(robot, batch=[2])
    assert shoulder.get_dof_pos(d).tolist() == [[0, 0, 0, 1]] * 2
    assert elbow.get_dof_vel(d[0]).shape == (1,)


def test_joint_dof_writes_and_ball_check(robot):
    shoulder, elbow, _ = robot.joints
    d = kavelune.SceneData(robot, batch=[2])
    shoulder.set_dof_pos(d, [0, 0, S, S, S, 0, 0, S])
    shoulder.set_dof_vel(d, [1, 2, 3, 4, 5, 6])
    elbow.set_dof_pos(d, [0.25, -0.5])
    elbow.set_dof_vel(d[1], 3)
    assert d.dof_pos[:, 7:12].tolist() == np.array([[0, 0, S, S, 0.25], [S, 0, 0, S, -0.5]], REAL).tolist()
    assert d.dof_vel[:, 6:10].tolist() == [[1, 2, 3, 0], [4, 5, 6, 3]]
    before = d.dof_pos.tobytes()
    text = "assertion failed: q.magnitude_squared() - 1.0 < 1e-6"
    for q in ([0, 0, 0, 0.5], [0, 0, 1, 1], [0, 0, 0, 1.0001], [math.nan, 0, 0, 1]):
        raises(ValueError, "row 1: " + text, lambda q=q: shoulder.set_dof_pos(d, [0, 0, 0, 1] + q))
        raises(ValueError, text, lambda q=q: shoulder.set_dof_pos(d[0], q))
    assert d.dof_pos.tobytes() == before


def test_joint_overrides(robot):
    elbow = robot.joints[1]
    d = kavelune.SceneData(robot, batch=[4])
    assert elbow.get_armature_override(d).tolist() == [0] * 4
    elbow.set_armature_override(d, 0.5)
    elbow.set_armature_override(d, [1, -1, math.nan, -0.0])
    got = elbow.get_armature_override(d)
    assert got.shape == (4,) and got.tolist() == [1, 0.5, 0.5, 0]
    assert math.copysign(1, got[3]) == -1
    elbow.set_frictionloss_override(d[kavelune.DisjointIndices([2])], [math.inf])
    elbow.set_frictionloss_override(d[2], 2.0)
    assert elbow.get_frictionloss_override(d).tolist() == [0, 0, 2, 0]
    # Overrides belong to the joint alone.
    assert robot.joints[0].get_armature_override(d).tolist() == [0] * 4
    assert elbow.armature == 0
    raises(ValueError, "ParallelZip: inconsistent length (3 chunks for 4 worlds)",
           lambda: elbow.set_armature_override(d, [1, 2, 3]))
    with pytest.raises(ValueError, match=r"^Invalid array shape: \[4, 1\]"):
        elbow.set_armature_override(d, np.ones((4, 1)))
    with pytest.raises(ValueError, match=r"^Invalid array shape: \[1\]"):
        elbow.set_armature_override(d[0], [1.0])


def test_friction_loss_override_holds_the_right_joint(robot):
    # A floating base is low-level joint 0: an override indexed by the Joint's
    # own index would hold the elbow instead of the wrist (the elbow's servo
    # would hide a swing there).
    wrist = robot.joints[2]
    d = kavelune.SceneData(robot, batch=[2])
    wrist.set_dof_vel(d, [1, 1])
    wrist.set_frictionloss_override(d[1], 1000.0)
    robot.step_n(d, 50)
    q = wrist.get_dof_pos(d)[:, 0]
    assert abs(q[1]) < 0.1 * abs(q[0])


# --- physics ----------------------------------------------------------------


def test_launched_boxes_follow_their_parabolas():
    box = load("box.json")
    n_worlds = 1024
    d = kavelune.SceneData(box, batch=[n_worlds])
    fb = box.floating_bases[0]
    z0 = 1 + np.arange(n_worlds) / n_worlds
    fb.set_translation(d, np.c_[np.zeros(n_worlds), np.zeros(n_worlds), z0].astype(REAL))
    fb.set_global_linear_velocity(d, np.tile(np.array([0, 0, 1], REAL), n_worlds))
    n = 30
    box.step_n(d, n)
    expected = z0 + n * DT - G * DT * DT * n * (n + 1) / 2
    np.testing.assert_allclose(fb.get_translation(d)[:, 2], expected, atol=1e-4)


def period(trace):
    t = DT * np.arange(1, len(trace) + 1)
    s = [t[i] + trace[i] / (trace[i] - trace[i + 1]) * DT
         for i in range(len(trace) - 1) if trace[i] > 0 >= trace[i + 1]]
    return (s[-1] - s[0]) / (len(s) - 1)


def test_pendulum_armature_and_friction_loss_per_world():
    pendulum = load("pendulum.json")
    hinge = pendulum.joints[0]
    d = kavelune.SceneData(pendulum, batch=[2])
    d.set_dof_pos([0.05], pendulum)
    hinge.set_armature_override(d, [0.0, 0.5])
    trace = []
    for _ in range(2000):
        pendulum.step(d)
        trace.append(d.dof_pos[:, 0].astype(np.float64))
    trace = np.array(trace)
    p0, p1 = period(trace[:, 0]), period(trace[:, 1])
    assert p0 == pytest.approx(2.0061, rel=5e-3)
    assert p1 / p0 == pytest.approx(math.sqrt(1.5001 / 1.0001), rel=5e-3)

    # Dry friction of 0.8 times the gravity torque at 0.05 rad lets the bob
    # swing once about f / k = 0.04 to 0.03, where it sticks (Coulomb); 1.2
    # times holds it. The hinge's friction loss is hard (friction damping 0):
    # the default soft row would let a held bob creep at (gravity's angular
    # acceleration) x dt.
    torque = 1.0 * G * 1.0 * math.sin(0.05)
    d = kavelune.SceneData(pendulum, batch=[2])
    d.set_dof_pos([0.05], pendulum)
    hinge.set_frictionloss_override(d, [0.8 * torque, 1.2 * torque])
    pendulum.step_n(d, 100)
    q = d.dof_pos[:, 0]
    assert abs(q[0] - 0.03) < 2e-3 and abs(q[1] - 0.05) < 1e-3
