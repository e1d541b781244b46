"""Scene classes: loading a kvx scene into a SceneModel, SceneData batches and
selections, stepping, the dof state arrays and reset, link poses and the
per-world gravity override."""

import math

import numpy as np
import pytest

import kavelune
from scene_support import G, REAL, load, raises

DT = 0.01


@pytest.fixture(scope="module")
def pendulum():
    return load("pendulum.json")


@pytest.fixture(scope="module")
def box():
    return load("box.json")


@pytest.fixture(scope="module")
def chain():
    # Hinges j0-j2, ball j3 at dof index 3, slide j4: 8 positions, 5 links.
    return load("ball_chain.json")


# --- model ------------------------------------------------------------------


def test_model_tables(chain, box):
    assert (chain.num_dof_pos, chain.num_dof_vel, chain.num_links, chain.num_joints) == (8, 7, 5, 5)
    assert chain.link_names == ["l0", "l1", "l2", "l3", "l4"]
    assert chain.joint_names == ["j0", "j1", "j2", "j3", "j4"]
    assert chain.joint_dof_pos_nums == [1, 1, 1, 4, 1]
    assert chain.joint_dof_vel_nums == [1, 1, 1, 3, 1]
    assert chain.joint_dof_pos_indices == [0, 1, 2, 3, 7]
    assert chain.joint_dof_vel_indices == [0, 1, 2, 3, 6]
    # A free box: the floating base's 7 and 6 dofs, no joints.
    assert (box.num_dof_pos, box.num_dof_vel, box.num_joints) == (7, 6, 0)
    limits = chain.joint_limits
    assert limits.shape == (2, 5) and (limits[0] == -np.inf).all() and (limits[1] == np.inf).all()
    assert box.joint_limits.shape == (2, 0)
    init = chain.compute_init_dof_pos()
    assert init.dtype == REAL and init.tolist() == [0, 0, 0, 0, 0, 0, 1, 0]


def test_model_errors(tmp_path):
    raises(TypeError, "No constructor defined for SceneModel", kavelune.SceneModel)
    bad = tmp_path / "scene.txt"
    bad.write_text("{}")
    with pytest.raises(RuntimeError, match="^failed to load scene, "):
        kavelune._load_model_from_mjcf_urdf_file(str(bad))
    with pytest.raises(RuntimeError, match="^failed to load scene, "):
        kavelune._load_model_from_mjcf_urdf_file(str(tmp_path / "missing.json"))


# --- physics ----------------------------------------------------------------


def crossing_period(t, q):
    # Mean spacing of the downward zero crossings, linearly interpolated.
    s = [t[i] + q[i] / (q[i] - q[i + 1]) * DT for i in range(len(q) - 1) if q[i] > 0 >= q[i + 1]]
    return (s[-1] - s[0]) / (len(s) - 1)


def test_pendulum_period_in_every_world_and_step_n_bitwise(pendulum):
    d = kavelune.SceneData(pendulum, batch=[8])
    d.set_dof_pos([0.05], pendulum)
    trace = []
    for _ in range(1000):
        pendulum.step(d)
        q = d.dof_pos
        assert q.dtype == REAL and q.shape == (8, 1)
        trace.append(q[:, 0].astype(np.float64))
    trace = np.array(trace)
    t = DT * np.arange(1, 1001)
    # Small-amplitude period of a compound pendulum, with the finite-amplitude
    # correction 1 + theta0^2 / 16.
    expected = 2 * math.pi * math.sqrt((1 + 1e-4) / G) * (1 + 0.05**2 / 16)
    for w in range(8):
        assert crossing_period(t, trace[:, w]) == pytest.approx(expected, rel=5e-3)
    assert abs(expected - 2.0061) < 2.0061 * 5e-3

    d2 = kavelune.SceneData(pendulum, batch=[8])
    d2.set_dof_pos([0.05], pendulum)
    pendulum.step_n(d2, 1000)
    assert d2.dof_pos.tobytes() == d.dof_pos.tobytes()
    assert d2.dof_vel.tobytes() == d.dof_vel.tobytes()
    # The module function is the same step.
    kavelune.step(pendulum, d)
    pendulum.step(d2)
    assert d2.dof_pos.tobytes() == d.dof_pos.tobytes()


def test_falling_box_is_exact_free_fall(box):
    d = kavelune.SceneData(box)
    z0 = float(d.dof_pos[2])
    for n in range(1, 31):  # the box reaches the ground after about 42 steps
        box.step(d)
        expected = z0 - G * DT * DT * n * (n + 1) / 2
        assert float(d.dof_pos[2]) == pytest.approx(expected, rel=1e-4)


def test_gravity_override_per_world(box):
    d = kavelune.SceneData(box, batch=[3])
    np.testing.assert_allclose(box.get_gravity_override(d), [[0, 0, -G]] * 3, rtol=1e-6)
    box.set_gravity_override(d[1], [0, 0, -1])
    box.set_gravity_override(d, [math.nan, 0, 0])  # skipped silently in every world
    box.set_gravity_override(d[2], [0, math.inf, 0])
    np.testing.assert_allclose(box.get_gravity_override(d), [[0, 0, -G], [0, 0, -1], [0, 0, -G]], rtol=1e-6)
    box.step_n(d, 10)
    z = d.dof_pos[:, 2]
    fall = DT * DT * 10 * 11 / 2
    np.testing.assert_allclose(z, [1 - G * fall, 1 - fall, 1 - G * fall], rtol=1e-5)
    # Per-world vectors, then reset undoes every override.
    box.set_gravity_override(d, [[0, 0, -2], [0, 0, -3], [0, 0, -4]])
    assert box.get_gravity_override(d)[:, 2].tolist() == [-2, -3, -4]
    d.reset(box)
    np.testing.assert_allclose(box.get_gravity_override(d), [[0, 0, -G]] * 3, rtol=1e-6)
    raises(ValueError, "Invalid array shape: [2, 3]. Expected shape: [3, [3]] or [3].",
           lambda: box.set_gravity_override(d, [[0, 0, 1]] * 2))


# --- selections -------------------------------------------------------------


def test_selections_and_their_texts(pendulum):
    one = kavelune.SceneData(pendulum)
    assert (one.shape, one.ndim) == ((), 0)
    assert kavelune.SceneData(pendulum, batch=()).shape == ()
    d = kavelune.SceneData(pendulum, batch=(10,))
    assert (d.shape, d.ndim) == ((10,), 1)
    assert kavelune.SceneData(pendulum, batch=[0]).dof_pos.shape == (0, 1)
    assert d[1].shape == () and d.get(1).ndim == 0
    mask = d[[False, True, False, True] + [False] * 6]
    assert mask.shape == (2,)
    sel = d[kavelune.DisjointIndices([3, 0])]
    assert sel.shape == (2,) and d[np.zeros(10, dtype=bool)].shape == (0,)
    cases = [
        (TypeError, "currently the dim of batch must be 0 or 1.", lambda: kavelune.SceneData(pendulum, batch=(2, 3))),
        (TypeError, "argument 'batch': Can't extract `str` to `Vec`", lambda: kavelune.SceneData(pendulum, batch="4")),
        (IndexError, "world index out of range: 12 (selection of 10 worlds)", lambda: d[12]),
        (IndexError, "world index out of range: 2 (selection of 2 worlds)", lambda: sel[2]),
        (IndexError, "world index out of range: 10 (selection of 10 worlds)",
         lambda: d[kavelune.DisjointIndices([1, 10])]),
        (IndexError, "cannot index a non-batched SceneData", lambda: d[2][0]),
        (IndexError, "not supported in non-batch data", lambda: one[kavelune.DisjointIndices([0])]),
        (IndexError, "not supported in non-batch data", lambda: one[[True]]),
    ] + [(TypeError, "invalid index type", lambda k=k: d[k]) for k in (-1, slice(1, 3), "1", [0, 2], 1.0)]
    for exc, text, call in cases:
        raises(exc, text, call)
    with pytest.raises(TypeError):
        kavelune.SceneData(pendulum, batch=None)


def test_selections_compose_and_share_storage(pendulum):
    d = kavelune.SceneData(pendulum, batch=[4])
    d.set_dof_pos([[0.0], [0.1], [0.2], [0.3]], pendulum)
    mask = d[[False, True, False, True]]
    assert float(mask[1].dof_pos[0]) == pytest.approx(0.3)
    sel = d[kavelune.DisjointIndices([3, 0])]
    assert sel.dof_pos[:, 0].tolist() == pytest.approx([0.3, 0.0])
    sel.set_dof_vel([[1.0], [2.0]])
    assert d.dof_vel[:, 0].tolist() == [2.0, 0.0, 0.0, 1.0]


def test_stepping_a_selection_moves_those_worlds_only(pendulum):
    d = kavelune.SceneData(pendulum, batch=[4])
    d.set_dof_pos([0.05], pendulum)
    before = d.dof_pos.copy()
    pendulum.step(d[kavelune.DisjointIndices([3, 1])])
    after = d.dof_pos
    assert (after[[0, 2]] == before[[0, 2]]).all()
    assert (after[[1, 3]] != before[[1, 3]]).all()
    pendulum.step_n(d[2], 0)
    kavelune.forward_kinematic(pendulum, d[0])
    assert (d.dof_pos[[0, 2]] == before[[0, 2]]).all()
    pendulum.step_n(kavelune.SceneData(pendulum, batch=[0]), 5)  # zero worlds: nothing to do
    raises(OverflowError, "step count exceeds u32::MAX", lambda: pendulum.step_n(d, 2**32))
    with pytest.raises(OverflowError):
        pendulum.step_n(d, -1)
    assert (d.dof_pos[[0, 2]] == before[[0, 2]]).all()


# --- state arrays -----------------------------------------------------------


def test_round_trips_are_bit_exact(chain):
    rng = np.random.default_rng(7)
    d = kavelune.SceneData(chain, batch=[3])
    pos = rng.standard_normal((3, 8)).astype(REAL)
    pos[:, 3:7] = [0, 0, 0, 1]
    vel = rng.standard_normal((3, 7)).astype(REAL)
    d.set_dof_pos(pos, chain)
    d.set_dof_vel(vel)
    assert d.dof_pos.tobytes() == pos.tobytes() and d.dof_vel.tobytes() == vel.tobytes()
    # A getter hands out a new array each time; writing into it changes nothing.
    got = d.dof_pos
    got[:] = 5
    assert d.dof_pos.tobytes() == pos.tobytes()
    # Float64 lists are converted; a broadcast row goes to every world.
    d.set_dof_vel([0.5] * 7)
    assert (d.dof_vel == REAL.type(0.5)).all()
    d.reset(chain)
    assert (d.dof_pos == chain.compute_init_dof_pos()).all() and (d.dof_vel == 0).all()


def test_shape_table_and_texts(box):
    d = kavelune.SceneData(box, batch=[3])
    row = [0, 0, 1, 0, 0, 0, 1]
    d.set_dof_pos(np.array([row] * 3, dtype=REAL), box)
    d.set_dof_pos(row, box)
    bad = {
        (2, 7): "Invalid array shape: [2, 7]. Expected shape: [3, [7]] or [7].",
        (3, 6): "Invalid array shape: [3, 6]. Expected shape: [N, [7]].",
        (1, 3, 7): "Invalid array shape: [1, 3, 7]. Expected shape: [N, [7]].",
    }
    for shape, text in bad.items():
        raises(ValueError, text, lambda: d.set_dof_pos(np.zeros(shape, dtype=REAL), box))
    one = d[0]
    one.set_dof_pos(row, box)
    raises(ValueError, "Invalid array shape: [1, 7]. Expected shape: [7].", lambda: one.set_dof_pos([row], box))
    view = np.zeros((7, 3), dtype=REAL).T
    raises(TypeError, "The given array is not contiguous", lambda: d.set_dof_pos(view, box))
    with pytest.raises(TypeError, match="^argument 'dof_vel': "):
        d.set_dof_vel("fast")
    raises(ValueError, "dof_pos and dof_vel must be provided together", lambda: d.reset(box, dof_pos=row))


def test_quaternion_check_writes_nothing(chain):
    d = kavelune.SceneData(chain, batch=[2])
    good = [0.1, 0.2, 0.3, 0, 0, 0, 1, 0.4]
    d.set_dof_pos(good, chain)
    before = d.dof_pos.copy()
    bad = np.array([good, good], dtype=REAL)
    bad[1, 3:7] = [0, 0, 0, 1.001]
    text = "The dof pos at index 3 is invalid: [0.0, 0.0, 0.0, 1.001], it should be a normalized quaternion."
    raises(ValueError, "row 1: " + text, lambda: d.set_dof_pos(bad, chain))
    raises(ValueError, text, lambda: d[0].set_dof_pos(bad[1], chain))
    raises(ValueError, text, lambda: d.set_dof_pos(bad[1], chain))
    raises(ValueError, "row 1: " + text, lambda: d.reset(chain, bad, np.zeros(7, dtype=REAL)))
    assert d.dof_pos.tobytes() == before.tobytes()
    # Within the 1e-4 tolerance the quaternion is taken unchanged; a NaN hinge is not examined.
    near = np.array(good, dtype=REAL)
    near[6] = 1.00005
    near[0] = math.nan
    d.set_dof_pos(near, chain)
    assert d.dof_pos[1].tobytes() == near.tobytes()


def test_reset_forward_kinematic_flag(chain):
    expected = kavelune.SceneData(chain)
    chain.forward_kinematic(expected)
    poses = chain.get_link_poses(expected)
    d = kavelune.SceneData(chain, batch=[2])
    chain.step_n(d, 3)
    d.reset(chain, forward_kinematic=True)
    assert chain.get_link_poses(d)[1].tobytes() == poses.tobytes()
    pos = chain.compute_init_dof_pos()
    d.reset(chain, pos, np.zeros(7), True)
    assert chain.get_link_poses(d)[0].tobytes() == poses.tobytes()


# --- link poses -------------------------------------------------------------


def test_link_poses(chain):
    d = kavelune.SceneData(chain, batch=[4])
    q = chain.compute_init_dof_pos()
    q[0] = 0.3
    d.set_dof_pos(q, chain)
    chain.forward_kinematic(d)
    poses = chain.get_link_poses(d)
    assert poses.shape == (4, 5, 7) and poses.dtype == REAL
    # Link l1 hangs 0.3 m below the hinge of l0, which turned 0.3 rad about y.
    np.testing.assert_allclose(poses[2, 1, :3], [-0.3 * math.sin(0.3), 0, -0.3 * math.cos(0.3)], atol=1e-6)
    np.testing.assert_allclose(poses[2, 0, 3:], [0, math.sin(0.15), 0, math.cos(0.15)], atol=1e-6)
    picked = chain.get_link_poses(d, [2, 0, 2])
    assert (picked[:, 0] == poses[:, 2]).all() and (picked[:, 2] == poses[:, 2]).all()
    assert chain.get_link_poses(d, indices=np.array([1, 0])).shape == (4, 2, 7)
    assert chain.get_link_poses(d, []).shape == (4, 0, 7)
    assert chain.get_link_poses(d[1]).shape == (5, 7)

    buf = np.empty((4, 2, 7), dtype=REAL)
    assert chain.get_link_poses(d, [0, 1], out=buf) is buf
    assert (buf == poses[:, :2]).all()
    cases = [
        (TypeError, lambda: chain.get_link_poses(d, [0, 1], out=np.empty((4, 2, 7))), "argument 'out': "),
        (ValueError, lambda: chain.get_link_poses(d, [0, 1], out=np.empty((4, 3, 7), dtype=REAL)),
         "output array shape [4, 3, 7] does not match expected shape [4, 2, 7]"),
        (ValueError, lambda: chain.get_link_poses(d, [5]), "link index 5 is out of range (num_links = 5)"),
        (TypeError, lambda: chain.get_link_poses(d, "01"), "argument 'indices': Can't extract `str` to `Vec`"),
        (OverflowError, lambda: chain.get_link_poses(d, [-1]), None),
    ]
    for exc, call, text in cases:
        with pytest.raises(exc) as info:
            call()
        if text is not None:
            assert str(info.value).startswith(text)
    square = np.empty((4, 7, 7), dtype=REAL)
    raises(TypeError, "The given array is not contiguous",
           lambda: chain.get_link_poses(d, [0] * 7, out=np.swapaxes(square, 1, 2)))
    frozen = np.empty((4, 2, 7), dtype=REAL)
    frozen.flags.writeable = False
    raises(ValueError, "output array is not writeable", lambda: chain.get_link_poses(d, [0, 1], out=frozen))


# --- model identity ---------------------------------------------------------


def test_data_of_another_load_is_refused(pendulum):
    other = load("pendulum.json")
    d = kavelune.SceneData(pendulum, batch=[2])
    d.set_dof_pos([0.05], pendulum)
    before = (d.dof_pos.tobytes(), d.dof_vel.tobytes())
    text = "SceneData was made for a different SceneModel"
    for call in (
        lambda: other.step(d),
        lambda: other.step_n(d, 3),
        lambda: kavelune.step(other, d),
        lambda: other.forward_kinematic(d),
        lambda: other.get_link_poses(d),
        lambda: other.set_gravity_override(d, [0, 0, 1]),
        lambda: other.get_gravity_override(d),
        lambda: d.set_dof_pos([0.1], other),
        lambda: d.reset(other),
    ):
        raises(ValueError, text, call)
    assert (d.dof_pos.tobytes(), d.dof_vel.tobytes()) == before
    assert (pendulum.get_gravity_override(d)[:, 2] == REAL.type(-G)).all()


def test_stepping_releases_the_gil_and_holds_the_data(pendulum):
    import threading

    d = kavelune.SceneData(pendulum, batch=[64])
    done = threading.Event()
    errors = []

    def run():
        pendulum.step_n(d, 3000)
        done.set()

    t = threading.Thread(target=run)
    t.start()
    spins = 0
    while not done.is_set():
        spins += 1
        try:
            d.dof_pos
        except RuntimeError as e:
            errors.append(str(e))
    t.join()
    # Python ran while the worlds stepped, and could not read them meanwhile.
    assert spins > 10
    assert errors and set(errors) == {"Already mutably borrowed"}
    d.dof_pos  # free again


def test_large_batches_fill_in_parts(chain):
    # Enough worlds that the copy is split over the pool.
    d = kavelune.SceneData(chain, batch=[4000])
    q = np.tile(chain.compute_init_dof_pos(), (4000, 1))
    q[:, 0] = np.linspace(-1, 1, 4000)
    d.set_dof_pos(q, chain)
    chain.forward_kinematic(d)
    poses = chain.get_link_poses(d)
    for w in (0, 1999, 3999):
        assert poses[w].tobytes() == chain.get_link_poses(d[w]).tobytes()
    assert d.dof_pos.tobytes() == q.tobytes()


PENDULUM_MJCF = """
<mujoco>
  <option timestep="0.002"/>
  <worldbody>
    <body name="arm" pos="0 0 2">
      <joint name="swing" type="hinge" axis="0 1 0"/>
      <inertial pos="0 0 -1" mass="1" diaginertia="1e-6 1e-6 1e-6"/>
    </body>
  </worldbody>
</mujoco>
"""


def test_load_mjcf_str_steps_a_pendulum_at_its_period():
    m = kavelune.load_mjcf_str(PENDULUM_MJCF)
    d = kavelune.SceneData(m, batch=[4])
    d.set_dof_pos([0.05], m)
    dt = 0.002
    # Small-angle period of a point mass on a 1 m rod: 2π√(L/g).
    expected = 2 * np.pi * np.sqrt(1.0 / 9.81)
    prev = d.dof_pos[:, 0].copy()
    crossings = []
    for i in range(1, 3000):
        m.step(d)
        q = d.dof_pos[:, 0]
        if prev[0] > 0 >= q[0]:
            crossings.append(i * dt)
        prev = q.copy()
    assert len(crossings) >= 2
    assert abs((crossings[1] - crossings[0]) - expected) < 0.005 * expected


def test_load_mjcf_str_failure_names_the_cause():
    with pytest.raises(RuntimeError, match="^failed to load scene, "):
        kavelune.load_mjcf_str("<mujoco><worldbody><body><freejoint/><joint/></body></worldbody></mujoco>")
