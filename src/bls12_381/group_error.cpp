/*
 * Builds the message of a point decoding failure before the base class is constructed, and maps
 * each error kind to a fixed name and description through two parallel switches.
 */
#include "bls12_381/group_error.hpp"

#include <utility>

namespace kvolt::bls12_381 {

namespace {

std::string display_text(GroupDecodingError::Kind kind, const std::string& label,
                         const std::string& field_error_text) {
  if (kind == GroupDecodingError::Kind::CoordinateDecodingError) {
    // With label "x coordinate (c1)" the text starts "x coordinate (c1) decoding error: ",
    // followed by the field error.
    return label + " decoding error: " + field_error_text;
  }
  return GroupDecodingError::description(kind);
}

}  // namespace

GroupDecodingError::GroupDecodingError(Kind kind)
    : WalletError(display_text(kind, {}, {})), kind_(kind) {
  // Runs after the base is built; this kind would otherwise yield a message with an empty label
  // and field error.
  ensure(kind != Kind::CoordinateDecodingError, "coordinate decoding error carries a label");
}

// The base is initialised before the members, so display_text reads both strings before they are
// moved from.
GroupDecodingError::GroupDecodingError(std::string label, std::string field_error_text)
    : WalletError(display_text(Kind::CoordinateDecodingError, label, field_error_text)),
      kind_(Kind::CoordinateDecodingError),
      label_(std::move(label)),
      field_error_text_(std::move(field_error_text)) {}

const char* GroupDecodingError::debug_name() const { return debug_name(kind_); }
const char* GroupDecodingError::description() const { return description(kind_); }

const char* GroupDecodingError::debug_name(Kind kind) {
  switch (kind) {
    case Kind::NotOnCurve: return "NotOnCurve";
    case Kind::NotInSubgroup: return "NotInSubgroup";
    case Kind::CoordinateDecodingError: return "CoordinateDecodingError";
    case Kind::UnexpectedCompressionMode: return "UnexpectedCompressionMode";
    case Kind::UnexpectedInformation: return "UnexpectedInformation";
  }
  // Reached only for a value outside the enumerators; without a default label, compilers can warn
  // when a new kind lacks a case.
  internal_failure("unknown group decoding error kind");
}

const char* GroupDecodingError::description(Kind kind) {
  switch (kind) {
    case Kind::NotOnCurve: return "coordinate(s) do not lie on the curve";
    case Kind::NotInSubgroup: return "the element is not part of an r-order subgroup";
    case Kind::CoordinateDecodingError: return "coordinate(s) could not be decoded";
    case Kind::UnexpectedCompressionMode: return "encoding has unexpected compression mode";
    case Kind::UnexpectedInformation: return "encoding has unexpected information";
  }
  internal_failure("unknown group decoding error kind");
}

}  // namespace kvolt::bls12_381
