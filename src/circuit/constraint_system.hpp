// The rank-one constraint-system interface through which every gadget and
// circuit talks to a backend: the prover's assignment, the parameter setup's
// recorder and the testing constraint system all implement ConstraintSystem.
//
// A constraint is A * B = C over Fr for three LinearCombinations. Variables are
// numbered per kind in allocation order; Input 0 is the constant one and is
// allocated by the backend itself before synthesis starts. The parameter files
// fix every variable index and every constraint row, so a backend never
// reorders, merges or drops anything it is given.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "fields/fields.hpp"
#include "util/error.hpp"

namespace kvolt::circuit {

using fields::Fr;

// The closed set of errors of synthesis and proof creation, in their fixed
// order. The variant names are the texts by which the errors are shown.
enum class ProvingErrorKind : std::uint8_t {
  AssignmentMissing,         // a witness value was needed and absent
  DivisionByZero,            // a witness computation had to invert zero
  Unsatisfiable,
  PolynomialDegreeTooLarge,  // the FFT domain would exceed 2^31 points
  UnexpectedIdentity,        // a parameter point that must not be infinity is
  IoError,                   // carries an input/output error text
  MalformedVerifyingKey,
  UnconstrainedVariable,
};

// "AssignmentMissing", "DivisionByZero", ... (the enumerator's own name).
std::string_view proving_error_name(ProvingErrorKind kind);

// ProvingError: a failure of synthesis or proof creation. what() is the
// variant name; an IoError also carries the text of its input/output error
// (e.g. "expected more bases from source"), available through detail().
class ProvingError : public WalletError {
 public:
  explicit ProvingError(ProvingErrorKind kind);
  // An IoError carrying the given input/output error text.
  static ProvingError io(std::string detail);

  ProvingErrorKind kind() const { return kind_; }
  // Empty except for IoError.
  const std::string& detail() const { return detail_; }

 private:
  ProvingError(ProvingErrorKind kind, std::string detail);
  ProvingErrorKind kind_;
  std::string detail_;
};

// Variable: Input i (the i-th public input; Input 0 is the constant one) or
// Aux i (the i-th auxiliary, private variable). Plain value.
struct Variable {
  enum class Kind : std::uint8_t { Input, Aux };
  Kind kind = Kind::Input;
  std::size_t index = 0;

  static constexpr Variable input(std::size_t i) { return {Kind::Input, i}; }
  static constexpr Variable aux(std::size_t i) { return {Kind::Aux, i}; }
  // The constant-one variable, Input 0.
  static constexpr Variable one() { return {Kind::Input, 0}; }

  constexpr bool is_input() const { return kind == Kind::Input; }
  constexpr bool is_aux() const { return kind == Kind::Aux; }
  constexpr bool operator==(const Variable&) const = default;
};

// One (variable, coefficient) pair of a LinearCombination.
struct Term {
  Variable variable;
  Fr coeff;
};

// LinearCombination: an ordered sequence of terms. Adding a term appends it
// (equal variables are never merged: the order and multiplicity of terms is
// part of the recorded system); subtracting appends it with the negated
// coefficient. The empty combination is zero. Evaluation sums all terms.
//
// Most combinations gadgets build hold a few terms, and synthesis makes
// hundreds of thousands of them: up to kInline terms live inside the object,
// longer ones move to the heap once, so the short ones never allocate.
class LinearCombination {
 public:
  LinearCombination() {}  // the inline terms stay unwritten until used
  // Copies and moves take only the terms in use.
  LinearCombination(const LinearCombination& o) : inline_size_(o.inline_size_), on_heap_(o.on_heap_), heap_(o.heap_) {
    std::copy_n(o.inline_.terms, o.inline_size_, inline_.terms);
  }
  LinearCombination(LinearCombination&& o) noexcept
      : inline_size_(o.inline_size_), on_heap_(o.on_heap_), heap_(std::move(o.heap_)) {
    std::copy_n(o.inline_.terms, o.inline_size_, inline_.terms);
  }
  LinearCombination& operator=(const LinearCombination& o) {
    if (this != &o) {
      heap_ = o.heap_;
      assign_inline(o);
    }
    return *this;
  }
  LinearCombination& operator=(LinearCombination&& o) noexcept {
    if (this != &o) {
      heap_ = std::move(o.heap_);
      assign_inline(o);
    }
    return *this;
  }

  static LinearCombination zero() { return {}; }
  // The single term (v, 1).
  static LinearCombination of(Variable v) { return of(v, Fr::one()); }
  // The single term (v, coeff).
  static LinearCombination of(Variable v, const Fr& coeff) {
    LinearCombination lc;
    lc.push({v, coeff});
    return lc;
  }

  // Appends (v, coeff); returns *this for chaining.
  LinearCombination& add(Variable v, const Fr& coeff = Fr::one()) {
    make_room(1);
    push({v, coeff});
    return *this;
  }
  // Appends (v, -coeff).
  LinearCombination& sub(Variable v, const Fr& coeff = Fr::one()) {
    make_room(1);
    push({v, -coeff});
    return *this;
  }
  // Appends every term of other, in order.
  LinearCombination& add(const LinearCombination& other) {
    make_room(other.size());
    for (const Term& t : other.terms()) push(t);
    return *this;
  }
  // Appends every term of other with its coefficient negated, in order.
  LinearCombination& sub(const LinearCombination& other) {
    make_room(other.size());
    for (const Term& t : other.terms()) push({t.variable, -t.coeff});
    return *this;
  }
  // Appends every term of other with its coefficient multiplied by k, in order
  // (k = 1, the usual case, copies the coefficients as they are).
  LinearCombination& add_scaled(const LinearCombination& other, const Fr& k) {
    if (same_limbs(k, Fr::one())) return add(other);
    make_room(other.size());
    for (const Term& t : other.terms()) push({t.variable, t.coeff * k});
    return *this;
  }

  LinearCombination& operator+=(const LinearCombination& o) { return add(o); }
  LinearCombination& operator-=(const LinearCombination& o) { return sub(o); }
  friend LinearCombination operator+(LinearCombination a, const LinearCombination& b) { return std::move(a.add(b)); }
  friend LinearCombination operator-(LinearCombination a, const LinearCombination& b) { return std::move(a.sub(b)); }
  friend LinearCombination operator+(LinearCombination a, Variable v) { return std::move(a.add(v)); }
  friend LinearCombination operator-(LinearCombination a, Variable v) { return std::move(a.sub(v)); }

  // Every coefficient multiplied by k (a new combination, same term order).
  LinearCombination scaled(const Fr& k) const {
    LinearCombination lc;
    lc.add_scaled(*this, k);
    return lc;
  }

  // Removes every term; storage taken from the heap is kept for reuse.
  void clear() {
    inline_size_ = 0;
    heap_.clear();
  }

  std::span<const Term> terms() const {
    return on_heap_ ? std::span<const Term>(heap_) : std::span<const Term>(inline_.terms, inline_size_);
  }
  std::size_t size() const { return on_heap_ ? heap_.size() : inline_size_; }
  bool empty() const { return size() == 0; }

  // Sum of value(variable) * coeff over the terms, skipping the multiplication
  // when the value is 0 or 1 (most variables are bits) or the coefficient is
  // one or minus one (a difference of variables). value_of(Variable) ->
  // const Fr&.
  template <class ValueOf>
  Fr evaluate(ValueOf&& value_of) const {
    const Fr one = Fr::one();
    Fr sum = Fr::zero();
    for (const Term& t : terms()) {
      const Fr& v = value_of(t.variable);
      if (v.is_zero()) continue;
      if (same_limbs(v, one)) {
        sum += t.coeff;
      } else if (same_limbs(t.coeff, one)) {
        sum += v;
      } else if (same_limbs(t.coeff, -one)) {
        sum -= v;
      } else {
        sum += v * t.coeff;
      }
    }
    return sum;
  }

 private:
  static constexpr std::size_t kInline = 8;

  // Room for `extra` more terms: inline while they fit, else on the heap,
  // its capacity at least doubling so that combinations built term by term
  // reallocate rarely, and an exact reserve never makes the next append
  // reallocate.
  void make_room(std::size_t extra) {
    const std::size_t need = size() + extra;
    if (!on_heap_) {
      if (need <= kInline) return;
      heap_.reserve(std::max(need, 2 * kInline));
      heap_.assign(inline_.terms, inline_.terms + inline_size_);
      inline_size_ = 0;
      on_heap_ = true;
    } else if (need > heap_.capacity()) {
      heap_.reserve(std::max(need, 2 * heap_.capacity()));
    }
  }

  // Appends t after make_room made room for it.
  void push(const Term& t) {
    if (on_heap_) {
      heap_.push_back(t);
    } else {
      inline_.terms[inline_size_++] = t;
    }
  }

  // a == b as an inline comparison of the stored limbs (equal elements store
  // equal limbs); Fr's == compiles to a memcmp call, too slow for a test
  // made on every term of every constraint the prover evaluates.
  static bool same_limbs(const Fr& a, const Fr& b) {
    const auto& x = a.montgomery().limbs;
    const auto& y = b.montgomery().limbs;
    bool same = true;
    for (std::size_t i = 0; i < x.size(); ++i) same &= x[i] == y[i];
    return same;
  }

  void assign_inline(const LinearCombination& o) {
    inline_size_ = o.inline_size_;
    on_heap_ = o.on_heap_;
    std::copy_n(o.inline_.terms, o.inline_size_, inline_.terms);
  }

  // Storage for the inline terms that constructing leaves unwritten.
  union InlineTerms {
    InlineTerms() {}
    Term terms[kInline];
  };
  static_assert(std::is_trivially_copyable_v<Term>);

  InlineTerms inline_;
  std::uint8_t inline_size_ = 0;
  bool on_heap_ = false;
  std::vector<Term> heap_;
};

// A non-owning reference to the witness computation of one allocation: a
// callable returning Fr that throws ProvingError (AssignmentMissing,
// DivisionByZero) when the value cannot be computed. Valid only for the
// duration of the alloc/alloc_input call it is passed to.
class ValueFn {
 public:
  template <class F,
            class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, ValueFn> &&
                                     std::is_invocable_r_v<Fr, F&>>>
  ValueFn(F&& f)  // NOLINT: implicit so that lambdas pass directly
      : obj_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o) -> Fr { return (*static_cast<std::remove_reference_t<F>*>(o))(); }) {}

  Fr operator()() const { return call_(obj_); }

 private:
  void* obj_;
  Fr (*call_)(void*);
};

// ConstraintSystem: what gadgets and circuits call.
//
// alloc / alloc_input create a new variable whose value is given by value_fn.
// A backend that needs values (prover, testing system) calls value_fn at once;
// if it throws, the error propagates and nothing is allocated. A backend that
// only records the shape of the system (parameter setup) may skip value_fn.
//
// Annotations name variables, constraints and namespaces for diagnostics only;
// they never affect the recorded system. Namespace pushes and pops nest.
class ConstraintSystem {
 public:
  virtual ~ConstraintSystem() = default;

  // The constant-one variable, Input 0.
  static constexpr Variable one() { return Variable::one(); }

  // A new auxiliary variable Aux(n), n = number of aux variables so far.
  virtual Variable alloc(std::string_view annotation, ValueFn value_fn) = 0;
  // A new input variable Input(n), n = number of inputs so far (input 0 included).
  virtual Variable alloc_input(std::string_view annotation, ValueFn value_fn) = 0;
  // Records the constraint a * b = c as the next row.
  virtual void enforce(std::string_view annotation, const LinearCombination& a,
                       const LinearCombination& b, const LinearCombination& c) = 0;
  // Opens a nested namespace named name.
  virtual void push_namespace(std::string_view name) = 0;
  // Closes the innermost open namespace.
  virtual void pop_namespace() = 0;
  // Whether annotations and names reach anything: a backend that drops them
  // says no, and gadgets then skip composing the names they would give.
  virtual bool keeps_names() const { return true; }
};

// Namespace: RAII push/pop of one namespace level.
class Namespace {
 public:
  Namespace(ConstraintSystem& cs, std::string_view name) : cs_(cs) { cs_.push_namespace(name); }
  // The namespace "<prefix> <index>" (the i-th of a run), its name composed
  // only for a backend that keeps names (an empty one opens otherwise).
  Namespace(ConstraintSystem& cs, std::string_view prefix, std::size_t index) : cs_(cs) {
    cs_.push_namespace(cs_.keeps_names() ? std::string(prefix) + " " + std::to_string(index) : std::string());
  }
  ~Namespace() { cs_.pop_namespace(); }
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;

 private:
  ConstraintSystem& cs_;
};

// Circuit: anything that can be synthesised into a constraint system. The
// setup recorder, the prover and the testing system all consume it.
class Circuit {
 public:
  virtual ~Circuit() = default;
  // Allocates and enforces the whole circuit (Input 0 already exists).
  // Throws ProvingError on a missing or uncomputable witness.
  virtual void synthesize(ConstraintSystem& cs) const = 0;
};

// Throws ProvingError(AssignmentMissing) when v is absent, else returns *v.
// The usual body of a value function over optional witness values.
template <class T>
const T& assigned(const std::optional<T>& v) {
  if (!v) throw ProvingError(ProvingErrorKind::AssignmentMissing);
  return *v;
}

}  // namespace kvolt::circuit
