"""Keyframes applied to selected worlds, and the stored-field attributes of
the entity handles."""

import numpy as np
import pytest

import kavelune
from scene_support import REAL, load, raises


@pytest.fixture(scope="module")
def chain():
    # A two-hinge chain (hip servo, knee motor); keyframes "home" (time 0.5),
    # "crouch" (positions only, no time) and "pair" (two rows of positions).
    return load("keyframes.json")


def test_keyframe_members(chain):
    home, crouch, pair = chain.keyframes
    assert chain.num_keyframes == 3 and chain.keyframes[0] is home
    assert (home.name, home.time, crouch.name, crouch.time) == ("home", 0.5, "crouch", None)
    assert home.dof_pos.dtype == REAL and home.dof_pos.tolist() == np.array([0.3, -0.6], REAL).tolist()
    assert home.dof_vel.tolist() == np.array([0.1, 0.2], REAL).tolist()
    assert home.ctrl.tolist() == np.array([0.3, 0.5], REAL).tolist() and crouch.ctrl.size == 0
    # A new array on every read: editing one changes nothing.
    a = home.dof_pos
    a[0] = 9
    assert home.dof_pos is not a and home.dof_pos[0] == np.float32(0.3)
    assert pair.dof_pos.size == 4


def test_apply_writes_the_selected_worlds_only(chain):
    home, crouch, pair = chain.keyframes
    d = kavelune.SceneData(chain, batch=[8])
    rng = np.random.default_rng(0)
    d.set_dof_pos(rng.normal(size=(8, 2)).astype(REAL), chain)
    d.set_dof_vel(rng.normal(size=(8, 2)).astype(REAL))
    d.actuator_ctrls = rng.normal(size=(8, 2)).astype(REAL)
    chain.forward_kinematic(d)
    before = [d.dof_pos, d.dof_vel, d.actuator_ctrls]
    poses = chain.get_link_poses(d)
    home.apply(d[kavelune.DisjointIndices([5, 2])])
    after = [d.dof_pos, d.dof_vel, d.actuator_ctrls]
    rest = [0, 1, 3, 4, 6, 7]
    for b, a, want in zip(before, after, (home.dof_pos, home.dof_vel, home.ctrl)):
        assert a[[5, 2]].tobytes() == np.stack([want, want]).tobytes()
        assert a[rest].tobytes() == b[rest].tobytes()
    # No forward kinematics: poses follow only when asked.
    assert chain.get_link_poses(d).tobytes() == poses.tobytes()
    chain.forward_kinematic(d)
    moved = chain.get_link_poses(d)
    assert not np.array_equal(moved[5], poses[5]) and moved[rest].tobytes() == poses[rest].tobytes()
    # Lists shorter than the worlds' vectors (none here) leave the rest.
    crouch.apply(d[0])
    assert d.dof_pos[0].tolist() == [1, -2] and d.actuator_ctrls[0].tobytes() == before[2][0].tobytes()

    state = [d.dof_pos.tobytes(), d.dof_vel.tobytes(), d.actuator_ctrls.tobytes()]
    raises(ValueError, "keyframe 2 dof_pos holds 4 values, but the worlds hold 2", lambda: pair.apply(d))
    raises(ValueError, "SceneData was made for a different SceneModel",
           lambda: load("keyframes.json").keyframes[0].apply(d))
    assert [d.dof_pos.tobytes(), d.dof_vel.tobytes(), d.actuator_ctrls.tobytes()] == state


def test_handle_attributes_are_stored_fields(chain):
    joint = chain.joints[0]
    assert joint.model is chain and chain.keyframes[1].model is chain and chain.keyframes[1].index == 1
    with pytest.raises(AttributeError):
        joint.index = 3
    with pytest.raises(AttributeError):
        chain.keyframes[0].model = None
    docs = {
        (kavelune.Keyframe, "model"): "SceneModel: The scene model this keyframe belongs to.",
        (kavelune.Keyframe, "index"): "int: The index of the keyframe in the keyframe list.",
        (kavelune.Joint, "model"): "SceneModel: The scene model this joint belongs to.",
        (kavelune.Joint, "index"): "int: The index of the joint in the :func:`kavelune.SceneModel.joints`.",
        (kavelune.Mocap, "model"): "SceneModel: The scene model this mocap belongs to.",
        (kavelune.Mocap, "body"): "Body: The body associated with this mocap.",
    }
    for (cls, name), doc in docs.items():
        assert getattr(cls, name).__doc__ == doc
    robot = load("batch_robot.json")
    body = robot.bodies[1]
    assert body.mocap.body is body and body.mocap.model is robot
