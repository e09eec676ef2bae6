// Handling of secret material: wiping it when it goes out of scope, an owning
// type for secret bytes, and the marks of the constant-time check.
//
// wipe() goes through OPENSSL_cleanse, which the compiler cannot drop as a
// dead store. Secret<T> is a value holder for any trivially copyable T (key
// bytes, scalars, expanded keys) that wipes its copy on destruction; copies
// of it are wiped likewise, so a secret never outlives its holders in freed
// stack or heap memory.
//
// declassify() states that a value computed from secrets is public from here
// on (a diversifier once it is in an address, whether an output is the
// wallet's). It has no effect on the program; under Valgrind it marks the
// bytes as defined, so that the constant-time check (which marks secrets
// undefined) accepts branches on them. Without the Valgrind headers it
// compiles to nothing.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define KVOLT_HAVE_MEMCHECK 1
#endif

namespace kvolt::primitives {

// Overwrites n bytes at p with zeros; never optimised away.
void wipe(void* p, std::size_t n);

template <class T>
  requires std::is_trivially_copyable_v<T>
void wipe(T& value) {
  wipe(&value, sizeof value);
}

inline void declassify(const void* p, std::size_t n) {
#if defined(KVOLT_HAVE_MEMCHECK)
  (void)VALGRIND_MAKE_MEM_DEFINED(p, n);
#else
  (void)p;
  (void)n;
#endif
}

template <class T>
  requires std::is_trivially_copyable_v<T>
T declassified(T value) {
  declassify(&value, sizeof value);
  return value;
}

// Wipes the elements of a contiguous container (a std::string or
// std::vector holding a seed or a key text) when the guard ends.
template <class Container>
class WipeOnExit {
 public:
  explicit WipeOnExit(Container& c) : c_(c) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() {
    for (auto& element : c_) wipe_element(element);
  }

 private:
  template <class E>
  static void wipe_element(E& e) {
    if constexpr (std::is_trivially_copyable_v<E>)
      wipe(&e, sizeof e);
    else
      wipe(e.data(), e.size() * sizeof(*e.data()));
  }
  Container& c_;
};

// An owned secret value, wiped when the holder ends.
template <class T>
  requires std::is_trivially_copyable_v<T>
class Secret {
 public:
  Secret() : value_{} {}
  explicit Secret(const T& value) : value_(value) {}
  Secret(const Secret& o) : value_(o.value_) {}
  Secret& operator=(const Secret& o) {
    value_ = o.value_;
    return *this;
  }
  ~Secret() { wipe(value_); }

  T& get() { return value_; }
  const T& get() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_;
};

}  // namespace kvolt::primitives
