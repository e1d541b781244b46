"""Python overhead of batched stepping and writing, 1024 worlds.

1. For the capsule humanoid and the pendulum, one process per thread count
   (1 and 16): us per batch step of `m.step(d)` and inside `m.step_n(d, 100)`,
   beside the C++ twin stepping the same kvx file with
   bench_common::step_worlds; the Python overhead in %, and both position
   hashes (they must be equal). Target: under 5 % on 1 thread for both
   scenes, on 16 for the humanoid.
2. Per write on 1024 humanoid worlds: `d.set_dof_pos` with one row per
   world, `FloatingBase.set_translation`, `Joint.set_dof_pos`,
   `Actuator.set_ctrl` (one value per world), `d.actuator_ctrls`, beside
   `np.copyto` of the same numbers. Target: at most 50 us on 16 threads.
"""

import json
import os
import subprocess
import sys
import tempfile

WORLDS = 1024
STEPS = 50

WORKER = r"""
import json, sys, time, timeit
import numpy as np
import kavelune
path, threads, steps = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
kavelune.init_thread_pool(threads)
m = kavelune._load_model_from_mjcf_urdf_file(path)
d = kavelune.SceneData(m, batch=[1024])
t0 = time.perf_counter()
for _ in range(steps):
    m.step(d)
step_us = (time.perf_counter() - t0) / steps * 1e6
t0 = time.perf_counter()
m.step_n(d, 100)
step_n_us = (time.perf_counter() - t0) / 100 * 1e6
h = 0xcbf29ce484222325
for bits in d.dof_pos.reshape(-1).view(np.uint32).tolist():
    h = ((h ^ bits) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
out = {"step": step_us, "step_n": step_n_us, "hash": h}
if len(sys.argv) > 4:
    rng = np.random.default_rng(0)
    pos = np.tile(d.dof_pos[0], (1024, 1))
    trans = rng.normal(size=(1024, 3)).astype(pos.dtype)
    hinge = m.joints[0]
    angles = rng.uniform(-0.1, 0.1, size=1024).astype(pos.dtype)
    fb = m.floating_bases[0]
    buf = np.empty_like(pos)
    ctrl = rng.uniform(-1, 1, size=1024).astype(pos.dtype)
    ctrls = rng.uniform(-1, 1, size=(1024, m.num_actuators)).astype(pos.dtype)
    motor = m.actuators[0]
    calls = {
        "d.set_dof_pos": lambda: d.set_dof_pos(pos, m),
        "FloatingBase.set_translation": lambda: fb.set_translation(d, trans),
        "Joint.set_dof_pos": lambda: hinge.set_dof_pos(d, angles),
        "Actuator.set_ctrl": lambda: motor.set_ctrl(d, ctrl),
        "d.actuator_ctrls = rows": lambda: setattr(d, "actuator_ctrls", ctrls),
        "np.copyto (dof_pos rows)": lambda: np.copyto(buf, pos),
    }
    out["writes"] = {k: min(timeit.repeat(f, number=200, repeat=5)) / 200 * 1e6 for k, f in calls.items()}
print(json.dumps(out))
"""


def main():
    twin = os.environ["STEP_TWIN"]
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([twin, "write", tmp], check=True)
        for scene in ("humanoid", "pendulum"):
            path = os.path.join(tmp, f"{scene}.kvx.json")
            for threads in (1, 16):
                args = [sys.executable, "-c", WORKER, path, str(threads), str(STEPS)]
                if scene == "humanoid":
                    args.append("writes")
                py = json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)
                cpp_us, cpp_hash = subprocess.run(
                    [twin, path, str(threads), str(WORLDS), str(STEPS + 100)],
                    check=True, capture_output=True, text=True).stdout.split()
                cpp_us = float(cpp_us)
                over = lambda us: (us - cpp_us) / cpp_us * 100
                print(f"{scene:9s} {threads:2d} threads: C++ {cpp_us:9.1f} us/step | "
                      f"step {py['step']:9.1f} us ({over(py['step']):+5.1f} %) | "
                      f"step_n {py['step_n']:9.1f} us ({over(py['step_n']):+5.1f} %) | "
                      f"hash {py['hash']:016x} {'==' if py['hash'] == int(cpp_hash) else '!='} "
                      f"{int(cpp_hash):016x}")
                for name, us in py.get("writes", {}).items():
                    print(f"    write {name:30s} {us:8.2f} us")


if __name__ == "__main__":
    main()
