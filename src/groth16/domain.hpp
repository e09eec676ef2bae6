// Radix-2 evaluation domains over Fr: a power-of-two number of coefficients
// with the roots of unity and inverses the transforms need.
//
// The FFT uses omega, a primitive m-th root of unity obtained by squaring
// Fr::root_of_unity() (order 2^32) 32 - exponent times, so domains exist up
// to 2^31 points here (the quotient polynomial of a circuit never needs more).
// The coset is g * <omega> with g = 7, the multiplicative generator.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "fields/fields.hpp"
#include "parallel/worker_pool.hpp"

namespace kvolt::groth16 {

using fields::Fr;

// The primitive 2^exp-th root of unity of the domains (exp <= 32):
// Fr::root_of_unity() squared 32 - exp times.
Fr domain_root(unsigned exp);

// The powers omega^j, j < n/2, of the root of a 2^log_n-point domain: every
// twiddle of its transform, and of the inverse transform too, whose twiddles
// are omega^-j = -omega^(n/2 - j) (omega^(n/2) = -1). Built once on the pool,
// one table serves every transform of domains of that size (a proof's three).
// Requires log_n >= 1.
class FftTwiddles {
 public:
  FftTwiddles(const Fr& omega, unsigned log_n, const parallel::WorkerPool& pool);
  // The table of the 2^log_n-point domain's root (the omega from_coeffs
  // picks for that size). Requires 1 <= log_n < 32.
  static FftTwiddles of_domain(unsigned log_n, const parallel::WorkerPool& pool);

  unsigned log_n() const { return log_n_; }
  const Fr& omega() const { return omega_; }
  std::span<const Fr> powers() const { return powers_; }

 private:
  unsigned log_n_;
  Fr omega_;
  std::vector<Fr> powers_;
};

class FftDomain {
 public:
  // Pads coeffs with zeros to the least power of two m >= coeffs.size()
  // (m = 1 for 0 or 1 coefficients). Throws
  // circuit::ProvingError(PolynomialDegreeTooLarge) when m would be 2^32.
  static FftDomain from_coeffs(std::vector<Fr> coeffs);

  // log2 of the domain size from_coeffs would choose for n coefficients;
  // throws ProvingError(PolynomialDegreeTooLarge) when that would be 32.
  static unsigned exponent_for(std::size_t n);

  std::size_t size() const { return coeffs_.size(); }
  unsigned exponent() const { return exp_; }
  const Fr& omega() const { return omega_; }
  std::span<Fr> coeffs() { return coeffs_; }
  std::span<const Fr> coeffs() const { return coeffs_; }
  std::vector<Fr> into_coeffs() && { return std::move(coeffs_); }

  // Lets the parallel transforms take their twiddles from `twiddles`, made
  // for this domain's root and size (internal failure otherwise), instead of
  // tabulating them in every transform.
  void share_twiddles(std::shared_ptr<const FftTwiddles> twiddles);

  // In place: coefficients -> evaluations at omega^i.
  void fft(const parallel::WorkerPool& pool);
  // In place: evaluations at omega^i -> coefficients.
  void ifft(const parallel::WorkerPool& pool);
  // In place: coefficients -> evaluations at g * omega^i.
  void coset_fft(const parallel::WorkerPool& pool);
  // In place: evaluations at g * omega^i -> coefficients.
  void icoset_fft(const parallel::WorkerPool& pool);
  // In place: evaluations at omega^i -> evaluations at g * omega^i (ifft,
  // then coset_fft; as parallel_coset_evaluations, on the pool or, for
  // domains too small for it, on the calling thread).
  void to_coset_evaluations(const parallel::WorkerPool& pool);
  // Element i multiplied by x^i.
  void distribute_powers(const parallel::WorkerPool& pool, const Fr& x);
  // Element-wise (this * b - c) / Z on the coset g * <omega>, where
  // Z(x) = x^m - 1 is the constant g^m - 1: the quotient polynomial's
  // evaluations, in one pass. The sizes must agree (internal failure otherwise).
  void assign_quotient_on_coset(const parallel::WorkerPool& pool, const FftDomain& b, const FftDomain& c);
  // In place: assign_quotient_on_coset(b, c), then icoset_fft: from the
  // values of A, B and C on the coset to the quotient's coefficients (as
  // parallel_quotient_coefficients, on the pool or on the calling thread).
  void quotient_from_coset(const parallel::WorkerPool& pool, const FftDomain& b, const FftDomain& c);

  // Z(tau) = tau^m - 1, the vanishing polynomial of <omega> at tau.
  Fr z(const Fr& tau) const;

 private:
  // Element i multiplied by c * x^i.
  void scale_by_powers(const parallel::WorkerPool& pool, const Fr& c, const Fr& x);
  template <class F>
  void with_three_pass_split(const parallel::WorkerPool& pool, F f) const;

  std::vector<Fr> coeffs_;
  unsigned exp_ = 0;
  Fr omega_, omega_inv_, gen_inv_, m_inv_;
  std::shared_ptr<const FftTwiddles> twiddles_;
};

// The in-place radix-2 transform with root omega on 2^log_n elements:
// bit-reversal permutation, then log_n butterfly stages. Requires
// a.size() == 2^log_n (internal failure otherwise).
void serial_fft(std::span<Fr> a, const Fr& omega, unsigned log_n);

// The same transform on the pool, its data cut into 2^log_parts parts: the
// bit-reversal and the stages whose blocks fit in a part run part by part,
// the later stages column by column (the elements whose indices differ only
// above a part's bits), the columns cut across the parts. Requires
// 1 <= log_parts < log_n and a.size() == 2^log_n. The twiddles come from
// `shared` when given (a table for 2^log_n points whose root is omega or its
// inverse; internal failure otherwise), else from a table of its own.
void parallel_fft(std::span<Fr> a, const parallel::WorkerPool& pool, const Fr& omega, unsigned log_n,
                  unsigned log_parts, const FftTwiddles* shared = nullptr);

// In place, on the pool, in 2^log_parts parts: the evaluations of a
// polynomial of degree below n = 2^twiddles.log_n() at omega^i (omega the
// table's root) -> its evaluations at g * omega^i; the same as the inverse
// transform, the scaling of coefficient i by g^i / n, and the transform. The
// inverse transform, by decimation in frequency, leaves the coefficients in
// bit-reversed order, which the forward transform, by decimation in time,
// takes as they are: neither permutes the data, and the scaling runs with
// the stages that stay within a part, so the data is walked in three passes.
// Requires 1 <= log_parts < twiddles.log_n() and a.size() == n (internal
// failure otherwise).
void parallel_coset_evaluations(std::span<Fr> a, const parallel::WorkerPool& pool, const FftTwiddles& twiddles,
                                unsigned log_parts, const Fr& g);

// In place, on the pool, in 2^log_parts parts: from the values of A, B and
// C at g * omega^i (omega the table's root, n = 2^twiddles.log_n() points)
// to the coefficients of (A * B - C) / Z, Z(x) = x^n - 1; the same as
// FftDomain's assign_quotient_on_coset, then icoset_fft. The quotient's
// values are formed as the inverse transform (by decimation in frequency)
// first reads them, the scaling of coefficient i by g^-i / n runs with the
// stages that stay within a part, and a last pass puts the coefficients
// from bit-reversed into natural order: three passes over the data.
// Requires 1 <= log_parts < twiddles.log_n() and a, b, c of n elements
// (internal failure otherwise).
void parallel_quotient_coefficients(std::span<Fr> a, std::span<const Fr> b, std::span<const Fr> c,
                                    const parallel::WorkerPool& pool, const FftTwiddles& twiddles,
                                    unsigned log_parts, const Fr& g);

// Whether best_fft and the domain's element-wise passes use the pool for
// 2^log_n points: not on a pool of one thread, nor below 2^14 points (too
// few to gain from threads).
bool transforms_in_parallel(const parallel::WorkerPool& pool, unsigned log_n);

// parallel_fft in about twice as many parts as the pool has threads when
// transforms_in_parallel, serial_fft otherwise. Identical results either way.
void best_fft(std::span<Fr> a, const parallel::WorkerPool& pool, const Fr& omega, unsigned log_n,
              const FftTwiddles* shared = nullptr);

}  // namespace kvolt::groth16
