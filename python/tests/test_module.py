import pytest

import kavelune


def test_real_dtype_is_a_numpy_float_name():
    import numpy as np

    assert kavelune.real_dtype() in ("float32", "float64")
    assert np.dtype(kavelune.real_dtype()).kind == "f"


def test_fatal_error_becomes_panic_exception_outside_exception_hierarchy():
    import _kavelune_test

    assert issubclass(kavelune.PanicException, BaseException)
    assert not issubclass(kavelune.PanicException, Exception)
    with pytest.raises(kavelune.PanicException, match="broken invariant"):
        _kavelune_test._raise_panic_for_test("broken invariant")
