#include "groth16/multiexp.hpp"

#include <algorithm>
#include <cmath>

#include "circuit/constraint_system.hpp"
#include "util/error.hpp"

namespace kvolt::groth16 {

namespace {

using circuit::ProvingError;
using circuit::ProvingErrorKind;

// The c-bit digit of e starting at bit `skip`: (e >> skip) mod 2^c.
// Requires skip < 256 and c < 64.
std::uint64_t window_digit(const fields::Repr256& e, unsigned skip, unsigned c) {
  const unsigned limb = skip / 64, off = skip % 64;
  std::uint64_t v = e.limbs[limb] >> off;
  if (off != 0 && limb + 1 < 4) v |= e.limbs[limb + 1] << (64 - off);
  return v & ((std::uint64_t{1} << c) - 1);
}

bool is_one(const fields::Repr256& e) {
  return e.limbs[0] == 1 && e.limbs[1] == 0 && e.limbs[2] == 0 && e.limbs[3] == 0;
}

// Sums groups of affine points, all groups at once, by pairwise affine
// additions whose denominators share one field inversion per round
// (Montgomery's trick): an affine addition then costs about 5M + 1S against
// 7M + 4S for a mixed Jacobian addition. Group g occupies
// points[start[g] .. start[g] + len[g]); after the call each group holds at
// most one point (len 0 means its sum is the point at infinity). The sums are
// the group elements plain addition gives.
template <class Curve>
void reduce_groups(std::vector<bls12_381::AffinePoint<Curve>>& points, const std::vector<std::size_t>& start,
                   std::vector<std::size_t>& len) {
  using Base = typename Curve::Base;
  using Aff = bls12_381::AffinePoint<Curve>;
  enum class Kind : std::uint8_t { Add, Double, Cancel };
  std::vector<Base> denom, prefix;
  std::vector<Kind> kinds;
  for (;;) {
    // Pass 1: classify every pair and collect its denominator.
    denom.clear();
    kinds.clear();
    for (std::size_t g = 0; g < start.size(); ++g) {
      const Aff* p = &points[start[g]];
      for (std::size_t i = 0; i + 1 < len[g]; i += 2) {
        const Aff& a = p[i];
        const Aff& b = p[i + 1];
        if (a.x != b.x) {
          kinds.push_back(Kind::Add);
          denom.push_back(b.x - a.x);
        } else if (a.y == b.y && !a.y.is_zero()) {
          kinds.push_back(Kind::Double);
          denom.push_back(a.y.doubled());
        } else {
          kinds.push_back(Kind::Cancel);  // b = -a (or a 2-torsion double)
        }
      }
    }
    if (kinds.empty()) return;

    // Pass 2: invert every denominator with one inversion.
    prefix.resize(denom.size());
    Base acc = Base::one();
    for (std::size_t k = 0; k < denom.size(); ++k) {
      prefix[k] = acc;
      acc *= denom[k];
    }
    auto inv = acc.inverse();
    if (!inv) internal_failure("multiexp: zero denominator in a batched addition");
    for (std::size_t k = denom.size(); k-- > 0;) {
      const Base d = denom[k];
      denom[k] = *inv * prefix[k];
      *inv *= d;
    }

    // Pass 3: write each group's sums to its front (pair i is read before
    // slot <= i is written), the odd point last.
    std::size_t pair = 0, d = 0;
    for (std::size_t g = 0; g < start.size(); ++g) {
      Aff* p = &points[start[g]];
      std::size_t out = 0;
      std::size_t i = 0;
      for (; i + 1 < len[g]; i += 2, ++pair) {
        const Aff a = p[i];
        const Aff b = p[i + 1];
        if (kinds[pair] == Kind::Cancel) continue;
        Base lambda;
        if (kinds[pair] == Kind::Add) {
          lambda = (b.y - a.y) * denom[d++];
        } else {
          const Base xx = a.x.squared();
          lambda = (xx.doubled() + xx) * denom[d++];
        }
        const Base x3 = lambda.squared() - a.x - b.x;
        const Base y3 = lambda * (a.x - x3) - a.y;
        p[out++] = Aff{x3, y3, false};
      }
      if (i < len[g]) p[out++] = p[i];
      len[g] = out;
    }
  }
}

// One window of the bucket method: sum over present exponents of
// digit_i * base_i, digit_i the c bits of e_i at `skip`. Trivial exponents
// (0, 1) never touch a bucket; exponent 1 is added once, in window 0 only.
//
// The walk over exponents decides which base goes where (and raises the
// base-source errors exactly where consuming a base fails); the additions
// then run batched per bucket (reduce_groups) and the buckets are combined
// by running sums, highest first.
template <class Curve>
bls12_381::JacobianPoint<Curve> multiexp_region(const BaseSource<Curve>& source,
                                                const DensityMask* density,
                                                const std::vector<fields::Repr256>& exponents,
                                                unsigned skip, unsigned c, std::size_t lo,
                                                std::size_t hi, std::size_t first_base) {
  using Jac = bls12_381::JacobianPoint<Curve>;
  using Aff = bls12_381::AffinePoint<Curve>;
  const std::vector<Aff>& bases = *source.bases;
  const bool handle_trivial = skip == 0;
  const std::size_t num_buckets = (std::size_t{1} << c) - 1;
  const std::size_t trivial_group = num_buckets;  // exponent-one bases of window 0
  std::size_t cursor = first_base;

  auto next_base = [&]() -> std::size_t {
    if (cursor >= bases.size()) throw ProvingError::io(kExpectedMoreBases);
    return cursor++;
  };

  // Bases are added in batches: the walk queues (group, base index) pairs;
  // a flush sorts the queue by group (counting sort) behind each group's
  // running sum and reduces every group to one point. Batches of at least
  // 4096 pairs and 8 per bucket keep the shared inversions cheap while
  // bounding memory to one batch of points.
  const std::size_t batch = std::max<std::size_t>(std::size_t{1} << 12, std::size_t{8} << c);
  std::vector<Aff> sums(num_buckets + 1, Aff::zero());  // per group; infinity = empty
  std::vector<std::pair<std::uint32_t, std::size_t>> queue;
  queue.reserve(std::min(batch, hi - lo));
  std::vector<std::size_t> start(num_buckets + 1), len(num_buckets + 1);
  std::vector<Aff> points;

  auto flush = [&] {
    std::fill(len.begin(), len.end(), 0);
    for (std::size_t g = 0; g <= num_buckets; ++g) len[g] = sums[g].is_zero() ? 0 : 1;
    for (const auto& entry : queue) ++len[entry.first];
    std::size_t off = 0;
    for (std::size_t g = 0; g <= num_buckets; ++g) {
      start[g] = off;
      off += len[g];
      len[g] = 0;
    }
    points.resize(off);
    for (std::size_t g = 0; g <= num_buckets; ++g) {
      if (!sums[g].is_zero()) points[start[g] + len[g]++] = sums[g];
    }
    for (const auto& [g, k] : queue) points[start[g] + len[g]++] = bases[k];
    reduce_groups<Curve>(points, start, len);
    for (std::size_t g = 0; g <= num_buckets; ++g) sums[g] = len[g] != 0 ? points[start[g]] : Aff::zero();
    queue.clear();
  };

  auto add_base = [&](std::size_t group) {
    const std::size_t k = next_base();
    if (bases[k].is_zero()) throw ProvingError(ProvingErrorKind::UnexpectedIdentity);
    queue.emplace_back(static_cast<std::uint32_t>(group), k);
    if (queue.size() == batch) flush();
  };

  for (std::size_t i = lo; i < hi; ++i) {
    if (density && !density->get(i)) continue;
    const fields::Repr256& e = exponents[i];
    if (e.is_zero()) {
      next_base();
    } else if (is_one(e)) {
      if (handle_trivial) {
        add_base(trivial_group);
      } else {
        next_base();
      }
    } else {
      const std::uint64_t d = window_digit(e, skip, c);
      if (d != 0) {
        add_base(d - 1);
      } else {
        next_base();
      }
    }
  }
  if (!queue.empty()) flush();

  // sum_d d * bucket[d-1] by running sums, highest bucket first.
  Jac acc = sums[trivial_group].to_projective();
  Jac running = Jac::zero();
  for (std::size_t j = num_buckets; j-- > 0;) {
    running.add_mixed_assign(sums[j]);  // an empty bucket adds nothing
    acc.add_assign(running);
  }
  return acc;
}

}  // namespace

unsigned multiexp_window(std::size_t exponent_count) {
  if (exponent_count < 32) return 3;
  return static_cast<unsigned>(std::ceil(std::log(static_cast<double>(exponent_count))));
}

template <class Curve>
Pending<bls12_381::JacobianPoint<Curve>> multiexp(const WorkerPool& pool, BaseSource<Curve> source,
                                                  SharedDensity density, SharedExponents exponents) {
  using Jac = bls12_381::JacobianPoint<Curve>;
  if (density && density->size() != exponents->size()) {
    internal_failure("density size and exponent count differ");
  }
  const unsigned c = multiexp_window(exponents->size());
  constexpr unsigned kFrBits = fields::Fr::kNumBits;  // 255

  // Each window may be cut into parts (consecutive exponent ranges with
  // their own buckets) so that the pool's threads get similar shares; a part
  // starts at the base its first present exponent uses.
  const std::size_t n = density ? std::min(density->size(), exponents->size()) : exponents->size();
  const std::size_t windows = (kFrBits + c - 1) / c;
  std::size_t parts = 1;
  const std::size_t min_part = std::size_t{4} << c;  // keeps the bucket sums a small overhead
  while (parts * windows < 2 * pool.processor_count() && n / (2 * parts) >= min_part) parts *= 2;
  std::vector<std::size_t> bounds, first_base;
  for (std::size_t p = 0, present = 0, i = 0; p < parts; ++p) {
    const std::size_t lo = n * p / parts;
    for (; i < lo; ++i) present += (!density || density->get(i)) ? 1 : 0;
    bounds.push_back(lo);
    first_base.push_back(source.start + present);
  }
  bounds.push_back(n);

  std::vector<std::vector<Pending<Jac>>> regions;
  for (unsigned skip = 0; skip < kFrBits; skip += c) {
    regions.emplace_back();
    for (std::size_t p = 0; p < parts; ++p) {
      const std::size_t lo = bounds[p], hi = bounds[p + 1], first = first_base[p];
      regions.back().push_back(pool.compute([source, density, exponents, skip, c, lo, hi, first] {
        return multiexp_region<Curve>(source, density.get(), *exponents, skip, c, lo, hi, first);
      }));
    }
  }

  return Pending<Jac>::deferred([regions = std::move(regions), c] {
    auto window_sum = [](const std::vector<Pending<Jac>>& window) {
      Jac sum = window[0].wait();
      for (std::size_t p = 1; p < window.size(); ++p) sum.add_assign(window[p].wait());
      return sum;
    };
    Jac result = window_sum(regions.back());
    for (std::size_t k = regions.size() - 1; k-- > 0;) {
      for (unsigned i = 0; i < c; ++i) result.double_in_place();
      result.add_assign(window_sum(regions[k]));
    }
    return result;
  });
}

template Pending<bls12_381::G1Projective> multiexp<bls12_381::G1Curve>(
    const WorkerPool&, BaseSource<bls12_381::G1Curve>, SharedDensity, SharedExponents);
template Pending<bls12_381::G2Projective> multiexp<bls12_381::G2Curve>(
    const WorkerPool&, BaseSource<bls12_381::G2Curve>, SharedDensity, SharedExponents);

}  // namespace kvolt::groth16
