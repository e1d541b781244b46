"""Helpers the scene tests share: the data folder, the build's real dtype,
loading a scene file from the data folder, and checking an exception's exact
text."""

import os

import numpy as np
import pytest

import kavelune

DATA = os.path.join(os.path.dirname(__file__), "data")
REAL = np.dtype(kavelune.real_dtype())
G = 9.81


def load(name):
    return kavelune._load_model_from_mjcf_urdf_file(os.path.join(DATA, name))


def raises(exc, text, call):
    """Asserts that `call()` raises `exc` whose message is exactly `text`."""
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == text
    return info
