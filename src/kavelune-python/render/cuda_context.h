#pragma once
// The CUDA runtime context of a batch-render app, loaded at run time: the
// runtime library is opened with dlopen ("libcudart.so.13", then
// "libcudart.so.12") and five entry points are resolved by name, so the
// module never links CUDA and runs on machines without it. Without a runtime
// the render app goes on without a context (one line on stderr).
//
// The context owns the external memories it imported and destroys each once
// when it is released (the status is not examined).

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kavelune_python {

// The runtime's entry points, with CUDA's handle and descriptor types kept
// opaque: the render side passes CUDA's own records through untouched.
struct CudaEntryPoints {
  int (*set_device)(int device) = nullptr;
  int (*get_device)(int* device) = nullptr;
  int (*import_external_memory)(void** memory, const void* handle_desc) = nullptr;
  int (*external_memory_get_mapped_buffer)(void** device_ptr, void* memory,
                                           const void* buffer_desc) = nullptr;
  int (*destroy_external_memory)(void* memory) = nullptr;
};

class CudaContext {
 public:
  CudaContext(const CudaContext&) = delete;
  CudaContext& operator=(const CudaContext&) = delete;
  CudaContext(CudaContext&& other) noexcept;
  CudaContext& operator=(CudaContext&&) = delete;
  ~CudaContext();

  // Opens the first library of `names` that loads and resolves the five
  // entry points; the error names what failed.
  static std::expected<CudaContext, std::string> create(std::span<const char* const> names);

  const CudaEntryPoints& entry_points() const { return fns_; }

  // Imports one external memory and keeps its handle for the release; the
  // error carries the runtime's status.
  std::expected<void*, std::string> import_external_memory(const void* handle_desc);
  std::size_t imported_count() const { return imported_.size(); }

 private:
  CudaContext(std::shared_ptr<void> library, CudaEntryPoints fns);

  std::shared_ptr<void> library_;  // dlclose when the last share goes
  CudaEntryPoints fns_;
  std::vector<void*> imported_;
};

// The runtime names tried in order.
inline constexpr const char* kCudaRuntimeNames[] = {"libcudart.so.13", "libcudart.so.12"};

// A context from the given runtime names, or none after writing
// "Failed to create CudaContext: <reason>" to stderr.
std::optional<CudaContext> try_create_cuda_context(
    std::span<const char* const> names = kCudaRuntimeNames);

}  // namespace kavelune_python
