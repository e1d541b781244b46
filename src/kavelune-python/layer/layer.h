#pragma once
// The binding layer of the extension module: a small layer of our own on
// CPython's public API, used instead of pybind11's class_ and def because the
// module's classes and functions must behave exactly like built-in ones:
//
// - classes are heap types from PyType_FromSpecWithBases, one per ClassDecl
//   (exact __mro__, final unless declared subclassable, "No constructor
//   defined for X", text signatures split from the documentation);
// - functions and methods are PyMethodDef rows parsed by
//   PyArg_ParseTupleAndKeywords, so missing, unknown, duplicated and surplus
//   arguments get CPython's own messages;
// - one trampoline runs every call (parse, convert, borrow, release the GIL
//   when the row says so, run, take it back, build the result) and turns a
//   fatal error into kavelune.PanicException;
// - every instance carries an atomic borrow flag; a borrow never waits.
//
// Threading: everything here runs with the GIL held except the body of a
// row that releases it, which sees only plain C++ values (argument holders
// and borrowed class values). Workers never hold Python references, so no
// queue of pending reference changes is needed.
//
// pybind11 still provides the module's NumPy arrays and handles where a
// binding wants them. Rejected: py::class_ (inserts its own metaclass and
// base, says "No constructor defined!", subclassable by default) and
// pybind11's argument dispatch ("incompatible function arguments").

#include "kavelune-python/layer/array_args.h"
#include "kavelune-python/layer/call.h"
#include "kavelune-python/layer/class_builder.h"
#include "kavelune-python/layer/classes.h"
#include "kavelune-python/layer/convert.h"
#include "kavelune-python/layer/errors.h"
#include "kavelune-python/layer/fields.h"
#include "kavelune-python/layer/module_table.h"
#include "kavelune-python/layer/ref.h"
#include "kavelune-python/layer/to_python.h"
