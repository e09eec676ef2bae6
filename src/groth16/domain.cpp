#include "groth16/domain.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "circuit/constraint_system.hpp"
#include "groth16/lane_butterflies.hpp"
#include "util/error.hpp"

namespace kvolt::groth16 {

Fr domain_root(unsigned exp) {
  Fr omega = Fr::root_of_unity();
  for (unsigned i = exp; i < Fr::kTwoAdicity; ++i) omega.square_in_place();
  return omega;
}

namespace {

Fr pow_u64(const Fr& base, std::uint64_t e) {
  const std::uint64_t limbs[1] = {e};
  return base.pow(limbs);
}

Fr invert(const Fr& x) {
  auto inv = x.inverse_vartime();
  if (!inv) internal_failure("domain constant has no inverse");
  return *inv;
}

std::size_t bit_reverse(std::size_t i, unsigned bits) {
  std::size_t r = 0;
  for (unsigned b = 0; b < bits; ++b) {
    r = (r << 1) | (i & 1);
    i >>= 1;
  }
  return r;
}

// Passes over fewer elements than this run on the calling thread: handing
// work to the pool costs more than a few thousand field multiplications.
constexpr unsigned kLogParallelMin = 14;
constexpr std::size_t kParallelMin = std::size_t{1} << kLogParallelMin;

// The number of parts a parallel pass cuts its data into: a power of two,
// at least twice the pool's threads so that uneven progress evens out.
unsigned log_parts_for(const parallel::WorkerPool& pool) {
  unsigned k = 0;
  while ((std::size_t{1} << k) < 2 * std::size_t{pool.processor_count()}) ++k;
  return k;
}

// f(chunk, index of its first element) over all of data: in parallel parts
// for large data, as one chunk otherwise.
template <class F>
void elementwise(const parallel::WorkerPool& pool, std::span<Fr> data, F f) {
  if (pool.processor_count() == 1 || data.size() < kParallelMin) {
    f(data, 0);
    return;
  }
  const std::size_t parts = std::size_t{1} << log_parts_for(pool);
  const std::size_t n = data.size();
  pool.parallel_for(parts, [&](std::size_t p) {
    const std::size_t lo = n * p / parts, hi = n * (p + 1) / parts;
    f(data.subspan(lo, hi - lo), lo);
  });
}

// The two radix-2 butterflies on a pair (x, y) with twiddle w^k:
// decimation in time (x, y) -> (x + w^k y, x - w^k y), which takes its input
// in bit-reversed order to output in natural order, and decimation in
// frequency (x, y) -> (x + y, (x - y) w^k), natural order to bit-reversed.
// powers[k] = w^k, or, when kMirrored (w the inverse of the table's root),
// w^k = -powers[n/2 - k] for k > 0, whose product enters the butterfly with
// its sign swapped. Twiddle 1 (k = 0) needs no multiplication.
enum class Decimation { kTime, kFrequency };

template <Decimation kIn, bool kMirrored>
[[gnu::always_inline]] inline void butterfly(Fr& x, Fr& y, std::span<const Fr> powers, std::size_t k) {
  if (k == 0) {
    const Fr u = y;
    y = x - u;
    x += u;
  } else if constexpr (kIn == Decimation::kTime) {
    if constexpr (kMirrored) {
      const Fr v = y * powers[powers.size() - k];
      y = x + v;
      x -= v;
    } else {
      const Fr u = y * powers[k];
      y = x - u;
      x += u;
    }
  } else {
    const Fr u = x;
    x += y;
    if constexpr (kMirrored) {
      y = (y - u) * powers[powers.size() - k];
    } else {
      y = (u - y) * powers[k];
    }
  }
}

// The stages with half-size h in [h_from, h_to) (powers of two, 2 h_to at
// most a.size()) on a, a power-of-two chunk of the data aligned to its size
// (every block of 2h lies in it), in the order of the decimation (h rising
// in time, falling in frequency); stage h pairs a[lo] and a[lo + h], lo =
// b + j (b a multiple of 2h, j < h), with the twiddle w^(j * stride),
// stride = n / 2h, n the transform's length.
template <Decimation kIn, bool kMirrored>
void scalar_stages(std::span<Fr> a, std::span<const Fr> powers, std::size_t h_from, std::size_t h_to) {
  const std::size_t half = powers.size();
  const std::size_t chunk = a.size();
  auto stage = [&](std::size_t h) {
    const std::size_t stride = half / h;
    for (std::size_t b = 0; b < chunk; b += 2 * h) {
      for (std::size_t j = 0; j < h; ++j) butterfly<kIn, kMirrored>(a[b + j], a[b + j + h], powers, j * stride);
    }
  };
  if constexpr (kIn == Decimation::kTime) {
    for (std::size_t h = h_from; h < h_to; h <<= 1) stage(h);
  } else {
    for (std::size_t h = h_to / 2; h >= h_from; h >>= 1) stage(h);
  }
}

// Which root the table powers (omega^j, j < n/2) is of: the domain root of
// n points or its inverse, whose stages the lane tables hold, or another.
enum class TableRoot { kOther, kDomain, kInverse };

TableRoot table_root(std::span<const Fr> powers) {
  if (powers.size() < 2) return TableRoot::kOther;
  const Fr root = domain_root(static_cast<unsigned>(std::countr_zero(2 * powers.size())));
  if (powers[1] == root) return TableRoot::kDomain;
  return powers[1] * root == Fr::one() ? TableRoot::kInverse : TableRoot::kOther;
}

// Every stage with half-size h < a.size() on the chunk a (as scalar_stages
// takes it): those within the pieces the lanes take in the lanes when the
// table is of a domain root or its inverse, the others scalar.
template <Decimation kIn, bool kMirrored>
void chunk_stages(std::span<Fr> a, std::span<const Fr> powers, TableRoot root) {
  const std::size_t chunk = a.size();
  const std::size_t piece = root == TableRoot::kOther ? 0 : lane_piece(chunk);
  if (piece == 0) {
    scalar_stages<kIn, kMirrored>(a, powers, 1, chunk);
    return;
  }
  constexpr bool kTime = kIn == Decimation::kTime;
  if constexpr (!kTime) scalar_stages<kIn, kMirrored>(a, powers, piece, chunk);
  // Mirrored reads of the inverse root's table are the domain root's twiddles.
  const bool inverse = kMirrored != (root == TableRoot::kInverse);
  for (std::size_t p = 0; p < chunk; p += piece) lane_butterflies(a.subspan(p, piece), inverse, kTime);
  if constexpr (kTime) scalar_stages<kIn, kMirrored>(a, powers, piece, chunk);
}

// The stages with half-size h >= chunk (chunk a power of two dividing
// a.size() / 2), in the order of the decimation, over the columns [from, to)
// of the chunk-wide rows: such a stage pairs elements whose indices differ
// in a bit above the chunk's, so column col, the elements col + chunk * row,
// goes through all of them on its own (twiddles as in chunk_stages). Columns
// run in groups of up to kColumnGroup consecutive ones, every stage on a
// group before the next group (its rows share cache lines and stay in
// cache). With quotient given, each group's values are first replaced by
// the quotient's.
template <Decimation kIn, bool kMirrored>
void column_stages(std::span<Fr> a, std::span<const Fr> powers, std::size_t chunk, std::size_t from,
                   std::size_t to, const QuotientValues* quotient = nullptr) {
  constexpr std::size_t kColumnGroup = 16;
  const std::size_t n = a.size();
  const std::size_t half = powers.size();
  auto stage = [&](std::size_t h, std::size_t c0, std::size_t c1) {
    const std::size_t stride = half / h;
    for (std::size_t b = 0; b < n; b += 2 * h) {
      for (std::size_t row = 0; row < h; row += chunk) {
        for (std::size_t col = c0; col < c1; ++col) {
          const std::size_t j = row + col;
          butterfly<kIn, kMirrored>(a[b + j], a[b + j + h], powers, j * stride);
        }
      }
    }
  };
  if (lane_columns_fit(n, chunk, from, to)) {
    lane_columns(a, powers, kMirrored, kIn == Decimation::kTime, chunk, from, to, quotient);
    return;
  }
  for (std::size_t c0 = from; c0 < to; c0 += kColumnGroup) {
    const std::size_t c1 = std::min(to, c0 + kColumnGroup);
    if (quotient != nullptr) {
      for (std::size_t i = c0; i < n; i += chunk) {
        for (std::size_t k = i; k < i + (c1 - c0); ++k) a[k] = (a[k] * quotient->b[k] - quotient->c[k]) * quotient->z_inv;
      }
    }
    if constexpr (kIn == Decimation::kTime) {
      for (std::size_t h = chunk; h < n; h <<= 1) stage(h, c0, c1);
    } else {
      for (std::size_t h = n / 2; h >= chunk; h >>= 1) stage(h, c0, c1);
    }
  }
}

// f.template operator()<kMirrored>() with the flag as a template argument.
template <class F>
void with_mirroring(bool mirrored, F f) {
  if (mirrored) {
    f.template operator()<true>();
  } else {
    f.template operator()<false>();
  }
}

// f(p) for every part p < parts: on the pool, or one after the other on
// the calling thread when there is none.
struct PartRunner {
  const parallel::WorkerPool* pool;

  template <class F>
  void operator()(std::size_t parts, const F& f) const {
    if (pool != nullptr) {
      pool->parallel_for(parts, f);
    } else {
      for (std::size_t p = 0; p < parts; ++p) f(p);
    }
  }
};

// The bit-reversal permutation of a (2^log_n elements) in up to `parts`
// parts. An index is (x, y, z), x and z of t bits and y of the bits between,
// and its reverse is (rev z, rev y, rev x): the elements sharing y form a
// tile of 2^t rows of 2^t consecutive elements, and tile y trades places
// with tile rev y, element (x, z) with (rev z, rev x). Both tiles stay in
// cache while they are swapped, where the elements one by one would each
// touch a cache line of their own. Parts take ranges of y; a pair of tiles
// is swapped by the part holding the smaller y (and the pairs within one
// tile by the smaller index), so parts never touch the same pair.
void bit_reverse_in_parts(std::span<Fr> a, unsigned log_n, std::size_t parts, const PartRunner& run) {
  const unsigned t = std::min(4u, log_n / 2), mid = log_n - 2 * t;
  const std::size_t side = std::size_t{1} << t, tiles = std::size_t{1} << mid;
  const std::size_t stride = std::size_t{1} << (log_n - t);  // between the rows of a tile
  const std::size_t used = std::min(parts, tiles);
  run(used, [&](std::size_t p) {
    for (std::size_t y = tiles * p / used; y < tiles * (p + 1) / used; ++y) {
      const std::size_t ry = bit_reverse(y, mid);
      if (ry < y) continue;
      for (std::size_t x = 0; x < side; ++x) {
        for (std::size_t z = 0; z < side; ++z) {
          const std::size_t i = x * stride + y * side + z;
          const std::size_t j = bit_reverse(z, t) * stride + ry * side + bit_reverse(x, t);
          if (y < ry || i < j) std::swap(a[i], a[j]);
        }
      }
    }
  });
}

// The factors that scale coefficient i by c * x^i when the coefficients lie
// in bit-reversed order, cut into 2^log_parts chunks of 2^log_chunk: position
// p * chunk + t holds coefficient i = rev(t) * parts + rev(p) (rev over
// log_chunk and log_parts bits), whose factor c * x^i is
// part_factor(p) * chunk_powers[t], part_factor(p) = c * x^rev(p) and
// chunk_powers[t] = (x^parts)^rev(t), a table the parts share.
class BitReversedScaling {
 public:
  // lanes: the chunks go through lane_scaled_chunk, which takes the
  // table in the lanes' first layout, in lane form.
  BitReversedScaling(const Fr& c, const Fr& x, unsigned log_chunk, unsigned log_parts, bool lanes)
      : c_(c), x_(x), log_parts_(log_parts) {
    const std::size_t chunk = std::size_t{1} << log_chunk;
    const Fr step = pow_u64(x, std::size_t{1} << log_parts);
    if (!lanes) {
      chunk_powers_.resize(chunk);
      Fr u = Fr::one();
      for (std::size_t k = 0; k < chunk; ++k) {
        chunk_powers_[bit_reverse(k, log_chunk)] = u;
        u *= step;
      }
      return;
    }
    // u is held as the element 16 * step^k, whose stored form is the lane
    // form of step^k (2^4 * 2^256 = 2^260).
    const std::size_t s = chunk / fft_lanes::kLanes;
    lane_powers_.resize(s);
    Fr u = Fr::from_montgomery_unchecked(fields::lanes::from_limbs52(fields::lanes::kOne));
    for (std::size_t k = 0; k < chunk; ++k) {
      const std::size_t t = bit_reverse(k, log_chunk);
      const fields::lanes::Limbs52 l = fields::lanes::to_limbs52(u.montgomery());
      for (std::size_t i = 0; i < l.size(); ++i) lane_powers_[t % s][i][t / s] = l[i];
      u *= step;
    }
  }

  Fr part_factor(std::size_t p) const { return c_ * pow_u64(x_, bit_reverse(p, log_parts_)); }
  bool in_lanes() const { return !lane_powers_.empty(); }
  std::span<const fft_lanes::LaneGroup> lane_powers() const { return lane_powers_; }

  // Scales chunk p in place (without lanes).
  void apply(std::span<Fr> chunk, std::size_t p) const {
    const Fr factor = part_factor(p);
    for (std::size_t t = 0; t < chunk.size(); ++t) chunk[t] *= factor * chunk_powers_[t];
  }

 private:
  Fr c_, x_;
  unsigned log_parts_;
  std::vector<Fr> chunk_powers_;
  std::vector<fft_lanes::LaneGroup> lane_powers_;
};

// Whether the chunk passes of a three-pass route over chunks of `chunk`
// elements, with a table of that root, stay in the lanes throughout.
bool scaled_in_lanes(TableRoot root, std::size_t chunk) {
  return root != TableRoot::kOther && lane_piece(chunk) == chunk;
}

// The chunk pass of a three-pass route on chunk p (mine): the inverse
// transform's stages within it, its scaling, and, when then_time, the
// forward transform's stages within it, while the chunk is in cache.
void scaled_chunk_pass(std::span<Fr> mine, std::size_t p, const BitReversedScaling& scaling,
                       std::span<const Fr> powers, TableRoot root, bool then_time) {
  if (scaling.in_lanes()) {
    lane_scaled_chunk(mine, scaling.lane_powers(), scaling.part_factor(p), root != TableRoot::kInverse, then_time);
    return;
  }
  chunk_stages<Decimation::kFrequency, true>(mine, powers, root);
  scaling.apply(mine, p);
  if (then_time) chunk_stages<Decimation::kTime, false>(mine, powers, root);
}

// f(table, log_parts) for a parallel route over a 2^log_n-point domain of
// root omega: the shared table when there is one, else a table made for
// the call, and the split best_fft takes.
template <class F>
void with_parallel_split(const parallel::WorkerPool& pool, const FftTwiddles* shared, const Fr& omega,
                         unsigned log_n, F f) {
  std::unique_ptr<const FftTwiddles> own;
  if (shared == nullptr) own = std::make_unique<const FftTwiddles>(omega, log_n, pool);
  f(own ? *own : *shared, std::min(log_parts_for(pool), log_n - 1));
}

// powers[j] = omega^j for j < powers.size(), in `parts` parallel parts
// (each starting from its own power), parts dividing the size.
void tabulate_powers(std::span<Fr> powers, const Fr& omega, std::size_t parts, const parallel::WorkerPool& pool) {
  const std::size_t per_part = powers.size() / parts;
  pool.parallel_for(parts, [&](std::size_t p) {
    Fr u = pow_u64(omega, p * per_part);
    for (std::size_t j = p * per_part; j < (p + 1) * per_part; ++j) {
      powers[j] = u;
      u *= omega;
    }
  });
}

void coset_evaluations_in_parts(std::span<Fr> a, const PartRunner& run, const FftTwiddles& twiddles, unsigned log_parts,
                                const Fr& g) {
  const unsigned log_n = twiddles.log_n();
  ensure(log_parts >= 1 && log_parts < log_n, "parallel fft splits into fewer parts than points");
  ensure(a.size() == (std::size_t{1} << log_n), "the twiddles fit the transform");
  const std::size_t n = a.size();
  const std::size_t parts = std::size_t{1} << log_parts;
  const std::size_t chunk = n >> log_parts;
  const unsigned log_chunk = log_n - log_parts;
  const std::span<const Fr> powers = twiddles.powers();
  const TableRoot root = table_root(powers);

  // The inverse transform leaves coefficient i in bit-reversed order, to be
  // scaled by g^i / n.
  const BitReversedScaling scaling(invert(Fr::from_u64(n)), g, log_chunk, log_parts, scaled_in_lanes(root, chunk));

  // The inverse transform's stages above the chunks, by columns.
  run(parts, [&](std::size_t p) {
    column_stages<Decimation::kFrequency, true>(a, powers, chunk, chunk * p / parts, chunk * (p + 1) / parts);
  });
  // Per chunk: the inverse transform's remaining stages, the scaling, and the
  // forward transform's first stages.
  run(parts, [&](std::size_t p) { scaled_chunk_pass(a.subspan(p * chunk, chunk), p, scaling, powers, root, true); });
  // The forward transform's stages above the chunks.
  run(parts, [&](std::size_t p) {
    column_stages<Decimation::kTime, false>(a, powers, chunk, chunk * p / parts, chunk * (p + 1) / parts);
  });
}

void quotient_coefficients_in_parts(std::span<Fr> a, std::span<const Fr> b, std::span<const Fr> c, const PartRunner& run,
                                    const FftTwiddles& twiddles, unsigned log_parts, const Fr& g) {
  const unsigned log_n = twiddles.log_n();
  ensure(log_parts >= 1 && log_parts < log_n, "parallel fft splits into fewer parts than points");
  ensure(a.size() == (std::size_t{1} << log_n), "the twiddles fit the transform");
  ensure(b.size() == a.size() && c.size() == a.size(), "domain sizes agree");
  const std::size_t n = a.size();
  const std::size_t parts = std::size_t{1} << log_parts;
  const std::size_t chunk = n >> log_parts;
  const std::span<const Fr> powers = twiddles.powers();
  const TableRoot root = table_root(powers);
  // Z(x) = x^n - 1 takes the one value g^n - 1 on the coset g * <omega>.
  const Fr z_inv = invert(pow_u64(g, n) - Fr::one());
  // The inverse transform leaves coefficient i in bit-reversed order, to be
  // scaled by g^-i / n.
  const BitReversedScaling scaling(invert(Fr::from_u64(n)), invert(g), log_n - log_parts, log_parts,
                                   scaled_in_lanes(root, chunk));

  // The quotient's values and the inverse transform's stages above the
  // chunks, column group by column group.
  const QuotientValues quotient{b, c, z_inv};
  run(parts, [&](std::size_t p) {
    column_stages<Decimation::kFrequency, true>(a, powers, chunk, chunk * p / parts, chunk * (p + 1) / parts,
                                                &quotient);
  });
  // Per chunk: the inverse transform's remaining stages and the scaling.
  run(parts, [&](std::size_t p) { scaled_chunk_pass(a.subspan(p * chunk, chunk), p, scaling, powers, root, false); });
  bit_reverse_in_parts(a, log_n, parts, run);
}

}  // namespace

FftTwiddles::FftTwiddles(const Fr& omega, unsigned log_n, const parallel::WorkerPool& pool)
    : log_n_(log_n), omega_(omega) {
  ensure(log_n >= 1 && log_n < 64, "twiddles for at least two points");
  powers_.resize(std::size_t{1} << (log_n - 1));
  const unsigned log_parts = std::min(log_parts_for(pool), log_n - 1);
  tabulate_powers(powers_, omega, std::size_t{1} << log_parts, pool);
}

FftTwiddles FftTwiddles::of_domain(unsigned log_n, const parallel::WorkerPool& pool) {
  ensure(log_n >= 1 && log_n < Fr::kTwoAdicity, "twiddles of a domain of at least two points");
  return FftTwiddles(domain_root(log_n), log_n, pool);
}

void FftDomain::share_twiddles(std::shared_ptr<const FftTwiddles> twiddles) {
  ensure(twiddles != nullptr && twiddles->log_n() == exp_ && twiddles->omega() == omega_,
         "twiddles made for this domain");
  twiddles_ = std::move(twiddles);
}

unsigned FftDomain::exponent_for(std::size_t n) {
  std::size_t m = 1;
  unsigned exp = 0;
  while (m < n) {
    m <<= 1;
    ++exp;
    if (exp >= Fr::kTwoAdicity) {
      throw circuit::ProvingError(circuit::ProvingErrorKind::PolynomialDegreeTooLarge);
    }
  }
  return exp;
}

FftDomain FftDomain::from_coeffs(std::vector<Fr> coeffs) {
  const unsigned exp = exponent_for(coeffs.size());
  const std::size_t m = std::size_t{1} << exp;

  FftDomain d;
  d.exp_ = exp;
  d.omega_ = domain_root(exp);
  coeffs.resize(m, Fr::zero());
  d.coeffs_ = std::move(coeffs);
  d.omega_inv_ = invert(d.omega_);
  d.gen_inv_ = invert(Fr::multiplicative_generator());
  d.m_inv_ = invert(Fr::from_u64(m));
  return d;
}

void FftDomain::fft(const parallel::WorkerPool& pool) { best_fft(coeffs_, pool, omega_, exp_, twiddles_.get()); }

void FftDomain::ifft(const parallel::WorkerPool& pool) {
  best_fft(coeffs_, pool, omega_inv_, exp_, twiddles_.get());
  const Fr m_inv = m_inv_;
  elementwise(pool, std::span<Fr>(coeffs_), [m_inv](std::span<Fr> chunk, std::size_t) {
    for (Fr& v : chunk) v *= m_inv;
  });
}

void FftDomain::scale_by_powers(const parallel::WorkerPool& pool, const Fr& c, const Fr& x) {
  elementwise(pool, std::span<Fr>(coeffs_), [&c, &x](std::span<Fr> chunk, std::size_t start) {
    Fr u = c * pow_u64(x, start);
    for (Fr& v : chunk) {
      v *= u;
      u *= x;
    }
  });
}

void FftDomain::distribute_powers(const parallel::WorkerPool& pool, const Fr& x) {
  scale_by_powers(pool, Fr::one(), x);
}

void FftDomain::coset_fft(const parallel::WorkerPool& pool) {
  distribute_powers(pool, Fr::multiplicative_generator());
  fft(pool);
}

// ifft's scaling by 1/m and the coset's powers of 1/g in one pass.
void FftDomain::icoset_fft(const parallel::WorkerPool& pool) {
  best_fft(coeffs_, pool, omega_inv_, exp_, twiddles_.get());
  scale_by_powers(pool, m_inv_, gen_inv_);
}

// f(table, log_parts, runner) for a three-pass route over this domain: on
// the pool as best_fft splits it, or on the calling thread in parts of at
// most fft_lanes::kMaxChunk points (the pieces the lanes take). The table
// is the shared one when there is one.
template <class F>
void FftDomain::with_three_pass_split(const parallel::WorkerPool& pool, F f) const {
  if (transforms_in_parallel(pool, exp_)) {
    with_parallel_split(pool, twiddles_.get(), omega_, exp_, [&](const FftTwiddles& table, unsigned log_parts) {
      f(table, log_parts, PartRunner{&pool});
    });
    return;
  }
  const unsigned log_piece = static_cast<unsigned>(std::countr_zero(fft_lanes::kMaxChunk));
  const unsigned log_parts = exp_ > log_piece + 1 ? exp_ - log_piece : 1;
  if (twiddles_ != nullptr) {
    f(*twiddles_, log_parts, PartRunner{nullptr});
  } else {
    f(FftTwiddles(omega_, exp_, pool), log_parts, PartRunner{nullptr});
  }
}

// ifft then coset_fft, in three passes (a domain of two points or fewer as
// the steps one after the other).
void FftDomain::to_coset_evaluations(const parallel::WorkerPool& pool) {
  if (exp_ >= 2) {
    with_three_pass_split(pool, [&](const FftTwiddles& table, unsigned log_parts, const PartRunner& run) {
      coset_evaluations_in_parts(coeffs_, run, table, log_parts, Fr::multiplicative_generator());
    });
    return;
  }
  best_fft(coeffs_, pool, omega_inv_, exp_, twiddles_.get());
  scale_by_powers(pool, m_inv_, Fr::multiplicative_generator());
  best_fft(coeffs_, pool, omega_, exp_, twiddles_.get());
}

Fr FftDomain::z(const Fr& tau) const { return pow_u64(tau, coeffs_.size()) - Fr::one(); }

void FftDomain::quotient_from_coset(const parallel::WorkerPool& pool, const FftDomain& b, const FftDomain& c) {
  if (exp_ >= 2) {
    ensure(coeffs_.size() == b.coeffs_.size() && coeffs_.size() == c.coeffs_.size(), "domain sizes agree");
    with_three_pass_split(pool, [&](const FftTwiddles& table, unsigned log_parts, const PartRunner& run) {
      quotient_coefficients_in_parts(coeffs_, b.coeffs_, c.coeffs_, run, table, log_parts,
                                     Fr::multiplicative_generator());
    });
    return;
  }
  assign_quotient_on_coset(pool, b, c);
  icoset_fft(pool);
}

void FftDomain::assign_quotient_on_coset(const parallel::WorkerPool& pool, const FftDomain& b, const FftDomain& c) {
  ensure(coeffs_.size() == b.coeffs_.size() && coeffs_.size() == c.coeffs_.size(), "domain sizes agree");
  // Z(x) = x^m - 1 takes the one value g^m - 1 on the coset g * <omega>.
  const Fr z_inv = invert(z(Fr::multiplicative_generator()));
  const Fr* pb = b.coeffs_.data();
  const Fr* pc = c.coeffs_.data();
  elementwise(pool, std::span<Fr>(coeffs_), [z_inv, pb, pc](std::span<Fr> chunk, std::size_t start) {
    for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = (chunk[k] * pb[start + k] - pc[start + k]) * z_inv;
  });
}

void serial_fft(std::span<Fr> a, const Fr& omega, unsigned log_n) {
  const std::size_t n = a.size();
  ensure(log_n < 64 && n == (std::size_t{1} << log_n), "fft length is 2^log_n");

  bit_reverse_in_parts(a, log_n, 1, PartRunner{nullptr});
  if (n == 1) return;

  // Cooley-Tukey butterflies in time, their twiddles omega^(j n/2h) read
  // from one table of omega^j (j < n/2). Stages whose blocks fit in
  // kCacheBlock elements run block by block (all such stages on one block
  // before the next), the others column by column: two passes over the
  // data, each of which keeps its elements in cache.
  constexpr std::size_t kCacheBlock = fft_lanes::kMaxChunk;
  std::vector<Fr> powers(n / 2);
  powers[0] = Fr::one();
  for (std::size_t j = 1; j < powers.size(); ++j) powers[j] = powers[j - 1] * omega;
  const TableRoot root = table_root(powers);
  const std::size_t block = std::min(n, kCacheBlock);
  for (std::size_t from = 0; from < n; from += block) {
    chunk_stages<Decimation::kTime, false>(a.subspan(from, block), powers, root);
  }
  if (block < n) column_stages<Decimation::kTime, false>(a, powers, block, 0, block);
}

void parallel_fft(std::span<Fr> a, const parallel::WorkerPool& pool, const Fr& omega, unsigned log_n,
                  unsigned log_parts, const FftTwiddles* shared) {
  ensure(log_parts >= 1 && log_parts < log_n, "parallel fft splits into fewer parts than points");
  ensure(log_n < 64 && a.size() == (std::size_t{1} << log_n), "fft length is 2^log_n");
  const std::size_t n = a.size();
  const std::size_t half = n / 2;
  const std::size_t parts = std::size_t{1} << log_parts;
  const std::size_t chunk = n >> log_parts;

  // Every stage's twiddles, at stride n/2h: the powers of omega, or of its
  // inverse read mirrored from the shared table of omega^-1.
  std::vector<Fr> own;
  std::span<const Fr> powers;
  bool mirrored = false;
  if (shared != nullptr) {
    ensure(shared->log_n() == log_n, "shared twiddles fit the transform");
    mirrored = !(shared->omega() == omega);
    ensure(!mirrored || shared->omega() * omega == Fr::one(), "shared twiddles are of the transform's root");
    powers = shared->powers();
  } else {
    own.resize(half);
    tabulate_powers(own, omega, parts, pool);
    powers = own;
  }

  bit_reverse_in_parts(a, log_n, parts, PartRunner{&pool});
  const TableRoot root = table_root(powers);

  // Stages whose blocks (2h elements) fit in one part run part by part, all
  // such stages on a part at once (it stays in cache); the remaining
  // log_parts stages run column by column, the columns cut into one range
  // per part (empty for some parts when there are fewer columns than parts):
  // two passes over the data.
  pool.parallel_for(parts, [&](std::size_t p) {
    with_mirroring(mirrored, [&]<bool kMirrored>() {
      chunk_stages<Decimation::kTime, kMirrored>(a.subspan(p * chunk, chunk), powers, root);
    });
  });
  pool.parallel_for(parts, [&](std::size_t p) {
    with_mirroring(mirrored, [&]<bool kMirrored>() {
      column_stages<Decimation::kTime, kMirrored>(a, powers, chunk, chunk * p / parts, chunk * (p + 1) / parts);
    });
  });
}

void parallel_coset_evaluations(std::span<Fr> a, const parallel::WorkerPool& pool, const FftTwiddles& twiddles,
                                unsigned log_parts, const Fr& g) {
  coset_evaluations_in_parts(a, PartRunner{&pool}, twiddles, log_parts, g);
}

void parallel_quotient_coefficients(std::span<Fr> a, std::span<const Fr> b, std::span<const Fr> c,
                                    const parallel::WorkerPool& pool, const FftTwiddles& twiddles,
                                    unsigned log_parts, const Fr& g) {
  quotient_coefficients_in_parts(a, b, c, PartRunner{&pool}, twiddles, log_parts, g);
}

bool transforms_in_parallel(const parallel::WorkerPool& pool, unsigned log_n) {
  return pool.processor_count() > 1 && log_n >= kLogParallelMin;  // as elementwise decides
}

void best_fft(std::span<Fr> a, const parallel::WorkerPool& pool, const Fr& omega, unsigned log_n,
              const FftTwiddles* shared) {
  if (transforms_in_parallel(pool, log_n)) {
    parallel_fft(a, pool, omega, log_n, std::min(log_parts_for(pool), log_n - 1), shared);
  } else {
    serial_fft(a, omega, log_n);
  }
}

}  // namespace kvolt::groth16
