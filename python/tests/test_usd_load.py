"""USD files through the Python load: a UsdPhysics robot steps like any model,
and a conversion failure is a RuntimeError naming the file."""

import math

import kavelune
import pytest

ROBOT = """#usda 1.0
(
    upAxis = "Y"
)
def PhysicsScene "scene" {}
def Xform "bob" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"]) {
    float physics:mass = 1
    float3 physics:diagonalInertia = (1e-6, 1e-6, 1e-6)
    def Sphere "ball" { double radius = 0.05 }
}
def PhysicsRevoluteJoint "hinge" {
    rel physics:body1 = </bob>
    uniform token physics:axis = "Z"
    point3f physics:localPos0 = (0, 1, 0)
    point3f physics:localPos1 = (0, 1, 0)
}
"""


def test_usd_robot_loads_and_swings(tmp_path):
    path = tmp_path / "robot.usda"
    path.write_text(ROBOT)
    model = kavelune._load_model_from_mjcf_urdf_file(str(path))
    assert (model.num_links, model.num_joints) == (1, 1)
    assert model.joint_names == ["/hinge"]
    # Y up: the stage's empty PhysicsScene pulls along -Y, so the bob 1 m
    # below its hinge swings about Z with period 2 pi sqrt(1 / 9.81).
    d = kavelune.SceneData(model)
    d.set_dof_pos([0.05], model)
    dt = 0.01
    q = []
    for _ in range(400):
        model.step(d)
        q.append(float(d.dof_pos[0]))
    down = [i + q[i] / (q[i] - q[i + 1]) for i in range(len(q) - 1) if q[i] > 0 >= q[i + 1]]
    period = (down[-1] - down[0]) / (len(down) - 1) * dt
    assert period == pytest.approx(2 * math.pi * math.sqrt(1 / 9.81), rel=0.01)


def test_usd_conversion_failure_names_the_file(tmp_path):
    path = tmp_path / "broken.usda"
    path.write_text('#usda 1.0\ndef PhysicsRevoluteJoint "J" {}\n')
    with pytest.raises(RuntimeError) as info:
        kavelune._load_model_from_mjcf_urdf_file(str(path))
    assert str(info.value) == (
        f"failed to load scene, failed to compile USD `{path}`: {path}: joint /J has world/world endpoints"
    )


def test_missing_reference_loads_with_one_warning(tmp_path, capfd):
    path = tmp_path / "scene.usda"
    path.write_text(
        "#usda 1.0\n"
        'def Xform "R" (references = @missing.usda@) {}\n'
        'def Cube "floor" (prepend apiSchemas = ["PhysicsCollisionAPI"]) {}\n'
    )
    model = kavelune._load_model_from_mjcf_urdf_file(str(path))
    assert model.num_links == 0
    err = capfd.readouterr().err
    assert f"USD composition diagnostics reported for `{path}`: total=1" in err


def test_remote_texture_downloads_once_across_processes(tmp_path):
    """Two processes loading one stage at once download its texture once;
    a later process finds it in the cache and asks the server nothing."""
    import http.server
    import os
    import subprocess
    import sys
    import threading
    import time

    hits = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            hits.append(self.path)
            time.sleep(0.3)  # long enough for the second process to wait on the lock
            body = b"WOODDATA"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/wood.png"
        path = tmp_path / "scene.usda"
        path.write_text(
            "#usda 1.0\n"
            'def Material "Wood" { token outputs:surface.connect = </Wood/S>\n'
            '    def Shader "S" { uniform token info:id = "UsdPreviewSurface"\n'
            f"        asset inputs:diffuse_texture = @{url}@ }} }}\n"
            'def Cube "floor" (prepend apiSchemas = ["PhysicsCollisionAPI"]) {}\n'
        )
        env = dict(os.environ, TMPDIR=str(tmp_path))
        env.pop("KAVELUNE_USD_REMOTE_ASSETS", None)
        env["PYTHONPATH"] = os.pathsep.join(sys.path)
        code = "import kavelune, sys; kavelune._load_model_from_mjcf_urdf_file(sys.argv[1])"

        def start():
            return subprocess.Popen([sys.executable, "-c", code, str(path)], env=env)

        both = [start(), start()]
        assert [p.wait(timeout=60) for p in both] == [0, 0]
        assert hits == ["/wood.png"]
        assert start().wait(timeout=60) == 0
        assert hits == ["/wood.png"]
        cache = tmp_path / f"brevant-usd-{os.getuid()}" / "remote_assets"
        cached = [p.name for p in cache.iterdir() if p.suffix == ".png"]
        assert len(cached) == 1 and cached[0].startswith("wood_")
    finally:
        server.shutdown()
