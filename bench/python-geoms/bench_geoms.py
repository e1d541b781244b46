"""Batched geom queries on 1024 worlds, us per call on 1 and 16 threads.

Each case of CASES names a scene (a kvx dict), a setup that returns the
objects the statement uses, and the statement itself; the result the
statement leaves in `out` is hashed so that every thread count must agree.
A case is added by appending a row.

    bench_python_geoms [worlds]
"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import timeit

import numpy as np

WORLDS = 1024
THREADS = (1, 16)
CALLS = 2_000


def arm_scene():
    # A free torso on the ground with two hinged arms; the geoms are spread
    # over moving links so every world's bounds differ after a few noisy steps.
    def arm(name, side):
        return {"name": f"{name}_upper", "local_translation": [0, side * 0.2, 0.1],
                "joints": [{"name": f"{name}_shoulder", "type_": "Revolute", "axis": [0, 1, 0]}],
                "geoms": [{"name": f"{name}_upper_g", "shape": "Capsule", "size": [0.04, 0.15, 0],
                           "position": [0, 0, -0.15], "orientation": [0.7071068, 0, 0, 0.7071068]}],
                "children": [{"name": f"{name}_fore", "local_translation": [0, 0, -0.3],
                              "joints": [{"name": f"{name}_elbow", "type_": "Revolute", "axis": [0, 1, 0]}],
                              "geoms": [{"name": f"{name}_fore_g", "shape": "Box", "size": [0.03, 0.03, 0.15],
                                         "position": [0, 0, -0.15]}]}]}

    torso = {"name": "torso", "local_translation": [0, 0, 1],
             "geoms": [{"name": "torso_g", "shape": "Box", "size": [0.1, 0.15, 0.2]}],
             "children": [arm("left", 1), arm("right", -1)]}
    return {"name": "arms", "hierarchy": {
        "geoms": [{"name": "ground", "shape": "InfinitePlane", "size": [0, 0, 0]}],
        "bodies": [{"free": {"friction_loss": 0, "armature": 0}, "link": torso}]}}


def setup_world_aabb(kavelune, m, d, worlds):
    geom = m.get_geom("left_fore_g")
    out = np.empty((worlds, 2, 3), dtype=kavelune.real_dtype())
    return {"geom": geom, "d": d, "out": out}


# (name, scene, setup, statement)
CASES = [
    ("get_world_aabb(d, out=buf), box on a forearm", arm_scene, setup_world_aabb,
     "geom.get_world_aabb(d, out=out)"),
]

WORKER = r"""
import json, sys, timeit
import numpy as np
import kavelune
sys.path.insert(0, sys.argv[4])
import bench_geoms as b
threads, worlds, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
kavelune.init_thread_pool(threads)
results = []
for name, scene, setup, stmt in b.CASES:
    m = kavelune._load_model_from_mjcf_urdf_file(path + "/" + scene.__name__ + ".json")
    d = kavelune.SceneData(m, batch=[worlds])
    rng = np.random.default_rng(7)
    q = np.tile(m.compute_init_dof_pos(), (worlds, 1))
    q[:, 7:] += rng.uniform(-1, 1, size=(worlds, m.num_dof_pos - 7)).astype(q.dtype)
    q[:, 0:2] += rng.uniform(-5, 5, size=(worlds, 2)).astype(q.dtype)
    d.set_dof_pos(q, m)
    m.forward_kinematic(d)
    env = setup(kavelune, m, d, worlds)
    per_call = min(timeit.repeat(stmt, globals=env, number=b.CALLS, repeat=5)) / b.CALLS
    digest = b.hashlib.sha1(np.ascontiguousarray(env["out"]).tobytes()).hexdigest()[:12]
    results.append([name, per_call * 1e6, digest])
print(json.dumps(results))
"""


def main():
    worlds = int(sys.argv[1]) if len(sys.argv) > 1 else WORLDS
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        for _, scene, _, _ in CASES:
            with open(os.path.join(tmp, scene.__name__ + ".json"), "w") as f:
                json.dump(scene(), f)
        rows = {}
        for threads in THREADS:
            args = [sys.executable, "-c", WORKER, str(threads), str(worlds), tmp, here]
            out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
            for name, us, digest in json.loads(out):
                rows.setdefault(name, []).append((threads, us, digest))
    print(f"{worlds} worlds, us per call")
    for name, runs in rows.items():
        cells = "  ".join(f"{t:2d} threads {us:8.1f}" for t, us, _ in runs)
        digests = {d for _, _, d in runs}
        same = "hash " + runs[0][2] if len(digests) == 1 else "HASH MISMATCH " + " ".join(sorted(digests))
        print(f"{name:<48}{cells}  {same}")
    if any(len({d for _, _, d in runs}) != 1 for runs in rows.values()):
        sys.exit(1)


if __name__ == "__main__":
    main()
