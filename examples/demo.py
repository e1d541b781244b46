"""Kavelune demo: 1024 humanoids dropped at once, then a tour of the Python API.

Run by `make demo`. The first lines are the ones README.md opens with.
"""

import math
import os
import time

import numpy as np

import kavelune

HERE = os.path.dirname(os.path.abspath(__file__))
SCENES = os.path.join(HERE, "..", "python", "tests", "data")


def humanoids() -> None:
    # An MJCF model from text (examples/humanoid.xml: a free torso, 21 hinges,
    # capsules, a floor), 1024 worlds of it, stepped on the shared worker pool.
    model = kavelune.load_mjcf_str(open(os.path.join(HERE, "humanoid.xml")).read())
    data = kavelune.SceneData(model, batch=[1024])
    print(f"kavelune imported; scalar dtype = {kavelune.real_dtype()}")
    print(f"{len(model.link_names)} links, {len(model.joint_names)} joints; "
          f"{data.shape[0]} worlds, each dropped leaning forward")
    dt = 0.004  # the model's <option timestep>
    chunk = 50  # 0.2 s
    stepped, busy = 0, 0.0
    print("   time  root height (m)  steps/s (worlds x steps)")
    for k in range(1, 11):
        start = time.perf_counter()
        model.step_n(data, chunk)
        busy += time.perf_counter() - start
        stepped += chunk
        heights = data.dof_pos[:, 2]
        print(f"  {k * chunk * dt:4.1f} s  {heights.mean():8.3f} (max {heights.max():.3f})"
              f"  {data.shape[0] * stepped / busy:12,.0f}")
    print(f"after {stepped * dt:.1f} s every humanoid lies on the floor "
          f"(torso radius 0.08 m); speed {data.shape[0] * stepped / busy:,.0f} world-steps/s")

    # The pool is sized once, before the first model; later set-ups are refused.
    try:
        kavelune.init_thread_pool(num_threads=2)
    except RuntimeError as e:
        print(f"a second pool set-up is refused: {e}")


def tour() -> None:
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


def main() -> None:
    humanoids()
    tour()


if __name__ == "__main__":
    main()
