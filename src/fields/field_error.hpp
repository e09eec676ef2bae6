// The one decoding failure of the prime fields, and the Legendre symbol values.
#pragma once

#include <string>

#include "util/error.hpp"

namespace kvolt::fields {

// An integer offered as a canonical field element was not below the modulus.
// what() is value_text() + " is not an element of the field".
class NotInField : public WalletError {
 public:
  // value_text: the rejected integer as Repr::to_hex_text() prints it.
  explicit NotInField(std::string value_text);

  // The rejected integer, "0x" and 16 hex digits per limb, most significant first.
  const std::string& value_text() const { return value_text_; }

  // "not an element of the field".
  static const char* description() { return "not an element of the field"; }

 private:
  std::string value_text_;
};

enum class Legendre { Zero, QuadraticResidue, QuadraticNonResidue };

}  // namespace kvolt::fields
