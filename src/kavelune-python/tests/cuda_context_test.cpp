#include "kavelune-python/render/cuda_context.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace kavelune_python {
namespace {

// Neither name loads: no context and one line on stderr. (The default names
// are the CUDA runtime's; a machine may well have one installed.)
TEST(CudaContext, WithoutARuntimeThereIsNoContextAndOneLine) {
  const char* const names[] = {"libkavelune-no-such-cudart.so.13",
                               "libkavelune-no-such-cudart.so.12"};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(try_create_cuda_context(names).has_value());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("Failed to create CudaContext: failed to load "
                              "libkavelune-no-such-cudart.so.12"))
      << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// The stub runtime counts calls: release destroys each imported memory once
// and calls nothing for a context that imported none.
TEST(CudaContext, ReleaseDestroysEachImportedMemoryOnce) {
  void* stub = dlopen(KAVELUNE_CUDA_STUB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(stub, nullptr) << dlerror();
  auto* calls = reinterpret_cast<int* (*)()>(dlsym(stub, "stub_calls"))();
  const char* const names[] = {"libkavelune-no-such-cudart.so", KAVELUNE_CUDA_STUB};
  {
    auto context = try_create_cuda_context(names);
    ASSERT_TRUE(context.has_value());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(context->import_external_memory(nullptr));
    EXPECT_EQ(calls[2], 3);
    EXPECT_EQ(calls[4], 0);
  }
  EXPECT_EQ(calls[4], 3);
  { auto context = try_create_cuda_context(names); }
  EXPECT_EQ(calls[4], 3);
  EXPECT_EQ(calls[0] + calls[1] + calls[3], 0);
  dlclose(stub);
}

}  // namespace
}  // namespace kavelune_python
