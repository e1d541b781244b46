"""Actuator objects, control values, per-world actuator parameter overrides,
a body's actuators and sensor outputs read by name."""

import math

import numpy as np
import pytest

import kavelune
from scene_support import G, REAL, load, raises

# servo_arm.json: a 1 kg point mass 0.5 m out on a hinge about y, held level
# by a position servo (kp 500, kd 20) beside an unnamed motor on the same
# hinge; sensors "angle" (the hinge) and "ball_pos" (the mass, world frame).
M, L, KP = 1.0, 0.5, 500.0


@pytest.fixture(scope="module")
def arm():
    return load("servo_arm.json")


def test_actuator_objects_describe_the_model(arm):
    servo, motor = arm.actuators
    assert type(servo) is kavelune.PositionActuator and type(motor) is kavelune.MotorActuator
    assert isinstance(motor, kavelune.Actuator)
    assert arm.get_actuator("servo") is servo and arm.get_actuator(1) is motor
    assert arm.get_actuator("nope") is None and arm.get_actuator(2) is None
    assert arm.get_actuator_index("servo") == 0 and arm.num_actuators == 2
    assert arm.actuator_names == ["servo", None]
    assert arm.actuator_ctrl_limits.tolist() == [[-1, -math.inf], [1, math.inf]]
    assert (servo.index, servo.typ, servo.name, servo.target_name, servo.target_type) == (
        0, "position", "servo", "shoulder", "joint")
    assert (motor.typ, motor.name, motor.ctrl_range, motor.force_range) == ("motor", None, None, None)
    assert servo.ctrl_range == (-1.0, 1.0) and (servo.kp, servo.kd) == (KP, 20.0)
    assert servo.model is arm and arm.bodies[0].actuators == [servo, motor]
    assert arm.bodies[0].num_actuators == 2
    # Overrides live on their kind's class only.
    assert not hasattr(motor, "set_kp_override") and not hasattr(servo, "set_kv_override")
    assert kavelune.GeneralActuator.set_bias_override.__text_signature__ == "($self, data, bias)"
    for name in ("InvalidValue", "UnsupportedType", "DampingType"):
        assert issubclass(getattr(kavelune, f"ActuatorOverride{name}Error"), kavelune.ActuatorOverrideError)
    assert issubclass(kavelune.ActuatorOverrideError, ValueError)
    raises(TypeError, "No constructor defined for PositionActuator", kavelune.PositionActuator)


def test_position_servo_sags_by_weight_over_kp_and_half_with_twice_kp(arm):
    d = kavelune.SceneData(arm, batch=[2])
    servo = arm.actuators[0]
    servo.set_kp_override(d[1], 2 * KP)
    assert servo.get_kp_override(d).tolist() == [KP, 2 * KP]
    arm.step_n(d, 300)
    sag = d.dof_pos[:, 0]
    expected = M * G * L / KP
    assert sag[0] == pytest.approx(expected, rel=0.02)
    assert sag[1] == pytest.approx(expected / 2, rel=0.02)
    # The sensors read the state the step left.
    angle = arm.get_sensor_value("angle", d)
    assert angle.shape == (2, 1) and angle.dtype == REAL
    np.testing.assert_array_equal(angle[:, 0], sag)
    both = arm.get_sensor_values(["ball_pos", "angle", "angle"], d[1])
    assert both.shape == (5,)
    assert both[0] == pytest.approx(L * math.cos(sag[1]), abs=1e-5)
    assert both[2] == pytest.approx(-L * math.sin(sag[1]), abs=1e-5)
    assert both[3] == both[4] == sag[1]
    assert arm.get_sensor_values([], d).shape == (2, 0)
    raises(TypeError, "argument 'names': Can't extract `str` to `Vec`",
           lambda: arm.get_sensor_values("angle", d))
    raises(RuntimeError, "sensor 'nope' not found", lambda: arm.get_sensor_values(["angle", "nope"], d))


def test_controls_round_trip_and_refuse_bad_shapes_whole(arm):
    servo, motor = arm.actuators
    d = kavelune.SceneData(arm, batch=[8])
    servo.set_ctrl(d, 0.5)
    assert servo.get_ctrl(d).tolist() == [0.5] * 8 and motor.get_ctrl(d).tolist() == [0] * 8
    servo.set_ctrl(d, np.arange(8))
    # Out of the control range: stored as given.
    assert servo.get_ctrl(d).tolist() == list(range(8)) and servo.get_ctrl(d[3]).shape == ()
    ctrls = np.random.default_rng(1).standard_normal((8, 2)).astype(REAL)
    d.actuator_ctrls = ctrls
    np.testing.assert_array_equal(d.actuator_ctrls, ctrls)
    np.testing.assert_array_equal(arm.get_actuator_ctrls(d), ctrls)
    before = d.actuator_ctrls
    for call, exc, text in (
        (lambda: servo.set_ctrl(d, np.zeros((8, 1))), ValueError,
         "Invalid array shape: [8, 1]. Expected shape: [N, []]."),
        (lambda: servo.set_ctrl(d, np.zeros(5)), ValueError,
         "ParallelZip: inconsistent length (5 chunks for 8 worlds)"),
        (lambda: servo.set_ctrl(d, np.zeros(16, REAL)[::2]), TypeError, "The given array is not contiguous"),
        (lambda: servo.set_ctrl(d[0], [1.0]), ValueError, "Invalid array shape: [1]. Expected shape: []."),
        (lambda: setattr(d, "actuator_ctrls", np.zeros(15)), ValueError,
         " data length 15 is not divisible by chunk size 2"),
        (lambda: arm.bodies[0].set_actuator_ctrls(d, np.zeros(14)), ValueError,
         "ParallelZip: inconsistent length (7 chunks for 8 worlds)"),
        (lambda: load("servo_arm.json").actuators[0].set_ctrl(d, 1.0), ValueError,
         "SceneData was made for a different SceneModel"),
    ):
        raises(exc, text, call)
    np.testing.assert_array_equal(d.actuator_ctrls, before)
    # A body's controls in the order of its actuators, world after world.
    sel = d[kavelune.DisjointIndices([6, 2])]
    arm.bodies[0].set_actuator_ctrls(sel, np.array([[1, 2], [3, 4]], REAL))
    after = d.actuator_ctrls
    assert after[6].tolist() == [1, 2] and after[2].tolist() == [3, 4]
    np.testing.assert_array_equal(np.delete(after, [2, 6], axis=0), np.delete(before, [2, 6], axis=0))
    # Nothing to write to: refused, not a silent no-op.
    pendulum = load("pendulum.json")
    p = kavelune.SceneData(pendulum, batch=[2])
    assert p.actuator_ctrls.shape == (2, 0) and pendulum.bodies[0].actuators == []
    raises(ValueError, "nothing to set: the model has no actuators", lambda: setattr(p, "actuator_ctrls", []))
    raises(ValueError, "nothing to set: the body has no actuators",
           lambda: pendulum.bodies[0].set_actuator_ctrls(p, [1.0]))


def test_override_values_failing_their_rule_skip_their_world(arm):
    servo = arm.actuators[0]
    d = kavelune.SceneData(arm, batch=[4])
    servo.set_kp_override(d, [100, math.nan, -1, -0.0])
    kp = servo.get_kp_override(d)
    assert kp.tolist() == [100, KP, KP, 0] and math.copysign(1, kp[3]) == -1
    servo.set_damping_override(d, math.inf)
    assert servo.get_kd_override(d).tolist() == [20] * 4
    servo.set_damping_override(d[2], 3)
    assert servo.get_kd_override(d).tolist() == [20, 20, 3, 20]
    # Per-world values are read with their stride.
    servo.set_damping_override(d, np.arange(8, dtype=REAL)[::2])
    assert servo.get_kd_override(d).tolist() == [0, 2, 4, 6]
    servo.set_damping_override(d[1], np.array(5, REAL))
    assert servo.get_kd_override(d[1]) == 5
    # A Kv servo has no damping ratio to report.
    assert servo.get_dampratio_override(d) is None
    raises(ValueError, "ParallelZip: inconsistent length (2 chunks for 4 worlds)",
           lambda: servo.set_kp_override(d, [1, 2]))
    assert servo.get_kp_override(d).tolist() == [100, KP, KP, 0]
    # reset gives every world the model's parameters back.
    d.reset(arm)
    assert servo.get_kp_override(d).tolist() == [KP] * 4


def test_actuator_keeps_its_model_alive():
    a = load("servo_arm.json").actuators[0]
    assert a.model.num_actuators == 2 and a.model.actuators[0] is a
