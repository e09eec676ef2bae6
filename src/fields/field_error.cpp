/*
 * Builds the error's message from value_text first, then moves that text into the member.
 */
#include "fields/field_error.hpp"

#include <utility>

namespace kvolt::fields {

NotInField::NotInField(std::string value_text)
    : WalletError(value_text + " is not an element of the field"), value_text_(std::move(value_text)) {}

}  // namespace kvolt::fields
