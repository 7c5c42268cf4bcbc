/*
 * Ties GLib's manual memory rules to C++ scopes: `GRef` holds one counted reference to a GObject,
 * and the unique_ptr aliases release errors, strings and byte blocks with the GLib function that
 * matches each.
 */
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace penrill {

// Owning reference to a GObject. `adopt` takes over a reference the caller
// already owns (a `_new` result); `retain` adds a reference of its own.
template <typename T>
class GRef {
 public:
  GRef() = default;
  static GRef adopt(T* object) { return GRef(object); }
  static GRef retain(T* object) {
    if (object) g_object_ref(object);
    return GRef(object);
  }

  GRef(const GRef& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // Taking `other` by value makes the copy or move first; after the swap its destructor drops the
  // old reference, so self-assignment keeps the object alive.
  GRef& operator=(GRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GRef() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  // No unref happens here: the caller now owes it.
  T* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// unique_ptr calls its deleter only for a non-null pointer, so no null check is needed.
struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

}  // namespace penrill
