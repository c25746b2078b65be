// Sixteen samples at a time: plain vectors of the compiler, which any target
// supports. The helpers are inline and used inside single files: the note GCC
// gives about vector arguments on targets without vector registers (-m32)
// does not apply to them.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

typedef uint8_t Bytes __attribute__((vector_size(16)));
constexpr int32_t kLanes = 16;

inline Bytes Load(const uint8_t *p) {
    Bytes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(uint8_t *p, Bytes v) { std::memcpy(p, &v, sizeof v); }
