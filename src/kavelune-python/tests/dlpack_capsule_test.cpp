// DLPack capsules with an embedded interpreter: an unconsumed capsule frees
// its tensor once when dropped; a capsule consumed by numpy.from_dlpack
// leaves the tensor to the array, whose release frees it once.

#include "kavelune-python/render/dlpack_capsule.h"

#include <gtest/gtest.h>

namespace kavelune_python {
namespace {

int g_deleted = 0;
float g_values[4] = {1, 2, 3, 4};
std::int64_t g_shape[1] = {4};

DLManagedTensor* new_tensor() {
  auto* t = new DLManagedTensor{};
  t->dl_tensor.data = g_values;
  t->dl_tensor.device = {kDLCPU, 0};
  t->dl_tensor.ndim = 1;
  t->dl_tensor.dtype = {kDLFloat, 32, 1};
  t->dl_tensor.shape = g_shape;
  t->deleter = [](DLManagedTensor* self) {
    ++g_deleted;
    delete self;
  };
  return t;
}

class DlpackCapsule : public testing::Test {
 protected:
  static void SetUpTestSuite() { Py_Initialize(); }
  void SetUp() override { g_deleted = 0; }
};

TEST_F(DlpackCapsule, AnUnconsumedCapsuleFreesItsTensorOnce) {
  PyObject* capsule = new_dlpack_capsule(new_tensor());
  ASSERT_NE(capsule, nullptr);
  EXPECT_EQ(g_deleted, 0);
  Py_DECREF(capsule);
  EXPECT_EQ(g_deleted, 1);
}

TEST_F(DlpackCapsule, AConsumedCapsuleLeavesTheTensorToItsConsumer) {
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* capsule = new_dlpack_capsule(new_tensor());
  ASSERT_NE(capsule, nullptr);
  PyDict_SetItemString(globals, "capsule", capsule);
  Py_DECREF(capsule);
  PyObject* r = PyRun_String(
      "import numpy\n"
      "class Source:\n"
      "    def __dlpack__(self, stream=None):\n"
      "        global capsule\n"
      "        c, capsule = capsule, None\n"
      "        return c\n"
      "    def __dlpack_device__(self):\n"
      "        return (1, 0)\n"
      "array = numpy.from_dlpack(Source())\n"
      "values = array.tolist()\n",
      Py_file_input, globals, globals);
  if (r == nullptr) PyErr_Print();
  ASSERT_NE(r, nullptr);
  Py_DECREF(r);
  PyObject* values = PyDict_GetItemString(globals, "values");
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(PyList_Size(values), 4);
  EXPECT_EQ(g_deleted, 0);  // the capsule is gone, the array holds the tensor
  ASSERT_EQ(PyDict_DelItemString(globals, "array"), 0);
  EXPECT_EQ(g_deleted, 1);
  Py_DECREF(globals);
  EXPECT_EQ(g_deleted, 1);
}

}  // namespace
}  // namespace kavelune_python
