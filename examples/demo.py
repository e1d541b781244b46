"""Kavelune demo: load a kvx scene and step a batch of worlds from Python."""

import math
import os

import numpy as np

import kavelune

SCENES = os.path.join(os.path.dirname(__file__), "..", "python", "tests", "data")


def main() -> None:
    print(f"kavelune imported; scalar dtype = {kavelune.real_dtype()}")

    # The shared worker pool can be configured once, before any model is
    # loaded; here two workers pinned to the first available CPU.
    first_cpu = min(os.sched_getaffinity(0))
    kavelune.init_thread_pool(num_threads=2, core_ids=[first_cpu])
    print(f"shared worker pool: 2 workers pinned to CPU {first_cpu}")
    try:
        kavelune.init_thread_pool()
    except RuntimeError as e:
        print(f"a second set-up is refused: {e}")

    # A 1 m pendulum from a kvx file, eight worlds released from different angles.
    model = kavelune._load_model_from_mjcf_urdf_file(os.path.join(SCENES, "pendulum.json"))
    data = kavelune.SceneData(model, batch=[8])
    start = np.linspace(0.05, 0.4, 8, dtype=kavelune.real_dtype())[:, None]
    data.set_dof_pos(start, model)
    print(f"loaded {model.link_names} with joints {model.joint_names}; data shape {data.shape}")
    model.step_n(data, 100)  # one second of every world on the pool
    print("hinge angle after 1 s:", np.array2string(data.dof_pos[:, 0], precision=4))
    small = 2 * math.pi * math.sqrt(1.0001 / 9.81)
    print(f"about half a period ({small:.4f} s) later each world has swung to the other side")

    # Two worlds that are not next to each other, in a chosen order: only they move.
    picked = data[kavelune.DisjointIndices([6, 1])]
    model.step(picked)
    poses = model.get_link_poses(picked)
    print(f"stepped worlds 6 and 1 once more; bob link pose of world 6: {np.round(poses[0, 0], 4)}")

    # A free box falling onto the ground, with world 1 under lunar gravity.
    box = kavelune._load_model_from_mjcf_urdf_file(os.path.join(SCENES, "box.json"))
    boxes = kavelune.SceneData(box, batch=[2])
    box.set_gravity_override(boxes[1], [0, 0, -1.62])
    box.step_n(boxes, 30)
    print("box heights after 0.3 s (earth, moon):", np.round(boxes.dof_pos[:, 2], 4))

    # A position servo holding an arm level sags by m g l / kp; world 1 gets
    # twice the gain and sags half as far. The "angle" sensor reads it.
    arm = kavelune._load_model_from_mjcf_urdf_file(os.path.join(SCENES, "servo_arm.json"))
    arms = kavelune.SceneData(arm, batch=[2])
    servo = arm.get_actuator("servo")
    servo.set_kp_override(arms[1], 2 * servo.kp)
    arm.step_n(arms, 300)
    print(f"servo sag (kp {servo.kp:g}, {2 * servo.kp:g}):",
          np.round(arm.get_sensor_value("angle", arms)[:, 0], 5), f"(m g l / kp = {9.81 * 0.5 / servo.kp:.5f})")

    # One line through the process log pipeline (stderr; KAVELUNE_LOG filters it).
    kavelune._log("INFO", "kavelune::demo", "demo finished")


if __name__ == "__main__":
    main()
