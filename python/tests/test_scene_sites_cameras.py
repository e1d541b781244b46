"""Sites (world frames and Jacobians), cameras and their manager, height-field
handles, and the identity check of the per-world methods built on them."""

import math
import os

import numpy as np
import pytest

import kavelune
from scene_support import DATA, REAL, raises


# Two links hinged about z, each 1 m along x: sites at the first link's end
# (world (1, 0, 0) at rest) and at the tip; a world site; a world camera and
# one on the lower link.
ARM = """<mujoco><worldbody>
<site name="ws" pos="1 2 3"/>
<camera name="cam_a" pos="0 0 2"/>
<body name="upper"><joint name="j0" type="hinge" axis="0 0 1"/>
  <geom type="capsule" fromto="0 0 0 1 0 0" size="0.05" mass="1"/>
  <site name="mid" pos="1 0 0"/>
  <body name="lower" pos="1 0 0"><joint name="j1" type="hinge" axis="0 0 1"/>
    <geom type="capsule" fromto="0 0 0 1 0 0" size="0.05" mass="1"/>
    <site name="tip" pos="1 0 0" quat="0.7071068 0 0.7071068 0"/>
    <camera name="cam_b" pos="0 0 1"/>
  </body>
</body></worldbody></mujoco>"""


@pytest.fixture(scope="module")
def arm():
    return kavelune.load_mjcf_str(ARM)


def posed(m, q, batch=None):
    d = kavelune.SceneData(m) if batch is None else kavelune.SceneData(m, batch=[batch])
    d.set_dof_pos(np.asarray(q, dtype=REAL), m)
    m.forward_kinematic(d)
    return d


def test_site_properties(arm):
    ws, mid, tip = (arm.get_site(n) for n in ("ws", "mid", "tip"))
    assert arm.sites == [ws, mid, tip] and arm.get_site(1) is mid and arm.get_site(3) is None
    assert arm.num_sites == 3 and arm.site_names == ["ws", "mid", "tip"]
    assert arm.get_site_index("tip") == 2 and arm.get_site_index("nope") is None
    assert ws.parent_link is None and tip.parent_link is arm.links[1] and mid.model is arm
    np.testing.assert_allclose(ws.local_pos, [1, 2, 3])
    np.testing.assert_allclose(ws.local_quat, [0, 0, 0, 1])
    assert ws.dof_vel_indices.dtype == np.int64 and ws.dof_vel_indices.shape == (0,)
    # The lower hinge (dof 1) first, then the one nearer the root.
    assert mid.dof_vel_indices.tolist() == [0] and tip.dof_vel_indices.tolist() == [1, 0]


def test_site_frames_follow_their_link(arm):
    d = posed(arm, [math.pi / 2, 0])
    mid, tip, ws = arm.get_site("mid"), arm.get_site("tip"), arm.get_site("ws")
    np.testing.assert_allclose(mid.get_position(d), [0, 1, 0], atol=1e-6)
    np.testing.assert_allclose(mid.get_pose(d), [0, 1, 0, 0, 0, 0.7071068, 0.7071068], atol=1e-6)
    np.testing.assert_allclose(mid.get_rotation_mat(d), [[0, -1, 0], [1, 0, 0], [0, 0, 1]],
                               atol=1e-6)
    # The tip's own rotation (+90 deg about y) is composed on the right.
    local = np.array([[0, 0, 1], [0, 1, 0], [-1, 0, 0]])
    np.testing.assert_allclose(tip.get_rotation_mat(d), np.array(
        [[0, -1, 0], [1, 0, 0], [0, 0, 1]]) @ local, atol=1e-6)
    np.testing.assert_allclose(tip.get_position(d), [0, 2, 0], atol=1e-6)
    # A world site reports its local frame in every world.
    b = posed(arm, [[0.3, 0.1]] * 4, batch=4)
    assert ws.get_pose(b).shape == (4, 7) and ws.get_rotation_mat(b).shape == (4, 3, 3)
    np.testing.assert_allclose(ws.get_pose(b), [[1, 2, 3, 0, 0, 0, 1]] * 4)
    assert ws.get_jacobian(b).shape == (4, 6, 0) and ws.get_pose(d).dtype == REAL


def test_site_jacobian(arm):
    # Hinge about z through the origin, site at (1, 0, 0).
    d = posed(arm, [0, 0])
    np.testing.assert_allclose(arm.get_site("mid").get_jacobian(d)[:, 0], [0, 0, 1, 0, 1, 0],
                               atol=1e-6)
    # J @ v against finite differences of the tip's position and rotation.
    tip = arm.get_site("tip")
    q = np.array([0.4, -0.7])
    v = np.array([0.3, -1.1])  # by chain order: dof 1, then dof 0
    J = tip.get_jacobian(posed(arm, q)).astype(np.float64)
    assert J.shape == (6, 2)
    qdot = np.zeros(2)
    qdot[tip.dof_vel_indices] = v
    h = 1e-3
    p1 = tip.get_position(posed(arm, q + h * qdot)).astype(np.float64)
    p0 = tip.get_position(posed(arm, q - h * qdot)).astype(np.float64)
    np.testing.assert_allclose(J[3:] @ v, (p1 - p0) / (2 * h), atol=1e-3)
    np.testing.assert_allclose(J[:3] @ v, [0, 0, qdot.sum()], atol=1e-6)


def test_camera_manager_lookups(arm):
    cams = arm.cameras
    assert arm.cameras is cams and len(cams) == 2
    a, b = cams.tolist()
    assert cams[0] is a and cams["cam_b"] is b and cams.cameras == [a, b] and list(cams) == [a, b]
    assert cams[::-1] == [b, a] and cams[1:] == [b] and cams.get_index("cam_b") == 1
    assert cams.get_index("nope") is None and a.model is arm and b.index == 1
    assert a.link is None and b.link is arm.links[1] and a.name == "cam_a"
    raises(TypeError, "index must be int, str, or slice", lambda: cams[-1])
    raises(TypeError, "index must be int, str, or slice", lambda: cams[1.0])
    raises(IndexError, "Camera 'nope' not found", lambda: cams["nope"])
    raises(IndexError, "Camera index 2 out of range (length: 2)", lambda: cams[2])
    empty = kavelune.load_mjcf_str("<mujoco><worldbody/></mujoco>")
    assert len(empty.cameras) == 0 and empty.cameras.tolist() == []


def test_camera_settings_are_checked_before_writing():
    m = kavelune.load_mjcf_str(ARM)
    cam = m.cameras[0]
    cam.set_near_far(0.01, 100)
    assert cam.near_plane == pytest.approx(0.01, rel=1e-6) and cam.far_plane == 100
    bad = [((1, 1), "near = 1, far = 1"), ((0, 10), "near = 0, far = 10"),
           ((2.5, 1), "near = 2.5, far = 1"), ((math.nan, 1), "near = NaN, far = 1"),
           ((0.5, math.nan), "near = 0.5, far = NaN"), ((math.inf, math.inf), None)]
    for (near, far), text in bad:
        with pytest.raises(ValueError) as info:
            cam.set_near_far(near, far)
        assert str(info.value).startswith("Invalid near and far plane values. ")
        if text is not None:
            assert str(info.value).endswith(text)
    assert cam.near_plane == pytest.approx(0.01, rel=1e-6) and cam.far_plane == 100

    cam.set_render_target("image")
    assert cam.render_target == "image"
    raises(ValueError, "Image width and height must be positive",
           lambda: cam.set_render_target("image", 0, 300))
    raises(ValueError, "Invalid render target. Use 'window' or 'image'.",
           lambda: cam.set_render_target("Image"))
    with pytest.raises(OverflowError):
        cam.set_render_target("image", -1, 300)
    cam.set_render_target("window", 0, 0)
    assert cam.render_target == "window"
    m.cameras.set_system_render_target("image", 64, 48)
    assert m.cameras.system_render_target == "image"

    raises(ValueError, "Invalid position track mode: look_at_link",
           lambda: setattr(cam, "position_track", "look_at_link"))
    cam.rotation_track = "look_at_link"
    cam.position_track = "fixed_world"
    assert (cam.rotation_track, cam.position_track) == ("look_at_link", "fixed_world")
    cam.depth_only = True
    assert cam.depth_only is True

    cam.track_target_link = m.links[1]
    assert cam.track_target_link is m.links[1]
    other = kavelune.load_mjcf_str(ARM)
    raises(ValueError, "Link belongs to a different SceneModel",
           lambda: setattr(cam, "track_target_link", other.links[0]))
    assert cam.track_target_link is m.links[1]
    with pytest.raises(TypeError):
        cam.track_target_link = m.cameras[1]
    cam.track_target_link = None
    assert cam.track_target_link is None


def test_camera_poses(arm):
    d = posed(arm, [0, 0])
    b = posed(arm, [[0, 0]] * 3, batch=3)
    assert arm.cameras[0].get_pose(d).shape == (7,) and arm.cameras[1].get_pose(b).shape == (3, 7)
    poses = arm.get_camera_poses(b)
    assert poses.shape == (3, 2, 7)
    np.testing.assert_allclose(poses[:, 0, :3], [[0, 0, 2]] * 3, atol=1e-6)
    np.testing.assert_allclose(poses[1, 1], arm.cameras[1].get_pose(b)[1])
    empty = kavelune.load_mjcf_str("<mujoco><worldbody/></mujoco>")
    assert empty.get_camera_poses(kavelune.SceneData(empty, batch=[2])).shape == (2, 0, 7)


def test_height_field_handles():
    m = kavelune._load_model_from_mjcf_urdf_file(os.path.join(DATA, "keyframes.json"))
    assert m.num_hfields == 2 and m.get_hfield("nope") is None and m.get_hfield(2) is None
    h = m.get_hfield("terrain")
    assert h is not m.get_hfield("terrain") and h.model is m and h.index == m.get_hfield_index("terrain")
    assert (h.name, h.nrow, h.ncol) == ("terrain", 3, 4)
    mat = h.height_matrix
    assert mat.shape == (3, 4) and mat.dtype == REAL
    assert h.get(2, 3) == mat.flat[-1] and h.get(1, 0) == mat.flat[4]
    assert all(h.get(r, c) == mat[r, c] for r in range(3) for c in range(4))
    mat[0, 0] = 99
    assert h.get(0, 0) != 99 and h.height_matrix[0, 0] != 99
    assert h.bound.shape == (6,)
    raises(IndexError, "Index out of bounds: row 3, col 0, but nrow 3, ncol 4", lambda: h.get(3, 0))
    raises(IndexError, "Index out of bounds: row 0, col 4, but nrow 3, ncol 4", lambda: h.get(0, 4))
    with pytest.raises(OverflowError):
        h.get(-1, 0)
    unnamed = [m.get_hfield(i) for i in range(2) if i != h.index][0]
    assert unnamed.name is None
    with pytest.raises(AttributeError):
        h.index = 3
    assert type(h).model.__doc__ == "SceneModel: The scene model that this hfield belongs to."
    assert type(h).index.__doc__ == "int: The index of the hfield in the scene."


def test_methods_refuse_data_of_another_model(arm):
    other = kavelune.load_mjcf_str(ARM)
    d = kavelune.SceneData(other)
    site = arm.get_site("tip")
    calls = [site.get_pose, site.get_position, site.get_rotation_mat, site.get_jacobian,
             arm.cameras[0].get_pose, arm.get_camera_poses]
    for call in calls:
        raises(ValueError, "SceneData was made for a different SceneModel", lambda: call(d))
