// The closed error set of BLS12-381 point decoding.
#pragma once

#include <string>

#include "util/error.hpp"

namespace kvolt::bls12_381 {

// GroupDecodingError is thrown by every point decoder. what() is the display
// form: for CoordinateDecodingError the coordinate's label, " decoding error: "
// and the field error's display form; for every other kind the description.
class GroupDecodingError : public WalletError {
 public:
  enum class Kind {
    NotOnCurve,
    NotInSubgroup,
    CoordinateDecodingError,
    UnexpectedCompressionMode,
    UnexpectedInformation,
  };

  explicit GroupDecodingError(Kind kind);
  // kind CoordinateDecodingError: label such as "x coordinate (c1)" and the
  // display form of the rejected coordinate's field error.
  GroupDecodingError(std::string label, std::string field_error_text);

  Kind kind() const { return kind_; }
  // The variant name, e.g. "NotInSubgroup".
  const char* debug_name() const;
  // The fixed description, e.g. "the element is not part of an r-order subgroup".
  const char* description() const;
  // Only for CoordinateDecodingError (empty otherwise).
  const std::string& label() const { return label_; }
  const std::string& field_error_text() const { return field_error_text_; }

  static const char* debug_name(Kind kind);
  static const char* description(Kind kind);

 private:
  Kind kind_;
  std::string label_;
  std::string field_error_text_;
};

}  // namespace kvolt::bls12_381
