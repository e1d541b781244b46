"""Terrain scan of 1024 worlds: us per `scanner.scan(d, out=buf)` with 187
scan points (an 11 x 17 grid around a free base on a 64 x 64 height field),
on 1 and 16 threads, one process per thread count. Target: under 1 ms on 16
threads.

Run from a build tree: PYTHONPATH=build/python python3 bench/python-geoms/scan.py
"""

import json
import os
import subprocess
import sys

WORLDS = 1024
THREADS = (1, 16)

WORKER = r"""
import json, sys, timeit
import numpy as np
import kavelune
threads, worlds = int(sys.argv[1]), int(sys.argv[2])
kavelune.init_thread_pool(threads)
n = 64
rng = np.random.default_rng(7)
elevation = " ".join(f"{v:.4f}" for v in rng.random(n * n))
m = kavelune.load_mjcf_str(f'''<mujoco>
<asset><hfield name="ground" nrow="{n}" ncol="{n}" size="16 16 1 0.1" elevation="{elevation}"/></asset>
<worldbody><geom name="terrain" type="hfield" hfield="ground"/>
<body name="base" pos="0 0 1"><freejoint/><geom type="box" size="0.3 0.2 0.1" mass="10"/></body>
</worldbody></mujoco>''')
d = kavelune.SceneData(m, batch=[worlds])
pos = np.zeros((worlds, m.num_dof_pos), dtype=kavelune.real_dtype())
pos[:, 0:2] = rng.uniform(-10, 10, size=(worlds, 2))
pos[:, 2] = 1.0
yaw = rng.uniform(-np.pi, np.pi, size=worlds)
pos[:, 5] = np.sin(yaw / 2)
pos[:, 6] = np.cos(yaw / 2)
d.set_dof_pos(pos, m)
m.forward_kinematic(d)
xs, ys = np.meshgrid(np.linspace(-0.8, 0.8, 17), np.linspace(-0.5, 0.5, 11))
offsets = np.stack([xs.ravel(), ys.ravel()], axis=1).astype(kavelune.real_dtype())
assert offsets.shape == (187, 2)
scanner = kavelune.TerrainScanner(m.get_geom("terrain"), m.get_link("base"), offsets,
                                  output="clearance")
buf = np.empty((worlds, 187), dtype=kavelune.real_dtype())
scanner.scan(d, out=buf)
n_calls = 2000 if threads > 1 else 200
best = min(timeit.repeat(lambda: scanner.scan(d, out=buf), number=n_calls, repeat=5)) / n_calls
print(json.dumps({"threads": threads, "us_per_scan": best * 1e6}))
"""


def main():
    results = []
    for threads in THREADS:
        out = subprocess.run([sys.executable, "-c", WORKER, str(threads), str(WORLDS)],
                             capture_output=True, text=True, env=os.environ)
        if out.returncode != 0:
            sys.stderr.write(out.stderr)
            sys.exit(out.returncode)
        results.append(json.loads(out.stdout.strip().splitlines()[-1]))
    print(f"terrain scan, {WORLDS} worlds x 187 points, scan(d, out=buf)")
    for r in results:
        print(f"  {r['threads']:>2} threads: {r['us_per_scan']:9.1f} us per call")
    sixteen = [r for r in results if r["threads"] == 16]
    if sixteen:
        ok = sixteen[0]["us_per_scan"] < 1000
        print(f"  target < 1000 us on 16 threads: {'met' if ok else 'NOT met'}")


if __name__ == "__main__":
    main()
