"""The README's first lines: the humanoid of examples/humanoid.xml, loaded
from MJCF text, dropped in a batch of worlds, lies on the floor."""

import os

import numpy as np

import kavelune

HUMANOID = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "humanoid.xml")


def test_humanoid_from_text_falls_and_lies_on_the_floor():
    with open(HUMANOID) as f:
        model = kavelune.load_mjcf_str(f.read())
    assert len(model.joint_names) == 21
    data = kavelune.SceneData(model, batch=[8])
    assert data.dof_pos.shape == (8, 7 + 21)
    np.testing.assert_allclose(data.dof_pos[:, 2], 1.3, atol=1e-6)  # the authored pose
    model.step_n(data, 500)  # 2 s at 4 ms
    heights = data.dof_pos[:, 2]
    # Lying on the torso capsule (radius 0.08 m), every world alike.
    assert np.all(heights < 0.3)
    assert np.all(heights > 0.07)
    assert np.all(heights == heights[0])
    assert np.abs(data.dof_vel).max() < 0.05
