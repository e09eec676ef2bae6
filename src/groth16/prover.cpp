// Not constant-time, by the nature of the method: the multi-exponentiations
// below run over the witness (which holds the spend's secrets), and their
// bucket choices and skipped zero scalars follow its values, as in every
// prover of this kind. The key, esk and signing paths are the constant-time
// ones.
#include "groth16/prover.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

#include "groth16/domain.hpp"
#include "groth16/multiexp.hpp"
#include "util/error.hpp"

namespace kvolt::groth16 {

using bls12_381::G1Curve;
using bls12_381::G1Projective;
using bls12_381::G2Curve;
using bls12_381::G2Projective;
using circuit::LinearCombination;
using circuit::ProvingError;
using circuit::ProvingErrorKind;
using circuit::Variable;

ProofAssignment::ProofAssignment() {
  input_assignment.push_back(Fr::one());
  b_input_density.add_element();
}

Variable ProofAssignment::alloc(std::string_view, circuit::ValueFn value_fn) {
  const Fr v = value_fn();
  aux_assignment.push_back(v);
  a_aux_density.add_element();
  b_aux_density.add_element();
  if (sink_ && aux_assignment.size() - streamed_ == run_) {
    sink_(streamed_, std::span<const Fr>(aux_assignment).subspan(streamed_, run_));
    streamed_ += run_;
  }
  return Variable::aux(aux_assignment.size() - 1);
}

void ProofAssignment::stream_aux(std::size_t run, std::function<void(std::size_t, std::span<const Fr>)> sink) {
  ensure(run >= 1, "aux runs are not empty");
  run_ = run;
  sink_ = std::move(sink);
}

Variable ProofAssignment::alloc_input(std::string_view, circuit::ValueFn value_fn) {
  const Fr v = value_fn();
  input_assignment.push_back(v);
  b_input_density.add_element();
  return Variable::input(input_assignment.size() - 1);
}

// One walk over the terms: their sum (LinearCombination::evaluate), and the
// variables of each kind marked in their masks when given. Every variable
// was allocated here before a constraint could name it; an index beyond the
// assignment is an internal failure.
Fr ProofAssignment::eval(const LinearCombination& lc, DensityMask* aux_density, DensityMask* input_density) {
  const Fr* const inputs = input_assignment.data();
  const Fr* const aux = aux_assignment.data();
  const std::size_t num_inputs = input_assignment.size(), num_aux = aux_assignment.size();
  return lc.evaluate([&](Variable v) -> const Fr& {
    const std::size_t i = v.index;
    if (v.is_input()) {
      ensure(i < num_inputs, "constraint names an allocated input");
      if (input_density) input_density->inc(i);
      return inputs[i];
    }
    ensure(i < num_aux, "constraint names an allocated aux variable");
    if (aux_density) aux_density->inc(i);
    return aux[i];
  });
}

void ProofAssignment::enforce(std::string_view, const LinearCombination& la,
                                const LinearCombination& lb, const LinearCombination& lc) {
  a.push_back(eval(la, &a_aux_density, nullptr));
  b.push_back(eval(lb, &b_aux_density, &b_input_density));
  c.push_back(eval(lc, nullptr, nullptr));
}

namespace {

// The canonical integers of the values, converted in parallel parts.
SharedExponents canonical(const std::vector<Fr>& values, const parallel::WorkerPool& pool) {
  auto out = std::make_shared<std::vector<fields::Repr256>>(values.size());
  const std::size_t n = values.size();
  const std::size_t parts = n < (std::size_t{1} << 14) ? 1 : 2 * std::size_t{pool.processor_count()};
  pool.parallel_for(parts, [&](std::size_t p) {
    for (std::size_t i = n * p / parts; i < n * (p + 1) / parts; ++i) (*out)[i] = values[i].to_canonical();
  });
  return out;
}

// Coefficients of H = (A*B - C) / Z from the constraints' values of A, B
// and C; the degree of H is below m - 1, so its last coefficient is dropped.
// The three transforms to the coset are independent: with threads to spare
// they run at once, on the calling thread and on the pool threads
// (parallel_for's helpers go ahead of any task still queued, and the pool
// starts no thread of its own for them: a proof keeps to one thread per
// processor), and every parallel transform reads one table of twiddles:
// `ready` when it was made ahead for this domain's size, else made here. On
// a pool of one thread the calling thread does every transform.
using SharedTwiddles = std::shared_ptr<const FftTwiddles>;

SharedExponents quotient_coefficients(std::array<std::vector<Fr>, 3> values, const parallel::WorkerPool& pool,
                                      SharedTwiddles ready) {
  std::array<std::optional<FftDomain>, 3> evals;
  for (std::size_t i = 0; i < 3; ++i) evals[i].emplace(FftDomain::from_coeffs(std::move(values[i])));
  if (transforms_in_parallel(pool, evals[0]->exponent())) {
    SharedTwiddles twiddles = ready && ready->log_n() == evals[0]->exponent()
                                  ? std::move(ready)
                                  : std::make_shared<const FftTwiddles>(evals[0]->omega(), evals[0]->exponent(), pool);
    for (auto& d : evals) d->share_twiddles(twiddles);
  }
  auto transform = [&](std::size_t i) { evals[i]->to_coset_evaluations(pool); };
  if (pool.processor_count() > 1) {
    pool.parallel_for(3, transform);
  } else {
    for (std::size_t i = 0; i < 3; ++i) transform(i);
  }
  FftDomain& a = *evals[0];
  a.quotient_from_coset(pool, *evals[1], *evals[2]);
  evals[1].reset();
  evals[2].reset();
  std::vector<Fr> coeffs = std::move(a).into_coeffs();
  if (!coeffs.empty()) coeffs.pop_back();
  return canonical(coeffs, pool);
}

// H's sum, the largest, over the quotient's coefficients; it goes ahead of
// the other sums' tasks still queued, so that the tasks which end the proof
// are short ones.
parallel::Pending<G1Projective> quotient_sum(std::array<std::vector<Fr>, 3> values, SharedBases<G1Curve> query,
                                             const parallel::WorkerPool& pool, SharedTwiddles twiddles = nullptr) {
  const SharedExponents h = quotient_coefficients(std::move(values), pool, std::move(twiddles));
  return multiexp<G1Curve>(pool, {std::move(query), 0}, nullptr, h,
                           PoolShare{parallel::WorkerPool::Place::Ahead, true});
}

// The sums over the assignment run side by side (and L's runs beside
// synthesis), which keeps the threads busy without cutting them into parts.
constexpr PoolShare kBesideOthers{parallel::WorkerPool::Place::Last, false};

// L's sum in runs of consecutive aux values, each a multi-exponentiation of
// its own started as soon as synthesis has allocated the run, so that a pool
// of several threads works while the caller synthesises (it is idle
// otherwise). A run walks the L query from its first index, so the runs
// consume the bases one walk would, and their sum taken in run order is the
// same point, with the same first error.
class LRuns {
 public:
  // An eighth of the query, at least 2^13 values: all but the last of a
  // Spend's runs end while synthesis goes on. Each run pays for its own
  // buckets, so shorter runs would cost more additions; an Output (fewer
  // aux values than one run) gets one sum, its synthesis being too short
  // for a run to end in it.
  static std::size_t run_length(const ProvingParameters& params) {
    return std::max<std::size_t>(std::size_t{1} << 13, (params.l->size() + 7) / 8);
  }

  LRuns(const ProvingParameters& params, const parallel::WorkerPool& pool) : bases_(params.l), pool_(&pool) {}

  // Starts the sum over values, the aux values from index `first` on.
  // The run is copied in its stored (Montgomery) form, which the task turns
  // into canonical integers in place: one buffer per run.
  void start(std::size_t first, std::span<const Fr> values) {
    auto run = std::make_shared<std::vector<fields::Repr256>>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) (*run)[i] = values[i].montgomery();
    const parallel::WorkerPool* workers = pool_;  // outlives every wait of the proof
    runs_.push_back(pool_->compute([workers, bases = bases_, first, run] {
      for (fields::Repr256& e : *run) e = Fr::from_montgomery_unchecked(e).to_canonical();
      return multiexp<G1Curve>(*workers, {bases, first}, nullptr, run, kBesideOthers);
    }));
  }

  bool empty() const { return runs_.empty(); }

  // The sum of every run, waited for in run order.
  parallel::Pending<G1Projective> total() const {
    return parallel::Pending<G1Projective>::deferred([runs = runs_] {
      G1Projective sum = G1Projective::zero();
      for (const auto& run : runs) sum.add_assign(run.wait().wait());
      return sum;
    });
  }

 private:
  SharedBases<G1Curve> bases_;
  const parallel::WorkerPool* pool_;
  std::vector<parallel::Pending<parallel::Pending<G1Projective>>> runs_;
};

// Maps the pages of the vectors' reserved capacity ahead of use, on a pool
// thread: synthesis then writes into present pages instead of faulting in a
// fresh one every 128 values (several milliseconds of a Spend's synthesis).
// One task takes the vectors in turns, a few hundred pages of each at a time,
// so that each stays ahead of synthesis's writes: a task per vector would
// cost the caller a thread's wake-up each (tens of microseconds) before
// synthesis starts, and the threads' page-table work would contend with
// synthesis's own. The request leaves the contents alone, so it may run
// beside those writes; where the kernel lacks it, the pages fault in on first
// write as before.
void prefault_capacity(const parallel::WorkerPool& pool, std::initializer_list<const std::vector<Fr>*> vectors) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0) return;
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;  // page-aligned [first, last)
  for (const std::vector<Fr>* v : vectors) {
    const auto begin = reinterpret_cast<std::uintptr_t>(v->data());
    const std::uintptr_t end = begin + v->capacity() * sizeof(Fr);
    const std::uintptr_t first = (begin + page - 1) / page * page, last = end / page * page;
    if (first < last) ranges.emplace_back(first, last);
  }
  if (ranges.empty()) return;
  pool.compute([ranges = std::move(ranges), chunk = 256 * page]() mutable {
    for (bool left = true; left;) {
      left = false;
      for (auto& [first, last] : ranges) {
        if (first == last) continue;
        const std::uintptr_t n = std::min(chunk, last - first);
        madvise(reinterpret_cast<void*>(first), n, MADV_POPULATE_WRITE);
        first += n;
        left |= first < last;
      }
    }
    return 0;
  });
#else
  (void)pool;
  (void)vectors;
#endif
}

// The assignment's lists are reserved at the sizes the key's queries imply
// (H has a point per domain point but the last, L one per aux variable), so
// they never reallocate, nor does the quotient's padding of A, B and C to the
// domain; a circuit larger than the key only makes them grow. On a pool of
// several threads, their pages are mapped ahead and L's runs start during
// synthesis.
ProofAssignment synthesize(const circuit::Circuit& circuit, const ProvingParameters& params,
                           const parallel::WorkerPool& pool, LRuns& l_runs) {
  ProofAssignment prover;
  const std::size_t domain = params.h->size() + 1;
  for (std::vector<Fr>* v : {&prover.a, &prover.b, &prover.c}) v->reserve(domain);
  prover.aux_assignment.reserve(params.l->size());
  if (pool.processor_count() > 1) {
    prefault_capacity(pool, {&prover.a, &prover.b, &prover.c, &prover.aux_assignment});
    prover.stream_aux(LRuns::run_length(params), [&l_runs](std::size_t first, std::span<const Fr> values) {
      l_runs.start(first, values);
    });
  }
  circuit.synthesize(prover);
  // Input i * 0 = 0 gives every input a non-empty A column, so the A query
  // holds a point for each input.
  for (std::size_t i = 0; i < prover.input_assignment.size(); ++i) {
    prover.enforce("", LinearCombination::of(Variable::input(i)), {}, {});
  }
  return prover;
}

// The multi-exponentiations over the assignment (every one but H's).
struct AssignmentSums {
  parallel::Pending<G2Projective> b2_aux;
  parallel::Pending<G1Projective> a_aux, b1_aux, l, a_inputs, b1_inputs;
  parallel::Pending<G2Projective> b2_inputs;
};

// What the sums read of the assignment, taken from it.
struct SumInputs {
  std::vector<Fr> input, aux;
  DensityMask a_aux, b_input, b_aux;
};

// Starts the sums in one pool task that walks their exponents one sum after
// the other, so that their tasks queue in a fixed order: the small sums over
// the inputs first (the proof waits for them before the others), then the
// largest tasks (B's in G2, each addition costing about three in G1), so
// that the tasks which start last (and end the proof) are short, and L
// last. The sums whose values the proof multiplies by r or s (A's and B's)
// then end early, and what is left when the last task ends is little more
// than adding L in. L is the streamed runs' sum, with a last run started
// here for the aux values after them, when synthesis streamed any; one sum
// over all aux values otherwise.
parallel::Pending<AssignmentSums> start_assignment_sums(ProofAssignment& prover, const ProvingParameters& params,
                                                        const parallel::WorkerPool& pool, LRuns& l_runs) {
  const std::size_t streamed = prover.streamed_aux();
  if (streamed < prover.aux_assignment.size() && !l_runs.empty()) {
    l_runs.start(streamed, std::span<const Fr>(prover.aux_assignment).subspan(streamed));
  }
  std::optional<parallel::Pending<G1Projective>> streamed_l;
  if (!l_runs.empty()) streamed_l.emplace(l_runs.total());
  auto taken = std::make_shared<SumInputs>(
      SumInputs{std::move(prover.input_assignment), std::move(prover.aux_assignment), std::move(prover.a_aux_density),
                std::move(prover.b_input_density), std::move(prover.b_aux_density)});
  const parallel::WorkerPool* workers = &pool;  // outlives every wait of the proof
  return pool.compute([taken, a = params.a, b_g1 = params.b_g1, b_g2 = params.b_g2, l_query = params.l, workers,
                       streamed_l] {
    const parallel::WorkerPool& pool = *workers;
    const std::size_t num_inputs = taken->input.size();
    const SharedExponents input = canonical(taken->input, pool);
    auto b_input_density = std::make_shared<const DensityMask>(std::move(taken->b_input));
    auto a_inputs = multiexp<G1Curve>(pool, {a, 0}, nullptr, input, kBesideOthers);
    auto b1_inputs = multiexp<G1Curve>(pool, {b_g1, 0}, b_input_density, input, kBesideOthers);
    auto b2_inputs = multiexp<G2Curve>(pool, {b_g2, 0}, b_input_density, input, kBesideOthers);
    const SharedExponents aux = canonical(std::exchange(taken->aux, {}), pool);
    auto a_aux_density = std::make_shared<const DensityMask>(std::move(taken->a_aux));
    auto b_aux_density = std::make_shared<const DensityMask>(std::move(taken->b_aux));
    const std::size_t b_input_count = b_input_density->count();
    auto b2_aux = multiexp<G2Curve>(pool, {b_g2, b_input_count}, b_aux_density, aux, kBesideOthers);
    auto a_aux = multiexp<G1Curve>(pool, {a, num_inputs}, a_aux_density, aux, kBesideOthers);
    auto b1_aux = multiexp<G1Curve>(pool, {b_g1, b_input_count}, b_aux_density, aux, kBesideOthers);
    auto l = streamed_l ? *streamed_l : multiexp<G1Curve>(pool, {l_query, 0}, nullptr, aux, kBesideOthers);
    return AssignmentSums{b2_aux, a_aux, b1_aux, l, a_inputs, b1_inputs, b2_inputs};
  });
}

// The terms of the proof that depend on r, s and the key alone:
//   A0 = alpha + r * delta,  B0 = beta + s * delta (G2),
//   C0 = r*s * delta + s * alpha + r * beta (G1),
// so that A = A0 + sum A, B = B0 + sum B and
// C = C0 + s * sum A + r * sum B1 + H + L.
struct RandomizedTerms {
  G1Projective a;
  G2Projective b;
  G1Projective c;
};

// Computes them on the pool, while synthesis leaves its threads idle; the
// task copies the points it reads.
parallel::Pending<RandomizedTerms> start_randomized_terms(const VerifyingKey& vk, const Fr& r, const Fr& s,
                                                          const parallel::WorkerPool& pool) {
  return pool.compute([alpha = vk.alpha_g1, beta_g1 = vk.beta_g1, beta_g2 = vk.beta_g2, delta_g1 = vk.delta_g1,
                       delta_g2 = vk.delta_g2, r, s] {
    RandomizedTerms t{delta_g1.mul(r), delta_g2.mul(s), delta_g1.mul(r * s)};
    t.a.add_mixed_assign(alpha);
    t.b.add_mixed_assign(beta_g2);
    t.c.add_assign(alpha.mul(s));
    t.c.add_assign(beta_g1.mul(r));
    return t;
  });
}

// The quotient's twiddle table depends on the key's domain alone, so on a
// pool whose threads cut its transforms into parts it is made during
// synthesis, when they have little to do, instead of on the quotient's
// critical path; null otherwise.
parallel::Pending<SharedTwiddles> start_twiddles(const ProvingParameters& params, const parallel::WorkerPool& pool) {
  const std::size_t points = params.h->size() + 1;
  if (points > std::size_t{1} << 31) return parallel::Pending<SharedTwiddles>::deferred([] { return SharedTwiddles(); });
  const unsigned log_n = FftDomain::exponent_for(points);
  if (!transforms_in_parallel(pool, log_n)) {
    return parallel::Pending<SharedTwiddles>::deferred([] { return SharedTwiddles(); });
  }
  const parallel::WorkerPool* workers = &pool;  // outlives every wait of the proof
  return pool.compute([log_n, workers] {
    return SharedTwiddles(std::make_shared<const FftTwiddles>(FftTwiddles::of_domain(log_n, *workers)));
  });
}

Groth16Proof prove(ProofAssignment& prover, LRuns& l_runs, const ProvingParameters& params, const Fr& r,
                   const Fr& s, const parallel::Pending<RandomizedTerms>& randomized,
                   const parallel::Pending<SharedTwiddles>& twiddles, const parallel::WorkerPool& pool) {
  const VerifyingKey& vk = params.vk;
  // A domain too large, or a key whose delta is the point at infinity, fails
  // before any work starts.
  const unsigned log_domain = FftDomain::exponent_for(prover.a.size());
  if (vk.delta_g1.is_zero() || vk.delta_g2.is_zero()) {
    throw ProvingError(ProvingErrorKind::UnexpectedIdentity);
  }
  // H's sum, the largest, needs the quotient, the proof's critical path.
  // When its transforms are cut into parts on the pool (a large domain), the
  // quotient gets every thread: the queue is held until H's tasks are
  // queued ahead, so L's runs still queued from synthesis (tasks of several
  // milliseconds) take no thread between the transforms' passes, and the
  // sums that do not need the quotient start only after H's: each thread
  // that finishes its part of H takes them, so they fill the time H's last
  // tasks take. A small domain's quotient keeps three threads
  // at most, so the sums run beside it; it is then a pool task, queued first
  // so that it starts at once, and the proof's longest chain (the quotient,
  // then H) runs on the pool's threads, never on this thread, which would
  // share a processor with them and wait for one after each of its waits. A
  // pool of one thread works through the sums while this thread does the
  // transforms, so there the sums start first.
  std::array<std::vector<Fr>, 3> values{std::move(prover.a), std::move(prover.b), std::move(prover.c)};
  std::optional<parallel::Pending<AssignmentSums>> started_sums;
  std::optional<parallel::Pending<G1Projective>> h_sum;
  if (pool.processor_count() == 1) {
    started_sums.emplace(start_assignment_sums(prover, params, pool, l_runs));
    h_sum.emplace(quotient_sum(std::move(values), params.h, pool));
  } else if (transforms_in_parallel(pool, log_domain)) {
    SharedTwiddles ready = twiddles.wait();  // a task queued last: waited for before the hold
    {
      const parallel::WorkerPool::Hold hold = pool.hold_queue();
      h_sum.emplace(quotient_sum(std::move(values), params.h, pool, std::move(ready)));
    }
    started_sums.emplace(start_assignment_sums(prover, params, pool, l_runs));
  } else {
    const parallel::WorkerPool* workers = &pool;  // outlives every wait of the proof
    auto started = pool.compute(
        [values = std::move(values), query = params.h, workers]() mutable {
          return quotient_sum(std::move(values), query, *workers);
        },
        parallel::WorkerPool::Place::Ahead);
    h_sum.emplace(parallel::Pending<G1Projective>::deferred([started] { return started.wait().wait(); }));
    started_sums.emplace(start_assignment_sums(prover, params, pool, l_runs));
  }

  const AssignmentSums sums = started_sums->wait();
  RandomizedTerms t = randomized.wait();
  G1Projective& g_a = t.a;
  G2Projective& g_b = t.b;
  G1Projective& g_c = t.c;

  G1Projective a_answer = sums.a_inputs.wait();
  a_answer.add_assign(sums.a_aux.wait());
  g_a.add_assign(a_answer);
  g_c.add_assign(a_answer.mul_projective(s));

  G1Projective b1_answer = sums.b1_inputs.wait();
  b1_answer.add_assign(sums.b1_aux.wait());
  G2Projective b2_answer = sums.b2_inputs.wait();
  b2_answer.add_assign(sums.b2_aux.wait());
  g_b.add_assign(b2_answer);
  g_c.add_assign(b1_answer.mul_projective(r));

  g_c.add_assign(h_sum->wait());
  g_c.add_assign(sums.l.wait());

  return Groth16Proof{g_a.to_affine(), g_b.to_affine(), g_c.to_affine()};
}

}  // namespace

Groth16Proof create_proof(const circuit::Circuit& circuit, const ProvingParameters& params,
                          const Fr& r, const Fr& s, const parallel::WorkerPool& pool) {
  const auto randomized = start_randomized_terms(params.vk, r, s, pool);
  const auto twiddles = start_twiddles(params, pool);
  LRuns l_runs(params, pool);
  ProofAssignment prover = synthesize(circuit, params, pool, l_runs);
  return prove(prover, l_runs, params, r, s, randomized, twiddles, pool);
}

// The pool starts before synthesis, which L's runs share with it.
Groth16Proof create_proof(const circuit::Circuit& circuit, const ProvingParameters& params,
                          const Fr& r, const Fr& s) {
  const parallel::WorkerPool pool = parallel::WorkerPool::create();  // lives for this one proof
  return create_proof(circuit, params, r, s, pool);
}

Groth16Proof create_random_proof(const circuit::Circuit& circuit, const ProvingParameters& params,
                                 primitives::RandomSource& rng) {
  const Fr r = Fr::random(rng);
  const Fr s = Fr::random(rng);
  return create_proof(circuit, params, r, s);
}

}  // namespace kvolt::groth16
