"""Python overhead of the scene classes.

1. One pendulum world: ns per `m.step(d)` minus ns per step inside
   `m.step_n(d, n)`, beside MuJoCo's mj_step on the MJCF twin through ctypes
   minus its C++ loop (targets: at most 2x MuJoCo's overhead and 5 us).
2. 1024 worlds of a 27-dof tree: us per read of every world's dof positions
   (`d.dof_pos`, `body.get_joint_dof_pos(d, out=buf)`) beside `np.copyto` of
   the same amount (target: 30 us with `out`).
"""

import ctypes
import json
import os
import subprocess
import tempfile
import timeit

import numpy as np

import kavelune

PENDULUM_KVX = {
    "name": "pendulum",
    "hierarchy": {"bodies": [{"link": {
        "name": "bob",
        "joints": [{"name": "hinge", "type_": "Revolute", "axis": [0, 1, 0]}],
        "geoms": [{"name": "bob_geom", "shape": "Sphere", "size": [0.02, 0, 0], "position": [0, 0, -1],
                   "inertial": {"mass": 1, "pos": [0, 0, 0], "diag_inertia": [1e-4, 1e-4, 1e-4]}}],
    }}]},
}

PENDULUM_MJCF = """<mujoco model="pendulum">
  <option timestep="0.01"/>
  <worldbody>
    <body name="bob">
      <joint name="hinge" type="hinge" axis="0 1 0"/>
      <inertial pos="0 0 -1" mass="1" diaginertia="1e-4 1e-4 1e-4"/>
      <geom type="sphere" size="0.02" pos="0 0 -1" contype="0" conaffinity="0" mass="0"/>
    </body>
  </worldbody>
</mujoco>
"""


def tree_27_dof():
    # A free torso with four limbs of five hinged segments: 7 + 20 positions.
    def limb(name, depth, axis):
        link = None
        for i in reversed(range(depth)):
            seg = {"name": f"{name}{i}", "local_translation": [0, 0, -0.2],
                   "joints": [{"name": f"{name}{i}_j", "type_": "Revolute", "axis": axis}],
                   "geoms": [{"name": f"{name}{i}_g", "shape": "Capsule", "size": [0.03, 0.08, 0],
                              "position": [0, 0, -0.1]}]}
            if link is not None:
                seg["children"] = [link]
            link = seg
        return link

    limbs = [limb(n, 5, ax) for n, ax in (("la", [0, 1, 0]), ("ra", [0, 1, 0]), ("ll", [1, 0, 0]), ("rl", [1, 0, 0]))]
    torso = {"name": "torso", "local_translation": [0, 0, 2],
             "geoms": [{"name": "torso_g", "shape": "Box", "size": [0.1, 0.1, 0.2]}], "children": limbs}
    return {"name": "tree27", "hierarchy": {"bodies": [{"free": {"friction_loss": 0, "armature": 0}, "link": torso}]}}


def best(stmt, env, number, repeat=5):
    return min(timeit.repeat(stmt, globals=env, number=number, repeat=repeat)) / number


def write(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def kavelune_overhead(directory):
    m = kavelune._load_model_from_mjcf_urdf_file(write(directory, "pendulum.json", json.dumps(PENDULUM_KVX)))
    d = kavelune.SceneData(m)
    env = {"m": m, "d": d}
    per_call = best("m.step(d)", env, 20_000)
    per_step = best("m.step_n(d, 20_000)", env, 1) / 20_000
    return per_call * 1e9, per_step * 1e9


def mujoco_overhead(directory):
    lib, loop = os.environ.get("MUJOCO_LIB"), os.environ.get("MUJOCO_STEP_LOOP")
    if not lib or not loop:
        return None
    xml = write(directory, "pendulum.xml", PENDULUM_MJCF)
    mj = ctypes.CDLL(lib)
    mj.mj_loadXML.restype = ctypes.c_void_p
    mj.mj_loadXML.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    mj.mj_makeData.restype = ctypes.c_void_p
    mj.mj_makeData.argtypes = [ctypes.c_void_p]
    mj.mj_step.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    error = ctypes.create_string_buffer(1000)
    model = mj.mj_loadXML(xml.encode(), None, error, 1000)
    if not model:
        raise RuntimeError(error.value.decode())
    data = mj.mj_makeData(model)
    env = {"step": mj.mj_step, "m": ctypes.c_void_p(model), "d": ctypes.c_void_p(data)}
    per_call = best("step(m, d)", env, 20_000) * 1e9
    per_step = float(subprocess.run([loop, xml, "200000"], capture_output=True, text=True, check=True).stdout)
    return per_call, per_step


def read_costs(directory):
    m = kavelune._load_model_from_mjcf_urdf_file(write(directory, "tree27.json", json.dumps(tree_27_dof())))
    assert m.num_dof_pos == 27
    d = kavelune.SceneData(m, batch=[1024])
    body = m.bodies[0]
    buf = np.empty((1024, body.num_joint_dof_pos), dtype=kavelune.real_dtype())
    src = np.ones((1024, 27), dtype=kavelune.real_dtype())
    dst = np.empty_like(src)
    env = {"d": d, "body": body, "buf": buf, "np": np, "src": src, "dst": dst}
    return [
        ("d.dof_pos (1024 x 27, new array)", best("d.dof_pos", env, 2_000) * 1e6),
        ("body.get_joint_dof_pos(d, out=buf) (1024 x 20)", best("body.get_joint_dof_pos(d, out=buf)", env, 2_000) * 1e6),
        ("np.copyto of 1024 x 27", best("np.copyto(dst, src)", env, 2_000) * 1e6),
    ]


def main():
    with tempfile.TemporaryDirectory() as directory:
        call, step = kavelune_overhead(directory)
        print(f"kavelune: m.step(d) {call:.0f} ns per call, {step:.0f} ns per step in step_n: "
              f"overhead {(call - step) / 1000:.2f} us")
        mj = mujoco_overhead(directory)
        if mj is not None:
            print(f"MuJoCo:   mj_step via ctypes {mj[0]:.0f} ns per call, {mj[1]:.0f} ns per step in C++: "
                  f"overhead {(mj[0] - mj[1]) / 1000:.2f} us")
            print(f"overhead ratio {(call - step) / max(mj[0] - mj[1], 1e-9):.2f} (target <= 2, and <= 5 us)")
        for name, us in read_costs(directory):
            print(f"{name:<50}{us:>8.1f} us")


if __name__ == "__main__":
    main()
