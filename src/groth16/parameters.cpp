#include "groth16/parameters.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "bls12_381/group_error.hpp"

namespace kvolt::groth16 {

namespace {

enum class Check { Full, RangeOnly };
enum class Infinity { Allowed, Rejected };

template <class Affine>
Affine read_point(Reader& r, Check check, Infinity infinity) {
  std::array<std::uint8_t, Affine::kUncompressedBytes> bytes;
  r.read_exact(bytes);
  Affine p;
  try {
    p = check == Check::Full ? Affine::decode_checked(bytes) : Affine::decode_unchecked(bytes);
  } catch (const bls12_381::GroupDecodingError& e) {
    throw IoError(IoError::Kind::InvalidData, e.what());
  }
  if (infinity == Infinity::Rejected && p.is_zero()) {
    throw IoError(IoError::Kind::InvalidData, kPointAtInfinity);
  }
  return p;
}

// A count, then that many finite points. The count is not trusted for an
// allocation: the sequence is sized up front only for as many points as the
// bytes left can hold, and grows as points arrive past that. A whole file is
// so decoded into exactly its points, with no growth copies: the queries are
// the largest blocks of the send, and large blocks freed while they are
// read would leave the allocator keeping later large buffers for itself.
template <class Affine>
std::vector<Affine> read_points(Reader& r, Check check) {
  const std::uint32_t count = r.read_u32_be();
  std::vector<Affine> out;
  if (const std::optional<std::uint64_t> left = r.remaining()) {
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, *left / Affine::kUncompressedBytes)));
  }
  for (std::uint32_t i = 0; i < count; ++i) out.push_back(read_point<Affine>(r, check, Infinity::Rejected));
  out.shrink_to_fit();
  return out;
}

void write_u32_be(util::ByteWriter& out, std::size_t v) {
  ensure(v <= 0xffffffffu, "sequence length fits in 32 bits");
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.write(b);
}

template <class Affine>
void write_point(util::ByteWriter& out, const Affine& p) {
  out.write(p.encode_uncompressed());
}

template <class Affine>
void write_points(util::ByteWriter& out, const std::vector<Affine>& points) {
  write_u32_be(out, points.size());
  for (const Affine& p : points) write_point(out, p);
}

}  // namespace

VerifyingKey read_verifying_key(Reader& r) {
  VerifyingKey vk;
  vk.alpha_g1 = read_point<G1Affine>(r, Check::Full, Infinity::Allowed);
  vk.beta_g1 = read_point<G1Affine>(r, Check::Full, Infinity::Allowed);
  vk.beta_g2 = read_point<G2Affine>(r, Check::Full, Infinity::Allowed);
  vk.gamma_g2 = read_point<G2Affine>(r, Check::Full, Infinity::Allowed);
  vk.delta_g1 = read_point<G1Affine>(r, Check::Full, Infinity::Allowed);
  vk.delta_g2 = read_point<G2Affine>(r, Check::Full, Infinity::Allowed);
  vk.ic = read_points<G1Affine>(r, Check::Full);
  return vk;
}

ProvingParameters read_proving_parameters(Reader& r, bool checked) {
  const Check check = checked ? Check::Full : Check::RangeOnly;
  ProvingParameters p;
  p.vk = read_verifying_key(r);
  p.h = std::make_shared<const std::vector<G1Affine>>(read_points<G1Affine>(r, check));
  p.l = std::make_shared<const std::vector<G1Affine>>(read_points<G1Affine>(r, check));
  p.a = std::make_shared<const std::vector<G1Affine>>(read_points<G1Affine>(r, check));
  p.b_g1 = std::make_shared<const std::vector<G1Affine>>(read_points<G1Affine>(r, check));
  p.b_g2 = std::make_shared<const std::vector<G2Affine>>(read_points<G2Affine>(r, check));
  return p;
}

void write_verifying_key(const VerifyingKey& vk, util::ByteWriter& out) {
  write_point(out, vk.alpha_g1);
  write_point(out, vk.beta_g1);
  write_point(out, vk.beta_g2);
  write_point(out, vk.gamma_g2);
  write_point(out, vk.delta_g1);
  write_point(out, vk.delta_g2);
  write_points(out, vk.ic);
}

void write_proving_parameters(const ProvingParameters& params, util::ByteWriter& out) {
  write_verifying_key(params.vk, out);
  write_points(out, *params.h);
  write_points(out, *params.l);
  write_points(out, *params.a);
  write_points(out, *params.b_g1);
  write_points(out, *params.b_g2);
}

}  // namespace kvolt::groth16
