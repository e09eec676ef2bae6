/*
 * Computes BLAKE2b and BLAKE2s digests by keeping the library's hash state inside a plain byte
 * array in each object, so the header does not need the library's types. The constructor fills a
 * parameter block and initialises the state, update feeds it data in order, and finalize ends it.
 * The one-shot functions run these three steps on a temporary object.
 */
#include "primitives/blake2.hpp"

#include <blake2.h>

#include <cstring>

#include "util/error.hpp"

namespace kvolt::primitives {
namespace {

// The methods cast state_ to the library's state types, so these must fit the 512 and 256 bytes
// the header reserves.
static_assert(sizeof(blake2b_state) <= 512);
static_assert(sizeof(blake2s_state) <= 256);

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

Blake2b::Blake2b(std::size_t out_len, std::span<const std::uint8_t> personal) : out_len_(out_len) {
  ensure(out_len >= 1 && out_len <= BLAKE2B_OUTBYTES, "BLAKE2b digest length in 1..64");
  ensure(personal.size() <= BLAKE2B_PERSONALBYTES, "BLAKE2b personalisation at most 16 bytes");
  blake2b_param p;
  // Zeroing first leaves the key length and salt at zero and pads a short personalisation with
  // zero bytes.
  std::memset(&p, 0, sizeof p);
  // The length goes into the initial state, so a 32-byte digest is not the first half of the
  // 64-byte digest of the same data.
  p.digest_length = static_cast<std::uint8_t>(out_len);
  // Fanout 1 and depth 1 select plain sequential hashing, not tree hashing.
  p.fanout = 1;
  p.depth = 1;
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!personal.empty()) std::memcpy(p.personal, personal.data(), personal.size());
  ensure(blake2b_init_param(reinterpret_cast<blake2b_state*>(state_.data()), &p) == 0, "blake2b_init_param");
}

Blake2b::Blake2b(std::size_t out_len, std::string_view personal) : Blake2b(out_len, as_bytes(personal)) {}

Blake2b& Blake2b::update(std::span<const std::uint8_t> data) {
  blake2b_update(reinterpret_cast<blake2b_state*>(state_.data()), data.data(), data.size());
  return *this;
}

void Blake2b::finalize(std::span<std::uint8_t> out) {
  ensure(out.size() == out_len_, "BLAKE2b output buffer matches digest length");
  ensure(blake2b_final(reinterpret_cast<blake2b_state*>(state_.data()), out.data(), out.size()) == 0,
         "blake2b_final");
}

std::vector<std::uint8_t> Blake2b::finalize() {
  std::vector<std::uint8_t> out(out_len_);
  // The vector converts to a span, so this calls the overload above and not itself.
  finalize(out);
  return out;
}

// Follows the same steps as Blake2b, with the smaller BLAKE2s limits and parameter block.
Blake2s::Blake2s(std::size_t out_len, std::span<const std::uint8_t> personal) : out_len_(out_len) {
  ensure(out_len >= 1 && out_len <= BLAKE2S_OUTBYTES, "BLAKE2s digest length in 1..32");
  ensure(personal.size() <= BLAKE2S_PERSONALBYTES, "BLAKE2s personalisation at most 8 bytes");
  blake2s_param p;
  std::memset(&p, 0, sizeof p);
  p.digest_length = static_cast<std::uint8_t>(out_len);
  p.fanout = 1;
  p.depth = 1;
  if (!personal.empty()) std::memcpy(p.personal, personal.data(), personal.size());
  ensure(blake2s_init_param(reinterpret_cast<blake2s_state*>(state_.data()), &p) == 0, "blake2s_init_param");
}

Blake2s::Blake2s(std::size_t out_len, std::string_view personal) : Blake2s(out_len, as_bytes(personal)) {}

Blake2s& Blake2s::update(std::span<const std::uint8_t> data) {
  blake2s_update(reinterpret_cast<blake2s_state*>(state_.data()), data.data(), data.size());
  return *this;
}

void Blake2s::finalize(std::span<std::uint8_t> out) {
  ensure(out.size() == out_len_, "BLAKE2s output buffer matches digest length");
  ensure(blake2s_final(reinterpret_cast<blake2s_state*>(state_.data()), out.data(), out.size()) == 0,
         "blake2s_final");
}

std::vector<std::uint8_t> Blake2s::finalize() {
  std::vector<std::uint8_t> out(out_len_);
  finalize(out);
  return out;
}

std::array<std::uint8_t, 64> blake2b_512(std::string_view personal, std::span<const std::uint8_t> data) {
  // Left uninitialised because finalize fills it: its size must equal the digest length passed on
  // the next line, or the ensure there fails.
  std::array<std::uint8_t, 64> out;
  Blake2b(64, personal).update(data).finalize(out);
  return out;
}

std::array<std::uint8_t, 32> blake2b_256(std::string_view personal, std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> out;
  Blake2b(32, personal).update(data).finalize(out);
  return out;
}

std::array<std::uint8_t, 32> blake2s_256(std::string_view personal, std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> out;
  Blake2s(32, personal).update(data).finalize(out);
  return out;
}

}  // namespace kvolt::primitives
