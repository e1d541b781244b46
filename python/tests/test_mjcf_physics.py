"""MJCF files written to a temporary directory, loaded and stepped: a fixed
tendon at its limit, a slider-crank closed by <connect>, a binary STL box and
an inline tetrahedron resting on the floor."""

import math
import struct

import numpy as np
import pytest

import kavelune


def load_file(tmp_path, text, name="model.xml"):
    path = tmp_path / name
    path.write_text(text)
    return kavelune._load_model_from_mjcf_urdf_file(str(path))


def test_fixed_tendon_holds_its_bound_against_a_tendon_motor(tmp_path):
    # Two free-spinning hinges about z (no gravity torque); the tendon q1 + q2
    # is limited to [-0.5, 0.5] and a motor pulls it past the upper bound.
    m = load_file(tmp_path, """<mujoco>
  <compiler angle="radian" autolimits="true"/>
  <option timestep="0.002"/>
  <worldbody>
    <body name="a"><joint name="q1" axis="0 0 1" damping="0.2"/>
      <geom type="capsule" fromto="0 0 0 .3 0 0" size=".02" mass="1" contype="0" conaffinity="0"/></body>
    <body name="b" pos="1 0 0"><joint name="q2" axis="0 0 1" damping="0.2"/>
      <geom type="capsule" fromto="0 0 0 .3 0 0" size=".02" mass="1" contype="0" conaffinity="0"/></body>
  </worldbody>
  <tendon><fixed name="t" range="-.5 .5"><joint joint="q1" coef="1"/><joint joint="q2" coef="1"/></fixed></tendon>
  <actuator><motor name="pull" tendon="t" gear="1"/></actuator>
</mujoco>""")
    d = kavelune.SceneData(m, batch=[1])
    m.get_actuator("pull").set_ctrl(d, 0.2)
    m.step_n(d, 1500)  # 3 s
    q = d.dof_pos[0]
    assert q[0] > 0.1 and q[1] > 0.1  # both joints moved
    assert q[0] + q[1] == pytest.approx(0.5, abs=1e-3)


def test_slider_crank_closed_by_connect(tmp_path):
    # Crank r = 0.1 about y at the origin, rod l = 0.3 hinged at the crank's
    # tip, slider on x; the rod's end is connected to the slider. A motor
    # turns the crank; the loop stays closed and the slider follows
    # x = r cos(theta) + sqrt(l^2 - r^2 sin^2(theta)).
    r, l = 0.1, 0.3
    m = load_file(tmp_path, f"""<mujoco>
  <compiler angle="radian" autolimits="true"/>
  <option timestep="0.001" gravity="0 0 0"/>
  <default><geom contype="0" conaffinity="0"/></default>
  <worldbody>
    <body name="crank"><joint name="crank" axis="0 1 0" damping="0.05"/>
      <geom type="capsule" fromto="0 0 0 {r} 0 0" size=".01" mass=".2"/>
      <body name="rod" pos="{r} 0 0"><joint name="rod" axis="0 1 0"/>
        <geom type="capsule" fromto="0 0 0 {l} 0 0" size=".01" mass=".2"/></body>
    </body>
    <body name="slider" pos="{r + l} 0 0"><joint name="slide" type="slide" axis="1 0 0"/>
      <geom type="box" size=".02 .02 .02" mass=".5"/></body>
  </worldbody>
  <equality><connect body1="rod" body2="slider" anchor="{l} 0 0"/></equality>
  <actuator><motor name="turn" joint="crank" gear="1"/></actuator>
</mujoco>""")
    d = kavelune.SceneData(m, batch=[1])
    m.get_actuator("turn").set_ctrl(d, 0.1)
    worst_gap, worst_x, turned = 0.0, 0.0, 0.0
    for _ in range(500):  # 5 s
        m.step_n(d, 10)
        theta, phi, s = (float(v) for v in d.dof_pos[0])
        # Rotation about +y by a takes x to (cos a, 0, -sin a).
        tip = np.array([r * math.cos(theta), 0, -r * math.sin(theta)])
        end = tip + l * np.array([math.cos(theta + phi), 0, -math.sin(theta + phi)])
        slider = np.array([r + l + s, 0, 0])
        worst_gap = max(worst_gap, float(np.linalg.norm(end - slider)))
        expected = r * math.cos(theta) + math.sqrt(l * l - (r * math.sin(theta)) ** 2)
        worst_x = max(worst_x, abs(r + l + s - expected))
        turned = max(turned, abs(theta))
    assert turned > 2 * math.pi  # at least one full turn
    assert worst_gap < 1e-3
    assert worst_x < 2e-3


def binary_stl_box(half):
    corners = [(x, y, z) for x in (-half, half) for y in (-half, half) for z in (-half, half)]
    quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    tris = []
    for a, b, c, e in quads:
        tris += [(a, b, c), (a, c, e)]
    out = bytearray(b"box written by the test".ljust(80, b" "))
    out += struct.pack("<I", len(tris))
    for t in tris:
        p = [np.array(corners[i]) for i in t]
        n = np.cross(p[1] - p[0], p[2] - p[0])
        n = n / np.linalg.norm(n)
        out += struct.pack("<3f", *n)
        for v in p:
            out += struct.pack("<3f", *v)
        out += b"\0\0"
    return bytes(out)


def test_binary_stl_box_and_inline_tetrahedron_rest_on_the_floor(tmp_path):
    (tmp_path / "meshes").mkdir()
    (tmp_path / "meshes" / "box.stl").write_bytes(binary_stl_box(0.1))
    m = load_file(tmp_path, """<mujoco>
  <compiler angle="radian" autolimits="true" meshdir="meshes"/>
  <asset>
    <mesh file="box.stl"/>
    <mesh name="tet" vertex="0 0 0  .2 0 0  0 .2 0  0 0 .2" face="0 2 1  0 1 3  0 3 2  1 2 3"/>
  </asset>
  <worldbody>
    <geom name="floor" type="plane" size="0 0 1"/>
    <body name="box" pos="0 0 .15"><freejoint/><geom type="mesh" mesh="box" mass="2"/></body>
    <body name="tet" pos="1 0 .05"><freejoint/><geom type="mesh" mesh="tet" mass="1"/></body>
  </worldbody>
</mujoco>""")
    assert m.link_names == ["box", "tet"]
    d = kavelune.SceneData(m, batch=[1])
    m.step_n(d, 200)
    m.reports.contact_forces = True
    m.step(d)
    f = m.get_link_net_contact_forces(d)
    assert f[0, 0, 2] == pytest.approx(2 * 9.81, rel=0.01)
    assert f[0, 1, 2] == pytest.approx(1 * 9.81, rel=0.01)
    assert float(d.dof_pos[0, 2]) == pytest.approx(0.1, abs=2e-3)  # the box on its face
