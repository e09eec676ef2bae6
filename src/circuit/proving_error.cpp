/*
 * Maps each ProvingErrorKind to its name and builds ProvingError from it: the name becomes the
 * WalletError message, while the kind and a free-form detail are kept beside it.
 */
#include "circuit/constraint_system.hpp"

namespace kvolt::circuit {

std::string_view proving_error_name(ProvingErrorKind kind) {
  switch (kind) {
    case ProvingErrorKind::AssignmentMissing: return "AssignmentMissing";
    case ProvingErrorKind::DivisionByZero: return "DivisionByZero";
    case ProvingErrorKind::Unsatisfiable: return "Unsatisfiable";
    case ProvingErrorKind::PolynomialDegreeTooLarge: return "PolynomialDegreeTooLarge";
    case ProvingErrorKind::UnexpectedIdentity: return "UnexpectedIdentity";
    case ProvingErrorKind::IoError: return "IoError";
    case ProvingErrorKind::MalformedVerifyingKey: return "MalformedVerifyingKey";
    case ProvingErrorKind::UnconstrainedVariable: return "UnconstrainedVariable";
  }
  // The switch has no default label, so control arrives here just for a value outside the listed
  // enumerators, for instance one cast from an integer.
  internal_failure("unknown ProvingErrorKind");
}

ProvingError::ProvingError(ProvingErrorKind kind) : ProvingError(kind, std::string()) {}

ProvingError::ProvingError(ProvingErrorKind kind, std::string detail)
    : WalletError(std::string(proving_error_name(kind))), kind_(kind), detail_(std::move(detail)) {}

ProvingError ProvingError::io(std::string detail) {
  return ProvingError(ProvingErrorKind::IoError, std::move(detail));
}

}  // namespace kvolt::circuit
