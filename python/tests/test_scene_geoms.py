"""Geoms: the shape enumerations, the shape classes, world poses and bounds,
per-world size and friction overrides checked by the motion they cause, and
the contact queries."""

import math

import numpy as np
import pytest

import kavelune
from scene_support import G, REAL, load, raises


@pytest.fixture(scope="module")
def ball():
    # A free sphere of radius 0.1 resting on an infinite plane.
    return load("sphere_plane.json")


def steps_for(model, seconds):
    return round(seconds / model.options.timestep)


def test_shape_enumerations():
    Shape = kavelune.Shape
    assert Shape.Sphere == 0 and Shape.Plane == 9 and not (Shape.Mesh != 7)
    assert [int(s) for s in Shape.types()] == list(range(10))
    assert Shape.type_names()[-4:] == ["hfield", "mesh", "sdf", "plane"]
    assert Shape.type_names()[5] == "infiniteplane" and Shape.types()[3] == Shape.Cuboid
    with pytest.raises(TypeError):
        hash(Shape.Sphere)
    with pytest.raises(TypeError):
        Shape.Sphere < Shape.Cylinder
    assert str(inspect_signature(Shape.types)) == "()"
    low = getattr(kavelune, "low", None)
    if low is None or not hasattr(low, "ColliderShape"):
        pytest.skip("kavelune.low is not built")
    ColliderShape = low.ColliderShape
    assert not (Shape.Sdf == ColliderShape.Sdf) and Shape.Sdf == 8 == ColliderShape.Sdf
    assert ColliderShape.ConvexHull == 7 and str(ColliderShape.HField) == "ColliderShape.HField"
    assert ColliderShape.type_names()[-2:] == ["convexhull", "sdf"] and len(ColliderShape.types()) == 9


def inspect_signature(f):
    import inspect

    return inspect.signature(f)


def test_geom_classes_and_properties():
    arm = load("floating_arm.json")
    ground, box = arm.get_geom("ground"), arm.get_geom("base_geom")
    assert type(box) is kavelune.GeomCuboid and isinstance(box, kavelune.Geom)
    assert box.shape == kavelune.Shape.Cuboid and box.shape is not kavelune.Shape.Cuboid
    assert type(ground) is kavelune.GeomInfinitePlane and type(arm.get_geom("forearm_geom")) is kavelune.GeomSphere
    assert arm.geoms == [arm.get_geom(i) for i in range(arm.num_geoms)] and arm.geoms[1] is box
    np.testing.assert_allclose(box.half_extents, [0.1, 0.1, 0.1])
    assert box.half_extents.dtype == REAL
    assert arm.get_geom("forearm_geom").radius == pytest.approx(0.05)
    assert box.link is arm.get_link("base") and box.body is arm.bodies[0]
    assert ground.link is None and ground.body is None and ground.name == "ground"
    assert arm.bodies[0].get_geom(0) is box and arm.bodies[0].get_geom("ground") is None
    assert not box.visual_only and box.collision_group == 1 and box.margin == 0
    assert hasattr(box, "set_size_override") and not hasattr(ground, "set_size_override")
    assert not hasattr(ground, "radius") and not hasattr(box, "radius")
    np.testing.assert_allclose(arm.get_geom("upper_arm_geom").local_pose, [0.4, 0, 0, 0, 0, 0, 1])
    d = kavelune.SceneData(arm, batch=[2])
    arm.forward_kinematic(d)
    np.testing.assert_allclose(ground.get_pose(d), np.tile(ground.local_pose, (2, 1)))
    assert ground.get_local_aabb(d) is None and ground.get_world_aabb(d, out=np.zeros(1)) is None
    np.testing.assert_allclose(box.get_world_aabb(d)[0], [[-0.1, -0.1, 0.9], [0.1, 0.1, 1.1]], atol=1e-6)
    raises(TypeError, "No constructor defined for GeomSphere", kavelune.GeomSphere)


def test_geom_pose_velocity_and_bounds_on_a_spinning_link():
    frames = load("frames.json")
    d = kavelune.SceneData(frames)
    d.set_dof_vel([2.0])
    frames.forward_kinematic(d)
    geom = frames.get_geom("upper_geom")  # 1 m along x of a link spinning about z
    np.testing.assert_allclose(geom.get_linear_velocity(d), [0, 2, 0], atol=1e-6)
    np.testing.assert_allclose(geom.get_angular_velocity(d), [0, 0, 2], atol=1e-6)
    # A box 0.1 x 0.2 x 0.3 on a link turned 90 deg about z, 0.5 m along its x.
    yaw = frames.get_geom("yaw90_geom")
    np.testing.assert_allclose(yaw.get_pose(d)[:3], [1, 0.5, 0], atol=1e-6)
    np.testing.assert_allclose(yaw.get_world_aabb(d), [[0.8, 0.4, -0.3], [1.2, 0.6, 0.3]], atol=1e-6)
    np.testing.assert_allclose(yaw.get_local_aabb(d), [[-0.1, -0.2, -0.3], [0.1, 0.2, 0.3]], atol=1e-6)
    np.testing.assert_allclose(frames.get_geom("tip_geom").get_local_aabb(d), [[-0.05, -0.05, -0.25], [0.05, 0.05, 0.25]], atol=1e-6)
    out = np.zeros((2, 3), dtype=REAL)
    assert yaw.get_world_aabb(d, out=out) is out
    raises(ValueError, "output array shape [3, 2] does not match expected shape [2, 3]",
           lambda: yaw.get_world_aabb(d, out=np.zeros((3, 2), dtype=REAL)))


def test_sphere_size_override_lifts_one_world(ball):
    geom = ball.get_geom("ball_geom")
    link = ball.get_link("ball")
    d = kavelune.SceneData(ball, batch=[2])
    geom.set_size_override(d[1], [0.2])
    for ignored in ([0.0], [np.nan], [-1.0], [np.inf]):
        geom.set_size_override(d[0], ignored)
    np.testing.assert_allclose(geom.get_size_override(d), [[0.1], [0.2]], rtol=1e-6)
    with pytest.raises(ValueError):
        geom.set_size_override(d[0], [[0.2]])
    for _ in range(steps_for(ball, 1.0)):
        ball.step(d)
    z = link.get_position(d)[:, 2]
    assert abs(z[0] - 0.1) < 2e-3 and abs(z[1] - 0.2) < 2e-3
    assert geom.radius == pytest.approx(0.1) and geom.size[0] == pytest.approx(0.1)
    np.testing.assert_allclose(geom.get_local_aabb(d)[:, 1, :], [[0.1] * 3, [0.2] * 3], rtol=1e-6)
    # Per-world rows: a bad row skips its world only.
    geom.set_size_override(d, np.array([[0.15], [-1.0]], dtype=REAL))
    np.testing.assert_allclose(geom.get_size_override(d), [[0.15], [0.2]], rtol=1e-6)
    with pytest.raises(ValueError):
        geom.set_size_override(d, np.ones((3, 1), dtype=REAL))


def test_size_overrides_of_the_other_primitives():
    frames = load("frames.json")
    d = kavelune.SceneData(frames, batch=[3])
    capsule, box = frames.get_geom("tip_geom"), frames.get_geom("yaw90_geom")
    assert type(capsule) is kavelune.GeomCapsule and capsule.half_height == pytest.approx(0.2)
    capsule.set_size_override(d, np.array([[0.1, 0.3], [-1.0, 0.3], [0.2, 0.4]], dtype=REAL))
    np.testing.assert_allclose(capsule.get_size_override(d), [[0.1, 0.3], [0.05, 0.2], [0.2, 0.4]], rtol=1e-6)
    box.set_size_override(d, [1.0, 2.0, np.inf])
    np.testing.assert_allclose(box.get_size_override(d), np.tile([0.1, 0.2, 0.3], (3, 1)), rtol=1e-6)
    box.set_size_override(d, [1.0, 2.0, 3.0])
    np.testing.assert_allclose(box.get_local_aabb(d)[2], [[-1, -2, -3], [1, 2, 3]])


def incline_velocity(model, d, friction):
    block = model.get_geom("block_geom")
    if friction is not None:
        block.set_friction_override(d, friction)
    link = model.get_link("block")
    down = np.array([math.cos(math.radians(30)), 0, -math.sin(math.radians(30))])
    model.forward_kinematic(d)
    p0 = link.get_position(d).astype(float)
    speeds = []
    for i in range(steps_for(model, 1.0)):
        model.step(d)
        if i + 1 in (steps_for(model, 0.3), steps_for(model, 0.8)):
            speeds.append(link.get_linear_velocity(d) @ down)
    return speeds, np.linalg.norm(link.get_position(d) - p0, axis=-1)


def test_friction_override_on_an_incline():
    incline = load("incline.json")
    block = incline.get_geom("block_geom")
    d = kavelune.SceneData(incline)
    np.testing.assert_allclose(block.get_friction_override(d), [1, 0.005, 0.0001], rtol=1e-6)
    for ignored in ([-0.1, 0, 0], [np.nan, 0, 0], [np.inf, 0, 0]):
        block.set_friction_override(d, ignored)
    np.testing.assert_allclose(block.get_friction_override(d), [1, 0.005, 0.0001], rtol=1e-6)
    # The slope has no friction; pairs take the larger, so the block's decides.
    (v1, v2), _ = incline_velocity(incline, d, [0.0, 0.0, 0.0])
    assert (v2 - v1) / 0.5 == pytest.approx(G * 0.5, abs=0.1)
    _, moved = incline_velocity(incline, kavelune.SceneData(incline), [1.0, 0.0, 0.0])
    assert moved < 1e-3
    # Per world: only the world given zero friction slides.
    d = kavelune.SceneData(incline, batch=[2])
    block.set_friction_override(d, np.array([[1, 0, 0], [0, 0, 0]], dtype=REAL))
    np.testing.assert_allclose(block.get_friction_override(d)[:, 0], [1, 0])
    _, moved = incline_velocity(incline, d, None)
    assert moved[0] < 1e-3 < 1.0 < moved[1]


def test_contact_queries(ball):
    s, p = ball.get_geom("ball_geom").index, ball.get_geom("floor").index
    d = kavelune.SceneData(ball)
    for _ in range(5):
        ball.step(d)
    q = ball.get_contact_query(d)
    n = q.num_contacts
    assert n.dtype == np.uint32 and n.shape == () and int(n) >= 1
    pairs = np.array([[s, p]], dtype=np.uint32)
    assert q.is_colliding(pairs).tolist() == [True]
    assert q.is_colliding(pairs[:, ::-1].copy()).tolist() == [True]
    assert q.is_colliding(np.array([[s, s]], dtype=np.uint32)).tolist() == [False]
    raises(ValueError, "geom index out of range: 99", lambda: q.is_colliding(np.array([[s, 99]], dtype=np.uint32)))
    assert q.contacting_geoms(s).tolist() == []
    ball.reports.contacting_geoms = True
    try:
        assert q.contacting_geoms(s).tolist() == []  # no step since the switch
        ball.step(d)
        for key in (s, "ball_geom", ball.get_geom("ball_geom")):
            got = q.contacting_geoms(key)
            assert got.tolist() == [p] and got.dtype == np.uint32
        other = load("sphere_plane.json")
        raises(ValueError, "Geom belongs to a different SceneModel",
               lambda: q.contacting_geoms(other.get_geom("ball_geom")))
        batch = kavelune.SceneData(ball, batch=[2])
        ball.step(batch)
        bq = ball.get_contact_query(batch)
        raises(IndexError, "This API is not supported in batched data", lambda: bq.contacting_geoms(s))
        assert bq.num_contacts.shape == (2,) and bq.is_colliding(pairs).shape == (2, 1)
    finally:
        ball.reports.contacting_geoms = False
