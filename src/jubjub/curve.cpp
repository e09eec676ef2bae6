/*
 * Parses the curve's decimal constants into Fr on first request and hands callers a reference to
 * one shared set.
 */
#include "jubjub/curve.hpp"

#include "util/error.hpp"

namespace kvolt::jubjub {

namespace {

fields::Fr from_decimal_or_fail(const char* text) {
  auto v = fields::Fr::from_decimal(text);
  // The dereference below relies on this call not returning, as v is empty here.
  if (!v) internal_failure(std::string("curve constant does not parse: ") + text);
  return *v;
}

CurveConstants make_curve_constants() {
  CurveConstants c;
  c.curve_d = from_decimal_or_fail(
      "19257038036680949359750312669786877991949435402254120286184196891950884077233");
  c.curve_2d = c.curve_d.doubled();
  c.mont_a = from_decimal_or_fail("40962");
  // Derived from mont_a, so the two cannot disagree: 2 * 40962 = 81924.
  c.mont_2a = c.mont_a.doubled();
  // scale^2 = -4/(1 + d) leaves the sign open; this text fixes which root is used.
  c.mont_scale = from_decimal_or_fail(
      "17814886934372412843466061268024708274627479829237077604635722030778476050649");
  return c;
}

}  // namespace

const CurveConstants& curve_constants() {
  // A function-local static: initialised once, thread-safe, never freed
  // (trivially destructible contents).
  static const CurveConstants constants = make_curve_constants();
  return constants;
}

}  // namespace kvolt::jubjub
