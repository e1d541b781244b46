"""The binding layer: argument errors, signatures and docs, classes and
enumerations, panics, borrows, field attributes, the GIL and cyclic GC."""

import gc
import inspect
import pydoc
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import _kavelune_test as t
import kavelune

# The members of `kavelune` in registration order; `__all__` lists those that
# exist, in this order.
MEMBER_TABLE = (
    "_load_model_from_mjcf_urdf_file load_mjcf_str step forward_kinematic real_dtype init_thread_pool "
    "_run_gs_ibl_baker _bake_ibl_map coacd SceneModel ReportFlags SceneData Options Body Link Geom "
    "GeomSphere GeomCapsule GeomCylinder GeomCuboid GeomEllipsoid GeomPlane GeomMesh GeomSDF GeomHField "
    "GeomInfinitePlane HField FloatingBase Joint Keyframe Actuator PositionActuator VelocityActuator "
    "GeneralActuator MotorActuator AdhesionActuator ActuatorOverrideError ActuatorOverrideInvalidValueError "
    "ActuatorOverrideUnsupportedTypeError ActuatorOverrideDampingTypeError Site SiteShape ContactQuery Mocap "
    "Shape TerrainScanner DisjointIndices kvx CameraMgr Camera render ik osc viewer planner low"
).split()


def message(call):
    try:
        call()
    except BaseException as e:  # noqa: B036 - panics derive from BaseException
        return type(e), str(e)
    return None, None


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: kavelune.init_thread_pool(foo=1), TypeError,
         "'foo' is an invalid keyword argument for init_thread_pool()"),
        (lambda: kavelune.real_dtype(1), TypeError, "kavelune.real_dtype() takes no arguments (1 given)"),
        (lambda: kavelune.DisjointIndices(), TypeError,
         "DisjointIndices() missing required argument 'indices' (pos 1)"),
        (lambda: kavelune.init_thread_pool(1, 2, 3), TypeError,
         "init_thread_pool() takes at most 2 arguments (3 given)"),
        (lambda: kavelune.init_thread_pool(1, num_threads=2), TypeError,
         "argument for init_thread_pool() given by name ('num_threads') and position (1)"),
        (lambda: t.Probe().hold_read("x"), TypeError, "argument 'seconds': must be real number, not str"),
        (lambda: t.Probe(2**63), OverflowError, "out of range integral type conversion attempted"),
        (lambda: kavelune._bake_ibl_map("in", "out", 2**32), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda: kavelune._bake_ibl_map("in", b"out"), TypeError,
         "argument 'output_path': 'bytes' object cannot be converted to 'PyString'"),
        (lambda: kavelune._run_gs_ibl_baker("x"), TypeError, "argument 'args': Can't extract `str` to `Vec`"),
        (lambda: kavelune._run_gs_ibl_baker([]), RuntimeError, "IBL baking is not supported yet"),
        (lambda: kavelune._bake_ibl_map("in", "out", 0), RuntimeError, "IBL baking is not supported yet"),
        (lambda: setattr(t.Probe(), "single", "x"), TypeError, "argument 'single': must be real number, not str"),
        (lambda: setattr(t.Probe(), "label", "x"), AttributeError, None),
        (lambda: delattr(t.Probe(), "count"), TypeError, "can't delete attribute"),
    ],
)
def test_argument_errors_use_cpythons_texts(call, error, text):
    got_type, got_text = message(call)
    assert got_type is error
    if text is not None:
        assert got_text == text


def test_text_signatures_and_docs():
    assert str(inspect.signature(kavelune.init_thread_pool)) == "(num_threads=None, core_ids=None)"
    doc = pydoc.render_doc(kavelune.real_dtype, renderer=pydoc.plaintext)
    assert "real_dtype()" in doc and "Get the numpy dtype name of the scalar type used by this build." in doc
    assert kavelune.real_dtype.__module__ == "kavelune"
    assert kavelune.DisjointIndices.__text_signature__ == "(indices)"
    assert kavelune.DisjointIndices.__doc__ == ""
    assert kavelune.Shape.__text_signature__ is None
    assert kavelune.Shape.__doc__ == "The source shape type of a high-level geometry."
    assert kavelune.__doc__ == ""
    # Methods show self as positional-only, as CPython's own methods do.
    assert str(inspect.signature(t.Probe.hold_write)) == "(self, /, seconds)"
    assert str(inspect.signature(t.Probe)) == "(count=0)"
    assert kavelune.DisjointIndices.size.__doc__.startswith("The number of elements")


def test_shape_is_a_final_enumeration_without_constructor():
    Shape = kavelune.Shape
    assert Shape.__mro__ == (Shape, object)
    assert Shape.__module__ == "kavelune" and Shape.__name__ == "Shape"
    assert repr(Shape.Mesh) == "Shape.Mesh" and int(Shape.Mesh) == 7 and Shape.Mesh == 7
    assert Shape.Sphere == Shape.Sphere and Shape.Sphere != Shape.Plane and Shape.Plane != 8
    assert Shape.Mesh is Shape.Mesh
    assert [int(getattr(Shape, n)) for n in "Sphere Cylinder Capsule Cuboid Ellipsoid InfinitePlane HField Mesh Sdf Plane".split()] == list(range(10))
    assert message(lambda: Shape())[1] == "No constructor defined for Shape"
    for call in (lambda: Shape.Mesh < Shape.Sdf, lambda: hash(Shape.Mesh), lambda: Shape.Mesh <= 7):
        assert message(call)[0] is TypeError
    for base in (Shape, kavelune.DisjointIndices, t.Probe):
        with pytest.raises(TypeError):
            type("Derived", (base,), {})


@pytest.mark.parametrize(
    "indices, members",
    [
        ([3, 1, 3, 0], 3),
        ([], 0),
        (np.array([False, True, True, False, True]), 3),
        ([True, False], 2),
        (np.array([5, 2], dtype=np.int64), 2),
        ((7,), 1),
    ],
)
def test_disjoint_indices_size(indices, members):
    d = kavelune.DisjointIndices(indices)
    assert len(d) == d.size == members


@pytest.mark.parametrize("bad", [[1, -1], "012", 5, [1.5], {1, 2}, (i for i in range(2)), [None]])
def test_disjoint_indices_refuses(bad):
    assert message(lambda: kavelune.DisjointIndices(bad)) == (TypeError, "Invalid input type for DisjointIndices")


def test_module_members_follow_the_table():
    names = kavelune.__all__
    it = iter(MEMBER_TABLE)
    assert all(name in it for name in names), names
    for name in names:
        assert hasattr(kavelune, name)
    assert {"real_dtype", "init_thread_pool", "Shape", "DisjointIndices", "ActuatorOverrideError"} <= set(names)


def test_actuator_override_errors():
    base = kavelune.ActuatorOverrideError
    assert issubclass(base, ValueError) and base.__module__ == "kavelune"
    for name in ("InvalidValue", "UnsupportedType", "DampingType"):
        sub = getattr(kavelune, f"ActuatorOverride{name}Error")
        assert sub.__bases__ == (base,)
    assert base.__doc__ == "Base class for actuator parameter override errors"


def run_python(code):
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                       timeout=120, env={"PYTHONPATH": ":".join(sys.path)})
    assert r.returncode == 0, r.stderr
    return r.stdout


def test_reimport_gives_the_same_module_and_a_subinterpreter_is_refused():
    out = run_python(
        """
        import sys, kavelune, _xxsubinterpreters as si
        first = kavelune
        del sys.modules["kavelune"]
        import kavelune
        print(kavelune is first)
        interp = si.create()
        try:
            si.run_string(interp, "import kavelune")
        except si.RunFailedError as e:
            print(e)
        """
    )
    same, refused = out.splitlines()
    assert same == "True"
    assert refused.startswith("<class 'ImportError'>: kavelune does not support sub-interpreters")


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda p: t._raise_panic_for_test("in a function"), "in a function"),
        (lambda p: t.Probe(-1), "negative count"),
        (lambda p: p.panic("in a method"), "in a method"),
        (lambda p: p.broken, "getter failed on purpose"),
    ],
)
def test_panic_escapes_except_exception_and_leaves_the_object_usable(call, text):
    p = t.Probe(2)
    with pytest.raises(kavelune.PanicException, match=text):
        try:
            call(p)
        except Exception:  # a panic is not an Exception
            pytest.fail("PanicException was caught by `except Exception`")
    assert p.bump() == 3 and p.count == 3


def test_panic_in_release_reaches_unraisablehook(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append((type(u.exc_value), str(u.exc_value))))
    f = t.FailingRelease()
    del f
    assert seen == [(kavelune.PanicException, "release failed on purpose")]


def hold_in_thread(method, seconds=0.5):
    th = threading.Thread(target=method, args=(seconds,))
    th.start()
    time.sleep(0.1)
    return th


def test_borrow_conflicts_never_wait():
    p = t.Probe(1)
    th = hold_in_thread(p.hold_write)
    assert message(lambda: p.count) == (RuntimeError, "Already mutably borrowed")
    assert message(lambda: setattr(p, "count", 2)) == (RuntimeError, "Already borrowed")
    assert message(lambda: p.bump()) == (RuntimeError, "Already borrowed")
    th.join()
    th = hold_in_thread(p.hold_read)
    assert p.count == 1
    assert message(lambda: p.bump()) == (RuntimeError, "Already borrowed")
    th.join()
    assert p.bump() == 2


def test_field_attributes_by_kind():
    p = t.Probe(4)
    assert (p.count, p.ratio, p.single) == (4, 0.5, 0.10000000149011612)
    assert p.label is None and p.no_pair is None and p.empty == []
    assert p.point == [1.0, 2.0, 3.0] and p.points == [[0.0, 0.0, 0.0], [1.0, 1.0, 1.0]]
    assert p.pairs == [(1, 2)] and p.names == ["a", "b"]
    # Records come back as equal copies, never the stored one.
    a, b = p.pair, p.pair
    assert a is not b and (a.a, a.b) == (b.a, b.b) == (1, 2)
    a.b = 9
    assert p.pair.b == 2
    p.pair = a
    assert p.pair.b == 9
    assert [(q.a, q.b) for q in p.pair_list] == [(3, 4), (5, 6)]
    # References come back as the objects themselves.
    marker = object()
    p.add(marker)
    assert p.items[0] is p.items[0] is marker
    assert p.items is not p.items
    p.single = 0.1
    assert p.single == 0.10000000149011612


def assert_other_thread_keeps_counting(call):
    """`call` runs about half a second; another Python thread must run meanwhile."""
    count = 0
    started = threading.Event()
    stop = threading.Event()

    def counter():
        nonlocal count
        started.set()
        while not stop.is_set():
            count += 1

    th = threading.Thread(target=counter)
    th.start()
    started.wait()
    before = count
    call()
    during = count - before
    stop.set()
    th.join()
    assert during > 1000, during


def test_gil_is_released_by_long_calls():
    assert_other_thread_keeps_counting(lambda: t.long_call(0.5))
    p = t.Probe()
    assert_other_thread_keeps_counting(lambda: p.hold_write(0.5))


@pytest.mark.parametrize(
    "shape, batch_dims, world, expected, result",
    [
        ((7,), 0, [7], None, False),
        ((1, 7), 0, [7], None, "Invalid array shape: [1, 7]. Expected shape: [7]."),
        ((5, 7), 1, [7], None, True),
        ((5, 7), 1, [7], 4, "Invalid array shape: [5, 7]. Expected shape: [4, [7]] or [7]."),
        ((3,), 1, [3, 3], None, "Invalid array shape: [3]. Expected shape: [N, [3, 3]] or [3, 3]."),
        ((2, 3, 4), 1, [3, 3], None, "Invalid array shape: [2, 3, 4]. Expected shape: [N, [3, 3]]."),
        ((), 0, [1], None, "Invalid array shape: []. Expected shape: [1]."),
    ],
)
def test_check_array_shape_messages(shape, batch_dims, world, expected, result):
    array = np.zeros(shape, dtype=np.float32)
    if isinstance(result, bool):
        assert t.check_array_shape(array, batch_dims, world, expected) is result
    else:
        assert message(lambda: t.check_array_shape(array, batch_dims, world, expected)) == (ValueError, result)


def test_extract_slice():
    items = [object(), object(), object()]
    assert t.extract_slice(items, slice(None, None, -1)) == items[::-1]
    assert all(a is b for a, b in zip(t.extract_slice(items, slice(None, None, -1)), items[::-1]))
    assert t.extract_slice(items, slice(5, 9)) == []
    assert t.extract_slice(items, 1) == "not a slice"
    assert message(lambda: t.extract_slice(items, slice(None, None, 0)))[0] is ValueError


@pytest.mark.parametrize("how", ["error", "throw"])
@pytest.mark.parametrize("kept", [False, True])
def test_record_list_failing_element_releases_everything(how, kept):
    items = [object() for _ in range(5)]
    before = [sys.getrefcount(o) for o in items]
    made = t.record_list(items, kept=kept)
    assert list(made) == items and all(a is b for a, b in zip(made, items))
    del made
    # The third element fails: the list, the two elements made and the two
    # records never converted are all released.
    with pytest.raises(ValueError, match="element failed"):
        t.record_list(items, fail_at=2, how=how, kept=kept)
    assert [sys.getrefcount(o) for o in items] == before


def test_objects_holding_each_other_are_collected():
    gc.collect()
    before = t.live_nodes()
    a = t.Node()
    b = t.Node(a)
    a.other = b
    assert b.other is a and a.other is b
    del a, b
    gc.collect()
    assert t.live_nodes() == before


def test_class_chain_and_python_subclasses():
    Base, Leaf = t.Base, t.Leaf
    assert Leaf.__mro__ == (Leaf, Base, object)
    assert Leaf.__module__ == "_kavelune_test" and Leaf.__name__ == "Leaf"
    assert message(lambda: Leaf()) == (TypeError, "No constructor defined for Leaf")
    with pytest.raises(TypeError):
        type("Derived", (Leaf,), {})
    marker = object()
    leaf = t.make_leaf(marker)
    assert type(leaf) is Leaf and isinstance(leaf, Base) and leaf.tag is marker

    class Mine(Base):
        pass

    m = Mine(tag=marker)
    m.extra = m  # a cycle through the subclass's dict
    assert m.tag is marker and isinstance(m, Base)
    assert message(lambda: Base(1, 2))[1] == "Base() takes at most 1 argument (2 given)"
    del m
    gc.collect()


def test_submodule_is_registered_under_its_dotted_name():
    assert t.inner.__name__ == "inner"
    assert sys.modules["_kavelune_test.inner"] is t.inner
    assert t.__all__[-1] == "inner"
    import _kavelune_test.inner as again

    assert again is t.inner


def test_failed_type_object_reports_its_cause_and_is_retried():
    for _ in range(2):  # a failed build leaves the cell empty
        with pytest.raises(RuntimeError) as e:
            t.build_broken_class()
        assert str(e.value) == "An error occurred while initializing class Broken"
        assert type(e.value.__cause__) is ValueError
        assert str(e.value.__cause__) == "class doc cannot contain nul bytes"


def test_exception_rows_make_their_base_first():
    closed = t.exception_type("RenderClosedError")
    base = t.exception_type("RenderError")
    assert closed.__bases__ == (base,) and base.__bases__ == (Exception,)
    assert (closed.__module__, closed.__name__) == ("kavelune.render", "RenderClosedError")
    assert t.exception_type("RenderClosedError") is closed
    assert t.exception_type("InvalidArgumentError").__doc__ == " Raise when the given arguments are invalid"
    launch = t.exception_type("ViewerLaunchError")
    assert launch.__module__ == "kavelune.viewer" and launch.__bases__ == (t.exception_type("ViewerError"),)
    assert not issubclass(t.exception_type("ViewerInvalidArgumentError"), t.exception_type("InvalidArgumentError"))
    for name in ("RenderError", "ViewerError"):
        assert not issubclass(t.exception_type(name), (ValueError, RuntimeError))


def test_class_arguments_accept_subclasses_and_borrow():
    class Mine(t.Base):
        pass

    x, y = object(), object()
    a, b = Mine(tag=x), t.Base(y)
    assert t.base_tag(a) is x and t.base_tag(t.make_leaf(y)) is y
    assert message(lambda: t.base_tag(1)) == (TypeError, "argument 'base': 'int' object cannot be converted to 'Base'")
    t.swap_tags(a, b)
    assert (a.tag, b.tag) == (y, x)
    # The second exclusive borrow of the same object is refused; the first is given back.
    assert message(lambda: t.swap_tags(a, a)) == (RuntimeError, "Already borrowed")
    assert t.base_tag(a) is y
