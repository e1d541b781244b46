#include "kavelune-python/render/cuda_context.h"

#include <dlfcn.h>

#include <cstdio>
#include <utility>

namespace kavelune_python {
namespace {

template <class F>
bool resolve(void* library, const char* name, F& out, std::string& error) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    error = std::string("missing entry point ") + name;
    return false;
  }
  out = reinterpret_cast<F>(symbol);
  return true;
}

}  // namespace

CudaContext::CudaContext(std::shared_ptr<void> library, CudaEntryPoints fns)
    : library_(std::move(library)), fns_(fns) {}

CudaContext::CudaContext(CudaContext&& other) noexcept
    : library_(std::move(other.library_)),
      fns_(other.fns_),
      imported_(std::exchange(other.imported_, {})) {}

CudaContext::~CudaContext() {
  // Every imported memory once; a failing status has nothing left to undo.
  for (void* memory : imported_) {
    if (fns_.destroy_external_memory != nullptr) (void)fns_.destroy_external_memory(memory);
  }
}

std::expected<CudaContext, std::string> CudaContext::create(std::span<const char* const> names) {
  std::string error = "no CUDA runtime name to try";
  for (const char* name : names) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      error = std::string("failed to load ") + name + (reason ? std::string(": ") + reason : "");
      continue;
    }
    std::shared_ptr<void> library(handle, [](void* h) { dlclose(h); });
    CudaEntryPoints fns;
    if (!resolve(handle, "cudaSetDevice", fns.set_device, error) ||
        !resolve(handle, "cudaGetDevice", fns.get_device, error) ||
        !resolve(handle, "cudaImportExternalMemory", fns.import_external_memory, error) ||
        !resolve(handle, "cudaExternalMemoryGetMappedBuffer", fns.external_memory_get_mapped_buffer,
                 error) ||
        !resolve(handle, "cudaDestroyExternalMemory", fns.destroy_external_memory, error)) {
      return std::unexpected(error + " in " + name);
    }
    return CudaContext(std::move(library), fns);
  }
  return std::unexpected(error);
}

std::expected<void*, std::string> CudaContext::import_external_memory(const void* handle_desc) {
  void* memory = nullptr;
  const int status = fns_.import_external_memory(&memory, handle_desc);
  if (status != 0) {
    return std::unexpected("cudaImportExternalMemory failed with status " + std::to_string(status));
  }
  imported_.push_back(memory);
  return memory;
}

std::optional<CudaContext> try_create_cuda_context(std::span<const char* const> names) {
  auto context = CudaContext::create(names);
  if (!context) {
    std::fprintf(stderr, "Failed to create CudaContext: %s\n", context.error().c_str());
    return std::nullopt;
  }
  return std::move(*context);
}

}  // namespace kavelune_python
