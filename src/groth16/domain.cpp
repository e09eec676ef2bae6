#include "groth16/domain.hpp"

#include <algorithm>
#include <cstdint>

#include "circuit/constraint_system.hpp"
#include "util/error.hpp"

namespace kvolt::groth16 {

namespace {

Fr pow_u64(const Fr& base, std::uint64_t e) {
  const std::uint64_t limbs[1] = {e};
  return base.pow(limbs);
}

Fr invert(const Fr& x) {
  auto inv = x.inverse();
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

// Passes over fewer elements than this run on the calling thread: starting
// and joining a scoped thread costs more than a few thousand field
// multiplications, and the pool may be busy with multi-exponentiations.
constexpr unsigned kLogParallelMin = 14;
constexpr std::size_t kParallelMin = std::size_t{1} << kLogParallelMin;

// f(chunk, index of its first element) over all of data: in parallel chunks
// (for_each_chunk) for large data, as one chunk otherwise.
template <class F>
void elementwise(const parallel::WorkerPool& pool, std::span<Fr> data, F f) {
  if (data.size() < kParallelMin) {
    f(data, 0);
  } else {
    parallel::for_each_chunk(pool, data, f);
  }
}

}  // namespace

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
  d.omega_ = Fr::root_of_unity();
  for (unsigned i = exp; i < Fr::kTwoAdicity; ++i) d.omega_.square_in_place();
  coeffs.resize(m, Fr::zero());
  d.coeffs_ = std::move(coeffs);
  d.omega_inv_ = invert(d.omega_);
  d.gen_inv_ = invert(Fr::multiplicative_generator());
  d.m_inv_ = invert(Fr::from_u64(m));
  return d;
}

void FftDomain::fft(const parallel::WorkerPool& pool) { best_fft(coeffs_, pool, omega_, exp_); }

void FftDomain::ifft(const parallel::WorkerPool& pool) {
  best_fft(coeffs_, pool, omega_inv_, exp_);
  const Fr m_inv = m_inv_;
  elementwise(pool, std::span<Fr>(coeffs_), [m_inv](std::span<Fr> chunk, std::size_t) {
    for (Fr& v : chunk) v *= m_inv;
  });
}

void FftDomain::distribute_powers(const parallel::WorkerPool& pool, const Fr& x) {
  elementwise(pool, std::span<Fr>(coeffs_), [&x](std::span<Fr> chunk, std::size_t start) {
    Fr u = pow_u64(x, start);
    for (Fr& v : chunk) {
      v *= u;
      u *= x;
    }
  });
}

void FftDomain::coset_fft(const parallel::WorkerPool& pool) {
  distribute_powers(pool, Fr::multiplicative_generator());
  fft(pool);
}

void FftDomain::icoset_fft(const parallel::WorkerPool& pool) {
  const Fr gen_inv = gen_inv_;
  ifft(pool);
  distribute_powers(pool, gen_inv);
}

Fr FftDomain::z(const Fr& tau) const { return pow_u64(tau, coeffs_.size()) - Fr::one(); }

void FftDomain::divide_by_z_on_coset(const parallel::WorkerPool& pool) {
  const Fr i = invert(z(Fr::multiplicative_generator()));
  elementwise(pool, std::span<Fr>(coeffs_), [i](std::span<Fr> chunk, std::size_t) {
    for (Fr& v : chunk) v *= i;
  });
}

void FftDomain::mul_assign(const parallel::WorkerPool& pool, const FftDomain& other) {
  ensure(coeffs_.size() == other.coeffs_.size(), "domain sizes agree");
  const Fr* src = other.coeffs_.data();
  elementwise(pool, std::span<Fr>(coeffs_), [src](std::span<Fr> chunk, std::size_t start) {
    for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] *= src[start + k];
  });
}

void FftDomain::sub_assign(const parallel::WorkerPool& pool, const FftDomain& other) {
  ensure(coeffs_.size() == other.coeffs_.size(), "domain sizes agree");
  const Fr* src = other.coeffs_.data();
  elementwise(pool, std::span<Fr>(coeffs_), [src](std::span<Fr> chunk, std::size_t start) {
    for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] -= src[start + k];
  });
}

void serial_fft(std::span<Fr> a, const Fr& omega, unsigned log_n) {
  const std::size_t n = a.size();
  ensure(log_n < 64 && n == (std::size_t{1} << log_n), "fft length is 2^log_n");

  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t rk = bit_reverse(k, log_n);
    if (k < rk) std::swap(a[k], a[rk]);
  }

  // Cooley-Tukey butterflies; the stage with half-size h combines blocks of
  // 2h using the powers w_h^j (j < h) of w_h = omega^(n / 2h), a primitive
  // 2h-th root of unity, tabulated once per stage. The first butterfly of a
  // block has twiddle 1 and needs no multiplication. Stages whose blocks fit
  // in kCacheBlock elements run block by block (all such stages on one
  // block before the next), which keeps the data in cache; blocks are
  // disjoint, so the result is the same as stage by stage.
  constexpr std::size_t kCacheBlock = std::size_t{1} << 12;
  std::vector<std::vector<Fr>> twiddles;
  for (std::size_t h = 1; h < n; h <<= 1) {
    const Fr w_h = pow_u64(omega, n / (2 * h));
    std::vector<Fr> t(h);
    t[0] = Fr::one();
    for (std::size_t j = 1; j < h; ++j) t[j] = t[j - 1] * w_h;
    twiddles.push_back(std::move(t));
  }
  auto stage = [&](std::size_t h, std::size_t from, std::size_t to, const std::vector<Fr>& tw) {
    for (std::size_t b = from; b < to; b += 2 * h) {
      Fr* lo = &a[b];
      Fr* hi = &a[b + h];
      {
        const Fr u = hi[0];
        hi[0] = lo[0] - u;
        lo[0] += u;
      }
      for (std::size_t j = 1; j < h; ++j) {
        const Fr u = hi[j] * tw[j];
        hi[j] = lo[j] - u;
        lo[j] += u;
      }
    }
  };
  const std::size_t block = std::min(n, kCacheBlock);
  std::size_t k = 0, h = 1;
  for (std::size_t from = 0; from < n; from += block) {
    std::size_t hh = 1, kk = 0;
    for (; 2 * hh <= block && hh < n; hh <<= 1, ++kk) stage(hh, from, from + block, twiddles[kk]);
    h = hh;
    k = kk;
  }
  for (; h < n; h <<= 1, ++k) stage(h, 0, n, twiddles[k]);
}

void parallel_fft(std::span<Fr> a, const parallel::WorkerPool& pool, const Fr& omega, unsigned log_n,
                  unsigned log_threads) {
  ensure(log_threads >= 1 && log_threads < log_n, "parallel fft splits into fewer parts than points");
  ensure(a.size() == (std::size_t{1} << log_n), "fft length is 2^log_n");
  const std::size_t num_threads = std::size_t{1} << log_threads;
  const unsigned log_new_n = log_n - log_threads;
  const std::size_t new_n = std::size_t{1} << log_new_n;
  const std::size_t mask = a.size() - 1;

  // Sub-transform j evaluates the polynomial at the points omega^(j + p*i):
  // buffer_j[i] = sum_s a[i + s*new_n] * omega^(j*(i + s*new_n)) folds the
  // input into new_n coefficients, and an FFT with omega^p finishes it.
  std::vector<std::vector<Fr>> tmp(num_threads, std::vector<Fr>(new_n, Fr::zero()));
  const Fr new_omega = pow_u64(omega, num_threads);
  const std::span<const Fr> in = a;

  pool.scope(0, [&](parallel::Scope& scope, std::size_t) {
    for (std::size_t j = 0; j < num_threads; ++j) {
      std::vector<Fr>& buf = tmp[j];
      scope.spawn([&buf, in, j, &omega, &new_omega, new_n, num_threads, mask, log_new_n] {
        const Fr omega_j = pow_u64(omega, j);
        const Fr omega_step = pow_u64(omega, static_cast<std::uint64_t>(j) << log_new_n);
        Fr elt = Fr::one();
        for (std::size_t i = 0; i < new_n; ++i) {
          for (std::size_t s = 0; s < num_threads; ++s) {
            const std::size_t idx = (i + (s << log_new_n)) & mask;
            buf[i] += in[idx] * elt;
            elt *= omega_step;
          }
          elt *= omega_j;
        }
        serial_fft(buf, new_omega, log_new_n);
      });
    }
  });

  parallel::for_each_chunk(pool, a, [&tmp, num_threads, log_threads](std::span<Fr> chunk, std::size_t start) {
    for (std::size_t k = 0; k < chunk.size(); ++k) {
      const std::size_t idx = start + k;
      chunk[k] = tmp[idx & (num_threads - 1)][idx >> log_threads];
    }
  });
}

void best_fft(std::span<Fr> a, const parallel::WorkerPool& pool, const Fr& omega, unsigned log_n) {
  const unsigned log_cpus = pool.log_processors();
  if (log_cpus == 0 || log_n <= log_cpus || log_n < kLogParallelMin) {
    serial_fft(a, omega, log_n);
  } else {
    parallel_fft(a, pool, omega, log_n, log_cpus);
  }
}

}  // namespace kvolt::groth16
