"""The batched layer on 1024 worlds: every setter writes the selected worlds
only, batched calls equal loops over single worlds bit for bit, a bad row
leaves every world unchanged, and `out=` reuses its buffer."""

import hashlib
import math
import os
import subprocess
import sys
import tracemalloc

import numpy as np
import pytest

import kavelune
from scene_support import DATA, REAL, load

N = 1024


@pytest.fixture(scope="module")
def robot():
    return load("batch_robot.json")


def unit_quats(rng, k):
    q = rng.normal(size=(k, 4))
    q[:, 3] = np.abs(q[:, 3])  # poses read back with w >= 0
    return (q / np.linalg.norm(q, axis=1, keepdims=True)).astype(REAL)


def state(m, d):
    """Everything the setters below can change, for every world of `d`."""
    servo = m.actuators[0]
    parts = [d.dof_pos, d.dof_vel, m.bodies[1].get_pose(d), m.get_gravity_override(d),
             d.actuator_ctrls, servo.get_kp_override(d)[:, None], servo.get_kd_override(d)[:, None]]
    for j in m.joints:
        parts += [j.get_armature_override(d)[:, None], j.get_frictionloss_override(d)[:, None]]
    return np.concatenate([p.reshape(len(d.dof_pos), -1) for p in parts], axis=1)


def setters(m):
    """(name, setter(data, rows), getter(data), item size, rows(rng, k), exact)."""
    fb = m.floating_bases[0]
    shoulder, elbow, wrist = m.joints
    mocap = m.bodies[1].mocap
    servo, motor = m.actuators

    def vec(k):
        return lambda rng, n: rng.normal(size=(n, k)).astype(REAL)

    def pose(rng, n):
        return np.concatenate([vec(3)(rng, n), unit_quats(rng, n)], axis=1)

    def scalar(rng, n):
        return rng.uniform(0, 2, size=n).astype(REAL)

    def mocap_pose(d):
        # A pose read back from the link transform has either quaternion sign.
        p = m.bodies[1].get_pose(d)
        p[..., 3:] *= np.where(p[..., 6:7] < 0, -1, 1).astype(REAL)
        return p

    return [
        ("set_translation", fb.set_translation, fb.get_translation, vec(3), True),
        ("set_rotation", fb.set_rotation, fb.get_rotation, unit_quats, False),
        ("set_global_linear_velocity", fb.set_global_linear_velocity, fb.get_global_linear_velocity, vec(3), True),
        ("set_local_angular_velocity", fb.set_local_angular_velocity, fb.get_local_angular_velocity, vec(3), True),
        ("set_global_angular_velocity", fb.set_global_angular_velocity, fb.get_global_angular_velocity, vec(3), False),
        ("ball set_dof_pos", shoulder.set_dof_pos, shoulder.get_dof_pos, unit_quats, True),
        ("ball set_dof_vel", shoulder.set_dof_vel, shoulder.get_dof_vel, vec(3), True),
        ("hinge set_dof_pos", elbow.set_dof_pos, elbow.get_dof_pos, vec(1), True),
        ("hinge set_dof_vel", wrist.set_dof_vel, wrist.get_dof_vel, vec(1), True),
        ("set_armature_override", elbow.set_armature_override, elbow.get_armature_override, scalar, True),
        ("set_frictionloss_override", wrist.set_frictionloss_override, wrist.get_frictionloss_override, scalar, True),
        ("set_pose", mocap.set_pose, mocap_pose, pose, False),
        ("gravity", m.set_gravity_override, m.get_gravity_override, vec(3), True),
        ("set_ctrl", motor.set_ctrl, motor.get_ctrl, lambda rng, n: rng.normal(size=n).astype(REAL), True),
        ("actuator_ctrls", lambda d, r: setattr(d, "actuator_ctrls", r), lambda d: d.actuator_ctrls, vec(2), True),
        ("set_actuator_ctrls", m.bodies[0].set_actuator_ctrls, lambda d: d.actuator_ctrls, vec(2), True),
        ("set_kp_override", servo.set_kp_override, servo.get_kp_override, scalar, True),
        ("set_damping_override", servo.set_damping_override, servo.get_kd_override, scalar, True),
    ]


def noisy_data(m, rng):
    """1024 worlds whose states all differ."""
    d = kavelune.SceneData(m, batch=[N])
    fb = m.floating_bases[0]
    fb.set_translation(d, rng.normal(size=(N, 3)).astype(REAL))
    fb.set_rotation(d, unit_quats(rng, N))
    m.joints[0].set_dof_pos(d, unit_quats(rng, N))
    d.set_dof_vel(rng.normal(size=(N, d.dof_vel.shape[1])).astype(REAL))
    return d


def test_setters_write_the_selected_worlds_only(robot):
    rng = np.random.default_rng(1)
    for name, set_, get, rows, exact in setters(robot):
        for selection in ("half", "all"):
            d = noisy_data(robot, rng)
            before = state(robot, d)
            if selection == "half":
                p = rng.permutation(N)[: N // 2]
                sel = d[kavelune.DisjointIndices(p.tolist())]
            else:
                p, sel = np.arange(N), d
            r = rows(rng, len(p))
            set_(sel, r)
            got = get(d)[p].reshape(r.shape)
            if exact:
                assert got.tobytes() == r.tobytes(), name
            else:
                np.testing.assert_allclose(got, r, atol=2e-6, err_msg=name)
            after = state(robot, d)
            rest = np.setdiff1d(np.arange(N), p)
            assert after[rest].tobytes() == before[rest].tobytes(), name


def test_batched_calls_equal_loops_over_single_worlds(robot):
    rng = np.random.default_rng(2)
    d = noisy_data(robot, rng)
    d2 = kavelune.SceneData(robot, batch=[N])
    d2.set_dof_pos(d.dof_pos, robot)
    d2.set_dof_vel(d.dof_vel)
    for name, set_, get, rows, _ in setters(robot):
        r = rows(rng, N)
        set_(d, r)
        for i in range(N):
            set_(d2[i], r[i])
        assert state(robot, d).tobytes() == state(robot, d2).tobytes(), name
        assert get(d).tobytes() == np.stack([get(d2[i]) for i in range(N)]).tobytes(), name
    fb = robot.floating_bases[0]
    for get in (fb.get_dof_pos, fb.get_dof_vel, fb.get_rotation, fb.get_global_angular_velocity):
        assert get(d).tobytes() == np.stack([get(d2[i]) for i in range(N)]).tobytes()


STEP_SCRIPT = """
import hashlib, sys
import numpy as np
import kavelune
kavelune.init_thread_pool(int(sys.argv[2]))
m = kavelune._load_model_from_mjcf_urdf_file(sys.argv[1])
d = kavelune.SceneData(m, batch=[1024])
noise = np.random.default_rng(3).normal(size=(200, 1024)).astype(d.dof_pos.dtype)
for t in range(200):
    m.actuators[1].set_ctrl(d, noise[t])
    m.step(d)
print(hashlib.sha256(d.dof_pos.tobytes() + d.dof_vel.tobytes()).hexdigest())
"""


def test_stepping_equals_stepping_each_world_alone(robot):
    path = os.path.join(DATA, "batch_robot.json")
    hashes = []
    for threads in (1, 16):
        out = subprocess.run([sys.executable, "-c", STEP_SCRIPT, path, str(threads)],
                             capture_output=True, text=True, check=True)
        hashes.append(out.stdout.split()[-1])
    assert hashes[0] == hashes[1]

    d2 = kavelune.SceneData(robot, batch=[N])
    noise = np.random.default_rng(3).normal(size=(200, N)).astype(REAL)
    motor = robot.actuators[1]
    for i in range(N):
        w = d2[i]
        for t in range(200):
            motor.set_ctrl(w, noise[t, i])
            robot.step(w)
    digest = hashlib.sha256(d2.dof_pos.tobytes() + d2.dof_vel.tobytes()).hexdigest()
    assert digest == hashes[0]


def test_a_bad_row_leaves_every_world_unchanged(robot):
    rng = np.random.default_rng(4)
    d = noisy_data(robot, rng)
    before = state(robot, d)
    fb = robot.floating_bases[0]
    shoulder = robot.joints[0]
    body = robot.bodies[0]

    def with_row_700(rows, bad):
        rows = rows.copy()
        rows[700] = bad
        return rows

    dof_pos = d.dof_pos
    long_ball = with_row_700(dof_pos, np.r_[dof_pos[700, :7], [0, 0, 0, 1.001], dof_pos[700, 11:]])
    quats = unit_quats(rng, N)
    poses = np.concatenate([np.zeros((N, 3), REAL), quats], axis=1)
    ball = "assertion failed: q.magnitude_squared() - 1.0 < 1e-6"
    cases = [
        ("row 700: The dof pos at index 7 is invalid", lambda: d.set_dof_pos(long_ball.astype(REAL), robot)),
        ("row 700: invalid dof pos format for body", lambda: body.set_dof_pos(d, long_ball.astype(REAL))),
        ("row 700: " + ball, lambda: shoulder.set_dof_pos(d, with_row_700(quats, [0, 0, math.sqrt(0.5), 1]))),
        ("row 700: " + ball, lambda: shoulder.set_dof_pos(d, with_row_700(quats, [0, 0, 0, 0.5]))),
        ("row 700: quaternion must be non-zero", lambda: fb.set_rotation(d, with_row_700(quats, 0))),
        ("row 700: quaternion components must be finite", lambda: fb.set_rotation(d, with_row_700(quats, [0, math.nan, 0, 1]))),
        ("row 700: quaternion must be non-zero", lambda: robot.bodies[1].mocap.set_pose(d, with_row_700(poses, 0))),
        ("ParallelZip: inconsistent length (1023 chunks for 1024 worlds)", lambda: fb.set_translation(d, np.zeros((1023, 3)))),
        ("ParallelZip: inconsistent length (1023 chunks for 1024 worlds)", lambda: shoulder.set_dof_pos(d, quats[:1023])),
        ("ParallelZip: inconsistent length (1023 chunks for 1024 worlds)", lambda: shoulder.set_armature_override(d, np.zeros(1023))),
        ("ParallelZip: inconsistent length (1023 chunks for 1024 worlds)", lambda: robot.actuators[1].set_ctrl(d, np.zeros(1023))),
        ("ParallelZip: inconsistent length (1023 chunks for 1024 worlds)", lambda: setattr(d, "actuator_ctrls", np.zeros((1023, 2)))),
        (" data length 20 is not divisible by chunk size 7",
         lambda: robot.bodies[1].mocap.set_pose(d[kavelune.DisjointIndices([0, 5, 9])], np.zeros(20))),
    ]
    other = load("batch_robot.json")
    cases += [("SceneData was made for a different SceneModel", call) for call in (
        lambda: other.floating_bases[0].set_translation(d, np.zeros((N, 3))),
        lambda: other.floating_bases[0].get_dof_pos(d),
        lambda: other.joints[0].set_dof_pos(d, quats),
        lambda: other.joints[1].get_dof_vel(d),
        lambda: other.joints[1].set_armature_override(d, 1.0),
        lambda: other.joints[1].get_frictionloss_override(d),
        lambda: other.bodies[1].mocap.set_pose(d, poses),
        lambda: other.actuators[1].set_ctrl(d, 1.0),
        lambda: other.actuators[0].set_kp_override(d, 1.0),
        lambda: other.bodies[0].set_actuator_ctrls(d, np.zeros((N, 2))),
    )]
    for text, call in cases:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value).startswith(text), text
        assert state(robot, d).tobytes() == before.tobytes(), text


def test_out_buffers_are_reused_without_allocating(robot):
    d = noisy_data(robot, np.random.default_rng(5))
    robot.forward_kinematic(d)
    body = robot.bodies[0]
    calls = [
        (lambda out: robot.get_link_poses(d, out=out), robot.get_link_poses(d)),
        (lambda out: body.get_joint_dof_pos(d, out=out), body.get_joint_dof_pos(d)),
    ]
    for call, fresh in calls:
        buf = np.empty_like(fresh)
        assert call(buf) is buf and buf.tobytes() == fresh.tobytes()
        tracemalloc.start()
        base = tracemalloc.get_traced_memory()[0]
        for _ in range(1000):
            call(buf)
        peak = tracemalloc.get_traced_memory()[1]
        tracemalloc.stop()
        assert peak - base < fresh.nbytes
