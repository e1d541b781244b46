"""URDF robots through the Python load: a pendulum swings at its period, and
a failure names the file in its text and the element at fault in a note."""

import math

import kavelune
import pytest

PENDULUM = """<robot name="p">
  <link name="world"/>
  <link name="bob">
    <inertial>
      <origin xyz="0 0 -1"/>
      <mass value="1"/>
      <inertia ixx="1e-6" iyy="1e-6" izz="1e-6" ixy="0" ixz="0" iyz="0"/>
    </inertial>
  </link>
  <joint name="j" type="revolute">
    <parent link="world"/>
    <child link="bob"/>
    <axis xyz="0 1 0"/>
    <limit lower="-3" upper="3" effort="0" velocity="1"/>
  </joint>
</robot>
"""


def test_urdf_pendulum_swings(tmp_path):
    path = tmp_path / "pendulum.urdf"
    path.write_text(PENDULUM)
    model = kavelune._load_model_from_mjcf_urdf_file(str(path))
    assert model.num_joints == 1
    d = kavelune.SceneData(model)
    d.set_dof_pos([0.05], model)
    dt, q = 0.01, []
    for _ in range(400):
        model.step(d)
        q.append(float(d.dof_pos[0]))
    down = [i + q[i] / (q[i] - q[i + 1]) for i in range(len(q) - 1) if q[i] > 0 >= q[i + 1]]
    period = (down[-1] - down[0]) / (len(down) - 1) * dt
    assert period == pytest.approx(2 * math.pi * math.sqrt(1 / 9.81), rel=0.01)


@pytest.mark.parametrize(
    "limit, text, line, element",
    [
        (
            '<limit lower="1" upper="-1" effort="1" velocity="1"/>',
            "Range lower bound must be less than or equal to upper bound: [1.0, -1.0]",
            5,
            "<limit> of joint `j`",
        ),
        (
            '<limit lower="0" upper="1" effort="-5" velocity="1"/>',
            "joint `j` effort must be non-negative, got -5",
            5,
            "<limit> of joint `j`",
        ),
    ],
)
def test_urdf_failure_notes_the_element(tmp_path, limit, text, line, element):
    path = tmp_path / "bad.urdf"
    path.write_text(
        '<robot name="r">\n<link name="a"/>\n<link name="b"/>\n'
        '<joint name="j" type="revolute"><parent link="a"/><child link="b"/>\n'
        f"{limit}\n</joint></robot>\n"
    )
    with pytest.raises(RuntimeError) as info:
        kavelune._load_model_from_mjcf_urdf_file(str(path))
    assert str(info.value) == f"failed to load scene, {text}"
    assert info.value.__notes__ == [f"{path}:{line}:1: {element}"]


def test_urdf_read_failure_names_the_file(tmp_path):
    path = tmp_path / "r.urdf"
    path.write_text("<robot>\n<link name='a'>\n<inertial/></link></robot>")
    with pytest.raises(RuntimeError) as info:
        kavelune._load_model_from_mjcf_urdf_file(str(path))
    assert str(info.value) == (
        f"failed to load scene, Failed to parse URDF `{path}`: Custom: missing field `mass`"
    )
    assert info.value.__notes__ == [f"{path}:3:1: <inertial> of link `a`"]
