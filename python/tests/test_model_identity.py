"""Every member that takes a SceneData refuses data made for another model
with the same ValueError, before anything is read or written: one row per
member. The two models are two loads of one file, so sizes and shapes agree
and only the identity check can catch the mix-up."""

import numpy as np
import pytest

import kavelune
from scene_support import load

TEXT = "SceneData was made for a different SceneModel"


@pytest.fixture(scope="module")
def models():
    return load("sphere_plane.json"), load("sphere_plane.json")


def link(m):
    return m.get_link("ball")


def geom(m):
    return m.get_geom("ball_geom")


# (name, call(model, data_of_the_other_model))
ROWS = [
    ("Link.get_pose", lambda m, d: link(m).get_pose(d)),
    ("Link.get_position", lambda m, d: link(m).get_position(d)),
    ("Link.get_rotation", lambda m, d: link(m).get_rotation(d)),
    ("Link.get_rotation_mat", lambda m, d: link(m).get_rotation_mat(d)),
    ("Link.get_linear_velocity", lambda m, d: link(m).get_linear_velocity(d)),
    ("Link.get_angular_velocity", lambda m, d: link(m).get_angular_velocity(d)),
    ("Link.get_mass_override", lambda m, d: link(m).get_mass_override(d)),
    ("Link.set_mass_override", lambda m, d: link(m).set_mass_override(d, 2.0)),
    ("Link.get_center_of_mass_override", lambda m, d: link(m).get_center_of_mass_override(d)),
    ("Link.set_center_of_mass_override", lambda m, d: link(m).set_center_of_mass_override(d, [0, 0, 0])),
    ("Link.get_inertia_override", lambda m, d: link(m).get_inertia_override(d)),
    ("Link.set_inertia_override", lambda m, d: link(m).set_inertia_override(d, [1, 1, 1, 0, 0, 0])),
    ("Link.set_principal_inertia_override",
     lambda m, d: link(m).set_principal_inertia_override(d, [1, 1, 1], [0, 0, 0, 1])),
    ("Link.add_external_force", lambda m, d: link(m).add_external_force(d, [0, 0, 1])),
    ("Link.add_external_torque", lambda m, d: link(m).add_external_torque(d, [0, 0, 1])),
    ("Geom.get_pose", lambda m, d: geom(m).get_pose(d)),
    ("Geom.get_linear_velocity", lambda m, d: geom(m).get_linear_velocity(d)),
    ("Geom.get_angular_velocity", lambda m, d: geom(m).get_angular_velocity(d)),
    ("Geom.get_local_aabb", lambda m, d: geom(m).get_local_aabb(d)),
    ("Geom.get_world_aabb", lambda m, d: geom(m).get_world_aabb(d)),
    ("Geom.get_friction_override", lambda m, d: geom(m).get_friction_override(d)),
    ("Geom.set_friction_override", lambda m, d: geom(m).set_friction_override(d, [0, 0, 0])),
    ("GeomSphere.get_size_override", lambda m, d: geom(m).get_size_override(d)),
    ("GeomSphere.set_size_override", lambda m, d: geom(m).set_size_override(d, [0.2])),
    ("SceneModel.get_contact_query", lambda m, d: m.get_contact_query(d)),
]


@pytest.mark.parametrize("name, call", ROWS, ids=[r[0] for r in ROWS])
def test_refuses_data_of_another_model(models, name, call):
    mine, other = models
    d = kavelune.SceneData(other)
    before = d.dof_pos.copy()
    with pytest.raises(ValueError) as info:
        call(mine, d)
    assert str(info.value) == TEXT
    other.step(d)
    # Nothing of the refused call reached the world: it moves as a fresh one.
    fresh = kavelune.SceneData(other)
    other.step(fresh)
    np.testing.assert_array_equal(d.dof_pos, fresh.dof_pos)
    assert before.shape == d.dof_pos.shape
