// Vectors of doubles for kernels that evaluate several tables at once, one
// table per lane, written once for every processor level.
//
// A Lanes<width, chains> is `chains` vectors of `width` doubles (GCC's vector
// extensions), which a kernel works on side by side, so that the processor
// can overlap their chains of dependent operations. +, -, * and / go lane by
// lane with the IEEE operations of the scalar code, square roots through the
// correctly rounded scalar root; so a lane does exactly what the scalar code
// does as long as the kernel performs the same operations in the same order.
// Branches become selects: both sides are computed and each lane keeps its
// own. The files that instantiate these kernels are compiled without
// floating-point contraction (-ffp-contract=off), which would otherwise fuse
// a multiply and an add where the target has FMA and round differently.
//
// The level variants instantiate one kernel body with vectors of 2 doubles
// (baseline x86-64: SSE2, plain code), 4 (AVX2) and 8 (AVX-512).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Passing vectors by value in inlined helpers would only warn about an ABI
// that never crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quiva::lanes {

template <std::size_t width>
struct VectorOf;
template <>
struct VectorOf<2> {
  using type = double __attribute__((vector_size(16)));
  using unaligned = double __attribute__((vector_size(16), aligned(8)));
};
template <>
struct VectorOf<4> {
  using type = double __attribute__((vector_size(32)));
  using unaligned = double __attribute__((vector_size(32), aligned(8)));
};
template <>
struct VectorOf<8> {
  using type = double __attribute__((vector_size(64)));
  using unaligned = double __attribute__((vector_size(64), aligned(8)));
};

/// `width` unsigned 32-bit counts, and as many signed ones.
template <std::size_t width>
struct CountsOf;
template <>
struct CountsOf<2> {
  using type = std::uint32_t __attribute__((vector_size(8), aligned(4)));
  using signedType = std::int32_t __attribute__((vector_size(8)));
};
template <>
struct CountsOf<4> {
  using type = std::uint32_t __attribute__((vector_size(16), aligned(4)));
  using signedType = std::int32_t __attribute__((vector_size(16)));
};
template <>
struct CountsOf<8> {
  using type = std::uint32_t __attribute__((vector_size(32), aligned(4)));
  using signedType = std::int32_t __attribute__((vector_size(32)));
};

template <std::size_t width, std::size_t chains>
struct Lanes;

/// A lane mask: all bits set in a true lane.
template <std::size_t width, std::size_t chains>
struct Mask {
  using Vector = decltype(typename VectorOf<width>::type{} < typename VectorOf<width>::type{});
  Vector part[chains];
};

template <std::size_t width, std::size_t chains>
struct Lanes {
  using Vector = typename VectorOf<width>::type;
  static constexpr std::size_t size = width * chains;
  Vector part[chains];
};

// One operator of lanes, part by part: each operand is taken as `aPart` and
// `bPart`, its part i for lanes or the value itself for a double.
#define QUIVA_LANES_OPERATOR(Result, op, A, aPart, B, bPart)               \
  template <std::size_t w, std::size_t c>                                  \
  [[gnu::always_inline]] inline Result<w, c> operator op(A a, B b) {       \
    Result<w, c> r;                                                         \
    for (std::size_t i = 0; i < c; ++i) r.part[i] = aPart op bPart;         \
    return r;                                                               \
  }
#define QUIVA_LANES_ARGUMENT const Lanes<w, c>&
#define QUIVA_LANES_ARITHMETIC(op)                                                                    \
  QUIVA_LANES_OPERATOR(Lanes, op, QUIVA_LANES_ARGUMENT, a.part[i], QUIVA_LANES_ARGUMENT, b.part[i]) \
  QUIVA_LANES_OPERATOR(Lanes, op, QUIVA_LANES_ARGUMENT, a.part[i], double, b)                       \
  QUIVA_LANES_OPERATOR(Lanes, op, double, a, QUIVA_LANES_ARGUMENT, b.part[i])
QUIVA_LANES_ARITHMETIC(+)
QUIVA_LANES_ARITHMETIC(-)
QUIVA_LANES_ARITHMETIC(*)
QUIVA_LANES_ARITHMETIC(/)
#undef QUIVA_LANES_ARITHMETIC

#define QUIVA_LANES_COMPARISON(op)                                                                   \
  QUIVA_LANES_OPERATOR(Mask, op, QUIVA_LANES_ARGUMENT, a.part[i], QUIVA_LANES_ARGUMENT, b.part[i]) \
  QUIVA_LANES_OPERATOR(Mask, op, QUIVA_LANES_ARGUMENT, a.part[i], double, b)
QUIVA_LANES_COMPARISON(<)
QUIVA_LANES_COMPARISON(<=)
QUIVA_LANES_COMPARISON(>)
QUIVA_LANES_COMPARISON(==)
QUIVA_LANES_COMPARISON(!=)
#undef QUIVA_LANES_COMPARISON

#define QUIVA_MASK_ARGUMENT const Mask<w, c>&
QUIVA_LANES_OPERATOR(Mask, |, QUIVA_MASK_ARGUMENT, a.part[i], QUIVA_MASK_ARGUMENT, b.part[i])
QUIVA_LANES_OPERATOR(Mask, &, QUIVA_MASK_ARGUMENT, a.part[i], QUIVA_MASK_ARGUMENT, b.part[i])
#undef QUIVA_MASK_ARGUMENT
#undef QUIVA_LANES_ARGUMENT
#undef QUIVA_LANES_OPERATOR

/// a in the lanes of `mask`, b elsewhere.
template <std::size_t w, std::size_t c>
[[gnu::always_inline]] inline Lanes<w, c> select(const Mask<w, c>& mask, const Lanes<w, c>& a, const Lanes<w, c>& b) {
  Lanes<w, c> r;
  for (std::size_t i = 0; i < c; ++i) r.part[i] = mask.part[i] ? a.part[i] : b.part[i];
  return r;
}

template <typename L>
using MaskOf = Mask<sizeof(typename L::Vector) / sizeof(double), sizeof(L::part) / sizeof(typename L::Vector)>;

// Vector types may alias their element type, so doubles load and store
// through them directly.
template <typename L>
[[gnu::always_inline]] inline L load(const double* from) {
  using Unaligned = typename VectorOf<L::size / (sizeof L::part / sizeof L::part[0])>::unaligned;
  L v;
  for (std::size_t i = 0; i < sizeof v.part / sizeof v.part[0]; ++i) {
    v.part[i] = *reinterpret_cast<const Unaligned*>(from + i * (sizeof v.part[0] / sizeof(double)));
  }
  return v;
}

/// Unsigned 32-bit counts as doubles, exactly: as signed numbers 2^31 below
/// them, which every level converts, plus 2^31.
template <typename L>
[[gnu::always_inline]] inline L loadCounts(const std::uint32_t* from) {
  constexpr std::size_t width = sizeof(typename L::Vector) / sizeof(double);
  using Unsigned = typename CountsOf<width>::type;
  using Signed = typename CountsOf<width>::signedType;
  L v;
  for (std::size_t i = 0; i < sizeof v.part / sizeof v.part[0]; ++i) {
    const Unsigned counts = *reinterpret_cast<const Unsigned*>(from + i * width);
    const Signed shifted = __builtin_bit_cast(Signed, counts ^ 0x80000000u);
    v.part[i] = __builtin_convertvector(shifted, typename L::Vector) + 2147483648.0;
  }
  return v;
}

template <typename L>
[[gnu::always_inline]] inline void store(double* to, const L& v) {
  using Unaligned = typename VectorOf<L::size / (sizeof L::part / sizeof L::part[0])>::unaligned;
  for (std::size_t i = 0; i < sizeof v.part / sizeof v.part[0]; ++i) {
    *reinterpret_cast<Unaligned*>(to + i * (sizeof v.part[0] / sizeof(double))) = v.part[i];
  }
}

/// x in every lane (x - 0 is x for every double, -0 and NaN included).
template <typename L>
[[gnu::always_inline]] inline L splat(double x) {
  L v{};
  for (auto& part : v.part) part = x - typename L::Vector{};
  return v;
}

template <typename L>
[[gnu::always_inline]] inline L squareRoot(const L& v) {
  L root;
  for (std::size_t p = 0; p < sizeof v.part / sizeof v.part[0]; ++p) {
    for (std::size_t i = 0; i < sizeof v.part[0] / sizeof(double); ++i) root.part[p][i] = __builtin_sqrt(v.part[p][i]);
  }
  return root;
}

template <std::size_t w, std::size_t c>
[[gnu::always_inline]] inline Lanes<w, c> absolute(const Lanes<w, c>& v) {
  using Bits = typename Mask<w, c>::Vector;
  Lanes<w, c> r;
  for (std::size_t i = 0; i < c; ++i) {
    r.part[i] = __builtin_bit_cast(typename Lanes<w, c>::Vector,
                                   __builtin_bit_cast(Bits, v.part[i]) & static_cast<std::int64_t>(0x7fffffffffffffff));
  }
  return r;
}

/// A mask of no lane.
template <typename L>
[[gnu::always_inline]] inline MaskOf<L> noLane() {
  return splat<L>(0.0) != 0.0;
}

template <std::size_t w, std::size_t c>
[[gnu::always_inline]] inline bool anyLane(const Mask<w, c>& mask) {
  auto any = mask.part[0];
  for (std::size_t i = 1; i < c; ++i) any = any | mask.part[i];
  bool found = false;
  for (std::size_t i = 0; i < w; ++i) found = found || any[i] != 0;
  return found;
}

// A double as one lane, so that a formula written once serves the scalar code
// and the lanes: a comparison gives a bool, and these take it as a mask.
[[gnu::always_inline]] inline double select(bool mask, double a, double b) { return mask ? a : b; }

/// A mask of every lane (true for a double).
template <typename T>
[[gnu::always_inline]] inline auto allLanes() {
  if constexpr (std::is_same_v<T, double>) {
    return true;
  } else {
    return splat<T>(0.0) == 0.0;
  }
}
[[gnu::always_inline]] inline bool anyLane(bool mask) { return mask; }
[[gnu::always_inline]] inline double absolute(double x) { return __builtin_fabs(x); }

/// Runs kernel.chunk<Wide>(t) on the whole Wide-sized chunks of lanes 0 to
/// n - 1 and kernel.chunk<Narrow>(t) on the rest, so that a short run does not
/// pay for a wide chunk of empty lanes.
template <typename Wide, typename Narrow, typename Kernel>
[[gnu::always_inline]] inline void forChunks(std::size_t n, const Kernel& kernel) {
  std::size_t t = 0;
  for (; t + Wide::size <= n; t += Wide::size) kernel.template chunk<Wide>(t);
  for (; t < n; t += Narrow::size) kernel.template chunk<Narrow>(t);
}

}  // namespace quiva::lanes
