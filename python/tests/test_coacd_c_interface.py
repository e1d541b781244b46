"""The convex-decomposition C interface exported from the module."""

import ctypes

import kavelune


class MeshData(ctypes.Structure):
    _fields_ = [
        ("vertices_ptr", ctypes.POINTER(ctypes.c_double)),
        ("vertices_count", ctypes.c_uint64),
        ("triangles_ptr", ctypes.POINTER(ctypes.c_int)),
        ("triangles_count", ctypes.c_uint64),
    ]


class MeshList(ctypes.Structure):
    _fields_ = [("meshes_ptr", ctypes.POINTER(MeshData)), ("meshes_count", ctypes.c_uint64)]


def library():
    lib = ctypes.CDLL(kavelune.__file__)
    lib.CoACD_setLogLevel.argtypes = [ctypes.c_char_p]
    lib.CoACD_setLogLevel.restype = None
    lib.CoACD_run.argtypes = [ctypes.POINTER(MeshData), ctypes.c_double] + [ctypes.c_int] * 7 + [
        ctypes.c_bool,
        ctypes.c_bool,
        ctypes.c_bool,
        ctypes.c_int,
        ctypes.c_bool,
        ctypes.c_double,
        ctypes.c_int,
        ctypes.c_uint,
        ctypes.c_bool,
    ]
    lib.CoACD_run.restype = MeshList
    lib.CoACD_freeMeshArray.argtypes = [MeshList]
    lib.CoACD_freeMeshArray.restype = None
    return lib


def test_exports_decompose_a_cube_and_release_it():
    lib = library()
    lib.CoACD_setLogLevel(b"warning")
    corners = [float(c) for k in range(8) for c in (k & 1, (k >> 1) & 1, (k >> 2) & 1)]
    faces = [0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
             2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5]
    v = (ctypes.c_double * len(corners))(*corners)
    t = (ctypes.c_int * len(faces))(*faces)
    mesh = MeshData(v, 8, t, 12)
    out = lib.CoACD_run(ctypes.byref(mesh), 0.05, 64, 0, 50, 2000, 20, 5, 1,
                        False, False, False, 256, False, 0.01, 0, 0, False)
    assert out.meshes_count == 1
    part = out.meshes_ptr[0]
    assert part.vertices_count == 8
    xs = [part.vertices_ptr[3 * i] for i in range(part.vertices_count)]
    assert min(xs) == 0.0 and max(xs) == 1.0
    lib.CoACD_freeMeshArray(out)
    lib.CoACD_setLogLevel(b"off")
