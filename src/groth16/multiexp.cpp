#include "groth16/multiexp.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "circuit/constraint_system.hpp"
#include "util/error.hpp"

namespace kvolt::groth16 {

namespace {

using circuit::ProvingError;
using circuit::ProvingErrorKind;

bool is_one(const fields::Repr256& e) {
  return e.limbs[0] == 1 && e.limbs[1] == 0 && e.limbs[2] == 0 && e.limbs[3] == 0;
}

// Bits [skip, skip + c) of e as an integer; bits past 255 read as zero.
// Requires skip < 256 and c < 64.
std::uint64_t window_bits(const fields::Repr256& e, unsigned skip, unsigned c) {
  const unsigned limb = skip / 64, off = skip % 64;
  std::uint64_t v = e.limbs[limb] >> off;
  if (off != 0 && limb + 1 < 4) v |= e.limbs[limb + 1] << (64 - off);
  return v & ((std::uint64_t{1} << c) - 1);
}

}  // namespace

std::int64_t signed_window_digit(const fields::Repr256& e, unsigned window, unsigned c) {
  const unsigned skip = window * c;
  const std::int64_t half = std::int64_t{1} << (c - 1);
  // The carry out of the windows below is bit skip - 1 of e (see the header).
  const std::int64_t carry = skip == 0 ? 0 : (e.bit(skip - 1) ? 1 : 0);
  const std::int64_t raw = static_cast<std::int64_t>(window_bits(e, skip, c));
  return raw >= half ? raw + carry - (std::int64_t{1} << c) : raw + carry;
}

unsigned multiexp_window(std::size_t exponent_count) {
  if (exponent_count < 32) return 3;
  return static_cast<unsigned>(std::ceil(std::log(static_cast<double>(exponent_count))));
}

unsigned signed_window_count(unsigned bits, unsigned c) { return (bits + 1 + c - 1) / c; }

unsigned signed_window_width(std::size_t terms, unsigned bits, unsigned max_width) {
  // Per window: one batched affine addition per term, and for each of the
  // 2^(c-1) buckets a mixed plus a full Jacobian addition in the running
  // sums, about three batched additions' worth; and a fixed cost of about 64
  // additions (the bucket buffers, a field inversion per round of batched
  // additions), which decides the width only for a few terms: the public
  // inputs' 5 to 8 terms take 4-bit windows, not 128 windows of 2 bits.
  constexpr double kWindowCost = 64;
  unsigned best = 2;
  double best_cost = -1;
  for (unsigned c = 2; c <= max_width; ++c) {
    const double cost =
        signed_window_count(bits, c) *
        (static_cast<double>(terms) + 3.0 * static_cast<double>(std::size_t{1} << (c - 1)) + kWindowCost);
    if (best_cost < 0 || cost < best_cost) {
      best = c;
      best_cost = cost;
    }
  }
  return best;
}

namespace {

// Sums groups of affine points, all groups at once, by pairwise affine
// additions whose denominators share one field inversion per round
// (Montgomery's trick): an affine addition then costs about 5M + 1S against
// 7M + 4S for a mixed Jacobian addition. Group g occupies
// points[start[g] .. start[g] + len[g]); after the call each group holds at
// most one point (len 0 means its sum is the point at infinity). The sums are
// the group elements plain addition gives.
enum class PairKind : std::uint8_t { Add, Double, Cancel };

// A queued addition: group and base index | kNegate.
struct QueueEntry {
  std::uint32_t group, base;
};
constexpr std::uint32_t kNegate = std::uint32_t{1} << 31;

// The buffers of one bucket reduction, reused across its batches (allocating
// them per batch would cost page-table work every time). They live as long
// as one task's BucketSums, so a thread holds at most one set at a time.
template <class Curve>
struct ReduceScratch {
  std::vector<typename Curve::Base> denom, prefix;
  std::vector<PairKind> kinds;
  std::vector<bls12_381::EdwardsAffine<Curve>> points, sums;
  std::vector<QueueEntry> queue;
  std::vector<std::size_t> start, len;
};

// a == b for field elements as an inline comparison of their stored limbs
// (equal elements store equal limbs): == compiles to a memcmp call, which is
// a visible cost when made for every pair of every batch.
template <class F>
bool same_limbs(const F& a, const F& b) {
  const auto& x = a.montgomery().limbs;
  const auto& y = b.montgomery().limbs;
  bool same = true;
  for (std::size_t i = 0; i < x.size(); ++i) same &= x[i] == y[i];
  return same;
}

bool same_limbs(const bls12_381::Fq2& a, const bls12_381::Fq2& b) {
  return same_limbs(a.c0, b.c0) && same_limbs(a.c1, b.c1);
}

template <class Curve>
void reduce_groups(ReduceScratch<Curve>& scratch) {
  using Base = typename Curve::Base;
  using Aff = bls12_381::EdwardsAffine<Curve>;
  using Kind = PairKind;
  std::vector<Aff>& points = scratch.points;
  const std::vector<std::size_t>& start = scratch.start;
  std::vector<std::size_t>& len = scratch.len;
  std::vector<Base>& denom = scratch.denom;
  std::vector<Base>& prefix = scratch.prefix;
  std::vector<Kind>& kinds = scratch.kinds;
  for (;;) {
    // Pass 1: classify every pair and collect its denominator.
    denom.clear();
    kinds.clear();
    for (std::size_t g = 0; g < start.size(); ++g) {
      const Aff* p = &points[start[g]];
      for (std::size_t i = 0; i + 1 < len[g]; i += 2) {
        const Aff& a = p[i];
        const Aff& b = p[i + 1];
        if (!same_limbs(a.x, b.x)) {
          kinds.push_back(Kind::Add);
          denom.push_back(b.x - a.x);
        } else if (same_limbs(a.y, b.y) && !a.y.is_zero()) {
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
    auto inv = acc.inverse_vartime();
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
        if (kinds[pair] == Kind::Cancel) continue;
        // Read in place: the sum is written only once both are read.
        const Aff& a = p[i];
        const Aff& b = p[i + 1];
        Base lambda;
        if (kinds[pair] == Kind::Add) {
          lambda = (b.y - a.y) * denom[d++];
        } else {
          const Base xx = a.x.squared();
          lambda = (xx.doubled() + xx) * denom[d++];
        }
        const Base x3 = lambda.squared() - a.x - b.x;
        const Base y3 = lambda * (a.x - x3) - a.y;
        Aff& sum = p[out++];
        sum.x = x3;
        sum.y = y3;
        sum.infinity = false;
      }
      if (i < len[g]) p[out++] = p[i];
      len[g] = out;
    }
  }
}

// Affine sums per group ("bucket"), fed point by point: queued points are
// added in batches behind each group's running sum (reduce_groups). A batch
// holds at least `min_batch` points and one per group: the shared
// inversions and the per-group pass of a flush are then a small part of each
// addition, while the buffers stay near (groups + batch) points and half as
// many field elements, which every pool thread holds at once.
template <class Curve>
class BucketSums {
 public:
  using Aff = bls12_381::EdwardsAffine<Curve>;

  BucketSums(const std::vector<Aff>& bases, std::size_t groups, std::size_t min_batch)
      : bases_(bases), batch_(std::max(min_batch, groups)) {
    s_.sums.assign(groups, Aff::zero());
    s_.start.resize(groups);
    s_.len.resize(groups);
    s_.queue.reserve(batch_);
  }

  // Queues bases[k] (negated when `negate`) for group g < groups.
  void add(std::size_t g, std::uint32_t k, bool negate) {
    s_.queue.push_back(QueueEntry{static_cast<std::uint32_t>(g), k | (negate ? kNegate : 0)});
    if (s_.queue.size() == batch_) flush();
  }

  // The sum of every point queued for each group so far.
  const std::vector<Aff>& sums() {
    if (!s_.queue.empty()) flush();
    return s_.sums;
  }

 private:
  // Counting sort of the queue by group behind each group's sum, then one
  // reduction of all groups.
  void flush() {
    std::vector<Aff>& sums = s_.sums;
    std::vector<std::size_t>& start = s_.start;
    std::vector<std::size_t>& len = s_.len;
    const std::size_t groups = sums.size();
    for (std::size_t g = 0; g < groups; ++g) len[g] = sums[g].is_zero() ? 0 : 1;
    for (const QueueEntry& e : s_.queue) ++len[e.group];
    std::size_t off = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      start[g] = off;
      off += len[g];
      len[g] = 0;
    }
    s_.points.resize(off);
    for (std::size_t g = 0; g < groups; ++g) {
      if (!sums[g].is_zero()) s_.points[start[g] + len[g]++] = sums[g];
    }
    for (const QueueEntry& e : s_.queue) {
      Aff& dst = s_.points[start[e.group] + len[e.group]++];
      dst = bases_[e.base & ~kNegate];
      if ((e.base & kNegate) != 0) dst.y.negate();  // bases are never infinity here
    }
    reduce_groups<Curve>(s_);
    for (std::size_t g = 0; g < groups; ++g) sums[g] = len[g] != 0 ? s_.points[start[g]] : Aff::zero();
    s_.queue.clear();
  }

  const std::vector<Aff>& bases_;
  std::size_t batch_;
  ReduceScratch<Curve> s_;
};

// What the walk over exponents and presence bits leaves for the bucket work:
// the bases of exponent one, and the other non-zero exponents with their
// bases, in exponent order. Shared read-only by the tasks.
struct Terms {
  std::vector<std::uint32_t> ones;       // base indices of exponent 1
  std::vector<std::uint32_t> bases;      // base index of each term
  std::vector<std::uint32_t> exponents;  // index of its exponent (> 1)
  unsigned bits = 0;                     // the longest exponent's bit length
};

// Walks the present exponents of [lo, hi) in order, the first consuming
// base `cursor` and each one base, and sorts them into `out`. Returns the
// error the walk meets first: consuming a base past the end of the source
// (IoError) or a base at infinity that a non-zero exponent would add
// (UnexpectedIdentity).
template <class Curve>
std::optional<ProvingError> collect_terms(const std::vector<bls12_381::EdwardsAffine<Curve>>& bases,
                                          const DensityMask* density,
                                          const std::vector<fields::Repr256>& exponents, std::size_t lo,
                                          std::size_t hi, std::size_t cursor, Terms& out) {
  for (std::size_t i = lo; i < hi; ++i) {
    if (density && !density->get(i)) continue;
    if (cursor >= bases.size()) return ProvingError::io(kExpectedMoreBases);
    const std::uint32_t k = static_cast<std::uint32_t>(cursor++);
    const fields::Repr256& e = exponents[i];
    if (e.is_zero()) continue;
    if (bases[k].is_zero()) return ProvingError(ProvingErrorKind::UnexpectedIdentity);
    if (is_one(e)) {
      out.ones.push_back(k);
    } else {
      out.bases.push_back(k);
      out.exponents.push_back(static_cast<std::uint32_t>(i));
      out.bits = std::max(out.bits, e.num_bits());
    }
  }
  return std::nullopt;
}

// Walks of fewer exponents than this stay on the calling thread.
constexpr std::size_t kParallelWalkMin = std::size_t{1} << 15;

// The walk over every exponent from the source's start, in consecutive parts
// on the pool for long lists (the walk of H's exponents would otherwise
// hold up its sum on one thread): each part's first base follows from the
// presence bits before it, and the parts' terms are joined in order, so the
// terms, and the first error in exponent order, are those of one walk.
template <class Curve>
std::optional<ProvingError> collect_terms(const parallel::WorkerPool& pool, const BaseSource<Curve>& source,
                                          const DensityMask* density,
                                          const std::vector<fields::Repr256>& exponents, Terms& out) {
  const auto& bases = *source.bases;
  // Base indices travel with the sign flag kNegate in their top bit.
  if (bases.size() >= kNegate) internal_failure("multiexp: base source too large");
  if (exponents.size() > UINT32_MAX) internal_failure("multiexp: too many exponents");
  const std::size_t n = exponents.size();
  if (pool.processor_count() == 1 || n < kParallelWalkMin) {
    return collect_terms(bases, density, exponents, 0, n, source.start, out);
  }
  const std::size_t parts = 2 * std::size_t{pool.processor_count()};
  std::vector<std::size_t> cursor(parts, 0);
  if (density) {
    pool.parallel_for(parts, [&](std::size_t p) {
      for (std::size_t i = n * p / parts; i < n * (p + 1) / parts; ++i) cursor[p] += density->get(i) ? 1 : 0;
    });
  } else {
    for (std::size_t p = 0; p < parts; ++p) cursor[p] = n * (p + 1) / parts - n * p / parts;
  }
  std::size_t next = source.start;
  for (std::size_t& c : cursor) next += std::exchange(c, next);
  std::vector<Terms> part_terms(parts);
  std::vector<std::optional<ProvingError>> errors(parts);
  pool.parallel_for(parts, [&](std::size_t p) {
    errors[p] = collect_terms(bases, density, exponents, n * p / parts, n * (p + 1) / parts, cursor[p], part_terms[p]);
  });
  for (const std::optional<ProvingError>& error : errors) {
    if (error) return error;
  }
  auto join = [&](std::vector<std::uint32_t> Terms::*list) {
    std::size_t total = 0;
    for (const Terms& t : part_terms) total += (t.*list).size();
    (out.*list).reserve(total);
    for (const Terms& t : part_terms) (out.*list).insert((out.*list).end(), (t.*list).begin(), (t.*list).end());
  };
  join(&Terms::ones);
  join(&Terms::bases);
  join(&Terms::exponents);
  for (const Terms& t : part_terms) out.bits = std::max(out.bits, t.bits);
  return std::nullopt;
}

// p[k] += q(k) for every k < p.size(), affine points (infinity allowed), in
// one round of batched additions: each pair is a group of reduce_groups.
template <class Curve, class Q>
void add_pairs(std::vector<bls12_381::EdwardsAffine<Curve>>& p, Q q, ReduceScratch<Curve>& scratch) {
  const std::size_t groups = p.size();
  scratch.points.resize(2 * groups);
  scratch.start.resize(groups);
  scratch.len.resize(groups);
  for (std::size_t k = 0; k < groups; ++k) {
    std::size_t n = 0;
    scratch.start[k] = 2 * k;
    if (!p[k].is_zero()) scratch.points[2 * k + n++] = p[k];
    const bls12_381::EdwardsAffine<Curve>& b = q(k);
    if (!b.is_zero()) scratch.points[2 * k + n++] = b;
    scratch.len[k] = n;
  }
  reduce_groups<Curve>(scratch);
  for (std::size_t k = 0; k < groups; ++k) {
    p[k] = scratch.len[k] != 0 ? scratch.points[2 * k] : bls12_381::EdwardsAffine<Curve>::zero();
  }
}

// sum_j (j + 1) * sums[j], the window's value from its buckets (bucket j
// holds the bases of digit j + 1). The running sums from the highest bucket
// down cost two Jacobian additions (27 multiplications) a bucket. For many
// buckets they run instead in segments of L buckets side by side (at least
// kMinSegments of them, of at most kMaxSegment buckets), as batched affine
// additions (two rounds per step, each sharing one inversion, about 270
// multiplications, among the segments): with R_s the sum of segment s
// (buckets s * L + t, t < L) and A_s = sum_t (t + 1) * sums[s * L + t] its
// own running total,
//   sum_j (j + 1) * sums[j] = sum_s A_s + L * sum_s s * R_s,
// whose last sum is a Jacobian running sum over the segments. With segments
// of 4 buckets or more this costs about a third less.
template <class Curve>
bls12_381::JacobianPoint<Curve> weighted_bucket_sum(const std::vector<bls12_381::EdwardsAffine<Curve>>& sums) {
  using Jac = bls12_381::JacobianPoint<Curve>;
  using Aff = bls12_381::EdwardsAffine<Curve>;
  constexpr std::size_t kMinSegments = 128, kMaxSegment = 16;
  const std::size_t buckets = sums.size();  // a power of two
  const std::size_t segments = std::max(kMinSegments, buckets / kMaxSegment);
  const std::size_t segment = buckets / segments;
  if (buckets % segments != 0 || segment < 4) {
    Jac acc = Jac::zero();
    Jac running = Jac::zero();
    for (std::size_t j = buckets; j-- > 0;) {
      running.add_mixed_assign(sums[j]);  // an empty bucket adds nothing
      acc.add_assign(running);
    }
    return acc;
  }
  std::vector<Aff> running(segments, Aff::zero()), own(segments, Aff::zero());
  ReduceScratch<Curve> scratch;
  for (std::size_t t = segment; t-- > 0;) {
    add_pairs<Curve>(running, [&](std::size_t k) -> const Aff& { return sums[k * segment + t]; }, scratch);
    add_pairs<Curve>(own, [&](std::size_t k) -> const Aff& { return running[k]; }, scratch);
  }
  Jac weighted = Jac::zero();  // sum_s s * R_s
  Jac tail = Jac::zero();
  for (std::size_t k = segments; k-- > 1;) {
    tail.add_mixed_assign(running[k]);
    weighted.add_assign(tail);
  }
  for (std::size_t i = 1; i < segment; i <<= 1) weighted.double_in_place();  // segment is a power of two
  for (const Aff& a : own) weighted.add_mixed_assign(a);
  return weighted;
}

// sum over terms [lo, hi) of digit_t * base_t for signed window `window`:
// bases go to the bucket of |digit|, negated for a negative digit, and the
// buckets are combined by weighted_bucket_sum.
template <class Curve>
bls12_381::JacobianPoint<Curve> window_sum(const std::vector<bls12_381::EdwardsAffine<Curve>>& bases,
                                           const std::vector<fields::Repr256>& exponents, const Terms& terms,
                                           unsigned window, unsigned c, std::size_t lo,
                                           std::size_t hi, std::size_t min_batch) {
  const std::size_t num_buckets = std::size_t{1} << (c - 1);
  BucketSums<Curve> buckets(bases, num_buckets, min_batch);
  for (std::size_t t = lo; t < hi; ++t) {
    const std::int64_t d = signed_window_digit(exponents[terms.exponents[t]], window, c);
    if (d > 0) {
      buckets.add(static_cast<std::size_t>(d - 1), terms.bases[t], false);
    } else if (d < 0) {
      buckets.add(static_cast<std::size_t>(-d - 1), terms.bases[t], true);
    }
  }
  return weighted_bucket_sum<Curve>(buckets.sums());
}

// The plain sum of the exponent-one bases [lo, hi).
template <class Curve>
bls12_381::JacobianPoint<Curve> ones_sum(const std::vector<bls12_381::EdwardsAffine<Curve>>& bases,
                                         const Terms& terms, std::size_t lo, std::size_t hi,
                                         std::size_t min_batch) {
  BucketSums<Curve> sum(bases, 1, min_batch);
  for (std::size_t t = lo; t < hi; ++t) sum.add(0, terms.ones[t], false);
  return sum.sums()[0].to_projective();
}

// How wide and how batched one task's bucket work is. Every pool thread runs
// such a task at once and holds its buffers (BucketSums): 2^(c-1) sums,
// 2^(c-1) + batch points to reduce and half as many pairs' two field
// elements. A lone thread keeps the widest window the cost estimate picks
// and batches of 4096 points. With several threads, the windows narrow until
// the tasks of all threads together hold at most kBucketMemory with the
// batch as large as the bucket count (12 MiB: 12-bit windows for G1 and
// 11-bit ones for G2 on 15 threads, each task within a core's L2 cache). On
// 15 threads that costs a Spend proof about 3 % more processor time than
// unbounded windows; a budget of 8 MiB kept only 1.5 MB more off a send's
// peak for 7 %.
struct TaskShape {
  unsigned max_width;
  std::size_t min_batch;
};

constexpr std::size_t kBucketMemory = std::size_t{12} << 20;

template <class Curve>
TaskShape task_shape(unsigned threads) {
  if (threads <= 1) return TaskShape{18, std::size_t{1} << 12};
  constexpr std::size_t per_bucket =
      3 * sizeof(bls12_381::EdwardsAffine<Curve>) + sizeof(typename Curve::Base);  // batch = buckets
  unsigned c = 18;
  while (c > 8 && threads * (std::size_t{1} << (c - 1)) * per_bucket > kBucketMemory) --c;
  return TaskShape{c, std::min(std::size_t{1} << 12, std::size_t{1} << (c - 1))};
}

// The number of consecutive parts a list of n items is cut into so that
// `tasks_per_part` tasks per part give the pool about two tasks per thread,
// no part smaller than min_part.
std::size_t part_count(std::size_t n, std::size_t tasks_per_part, unsigned threads, std::size_t min_part) {
  std::size_t parts = 1;
  while (parts * tasks_per_part < 2 * std::size_t{threads} && n / (2 * parts) >= min_part) parts *= 2;
  return parts;
}

}  // namespace

template <class Curve>
parallel::Pending<bls12_381::JacobianPoint<Curve>> multiexp(const parallel::WorkerPool& pool, BaseSource<Curve> source,
                                                            SharedDensity density, SharedExponents exponents,
                                                            PoolShare share) {
  using Jac = bls12_381::JacobianPoint<Curve>;
  if (density && density->size() != exponents->size()) {
    internal_failure("density size and exponent count differ");
  }
  auto terms = std::make_shared<Terms>();
  if (auto error = collect_terms(pool, source, density.get(), *exponents, *terms)) {
    return parallel::Pending<Jac>::deferred([error = *error]() -> Jac { throw error; });
  }
  std::shared_ptr<const Terms> shared = terms;
  SharedBases<Curve> bases = source.bases;

  // Windows of the terms: signed digits, width from the number of terms and
  // their bit length. Each window may be cut into parts (consecutive term
  // ranges with their own buckets) so that the pool's threads get similar
  // shares; the width then follows from the terms of one part, since each
  // part pays for its own buckets (and holds them in memory).
  const std::size_t n = shared->exponents.size();
  const unsigned bits = shared->bits;
  unsigned c = 0, windows = 0, group = 1;
  // Small inputs run several consecutive windows per task (at least about
  // 2^11 additions each) so task overhead stays small; a window of more
  // additions is a task of its own, so that the tasks which end a proof of
  // a few thousand terms per sum (an Output's) take a few milliseconds, not
  // up to fifteen, and the threads finish together.
  const TaskShape shape = task_shape<Curve>(pool.processor_count());
  const std::size_t min_batch = shape.min_batch;
  auto lay_out = [&](std::size_t terms_per_part) {
    c = signed_window_width(terms_per_part, bits, shape.max_width);
    windows = n == 0 ? 0 : signed_window_count(bits, c);
    const std::size_t per_window = terms_per_part + (std::size_t{1} << (c - 1));
    group = static_cast<unsigned>(std::min<std::size_t>(std::max<unsigned>(windows, 1),
                                                        ((std::size_t{1} << 11) + per_window - 1) / per_window));
  };
  lay_out(n);
  const std::size_t tasks_per_part = (windows + group - 1) / group;
  const std::size_t parts =
      windows == 0 || !share.parts ? 1 : part_count(n, tasks_per_part, pool.processor_count(), std::size_t{4} << c);
  if (parts > 1) lay_out((n + parts - 1) / parts);
  std::vector<std::vector<parallel::Pending<std::vector<Jac>>>> regions;
  for (unsigned w0 = 0; w0 < windows; w0 += group) {
    const unsigned w1 = std::min(windows, w0 + group);
    regions.emplace_back();
    for (std::size_t p = 0; p < parts; ++p) {
      const std::size_t lo = n * p / parts, hi = n * (p + 1) / parts;
      regions.back().push_back(pool.compute([bases, exponents, shared, w0, w1, c, lo, hi, min_batch] {
        std::vector<Jac> sums;
        for (unsigned w = w0; w < w1; ++w) {
          sums.push_back(window_sum<Curve>(*bases, *exponents, *shared, w, c, lo, hi, min_batch));
        }
        return sums;
      }, share.place));
    }
  }
  // The exponent-one bases: one addition each, in parts whatever the share:
  // a part adds one point to the result and no buckets, while a sum of them
  // in one task (tens of thousands of bases in a Spend's A and B sums, 20 to
  // 40 ms) would be the last task of the proof.
  const std::size_t m = shared->ones.size();
  const std::size_t one_parts = m == 0 ? 0 : part_count(m, 1, pool.processor_count(), std::size_t{1} << 11);
  std::vector<parallel::Pending<Jac>> ones;
  for (std::size_t p = 0; p < one_parts; ++p) {
    const std::size_t lo = m * p / one_parts, hi = m * (p + 1) / one_parts;
    ones.push_back(pool.compute(
        [bases, shared, lo, hi, min_batch] { return ones_sum<Curve>(*bases, *shared, lo, hi, min_batch); }, share.place));
  }

  return parallel::Pending<Jac>::deferred([regions = std::move(regions), ones = std::move(ones), c] {
    // Window sums, least significant first.
    std::vector<Jac> window_sums;
    for (const auto& tasks : regions) {
      const std::size_t first = window_sums.size();
      for (const auto& part : tasks) {
        const std::vector<Jac> sums = part.wait();
        window_sums.resize(first + sums.size(), Jac::zero());
        for (std::size_t i = 0; i < sums.size(); ++i) window_sums[first + i].add_assign(sums[i]);
      }
    }
    Jac result = Jac::zero();
    for (std::size_t k = window_sums.size(); k-- > 0;) {
      for (unsigned i = 0; i < c; ++i) result.double_in_place();
      result.add_assign(window_sums[k]);
    }
    for (const auto& part : ones) result.add_assign(part.wait());
    return result;
  });
}

template parallel::Pending<bls12_381::G1Projective> multiexp<bls12_381::G1Curve>(
    const parallel::WorkerPool&, BaseSource<bls12_381::G1Curve>, SharedDensity, SharedExponents, PoolShare);
template parallel::Pending<bls12_381::G2Projective> multiexp<bls12_381::G2Curve>(
    const parallel::WorkerPool&, BaseSource<bls12_381::G2Curve>, SharedDensity, SharedExponents, PoolShare);

}  // namespace kvolt::groth16

